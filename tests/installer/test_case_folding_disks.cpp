// The real program installing onto drives that fold letter case, as a user's
// are: exFAT through exfat-fuse and FAT through fusefat, where "plugins/" and
// "Plugins/" are one folder and "Readme.txt" and "README.txt" one file. A
// release that renames a folder in letter case keeps every file; two names
// of a release that the drive takes for one are told once; the question and
// the log name a file as the folder lists it; and a name the drive cannot
// hold is told as such. Skipped, saying why, where no such drive mounts.
#include "foreign_disk_run.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "Files/case_desens.h"
#include "Files/io_temps.h"
#include "Files/io_utils.h"
#include "installer/sub_wins.h"
#include "support/file_fixtures.h"
#include "support/text.h"

namespace
{

constexpr long kFixedDate = 1500000000; // a whole second, even: FAT keeps 2 s

// The files of a tree, dated kFixedDate: archives made of two trees then
// carry equal dates.
void write_dated_tree(const std::string& root,
                      const std::vector<std::pair<std::string, std::string>>& files)
{
    write_tree(root, files);
    for (const auto& f : files) {
        const struct timeval tv[2] = {{kFixedDate, 0}, {kFixedDate, 0}};
        ASSERT_EQ(::utimes((root + f.first).c_str(), tv), 0) << f.first;
    }
}

// A folder of its own for the disk of one run of a table (the disk is
// mounted at its "mnt/", the release's sources are made beside that).
std::string a_disk_for(const TempDir& tmp, int* n)
{
    return tmp / ("disk" + std::to_string(++*n) + "/");
}

class CaseFoldingDisk : public ForeignDisk
{
  protected:
    std::vector<std::string> prefs()
    {
        return {"--pref:_proxy_host=127.0.0.1",
                "--pref:_proxy_port_int=" + std::to_string(nginx.port()), "--pref:_log_actions=1",
                "--pref:_rename_folder=0"};
    }
    std::vector<std::string> args(const std::string& inst)
    {
        std::vector<std::string> a = {"-path", inst};
        const std::vector<std::string> p = prefs();
        a.insert(a.end(), p.begin(), p.end());
        return a;
    }
    ReleasePlan plan_of(const std::string& src, const std::string& name)
    {
        ReleasePlan plan;
        plan.source = src;
        plan.servers = {{"files.zudezud.test", "/files/", "Main server"}};
        plan.name = name;
        return plan;
    }
    std::vector<ReleaseEntry> publish(const ReleasePlan& plan)
    {
        std::string err;
        std::vector<ReleaseEntry> r = make_release(plan, web, &err);
        EXPECT_FALSE(r.empty()) << err;
        return r;
    }
    // The first release, made of src, installed into inst, and the program
    // quit: its log told what was installed (`installed`, a line's start).
    void install_first_release(const std::string& src, const std::string& inst,
                               const std::string& installed)
    {
        publish(plan_of(src, "9.00r1"));
        const std::string log = install(args(inst));
        if (HasFatalFailure()) return;
        ASSERT_NE(log.find("Installation finished in " + inst + ": " + installed),
                  std::string::npos)
            << log;
        quit_and_expect_exit_0();
    }

    // A release of files files in the folder `from`, installed onto disk,
    // then an update that renames that folder `to`, each file listed under
    // the new spelling with new bytes (of the old length or not), with its
    // old bytes as an older version (older) and under the old spelling as
    // dropped (drop_old). Every file is replaced and none deleted, none called
    // changed, and the release is installed; the program is left running.
    void update_renaming_a_folder(const std::string& disk, const std::string& from,
                                  const std::string& to, int files, bool same_length, bool drop_old,
                                  bool older, std::vector<ReleaseEntry>* r2)
    {
        const std::string inst = disk + "Zudezud/";
        const std::string src1 = disk + "../src1/", src2 = disk + "../src2/";
        std::vector<std::pair<std::string, std::string>> v1, v2;
        ReleasePlan plan2 = plan_of(src2, "9.00r2");
        for (int i = 0; i < files; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%03d.txt", i);
            const std::string old_bytes = "old " + std::string(name) + "\n";
            const std::string new_bytes =
                (same_length ? "new " : "newer ") + std::string(name) + "\n";
            v1.emplace_back(from + "/" + name, old_bytes);
            v2.emplace_back(to + "/" + name, new_bytes);
            if (older) plan2.older[to + "/" + name] = {old_bytes};
            if (drop_old) plan2.gone[from + "/" + name] = old_bytes;
        }
        write_dated_tree(src1, v1);
        write_dated_tree(src2, v2);
        if (HasFatalFailure()) return;
        const std::string finished = "Installation finished in " + inst + ": " +
                                     std::to_string(files) + " file(s) installed, 0 deleted";
        install_first_release(src1, inst, finished.substr(finished.find(": ") + 2));
        if (HasFatalFailure()) return;

        *r2 = publish(plan2);
        std::string log = install(prefs());
        if (HasFatalFailure()) return;
        EXPECT_FALSE(alert_shown());
        shot("updated");
        EXPECT_NE(log.find(finished), std::string::npos) << log;
        EXPECT_EQ(log.find("after the installer looked at it"), std::string::npos) << log;
        EXPECT_EQ(log.find("DELETING  file " + inst), std::string::npos) << log;
        EXPECT_EQ(log.find("File: "), std::string::npos) << log;
        expect_release_installed(*r2, inst);
    }

