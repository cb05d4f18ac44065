// A release that turns a folder into a file: the engine against a real
// nginx on loopback, each update run to its end, then run again.
#include "served_release.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>

#include "Files/io_utils.h"
#include "OOPS_cpp/pref.h"
#include "UTL/UTL_cmdline.h"
#include "UTL/UTL_time.h"
#include "support/fuse_disk.h"
#include "support/release_maker.h"
#include "support/text.h"

namespace
{

class FolderToFile : public ServedRelease
{
  protected:
    void SetUp() override
    {
        ServedRelease::SetUp();
        plan.servers = {{"files.test", "/files/", "Main server"}};
    }

    // A fresh program run up to the ready screen, INSTALL not pressed.
    bool until_ready()
    {
        scripted() = ScriptedWindows();
        std::vector<std::string> args = via_loopback_proxy(nginx.port());
        args.insert(args.end(), {"--pref:_log_actions=1", "--pref:_rename_folder=0"});
        begin_program_run(home, args);
        if (make_private_temp(tmp.path()) != 0) return false;
        return frames_until([] { return stg.dir_state == kDirReady; });
    }
    // INSTALL, then frames until the installation ends: true when it ran.
    bool press_install()
    {
        install_flow();
        frames_until([] { return stg.install_state != kInstalling && !dir_looking_again(); });
        return stg.install_state == kInstallFinished;
    }
    bool whole_run()
    {
        const bool ok = until_ready() && press_install();
        remove_private_temp();
        return ok;
    }
    static bool frames_until(const std::function<bool()>& done)
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!done() && !app_done && std::chrono::steady_clock::now() < give_up) {
            xtim.xtim_update();
            engine_frame();
        }
        return done();
    }
    std::string finished_line(int installed, int deleted)
    {
        return "Installation finished in " + dest_dir_path + ": " + std::to_string(installed) +
               " file(s) installed, " + std::to_string(deleted) + " deleted, ";
    }
    static bool is_file(const std::string& p)
    {
        struct stat st;
        return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    static bool is_folder(const std::string& p)
    {
        struct stat st;
        return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    // The drives that take names alike but for letter case for one, each by
    // its own table: exFAT through exfat-fuse, NTFS through lowntfs-3g with
    // ignore_case, FAT through fusefat (which holds no name beyond ASCII).
    struct FoldingDrive {
        FatKind kind;
        const char* name;
    };
    static constexpr FoldingDrive kFoldingDrives[] = {
        {FatKind::exfat, "exfat"}, {FatKind::ntfs, "ntfs"}, {FatKind::fat, "fat"}};
    // "" where each of them mounts here, else why one does not.
    static std::string why_no_folding_drive()
    {
        for (const FoldingDrive& d : kFoldingDrives) {
            const std::string why = why_no_fuse_disk(d.kind);
            if (!why.empty()) return why;
        }
        return "";
    }
};

// Release 1 has the folder Folder2 (x.txt, sub/y.txt); release 2 drops both
// and ships a file named Folder2, and in the same run renames two files
// (a letter-case rename with new content, a move). The dropped files in the
// folder go, the emptied folders with them, before the file takes its
// place, whatever a stream reaches first; a killed run's leftovers are
// finished. A folder that still holds what is not the release's to delete
// stays, its file is not installed, and the end alert names the folder
// and why; everything else is installed, the renamed files under their
// new names. A second run asks nothing new and does nothing more.
TEST_F(FolderToFile, TheFolderMakesWayForTheFile)
{
    const std::map<std::string, std::string> first = {{"Folder2/x.txt", "x v1\n"},
                                                      {"Folder2/sub/y.txt", "y v1\n"},
                                                      {"Docs/Readme.txt", "readme v1\n"},
                                                      {"Old/moved.txt", "moved\n"},
                                                      {"a.txt", "a v1\n"}};
    const struct {
        const char* name;
        std::function<void(const std::string& base)> before; // the disk before the update
        int answer;        // to the question about a changed x.txt, if asked
        const char* held;  // what the folder still holds, or none: the file is installed
        int deleted;       // by the update run
        std::size_t asked; // questions on the update run; a kept file's on the next too
    } cases[] = {
        {"as-installed", [](const std::string&) {}, 0, nullptr, 4, 0},
        {"a-killed-run-emptied-it",
         [](const std::string& b) {
             ::unlink((b + "Folder2/x.txt").c_str());
             ::unlink((b + "Folder2/sub/y.txt").c_str());
         },
         0, nullptr, 2, 0},
        {"a-killed-run-emptied-sub",
         [](const std::string& b) { ::unlink((b + "Folder2/sub/y.txt").c_str()); }, 0, nullptr, 3,
         0},
        {"changed-and-deleted",
         [](const std::string& b) { std::ofstream(b + "Folder2/x.txt") << "mine\n"; },
         kAskActOnFile, nullptr, 4, 1},
        {"changed-and-kept",
         [](const std::string& b) { std::ofstream(b + "Folder2/x.txt") << "mine\n"; }, kAskKeepFile,
         "x.txt", 3, 1},
        {"a-file-of-the-users",
         [](const std::string& b) { std::ofstream(b + "Folder2/mine.txt") << "mine\n"; }, 0,
         "mine.txt", 4, 0},
        {"a-hidden-file",
         [](const std::string& b) { std::ofstream(b + "Folder2/.DS_Store") << "\n"; }, 0,
         ".DS_Store", 4, 0},
        {"an-empty-folder-of-the-users",
         [](const std::string& b) { ::mkdir((b + "Folder2/mine").c_str(), 0755); }, 0, "mine", 4,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dest_dir_path = tmp / (std::string(c.name) + "/Zudezud/");
        const std::string base = dest_dir_path;
        release(std::string("1-") + c.name, first);
        ASSERT_TRUE(whole_run()) << log_text();
        release(std::string("2-") + c.name,
                {{"Folder2", "the file\n"},
                 {"Docs/README.txt", "readme v2\n"},
                 {"Zed/moved.txt", "moved\n"},
                 {"a.txt", "a v2\n"}},
                {{"Folder2/x.txt", "x v1\n"},
                 {"Folder2/sub/y.txt", "y v1\n"},
                 {"Docs/Readme.txt", "readme v1\n"},
                 {"Old/moved.txt", "moved\n"}},
                {{"a.txt", {"a v1\n"}}});
        c.before(base);
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            ASSERT_TRUE(until_ready());
            scripted().answers = {c.answer};
            AlertProbe probe;
            ASSERT_TRUE(press_install()) << log_text();
            remove_private_temp();
            const bool kept_asked = c.held && std::string(c.held) == "x.txt";
            EXPECT_EQ(scripted().asked.size(), run == 0 || kept_asked ? c.asked : 0u);
            // The renamed files and the rest of the release are there, the
            // old names gone, in either case.
            EXPECT_EQ(TempDir::read(base + "Docs/README.txt"), "readme v2\n");
            EXPECT_FALSE(TempDir::exists(base + "Docs/Readme.txt"));
            EXPECT_EQ(TempDir::read(base + "Zed/moved.txt"), "moved\n");
            EXPECT_FALSE(TempDir::exists(base + "Old"));
            EXPECT_EQ(TempDir::read(base + "a.txt"), "a v2\n");
            if (!c.held) {
                EXPECT_TRUE(is_file(base + "Folder2"));
                EXPECT_EQ(TempDir::read(base + "Folder2"), "the file\n");
                EXPECT_EQ(probe.count(), 0u) << probe.last().lines[0] << probe.last().lines[1];
                EXPECT_EQ(next.all_done, 1);
                EXPECT_NE(
                    log_text().find(run == 0 ? finished_line(4, c.deleted) : finished_line(0, 0)),
                    std::string::npos)
                    << log_text();
                continue;
            }
            // The folder stays with what it holds; the sub-folder the release
            // emptied goes. The end alert names the folder and why.
            EXPECT_TRUE(is_folder(base + "Folder2"));
            EXPECT_TRUE(TempDir::exists(base + "Folder2/" + c.held));
            EXPECT_FALSE(TempDir::exists(base + "Folder2/sub"));
            if (std::string(c.held) != "x.txt") {
                EXPECT_FALSE(TempDir::exists(base + "Folder2/x.txt"));
            }
            EXPECT_EQ(next.all_done, 0);
            ASSERT_EQ(probe.count(), 1u);
            EXPECT_EQ(probe.last().lines[0], "The installer cannot install a file of the release.");
            EXPECT_EQ(probe.last().lines[1], "File: " + base + "Folder2");
            EXPECT_EQ(probe.last().lines[2], "Error: the folder " + base +
                                                 "Folder2/ stands in its place and holds '" +
                                                 c.held + "', which the installer does not delete");
            EXPECT_NE(log_text().find("Could not install " + base + "Folder2: Error: the folder " +
                                      base + "Folder2/ stands in its place"),
                      std::string::npos)
                << log_text();
            EXPECT_NE(log_text().find(run == 0 ? finished_line(3, c.deleted) : finished_line(0, 0)),
                      std::string::npos)
                << log_text();
        }
    }
}

// A link the user put where the folder was (the folder moved to another
// disk) is replaced by the file as itself: it is never followed, so the
// folder it leads to keeps what it holds, dropped files too.
TEST_F(FolderToFile, ALinkAtTheNameIsReplacedNotFollowed)
{
    dest_dir_path = tmp / "link/Zudezud/";
    const std::string base = dest_dir_path, moved = tmp / "link/elsewhere";
    release("1-link", {{"Folder2/x.txt", "x v1\n"}, {"a.txt", "a v1\n"}});
    ASSERT_TRUE(whole_run()) << log_text();
    ASSERT_EQ(::rename((base + "Folder2").c_str(), moved.c_str()), 0);
    ASSERT_EQ(::symlink("../elsewhere", (base + "Folder2").c_str()), 0);
    release("2-link", {{"Folder2", "the file\n"}, {"a.txt", "a v1\n"}},
            {{"Folder2/x.txt", "x v1\n"}});
    AlertProbe probe;
    ASSERT_TRUE(whole_run()) << log_text();
    EXPECT_TRUE(is_file(base + "Folder2"));
    EXPECT_EQ(TempDir::read(base + "Folder2"), "the file\n");
    EXPECT_EQ(TempDir::read(moved + "/x.txt"), "x v1\n");
    EXPECT_EQ(probe.count(), 0u);
    EXPECT_NE(log_text().find("Not deleting what the release drops in the folder the link " + base +
                              "Folder2 leads to"),
              std::string::npos)
        << log_text();
}

// The user's Custom Scenery is a link to a folder elsewhere, as an
// installation may keep it; the release turns Custom Scenery/pack/ into a
// file. The dropped files there go through the link, as every deletion
// goes, and so do the folders this empties, in one run: only a link at the
// name itself is never followed.
TEST_F(FolderToFile, AFolderReachedThroughALinkMakesWay)
{
    dest_dir_path = tmp / "through/Zudezud/";
    const std::string base = dest_dir_path, elsewhere = tmp / "through/scenery";
    ASSERT_EQ(::mkdir((tmp / "through").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(base.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (base + "Custom Scenery").c_str()), 0);
    release("1-through", {{"Custom Scenery/pack/x.txt", "x v1\n"},
                          {"Custom Scenery/pack/sub/y.txt", "y v1\n"},
                          {"a.txt", "a v1\n"}});
    ASSERT_TRUE(whole_run()) << log_text();
    ASSERT_EQ(TempDir::read(elsewhere + "/pack/sub/y.txt"), "y v1\n");
    release("2-through", {{"Custom Scenery/pack", "the file\n"}, {"a.txt", "a v1\n"}},
            {{"Custom Scenery/pack/x.txt", "x v1\n"}, {"Custom Scenery/pack/sub/y.txt", "y v1\n"}});
    AlertProbe probe;
    ASSERT_TRUE(whole_run()) << log_text();
    EXPECT_EQ(probe.count(), 0u);
    EXPECT_EQ(next.all_done, 1);
    EXPECT_TRUE(is_file(elsewhere + "/pack"));
    EXPECT_EQ(TempDir::read(base + "Custom Scenery/pack"), "the file\n");
    EXPECT_NE(log_text().find(finished_line(1, 2)), std::string::npos) << log_text();
    // The link stays the user's.
    struct stat st;
    ASSERT_EQ(::lstat((base + "Custom Scenery").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// On exFAT, where a folder's spellings are one entry: release 1 has
// docs/x.txt and docs/sub/y.txt, release 2 drops them and ships a file
// Docs. The folder is found under the other spelling, emptied of what the
// release drops and removed, and the file installed, in one run; the same
// for letters beyond ASCII (übungen/ and a file Übungen).
TEST_F(FolderToFile, AFolderInAnotherLetterCaseMakesWayOnExfat)
{
    NEEDS_FUSE_DISK(FatKind::exfat);
    FuseDisk disk(tmp / "exfat/");
    ASSERT_TRUE(disk.ok()) << disk.why();
    const struct {
        const char *folder, *file;
    } rows[] = {{"docs", "Docs"},
                {"\xc3\xbc"
                 "bungen",
                 "\xc3\x9c"
                 "bungen"}};
    int n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        const std::string run = std::to_string(++n), folder = r.folder;
        dest_dir_path = disk.path() + "Z" + run + "/";
        const std::string base = dest_dir_path;
        release("1-" + run, {{folder + "/x.txt", "x v1\n"},
                             {folder + "/sub/y.txt", "y v1\n"},
                             {"a.txt", "a v1\n"}});
        ASSERT_TRUE(whole_run()) << log_text();
        release("2-" + run, {{r.file, "the file\n"}, {"a.txt", "a v1\n"}},
                {{folder + "/x.txt", "x v1\n"}, {folder + "/sub/y.txt", "y v1\n"}});
        AlertProbe probe;
        ASSERT_TRUE(whole_run()) << log_text();
        EXPECT_EQ(probe.count(), 0u);
        EXPECT_EQ(next.all_done, 1);
        EXPECT_TRUE(is_file(base + r.file));
        EXPECT_EQ(TempDir::read(base + r.file), "the file\n");
        EXPECT_NE(log_text().find(finished_line(1, 2)), std::string::npos) << log_text();
    }
}

// A release that turns a file into a folder of another letter case (Y/ax
// in one release, Y/AX/g.txt in the next; the same beyond ASCII, Y/ωx and
// Y/Ωx/), on the drives that take the two names for one entry: exFAT
// through exfat-fuse, NTFS through lowntfs-3g with ignore_case, FAT through
// fusefat (which holds no name beyond ASCII). The dropped file, found as the
// disk's answer tells, goes before the folder is made in its place:
// unchanged without a question, changed once the user says so; kept, the
// folder cannot be made, and the folder alert says so. A second run does
// nothing more. On a disk that tells them apart, both stand a while.
TEST_F(FolderToFile, AFileBecomesAFolderInAnotherLetterCaseOnFoldingDisks)
{
    NEEDS_PRIVATE_MOUNTS(why_no_folding_drive());
    const struct {
        const char *file, *folder;
        bool ascii;
    } names[] = {{"ax", "AX", true}, {"\xcf\x89x", "\xce\xa9x", false}};
    const struct {
        const char* name;
        const char* mine; // the user's bytes in the file before the update, or none
        int answer;
    } cases[] = {{"unchanged", nullptr, 0},
                 {"changed-and-deleted", "mine\n", kAskActOnFile},
                 {"changed-and-kept", "mine\n", kAskKeepFile}};
    for (const FoldingDrive& d : kFoldingDrives) {
        SCOPED_TRACE(d.name);
        FuseDisk disk(tmp / (std::string(d.name) + "/"), d.kind);
        ASSERT_TRUE(disk.ok()) << disk.why();
        int n = 0;
        for (const auto& nm : names) {
            if (d.kind == FatKind::fat && !nm.ascii) continue;
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(nm.folder) + " " + c.name);
                const std::string run = std::string(d.name) + std::to_string(++n);
                dest_dir_path = disk.path() + "Z" + std::to_string(n) + "/";
                const std::string base = dest_dir_path, file = std::string("Y/") + nm.file,
                                  folder = std::string("Y/") + nm.folder;
                release("1-" + run, {{file, "the file\n"}, {"a.txt", "a\n"}});
                ASSERT_TRUE(whole_run()) << log_text();
                // Written anew: fusefat leaves the old bytes past the new ones on O_TRUNC.
                if (c.mine) {
                    ::unlink((base + file).c_str());
                    std::ofstream(base + file) << c.mine;
                }
                release("2-" + run, {{folder + "/g.txt", "g\n"}, {"a.txt", "a\n"}},
                        {{file, "the file\n"}});
                ASSERT_TRUE(until_ready());
                scripted().answers = {c.answer};
                AlertProbe probe;
                const bool installed = press_install();
                remove_private_temp();
                EXPECT_EQ(scripted().asked.size(), c.mine ? 1u : 0u);
                if (c.answer == kAskKeepFile) {
                    EXPECT_FALSE(installed);
                    EXPECT_TRUE(is_file(base + file));
                    EXPECT_EQ(TempDir::read(base + file), c.mine);
                    ASSERT_EQ(probe.count(), 1u);
                    EXPECT_EQ(probe.last().lines[1], "Error: " + error_str(ENOTDIR));
                    continue;
                }
                ASSERT_TRUE(installed) << log_text();
                EXPECT_EQ(probe.count(), 0u) << probe.last().lines[0] << probe.last().lines[1];
                EXPECT_TRUE(is_folder(base + folder));
                EXPECT_EQ(TempDir::read(base + folder + "/g.txt"), "g\n");
                EXPECT_NE(log_text().find(finished_line(1, 1)), std::string::npos) << log_text();
                ASSERT_TRUE(whole_run()) << log_text();
                EXPECT_TRUE(scripted().asked.empty());
                EXPECT_NE(log_text().find(finished_line(0, 0)), std::string::npos) << log_text();
                EXPECT_EQ(TempDir::read(base + folder + "/g.txt"), "g\n");
            }
        }
    }
    // The test's own disk tells the two apart: the folder is made beside the
    // file, which the stream deletes.
    dest_dir_path = tmp / "apart/Z/";
    const std::string base = dest_dir_path;
    release("1-apart", {{"Y/ax", "the file\n"}});
    ASSERT_TRUE(whole_run()) << log_text();
    release("2-apart", {{"Y/AX/g.txt", "g\n"}}, {{"Y/ax", "the file\n"}});
    ASSERT_TRUE(whole_run()) << log_text();
    EXPECT_EQ(TempDir::read(base + "Y/AX/g.txt"), "g\n");
    EXPECT_FALSE(TempDir::exists(base + "Y/ax"));
    EXPECT_NE(log_text().find(finished_line(1, 1)), std::string::npos) << log_text();
}

// A release that adds a folder and a file the disk takes for one name
// (K/Жd/a.txt and K/жd on NTFS through lowntfs-3g with ignore_case and on
// exFAT; K/Dd/a.txt and K/dd there and on FAT): the one listed first is
// installed, the other left out and named at the end as a name the disk
// cannot hold beside it, the rest of the release installed; the next run
// does the same, and is not stopped. Listed first: the folder (Ж and D
// sort before ж and d), or the file (K/dD before K/dd/).
TEST_F(FolderToFile, AFolderAndAFileTheDiskTakesForOneName)
{
    NEEDS_PRIVATE_MOUNTS(why_no_folding_drive());
    const struct {
        const char *folder, *file;
        bool ascii, folder_first;
    } pairs[] = {{"K/\xd0\x96"
                  "d",
                  "K/\xd0\xb6"
                  "d",
                  false, true},
                 {"K/Dd", "K/dd", true, true},
                 {"K/dd", "K/dD", true, false}};
    const std::string why =
        "Error: this disk does not tell letter case apart, so it cannot hold both ";
    for (const FoldingDrive& d : kFoldingDrives) {
        SCOPED_TRACE(d.name);
        FuseDisk disk(tmp / (std::string(d.name) + "/"), d.kind);
        ASSERT_TRUE(disk.ok()) << disk.why();
        int n = 0;
        for (const auto& p : pairs) {
            if (d.kind == FatKind::fat && !p.ascii) continue;
            SCOPED_TRACE(p.file);
            const std::string run = std::string(d.name) + std::to_string(++n);
            dest_dir_path = disk.path() + "Z" + std::to_string(n) + "/";
            const std::string base = dest_dir_path, folder = p.folder, file = p.file;
            release("1-" + run, {{"a.txt", "a v1\n"}});
            ASSERT_TRUE(whole_run()) << log_text();
            release("2-" + run,
                    {{folder + "/a.txt", "in the folder\n"},
                     {file, "the file\n"},
                     {"a.txt", "a v2\n"},
                     {"z.txt", "z\n"}},
                    {}, {{"a.txt", {"a v1\n"}}});
            for (int again = 0; again < 2; ++again) {
                SCOPED_TRACE(again ? "the next run" : "the first run");
                ASSERT_TRUE(until_ready());
                const std::size_t from = log_text().size();
                AlertProbe probe;
                ASSERT_TRUE(press_install()) << log_text();
                remove_private_temp();
                const std::string log = log_text().substr(from);
                EXPECT_TRUE(scripted().asked.empty());
                EXPECT_EQ(TempDir::read(base + "a.txt"), "a v2\n");
                EXPECT_EQ(TempDir::read(base + "z.txt"), "z\n");
                ASSERT_EQ(probe.count(), 1u) << log;
                EXPECT_EQ(probe.last().lines[0],
                          "The installer cannot install a file of the release.");
                EXPECT_EQ(probe.last().lines[2].rfind(why, 0), 0u) << probe.last().lines[2];
                EXPECT_EQ(count_of(log, "Could not "), 1) << log;
                if (p.folder_first) {
                    EXPECT_EQ(log.find("Removed the folder"), std::string::npos) << log;
                    EXPECT_TRUE(is_folder(base + folder));
                    EXPECT_EQ(TempDir::read(base + folder + "/a.txt"), "in the folder\n");
                    EXPECT_EQ(probe.last().lines[1], "File: " + base + file);
                    EXPECT_NE(log.find(finished_line(again ? 0 : 3, 0)), std::string::npos) << log;
                } else {
                    EXPECT_TRUE(is_file(base + file));
                    EXPECT_EQ(TempDir::read(base + file), "the file\n");
                    EXPECT_EQ(probe.last().lines[1], "File: " + base + folder + "/a.txt");
                    EXPECT_NE(log.find(finished_line(again ? 0 : 3, 0)), std::string::npos) << log;
                }
            }
        }
    }
}

// A pass that finds the installation stopping (an archive that did not
// unpack, told at the pass's start) acts on nothing more: a file the
// release drops, maybe renamed to a name whose archive is now dropped
// unextracted, stays until a run that ends.
class StoppingInstallation : public EngineTest
{
};

TEST_F(StoppingInstallation, DeletesNothingMore)
{
    put("old.txt", "old\n");
    file_version_struct v;
    v.path = "Z/old.txt";
    v.sig_want = kSigGone;
    v.nuke = 1;
    v.seen = io_file_stamp_of(dest + "old.txt");
    sim_info.push_back(file_history_struct{{v}});
    next.reset_all_streams();
    stg.extract_error = 1;
    EXPECT_EQ(grab_files(), 1);
    EXPECT_EQ(TempDir::read(dest + "old.txt"), "old\n");
}

} // namespace
