// A release as a maker publishes one by hand, and what reaches the
// installations: archives made with Info-ZIP's zip as the README says, an
// update without a program file, and a change of a name's letter case.
#include "served_release.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "support/text.h"
#include "support/xvfb.h"

namespace
{

class ReleaseByHand : public ServedRelease
{
  protected:
    void SetUp() override
    {
        ServedRelease::SetUp();
        plan.servers = {{"files.test", "/files/", "Main"}};
    }
    // One run from the lists to the end of its installation, the questions
    // answered as scripted().
    bool run()
    {
        start_run();
        const bool ok = install();
        end_run();
        return ok;
    }
};

} // namespace

// Every archive of the release made again by the README's command, from the
// source tree: the installer takes each, with the file's mode, its date (to
// two seconds, as zip keeps it) and a link as a link; names a shell or zip
// could take for patterns or options come as they are.
TEST_F(ReleaseByHand, ArchivesMadeWithZipAsTheReadmeSaysAreInstalled)
{
    if (run_capture("zip -v >/dev/null").status != 0) GTEST_SKIP() << "zip is not installed";
    const struct {
        const char* rel;
        unsigned mode;
        long mtime;
    } files[] = {
        {"bin/zudezud", 0755, 1500000000},
        {"Docs/what?.txt", 0640, 1500000001}, // zip keeps even seconds: one more
        {"Docs/[ab] c.txt", 0644, 1400000000},
        {"Docs/-dash.txt", 0600, 1300000000},
    };
    for (const auto& f : files)
        write_src(f.rel, std::string("bytes of ") + f.rel + "\n", f.mode, f.mtime);
    ASSERT_EQ(::symlink("what?.txt", (src + "Docs/link.txt").c_str()), 0);
    write_src("Docs/a.txt", "a\n"); // a file the pattern [ab] c.txt must not take
    plan.platform["bin/zudezud"] = kOsLinux;
    const std::vector<ReleaseEntry> listed = publish();
    ASSERT_EQ(listed.size(), 6u);
    for (const ReleaseEntry& e : listed) {
        // The README's command, with the archive's and the file's paths.
        const XvfbResult r =
            run_capture("rm -f " + shell_quote(e.zip_path) + " && zip -q -X -j -y -nw " +
                        shell_quote(e.zip_path) + " -- " + shell_quote(src + e.rel));
        ASSERT_EQ(r.status, 0) << e.rel << "\n" << r.output;
    }
    dest_dir_path = tmp / "inst/Zudezud/";
    AlertProbe probe;
    ASSERT_TRUE(run()) << log_text();
    EXPECT_EQ(probe.count(), 0u);
    EXPECT_EQ(stg.extract_error, 0);
    EXPECT_EQ(dest_dir_path, tmp / "inst/9.00r1/"); // a program came: the release's name
    for (const auto& f : files) {
        SCOPED_TRACE(f.rel);
        const std::string p = dest_dir_path + f.rel;
        EXPECT_EQ(TempDir::read(p), std::string("bytes of ") + f.rel + "\n");
        struct stat st;
        ASSERT_EQ(::lstat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, f.mode);
        EXPECT_EQ(st.st_mtime, (f.mtime + 1) / 2 * 2);
    }
    char target[64] = {};
    ASSERT_GT(::readlink((dest_dir_path + "Docs/link.txt").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "what?.txt");
    EXPECT_EQ(TempDir::read(dest_dir_path + "Docs/a.txt"), "a\n");
}

// An update takes the release's name once the program in the folder is the
// release's, whether it fetched the program or found it unchanged; the user's
// own build of the program, kept at the question, keeps the folder's name,
// and Log.txt says why in one line.
TEST_F(ReleaseByHand, AnUpdateIsNamedByTheProgramItLeavesInTheFolder)
{
    plan.platform["bin/zudezud"] = kOsLinux;
    const std::map<std::string, std::string> v1 = {{"bin/zudezud", "program 1\n"},
                                                   {"Docs/notes.txt", "notes 1\n"}};
    release("9.00r1", v1);
    dest_dir_path = tmp / "inst/Zudezud/";
    ASSERT_TRUE(run()) << log_text();
    ASSERT_EQ(dest_dir_path, tmp / "inst/9.00r1/");

    // The program unchanged: no program file fetched, and the folder is
    // named after the release all the same.
    release("9.00r2", {{"bin/zudezud", "program 1\n"}, {"Docs/notes.txt", "notes 2\n"}}, {},
            {{"Docs/notes.txt", {"notes 1\n"}}});
    std::size_t from = log_text().size();
    ASSERT_TRUE(run()) << log_text();
    EXPECT_EQ(next.all_done, 1);
    EXPECT_EQ(dest_dir_path, tmp / "inst/9.00r2/");
    EXPECT_EQ(TempDir::read(dest_dir_path + "Docs/notes.txt"), "notes 2\n");
    std::string log = log_text().substr(from);
    EXPECT_EQ(count_of(log, "Not renaming"), 0) << log;
    EXPECT_NE(log.find(": 1 file(s) installed"), std::string::npos) << log;

    // The user's own build, kept at the question.
    ASSERT_TRUE(testnet::write_file(dest_dir_path + "bin/zudezud", "my own build\n"));
    release("9.00r3", {{"bin/zudezud", "program 3\n"}, {"Docs/notes.txt", "notes 3\n"}}, {},
            {{"bin/zudezud", {"program 1\n"}}, {"Docs/notes.txt", {"notes 2\n"}}});
    from = log_text().size();
    ASSERT_TRUE(run()) << log_text();
    EXPECT_EQ(next.all_done, 1);
    EXPECT_EQ(dest_dir_path, tmp / "inst/9.00r2/");
    EXPECT_EQ(TempDir::read(dest_dir_path + "bin/zudezud"), "my own build\n");
    log = log_text().substr(from);
    EXPECT_EQ(count_of(log, "Not renaming"), 1) << log;
    EXPECT_NE(log.find("Not renaming the folder " + tmp / "inst/9.00r2/" +
                       " to the release name '9.00r3': you kept your own " +
                       tmp / "inst/9.00r2/bin/zudezud, whose bytes are not the release's.\n"),
              std::string::npos)
        << log;

    // Its program fetched, the next update renames it again.
    release("9.00r4", {{"bin/zudezud", "program 4\n"}, {"Docs/notes.txt", "notes 3\n"}}, {},
            {{"bin/zudezud", {"program 1\n", "program 3\n"}}, {"Docs/notes.txt", {"notes 2\n"}}});
    scripted().answers = {kAskActOnFile};
    from = log_text().size();
    ASSERT_TRUE(run()) << log_text();
    EXPECT_EQ(dest_dir_path, tmp / "inst/9.00r4/");
    log = log_text().substr(from);
    EXPECT_EQ(count_of(log, "Not renaming"), 0) << log;
}

// A release that changes only the letter case of a name, on a disk that
// tells letter cases apart: with the same bytes the installation keeps the
// old spelling, however the list names it. New bytes listed with the old
// name dropped, or with the old bytes as an older version of the new name,
// bring the new spelling and take the old one away, a file's or a folder's,
// without a question; without either the old copy is asked about as the
// user's (answered here: overwrite), and goes too.
TEST_F(ReleaseByHand, ALetterCaseRenameReachesAnInstallationWithNewBytesOnly)
{
    const std::string v1 = "readme v1\n", v2 = "readme v2\n";
    const struct {
        const char* name;
        const char *old_rel, *new_rel;
        bool new_bytes, history, drop_old;
        bool respelled; // the new spelling on the disk after the update
        bool asked;     // a question about the old file
    } cases[] = {
        {"same", "Docs/Readme.txt", "Docs/README.txt", false, false, false, false, false},
        {"same-dropped", "Docs/Readme.txt", "Docs/README.txt", false, false, true, false, false},
        {"same-history", "Docs/Readme.txt", "Docs/README.txt", false, true, false, false, false},
        {"new", "Docs/Readme.txt", "Docs/README.txt", true, false, false, true, true},
        {"new-history", "Docs/Readme.txt", "Docs/README.txt", true, true, false, true, false},
        {"new-dropped", "Docs/Readme.txt", "Docs/README.txt", true, false, true, true, false},
        {"folder-same", "plugins/tool.txt", "Plugins/tool.txt", false, true, false, false, false},
        {"folder-same-dropped", "plugins/tool.txt", "Plugins/tool.txt", false, false, true, false,
         false},
        {"folder-new-dropped", "plugins/tool.txt", "Plugins/tool.txt", true, false, true, true,
         false},
        {"folder-new-both", "plugins/tool.txt", "Plugins/tool.txt", true, true, true, true, false},
        {"folder-new-history", "plugins/tool.txt", "Plugins/tool.txt", true, true, false, true,
         false},
        {"folder-new", "plugins/tool.txt", "Plugins/tool.txt", true, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dest_dir_path = tmp / (std::string("case-") + c.name + "/Zudezud/");
        const std::string base = dest_dir_path;
        release(std::string("1-") + c.name, {{c.old_rel, v1}, {"a.txt", "a\n"}});
        ASSERT_TRUE(run()) << log_text();
        ASSERT_EQ(TempDir::read(base + c.old_rel), v1);
        std::map<std::string, std::string> gone;
        std::map<std::string, std::vector<std::string>> older;
        if (c.drop_old) gone[c.old_rel] = v1;
        if (c.history) older[c.new_rel] = {v1};
        release(std::string("2-") + c.name, {{c.new_rel, c.new_bytes ? v2 : v1}, {"a.txt", "a\n"}},
                gone, older);
        scripted() = ScriptedWindows();
        scripted().answers = {kAskActOnFile};
        ASSERT_TRUE(run()) << log_text();
        EXPECT_EQ(!scripted().asked.empty(), c.asked);
        EXPECT_EQ(TempDir::exists(base + c.new_rel), c.respelled);
        EXPECT_EQ(TempDir::exists(base + c.old_rel), !c.respelled);
        EXPECT_EQ(TempDir::read(base + (c.respelled ? c.new_rel : c.old_rel)),
                  c.new_bytes ? v2 : v1);
        // A folder renamed so goes once it is empty.
        const std::string old_rel = c.old_rel, new_rel = c.new_rel;
        const std::string old_folder = old_rel.substr(0, old_rel.find('/'));
        if (old_folder != new_rel.substr(0, new_rel.find('/'))) {
            EXPECT_EQ(TempDir::exists(base + old_folder), !c.respelled);
        }
        // A later run has nothing more to do.
        scripted() = ScriptedWindows();
        const std::size_t from = log_text().size();
        ASSERT_TRUE(run()) << log_text();
        EXPECT_TRUE(scripted().asked.empty());
        EXPECT_NE(log_text().find(": 0 file(s) installed, 0 deleted, ", from), std::string::npos)
            << log_text().substr(from);
    }
}

// A release that renames plugins/ to Plugins/ with new bytes for tool.txt
// and its old bytes as an older version (or the old name dropped), on a
// disk that tells letter cases apart: the file found under the old folder's
// spelling is the one decided about, and once the release's file is in
// place under the new one, it goes; an answer to keep it keeps it, and
// nothing comes. The old folder, emptied so, goes at the end, inner ones
// first; one that still holds anything (a file of the user's, a hidden one,
// a file the release ships there) stays, and so do a link on the way and
// the folder it leads to. A later run has nothing to do.
TEST_F(ReleaseByHand, AFolderRenamedInLetterCaseLeavesNoStaleCopy)
{
    const std::string v1 = "tool v1\n", v2 = "tool v2\n", mine = "my own tool\n";
    const struct {
        const char* name;
        const char *old_rel, *new_rel;
        bool drop_old;
        const char* user_bytes; // written over the old file before the update, or none
        int answer;             // to its question; 0: none asked
        const char* beside;     // a file the user puts in the old folder, or none
        const char* shipped;    // a file release 2 ships in the old folder, or none
        bool linked;            // the old folder moved out and linked back
        bool kept;              // the old file stays, and the new one does not come
        bool old_folder_stays;
    } cases[] = {
        {"older", "plugins/tool.txt", "Plugins/tool.txt", false, nullptr, 0, nullptr, nullptr,
         false, false, false},
        {"older-deeper", "plugins/sub/tool.txt", "Plugins/sub/tool.txt", false, nullptr, 0, nullptr,
         nullptr, false, false, false},
        {"deeper-renamed", "plugins/sub/tool.txt", "plugins/Sub/tool.txt", false, nullptr, 0,
         nullptr, nullptr, false, false, false},
        {"own-overwritten", "plugins/tool.txt", "Plugins/tool.txt", false, "my own tool\n",
         kAskActOnFile, nullptr, nullptr, false, false, false},
        {"own-overwritten-folder", "plugins/tool.txt", "Plugins/tool.txt", false, "my own tool\n",
         kAskActOnFolder, nullptr, nullptr, false, false, false},
        {"own-kept", "plugins/tool.txt", "Plugins/tool.txt", false, "my own tool\n", kAskKeepFile,
         nullptr, nullptr, false, true, true},
        {"beside-a-file-of-yours", "plugins/tool.txt", "Plugins/tool.txt", false, nullptr, 0,
         "plugins/mine.txt", nullptr, false, false, true},
        {"beside-a-hidden-file", "plugins/tool.txt", "Plugins/tool.txt", false, nullptr, 0,
         "plugins/.hidden", nullptr, false, false, true},
        {"both-spellings-shipped", "plugins/tool.txt", "Plugins/tool.txt", false, nullptr, 0,
         nullptr, "plugins/other.txt", false, false, true},
        {"through-a-link", "plugins/tool.txt", "Plugins/tool.txt", false, nullptr, 0, nullptr,
         nullptr, true, false, true},
        {"through-a-link-dropped", "plugins/tool.txt", "Plugins/tool.txt", true, nullptr, 0,
         nullptr, nullptr, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dest_dir_path = tmp / (std::string("folder-") + c.name + "/Zudezud/");
        const std::string base = dest_dir_path;
        const std::string old_rel = c.old_rel, new_rel = c.new_rel;
        const std::string old_folder = old_rel.substr(0, old_rel.rfind('/'));
        const std::string top_folder = old_rel.substr(0, old_rel.find('/'));
        release(std::string("1-") + c.name, {{old_rel, v1}, {"a.txt", "a\n"}});
        ASSERT_TRUE(run()) << log_text();
        ASSERT_EQ(TempDir::read(base + old_rel), v1);

        std::map<std::string, std::string> files = {{new_rel, v2}, {"a.txt", "a\n"}};
        if (c.shipped) files[c.shipped] = "other\n";
        std::map<std::string, std::string> gone;
        if (c.drop_old) gone[old_rel] = v1;
        release(std::string("2-") + c.name, files, gone, {{new_rel, {v1}}});
        if (c.user_bytes) std::ofstream(base + old_rel, std::ios::trunc) << c.user_bytes;
        if (c.beside) std::ofstream(base + c.beside) << mine;
        const std::string outside = tmp / (std::string("outside-") + c.name);
        if (c.linked) {
            ASSERT_EQ(::rename((base + top_folder).c_str(), outside.c_str()), 0);
            ASSERT_EQ(::symlink(outside.c_str(), (base + top_folder).c_str()), 0);
        }
        scripted() = ScriptedWindows();
        if (c.answer) scripted().answers = {c.answer};
        AlertProbe probe;
        ASSERT_TRUE(run()) << log_text();
        EXPECT_EQ(probe.count(), 0u);
        EXPECT_EQ(next.all_done, 1);
        if (c.answer) {
            ASSERT_EQ(scripted().asked.size(), 1u);
            EXPECT_EQ(scripted().asked[0], std::make_pair(base + old_rel, 0));
        } else {
            EXPECT_TRUE(scripted().asked.empty());
        }
        EXPECT_EQ(TempDir::exists(base + old_rel), c.kept);
        EXPECT_EQ(TempDir::exists(base + new_rel), !c.kept);
        if (c.kept) {
            EXPECT_EQ(TempDir::read(base + old_rel), c.user_bytes);
        } else {
            EXPECT_EQ(TempDir::read(base + new_rel), v2);
        }
        EXPECT_EQ(TempDir::exists(base + old_folder), c.old_folder_stays);
        // The release's own folder stays, in the spelling it lists.
        const bool top_used = new_rel.compare(0, top_folder.size() + 1, top_folder + "/") == 0;
        EXPECT_EQ(TempDir::exists(base + top_folder), c.old_folder_stays || c.linked || top_used);
        if (c.beside) {
            EXPECT_EQ(TempDir::read(base + c.beside), mine);
        }
        if (c.shipped) {
            EXPECT_EQ(TempDir::read(base + c.shipped), "other\n");
        }
        if (c.linked) {
            struct stat st;
            ASSERT_EQ(::lstat((base + top_folder).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            EXPECT_TRUE(TempDir::exists(outside));
        }

        // A later run has nothing more to do (a file kept is asked about
        // again, and kept).
        scripted() = ScriptedWindows();
        const std::size_t from = log_text().size();
        ASSERT_TRUE(run()) << log_text();
        EXPECT_EQ(scripted().asked.empty(), !c.kept);
        EXPECT_NE(log_text().find(": 0 file(s) installed, 0 deleted, ", from), std::string::npos)
            << log_text().substr(from);
        EXPECT_EQ(TempDir::exists(base + old_rel), c.kept);
    }
}