    // An update that renames plugins/ to Plugins/ the README's way, onto a
    // folder of 120 files: every file is replaced and none deleted, the
    // installation completes, and the folder holds the new files under the
    // release's names. drop_old: the old names listed as dropped too, not
    // only their bytes as older versions of the new ones.
    void rename_a_folder_in_letter_case(const std::string& disk, bool same_length,
                                        bool drop_old = true)
    {
        const std::string inst = disk + "Zudezud/";
        std::vector<ReleaseEntry> r2;
        update_renaming_a_folder(disk, "plugins", "Plugins", 120, same_length, drop_old, true, &r2);
        if (HasFatalFailure()) return;
        // The folder keeps the spelling the disk has; the files are the new ones.
        std::vector<std::string> want;
        for (int i = 0; i < 120; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%03d.txt", i);
            want.push_back(name);
        }
        EXPECT_EQ(list_dir(inst + "plugins"), want);
        const std::vector<std::string> top = list_dir(inst);
        EXPECT_EQ(std::count(top.begin(), top.end(), "plugins"), 1);
        EXPECT_EQ(std::count(top.begin(), top.end(), "Plugins"), 0);
        quit_and_expect_exit_0();
    }

    // An update that renames the folder `from` to `to` in the case of letters
    // beyond ASCII, onto a folder of 60 files, each listed under the new
    // spelling with new bytes and under the old one as dropped. The disk
    // takes the two spellings for one folder: every file is replaced, none
    // deleted, none called changed, and the top holds one such folder.
    void rename_beyond_ascii(const std::string& disk, const std::string& from,
                             const std::string& to, bool same_length)
    {
        constexpr int kFiles = 60;
        const std::string inst = disk + "Zudezud/";
        std::vector<ReleaseEntry> r2;
        update_renaming_a_folder(disk, from, to, kFiles, same_length, true, false, &r2);
        if (HasFatalFailure()) return;
        EXPECT_EQ(list_dir(inst + to).size(), static_cast<std::size_t>(kFiles));
        int folders = 0;
        for (const std::string& n : list_dir(inst))
            folders += fold_case(n) != "output" && fold_case(n) != "resources";
        EXPECT_EQ(folders, 1) << testing::PrintToString(list_dir(inst));
        quit_and_expect_exit_0();
    }

    struct BeyondAsciiRename {
        const char *from, *to;
        bool same_length;
    };
    // Each rename on a fresh disk of kind.
    void rename_beyond_ascii_on(FatKind kind, const std::vector<BeyondAsciiRename>& runs)
    {
        int n = 0;
        for (const BeyondAsciiRename& r : runs) {
            SCOPED_TRACE(r.to);
            FuseDisk disk(a_disk_for(tmp, &n), kind);
            ASSERT_TRUE(disk.ok()) << disk.why();
            rename_beyond_ascii(disk.path(), r.from, r.to, r.same_length);
            if (HasFatalFailure()) return;
        }
    }

    // A release that holds A/<one> and A/<other>, names the disk takes for
    // one, of other bytes, onto a fresh folder: one of them is installed,
    // the other is told once at the end as a name the disk cannot hold
    // beside it, and nothing is written over the first.
    // Installs into inst, answers the end's alert (shot first, when named)
    // and waits for the main screen with the file left out told in *log.
    void install_until_told_left_out(const std::string& inst, std::string* log,
                                     const char* shot_name = nullptr)
    {
        *log = install(args(inst));
        if (HasFatalFailure()) return;
        // The alert follows the log's last line.
        ASSERT_TRUE(poll_until([&] { return alert_shown(); }, 20)) << *log;
        if (shot_name) shot(shot_name);
        keys("Return");
        ASSERT_TRUE(poll_until(
            [&] {
                *log = app.log();
                return main_shown() &&
                       log->find("The installer cannot install a file") != std::string::npos;
            },
            20))
            << *log;
    }

    void two_names_beyond_ascii(const std::string& disk, const std::string& one,
                                const std::string& other)
    {
        const std::string inst = disk + "Zudezud/", src = disk + "../src/";
        write_tree(src,
                   {{"A/" + one, "first\n"}, {"A/" + other, "second one\n"}, {"A/b.txt", "b\n"}});
        if (HasFatalFailure()) return;
        publish(plan_of(src, "9.00r1"));
        std::string log;
        install_until_told_left_out(inst, &log);
        if (HasFatalFailure()) return;
        EXPECT_EQ(count_of(log, "Could not "), 1) << log;
        const std::string why =
            "Error: this disk does not tell letter case apart, so it cannot hold "
            "both this file and ";
        const bool first_kept =
            log.find("Could not install " + inst + "A/" + other + ": " + why + inst + "A/" + one +
                     ", which it keeps.\n") != std::string::npos;
        const bool second_kept =
            log.find("Could not install " + inst + "A/" + one + ": " + why + inst + "A/" + other +
                     ", which it keeps.\n") != std::string::npos;
        EXPECT_TRUE(first_kept != second_kept) << log;
        EXPECT_EQ(log.find("Error: the file was changed after the installer looked at it"),
                  std::string::npos)
            << log;
        // Nor does any line of the log blame a change nobody made.
        EXPECT_EQ(log.find("changed after the installer looked"), std::string::npos) << log;
        EXPECT_NE(log.find("Installation finished in " + inst + ": 2 file(s) installed, 0 deleted"),
                  std::string::npos)
            << log;
        EXPECT_EQ(list_dir(inst + "A").size(), 2u);
        EXPECT_EQ(testnet::read_file(inst + "A/" + one), first_kept ? "first\n" : "second one\n");
        quit_and_expect_exit_0();
    }

    // A release that renames `from` to `to` (a file, or the folder of one)
    // in letter case beyond ASCII, with new bytes, listing the old name as
    // dropped, beside a neighbour of the same size and date, so that neither
    // a number nor a stamp tells which listed name the new one is. mine: the
    // bytes the user wrote into the file before the update (nullptr: left
    // alone); answer: the click at its question. The old name is never
    // deleted from under the new one: the entry holds the release's new bytes,
    // or the user's where kept, and the user is asked only about their own.
    void rename_beside_a_twin(const std::string& disk, const std::string& from,
                              const std::string& to, const std::string& twin, const char* mine,
                              int answer)
    {
        const std::string inst = disk + "Zudezud/";
        const std::string src1 = disk + "../src1/", src2 = disk + "../src2/";
        const std::string v1 = "s v1 AAA\n", v2 = "s v2 CCC\n", tw = "b v1 BBB\n";
        write_dated_tree(src1, {{from, v1}, {twin, tw}});
        write_dated_tree(src2, {{to, v2}, {twin, tw}});
        if (HasFatalFailure()) return;
        install_first_release(src1, inst, "2 file(s) installed, 0 deleted");
        if (HasFatalFailure()) return;
        std::string log;
        if (mine) {
            ASSERT_TRUE(testnet::write_file(inst + from, mine));
        }

        ReleasePlan plan2 = plan_of(src2, "9.00r2");
        plan2.gone[from] = v1;
        publish(plan2);
        if (!mine) {
            log = install(prefs());
            if (HasFatalFailure()) return;
        } else {
            start_and_agree(prefs());
            if (HasFatalFailure()) return;
            ASSERT_TRUE(question_up(1, &log)) << log;
            // Named as the folder lists it: the spelling the user wrote.
            EXPECT_NE(log.find("File: " + inst + from + "  sig_want="), std::string::npos) << log;
            shot("question");
            click(window_at(kWinQuestion), 96, answer == kAskKeepFile ? 28 : 53);
            log = until_told_ended(true);
        }
        // No alert: the question's window goes at the next frame.
        EXPECT_TRUE(poll_until([&] { return main_shown(); }, 20));
        EXPECT_EQ(count_of(log, "File: "), mine ? 1 : 0) << log;
        const bool fetched = !mine || answer == kAskActOnFile;
        EXPECT_NE(log.find("Installation finished in " + inst + ": " + (fetched ? "1" : "0") +
                           " file(s) installed, 0 deleted"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("Could not "), std::string::npos) << log;
        EXPECT_EQ(log.find("DELETING  file " + inst), std::string::npos) << log;
        // One entry, with the bytes it must hold, under the release's
        // spelling and under the one its folder lists: exfat-fuse caches
        // each spelling's bytes apart, and the one not written shows the old
        // ones until the kernel forgets them.
        const std::string want = fetched ? v2 : mine;
        EXPECT_EQ(testnet::read_file(inst + to), want);
        EXPECT_EQ(forget_cached_files(disk), "");
        EXPECT_EQ(testnet::read_file(inst + twin), tw);
        const std::string top = to.substr(0, to.find('/'));
        std::vector<std::string> files;
        std::function<void(const std::string&)> walk = [&](const std::string& rel) {
            for (const std::string& n : list_dir(inst + rel)) {
                struct stat st;
                if (::lstat((inst + rel + "/" + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                    walk(rel + "/" + n);
                else
                    files.push_back(rel + "/" + n);
            }
        };
        walk(top);
        std::sort(files.begin(), files.end());
        ASSERT_EQ(files.size(), 2u) << testing::PrintToString(files);
        const std::string& entry = files[0] == twin ? files[1] : files[0];
        EXPECT_TRUE(entry == from || entry == to) << entry;
        EXPECT_EQ(testnet::read_file(inst + entry), want) << entry;
        quit_and_expect_exit_0();
    }
};

} // namespace

// Letters beyond ASCII, as exFAT folds them: Ü and ü, Ⱥ and ⱥ (two bytes
// and three in UTF-8); new bytes of the old length, then of another.
TEST_F(CaseFoldingDisk, AFolderRenamedBeyondAsciiKeepsItsFilesOnExfat)
{
    EXFAT_DISK_BODY(why_no_fuse_disk());
    rename_beyond_ascii_on(FatKind::exfat, {{"\xc3\x9c"
                                             "bungen",
                                             "\xc3\xbc"
                                             "bungen",
                                             true},
                                            {"Z\xc3\xbcrich", "Z\xc3\x9cRICH", false},
                                            {"\xc8\xba"
                                             "tlas",
                                             "\xe2\xb1\xa5"
                                             "tlas",
                                             true}});
}

// The same on NTFS through lowntfs-3g with ignore_case, which lists every
// name in lower case: Zürich and ZÜRICH are then both spellings the
// listing does not hold.
TEST_F(CaseFoldingDisk, AFolderRenamedBeyondAsciiKeepsItsFilesOnNtfs)
{
    EXFAT_DISK_BODY(why_no_fuse_disk(FatKind::ntfs));
    rename_beyond_ascii_on(FatKind::ntfs, {{"\xc3\x9c"
                                            "bungen",
                                            "\xc3\xbc"
                                            "bungen",
                                            true},
                                           {"Z\xc3\xbcrich", "Z\xc3\x9cRICH", false},
                                           {"\xe2\xb1\xa5"
                                            "tlas",
                                            "\xc8\xba"
                                            "tlas",
                                            false}});
}

// Ärger.txt and ärger.txt in one release: told once, as two names of plain
// ASCII are, on exFAT and on NTFS.
TEST_F(CaseFoldingDisk, TwoNamesBeyondAsciiTheDiskTakesForOneAreToldOnce)
{
    EXFAT_DISK_BODY(why_no_fuse_disk().empty() ? why_no_fuse_disk(FatKind::ntfs)
                                               : why_no_fuse_disk());
    int n = 0;
    for (const FatKind kind : {FatKind::exfat, FatKind::ntfs}) {
        SCOPED_TRACE(kind == FatKind::exfat ? "exFAT" : "NTFS");
        FuseDisk disk(a_disk_for(tmp, &n), kind);
        ASSERT_TRUE(disk.ok()) << disk.why();
        two_names_beyond_ascii(disk.path(), "\xc3\x84rger.txt", "\xc3\xa4rger.txt");
        if (HasFatalFailure()) return;
    }
}

// The new files have the old ones' length and date, so that a look at the
// old spelling finds a file alike in all a stamp holds; then with another
// length; then with the old names not listed at all.
TEST_F(CaseFoldingDisk, AFolderRenamedInLetterCaseKeepsItsFilesOnExfat)
{
    EXFAT_DISK_BODY(why_no_fuse_disk());
    const struct {
        const char* name;
        bool same_length, drop_old;
    } runs[] = {{"same", true, true}, {"other", false, true}, {"history", false, false}};
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        FuseDisk disk(tmp / (std::string(r.name) + "/"));
        ASSERT_TRUE(disk.ok()) << disk.why();
        rename_a_folder_in_letter_case(disk.path(), r.same_length, r.drop_old);
        if (HasFatalFailure()) return;
    }
}

TEST_F(CaseFoldingDisk, AFolderRenamedInLetterCaseKeepsItsFilesOnFat)
{
    EXFAT_DISK_BODY(why_no_fuse_disk(FatKind::fat));
    FuseDisk disk(tmp / "disk/", FatKind::fat);
    ASSERT_TRUE(disk.ok()) << disk.why();
    rename_a_folder_in_letter_case(disk.path(), true);
}

// A release that holds A/README.txt and A/Readme.txt, of other bytes: the
// first listed is installed, the other is told once at the end as a name
// the disk cannot hold beside it, and nothing is written over the first.
TEST_F(CaseFoldingDisk, TwoNamesTheDiskTakesForOneAreToldOnce)
{
    EXFAT_DISK_BODY(why_no_fuse_disk());
    FuseDisk disk(tmp / "disk/");
    ASSERT_TRUE(disk.ok()) << disk.why();
    const std::string inst = disk.path() + "Zudezud/", src = tmp / "src/";
    write_tree(src, {{"A/README.txt", "upper\n"},
                     {"A/Readme.txt", "mixed case\n"},
                     {"A/other.txt", "other\n"}});
    if (HasFatalFailure()) return;
    publish(plan_of(src, "9.00r1"));
    std::string log;
    install_until_told_left_out(inst, &log, "told");
    if (HasFatalFailure()) return;
    const std::string why = "Error: this disk does not tell letter case apart, so it cannot hold "
                            "both this file and " +
                            inst + "A/README.txt, which it keeps";
    EXPECT_NE(log.find("Could not install " + inst + "A/Readme.txt: " + why + ".\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("File: " + inst + "A/Readme.txt\n" + why + "\n"), std::string::npos) << log;
    EXPECT_EQ(count_of(log, "Could not "), 1) << log;
    EXPECT_EQ(log.find("after the installer looked at it"), std::string::npos) << log;
    EXPECT_NE(log.find("Installation finished in " + inst + ": 2 file(s) installed, 0 deleted"),
              std::string::npos)
        << log;
    EXPECT_EQ(requests_for("/files/9.00r1/Zudezud/A/Readme.txt.zip"), 0);
    EXPECT_EQ(list_dir(inst + "A"), (std::vector<std::string>{"README.txt", "other.txt"}));
    EXPECT_EQ(testnet::read_file(inst + "A/README.txt"), "upper\n");
    quit_and_expect_exit_0();
}

// The user edited Guide.txt, which the update spells GUIDE.txt, and keeps a
// readme.txt of their own where the update brings README.txt: each is asked
// about once, its question and its "File:" line naming it as the folder
// lists it; overwritten, it takes the release's spelling.
TEST_F(CaseFoldingDisk, TheQuestionNamesTheFileAsTheFolderListsIt)
{
    EXFAT_DISK_BODY(why_no_fuse_disk());
    FuseDisk disk(tmp / "disk/");
    ASSERT_TRUE(disk.ok()) << disk.why();
    const std::string inst = disk.path() + "Zudezud/";
    const std::string src1 = tmp / "src1/", src2 = tmp / "src2/";
    write_tree(src1, {{"Docs/Guide.txt", "guide v1\n"}, {"Docs/notes.txt", "notes\n"}});
    write_tree(src2, {{"Docs/GUIDE.txt", "guide v2\n"},
                      {"Docs/README.txt", "readme v2\n"},
                      {"Docs/notes.txt", "notes\n"}});
    if (HasFatalFailure()) return;
    install_first_release(src1, inst, "2 file(s) installed");
    if (HasFatalFailure()) return;
    std::string log;

    write_tree(inst, {{"Docs/Guide.txt", "my guide\n"}, {"Docs/readme.txt", "my readme\n"}});
    if (HasFatalFailure()) return;
    ReleasePlan plan2 = plan_of(src2, "9.00r2");
    plan2.older["Docs/GUIDE.txt"] = {"guide v1\n"};
    plan2.gone["Docs/Guide.txt"] = "guide v1\n";
    const std::vector<ReleaseEntry> r2 = publish(plan2);
    start_and_agree(prefs());
    if (HasFatalFailure()) return;
    // Each question writes its "File:" line before it opens.
    for (int asked = 1; asked <= 2; ++asked) {
        ASSERT_TRUE(question_up(asked, &log)) << log;
        const std::string line = log.substr(log.rfind("File: "));
        const std::string want = asked == 1 ? "Guide.txt" : "readme.txt";
        EXPECT_EQ(line.rfind("File: " + inst + "Docs/" + want + "  sig_want=", 0), 0u) << line;
        shot("question-" + std::to_string(asked));
        click(window_at(kWinQuestion), 96, 53); // OVERWRITE THE OLD FILE
    }
    log = until_told_ended(true);
    EXPECT_EQ(count_of(log, "File: "), 2) << log;
    EXPECT_EQ(log.find("GUIDE.txt  sig_want"), std::string::npos) << log;
    EXPECT_EQ(log.find("README.txt  sig_want"), std::string::npos) << log;
    EXPECT_NE(log.find("Installation finished in " + inst + ": 2 file(s) installed, 0 deleted"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Could not "), std::string::npos) << log;
    expect_release_installed(r2, inst);
    EXPECT_EQ(list_dir(inst + "Docs"),
              (std::vector<std::string>{"GUIDE.txt", "README.txt", "notes.txt"}));
    quit_and_expect_exit_0();
}

// A name the disk cannot hold stops the installation with an alert that
// says so and names the file: "?" on exFAT, a letter beyond ASCII on FAT
// through fusefat.
TEST_F(CaseFoldingDisk, ANameTheDiskCannotHoldIsToldAsSuch)
{
    EXFAT_DISK_BODY(why_no_fuse_disk().empty() ? why_no_fuse_disk(FatKind::fat)
                                               : why_no_fuse_disk());
    const struct {
        FatKind kind;
        const char* name;
        int code;
    } rows[] = {{FatKind::exfat, "what?.txt", kErrDiskBadNameExfat},
                {FatKind::fat, "caf\xc3\xa9.txt", kErrDiskBadNameFat}};
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string where = tmp / ("disk" + std::to_string(++n) + "/");
        FuseDisk disk(where, row.kind);
        ASSERT_TRUE(disk.ok()) << disk.why();
        const std::string inst = disk.path() + "Zudezud/", src = where + "src/";
        write_tree(src, {{std::string("Names/") + row.name, "a name\n"}});
        if (HasFatalFailure()) return;
        publish(plan_of(src, "9.00r" + std::to_string(n)));
        std::string log = install(args(inst));
        if (HasFatalFailure()) return;
        ASSERT_TRUE(poll_until([&] { return alert_shown(); }, 20)) << log;
        shot(std::string("bad-name-") + std::to_string(n));
        keys("Return");
        const std::string why = "Error: " + error_str(row.code) + "\n";
        ASSERT_TRUE(poll_until(
            [&] {
                log = app.log();
                return main_shown() && log.find(why) != std::string::npos;
            },
            20))
            << log;
        EXPECT_NE(log.find("The installer cannot extract a file.\n" + why), std::string::npos)
            << log;
        EXPECT_NE(log.find("Destination: " + inst + "Names/" + row.name + "\n"), std::string::npos)
            << log;
        EXPECT_EQ(log.find("Perhaps you do not have access"), std::string::npos) << log;
        EXPECT_EQ(log.find("No such file or directory"), std::string::npos) << log;
        // No temporary file of ours is left beside it.
        for (const std::string& name : list_dir(inst + "Names"))
            EXPECT_FALSE(zip_is_temp_name(name)) << name;
        quit_and_expect_exit_0();
    }
}

// Two spellings of one entry that only the disk can tell: exFAT takes σ and
// ς (the final sigma) for one letter, and Σφ and σφ for one folder's name,
// while exfat-fuse numbers each spelling anew and the neighbour beside it
// has its size and date. The file is replaced without a question, or asked
// about once when the user changed it, and whatever the answer, the dropped
// spelling never takes the entry with it.
TEST_F(CaseFoldingDisk, TwoSpellingsOnlyTheDiskTellsAreOneEntryOnExfat)
{
    EXFAT_DISK_BODY(why_no_fuse_disk());
    const std::string sigma = "\xcf\x83", final_sigma = "\xcf\x82", upper_sigma = "\xce\xa3",
                      phi = "\xcf\x86";
    const struct {
        const char* name;
        bool folder;
        const char* mine;
        int answer;
    } runs[] = {
        {"file", false, nullptr, 0},
        {"file kept", false, "mine 1234\n", kAskKeepFile},
        {"file overwritten", false, "mine 1234\n", kAskActOnFile},
        {"folder", true, nullptr, 0},
        {"folder kept", true, "mine 1234\n", kAskKeepFile},
        {"folder overwritten", true, "mine 1234\n", kAskActOnFile},
    };
    int n = 0;
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        FuseDisk disk(a_disk_for(tmp, &n));
        ASSERT_TRUE(disk.ok()) << disk.why();
        if (r.folder)
            rename_beside_a_twin(disk.path(), "W/" + upper_sigma + phi + "/x.txt",
                                 "W/" + sigma + phi + "/x.txt", "W/b/x.txt", r.mine, r.answer);
        else
            rename_beside_a_twin(disk.path(), "S/" + sigma + ".txt", "S/" + final_sigma + ".txt",
                                 "S/b.txt", r.mine, r.answer);
        if (HasFatalFailure()) return;
    }
}

// A release that adds a folder and a file the drive takes for one name:
// K/Жd/a.txt and K/жd on NTFS through lowntfs-3g with ignore_case, K/Dd/a.txt
// and K/dd on exFAT. The folder, listed first, is installed with the rest of
// the release; the file is named at the end as a name the drive cannot hold
// beside it; the next run does the same, and is not stopped.
TEST_F(CaseFoldingDisk, AFolderAndAFileTheDiskTakesForOneAreToldAtTheEnd)
{
    EXFAT_DISK_BODY(why_no_fuse_disk().empty() ? why_no_fuse_disk(FatKind::ntfs)
                                               : why_no_fuse_disk());
    const struct {
        FatKind kind;
        const char *folder, *file;
    } runs[] = {{FatKind::ntfs,
                 "K/\xd0\x96"
                 "d",
                 "K/\xd0\xb6"
                 "d"},
                {FatKind::exfat, "K/Dd", "K/dd"}};
    int n = 0;
    for (const auto& r : runs) {
        SCOPED_TRACE(r.file);
        FuseDisk disk(a_disk_for(tmp, &n), r.kind);
        ASSERT_TRUE(disk.ok()) << disk.why();
        const std::string inst = disk.path() + "Zudezud/", src = disk.path() + "../src/";
        const std::string folder = r.folder, file = r.file;
        write_tree(
            src, {{folder + "/a.txt", "in the folder\n"}, {file, "the file\n"}, {"b.txt", "b\n"}});
        if (HasFatalFailure()) return;
        publish(plan_of(src, "9.00r" + std::to_string(n)));
        for (int again = 0; again < 2; ++again) {
            SCOPED_TRACE(again ? "the next run" : "the first run");
            std::string log; // each run's own: the log is written anew at every start
            install_until_told_left_out(inst, &log, again ? nullptr : "told");
            if (HasFatalFailure()) return;
            EXPECT_NE(log.find("Could not install " + inst + file +
                               ": Error: this disk does not tell letter case apart, so it cannot "
                               "hold both this file and " +
                               inst),
                      std::string::npos)
                << log;
            EXPECT_EQ(count_of(log, "Could not "), 1) << log;
            EXPECT_NE(log.find("Installation finished in " + inst + ": " + (again ? "0" : "2") +
                               " file(s) installed, 0 deleted"),
                      std::string::npos)
                << log;
            EXPECT_EQ(testnet::read_file(inst + folder + "/a.txt"), "in the folder\n");
            EXPECT_EQ(testnet::read_file(inst + "b.txt"), "b\n");
            quit_and_expect_exit_0();
        }
    }
}
