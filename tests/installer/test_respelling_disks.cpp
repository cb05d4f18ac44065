// Updates that give files of the release another spelling, or new bytes
// under a name with a capital letter, onto drives that fold letter case as
// users mount them, and an installation folder the user spelt otherwise
// than the release's name: the engine against a real nginx on loopback,
// each update run to its end and run again. Whatever spelling the drive
// keeps, every file stands with the release's bytes, and what is told
// installed, or where, is there.
#include "served_release.h"

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "Files/case_desens.h"
#include "Files/case_fold.h"
#include "Files/io_temps.h"
#include "installer/disk_rules.h"
#include "support/file_fixtures.h"
#include "support/fuse_disk.h"
#include "support/text.h"

namespace
{

class RespellingDisk : public ServedRelease
{
  protected:
    void SetUp() override
    {
        ServedRelease::SetUp();
        plan.servers = {{"files.test", "/files/", "Main server"}};
    }

    std::string mnt; // the drive's mount, ends in '/'

    // A run of the program to the end of its installation. The kernel then
    // forgets what it keeps of the drive's names: on some drives it keeps
    // each spelling's entry a second, and a user's next look comes later.
    bool whole_run()
    {
        start_run(1, {"--pref:_log_actions=1", "--pref:_rename_folder=0"});
        if (HasFatalFailure()) return false;
        const bool done = install();
        end_run();
        if (!forget_cached_files(mnt).empty()) ::sleep(2); // no /proc/sys to write: its time
        return done;
    }

    // The names folder lists for rel's last name (any spelling of it).
    static std::vector<std::string> spellings_of(const std::string& folder, const std::string& rel)
    {
        std::vector<std::string> found;
        for (const std::string& n : list_dir(folder))
            if (fold_case(n) == fold_case(rel)) found.push_back(n);
        return found;
    }

    // Each file of files stands in dest under one spelling, with its bytes,
    // read under that spelling and the release's; no name of ours is left.
    void expect_standing(const std::map<std::string, std::string>& files)
    {
        for (const auto& f : files) {
            SCOPED_TRACE(f.first);
            const std::vector<std::string> names = spellings_of(dest_dir_path, f.first);
            ASSERT_EQ(names.size(), 1u) << testing::PrintToString(list_dir(dest_dir_path));
            EXPECT_EQ(TempDir::read(dest_dir_path + names[0]), f.second);
            EXPECT_EQ(TempDir::read(dest_dir_path + f.first), f.second);
        }
        for (const std::string& n : list_dir(dest_dir_path))
            EXPECT_FALSE(zip_is_temp_name(n) || zip_is_birth_name(n)) << n;
    }

    // A run that completes, no alert shown, and leaves files standing.
    void completes_leaving(const std::map<std::string, std::string>& files)
    {
        AlertProbe probe;
        ASSERT_TRUE(whole_run()) << log_text();
        EXPECT_EQ(probe.count(), 0u) << probe.last().lines[0] << " " << probe.last().lines[1];
        EXPECT_EQ(next.all_done, 1) << log_text();
        expect_standing(files);
    }

    // Release 1, then updates that give README.txt new bytes and rename
    // Notes.txt to NOTES.txt, each installed onto the drive at drive, then
    // run again: nothing is lost, nothing told installed that is not there.
    void update_on(const std::string& drive)
    {
        mnt = drive;
        dest_dir_path = mnt + "Z/";
        release("1", {{"README.txt", "the old readme\n"}, {"Notes.txt", "notes\n"}});
        completes_leaving({{"README.txt", "the old readme\n"}, {"Notes.txt", "notes\n"}});
        const std::map<std::string, std::string> second = {
            {"README.txt", "the release's new readme\n"}, {"NOTES.txt", "notes\n"}};
        release("2", second, {{"Notes.txt", "notes\n"}}, {{"README.txt", {"the old readme\n"}}});
        for (const char* run : {"the update", "the update run again"}) {
            SCOPED_TRACE(run);
            completes_leaving(second);
        }
        // A third release with new bytes again, onto what the second left.
        const std::map<std::string, std::string> third = {{"README.txt", "the third readme\n"},
                                                          {"NOTES.txt", "new notes\n"}};
        release("3", third, {},
                {{"README.txt", {"the old readme\n", "the release's new readme\n"}},
                 {"NOTES.txt", {"notes\n"}}});
        completes_leaving(third);
        EXPECT_NE(log_text().find("Installation finished in " + dest_dir_path +
                                  ": 2 file(s) installed, 0 deleted"),
                  std::string::npos)
            << log_text();
    }

    // The same on a fresh drive of kind.
    void update_on_drive(FatKind kind)
    {
        FuseDisk disk(tmp / "disk/", kind);
        ASSERT_TRUE(disk.ok()) << disk.why();
        update_on(disk.path());
    }

    // How the drive answers the rename of a folder to another spelling of
    // its name.
    enum class drive_rename {
        keeps_spellings, // lists the release's spelling afterwards
        own_case,        // lists every name in a letter case of its own
        loses_contents,  // a renamed folder loses what it holds: not renamed
    };

    // The release `name`, its program for this platform among its files,
    // installed twice into the folder `folder` of the user's in parent (a
    // folder of its own, ending in '/'), spelt as the release's name in
    // another letter case and holding a flight of the user's: the folder is
    // the installation under the one spelling the drive lists (the release's
    // where it keeps spellings), with every file and its bytes, no name of
    // ours beside it or in it, and the log's line and the preferences name
    // the folder that is there.
    void rename_in_letter_case(const std::string& parent, const std::string& folder,
                               const std::string& name, drive_rename how)
    {
        const std::string before = parent + folder + "/";
        const std::string listed = how == drive_rename::keeps_spellings ? name : folder;
        const std::string after = parent + listed + "/";
        plan.platform["bin/zudezud"] = kOsLinux;
        const std::map<std::string, std::string> files = {{"bin/zudezud", std::string(200000, 'z')},
                                                          {"Resources/readme.txt", "readme\n"},
                                                          {"Docs/Notes.txt", "notes\n"}};
        release(name, files);
        const std::string flight = "Output/situations/my flight.sit";
        for (const char* f : {"", "Output/", "Output/situations/"})
            ASSERT_EQ(::mkdir((before + f).c_str(), 0755), 0) << f;
        ASSERT_TRUE(testnet::write_file(before + flight, "the user's flight\n"));
        dest_dir_path = before; // the next run goes where this one left it
        for (const char* run : {"the installation", "the installation run again"}) {
            SCOPED_TRACE(run);
            const std::size_t from = log_text().size();
            AlertProbe probe;
            start_run(1, {"--pref:_log_actions=1"});
            if (HasFatalFailure()) return;
            ASSERT_TRUE(install()) << log_text();
            end_run();
            EXPECT_EQ(probe.count(), 0u);
            EXPECT_EQ(next.all_done, 1) << log_text();
            const std::string log = log_text().substr(from);
            // One entry beside nothing else: the installation, listed once.
            EXPECT_EQ(list_dir(parent), std::vector<std::string>{listed}) << log;
            const std::string now = how == drive_rename::loses_contents ? before : after;
            EXPECT_EQ(dest_dir_path, now) << log;
            for (const auto& f : files)
                EXPECT_TRUE(TempDir::read(now + f.first) == f.second) << f.first;
            EXPECT_EQ(TempDir::read(now + flight), "the user's flight\n");
            for (const std::string& n : list_dir(now))
                EXPECT_FALSE(zip_is_temp_name(n) || zip_is_birth_name(n)) << n;
            if (how == drive_rename::loses_contents) {
                EXPECT_EQ(count_of(log, "Not renaming the folder " + before +
                                            " to the release name '" + name +
                                            "': a folder renamed on this disk loses what it "
                                            "holds (a fault of its file system).\n"),
                          1)
                    << log;
                continue;
            }
            EXPECT_EQ(log.find("Not renaming"), std::string::npos) << log;
            const std::string prefs = TempDir::read(home + "/.zudezud/Zudezud Installer.prf");
            EXPECT_NE(prefs.find("\n_dest_dir_path " + now + "\n"), std::string::npos) << prefs;
            // Once renamed, the folder keeps the release's name without a word.
            const std::string renamed =
                how == drive_rename::keeps_spellings
                    ? "Destination folder: " + after + " (renamed from " + before + ")\n"
                    : "Destination folder: " + after + " (renamed from " + before +
                          " to the release name '" + name +
                          "', which this disk lists in a letter case of its own)\n";
            const bool again = std::string(run) != "the installation";
            EXPECT_EQ(count_of(log, "Destination folder: "),
                      again && how == drive_rename::keeps_spellings ? 0 : 1)
                << log;
            if (!again || how == drive_rename::own_case) {
                EXPECT_EQ(count_of(log, renamed), 1) << log;
            }
        }
    }

    // Both rows on a fresh drive of kind each: a name alike but for the case
    // of ASCII letters, and one alike beyond ASCII (which FAT through fusefat
    // cannot hold).
    void rename_on_drive(FatKind kind, drive_rename how)
    {
        const struct {
            const char *folder, *name;
        } rows[] = {{"zudezud 9.00r1", "Zudezud 9.00r1"}, {"übungen 9.00r1", "Übungen 9.00r1"}};
        int n = 0;
        for (const auto& row : rows) {
            if (kind == FatKind::fat && n > 0) break;
            SCOPED_TRACE(row.name);
            FuseDisk disk(tmp / ("disk" + std::to_string(++n) + "/"), kind);
            ASSERT_TRUE(disk.ok()) << disk.why();
            rename_in_letter_case(disk.path(), row.folder, row.name, how);
            if (HasFatalFailure()) return;
        }
    }
};

} // namespace

// NTFS as a user mounts it to write it (lowntfs-3g with ignore_case and
// uid=/gid=): every name listed in lower case, each spelling's entry kept
// by the kernel a second.
TEST_F(RespellingDisk, UpdatesKeepEveryFileOnNtfsMountedForAUser)
{
    NEEDS_FUSE_DISK(FatKind::ntfs_owned);
    update_on_drive(FatKind::ntfs_owned);
}

TEST_F(RespellingDisk, UpdatesKeepEveryFileOnNtfs)
{
    NEEDS_FUSE_DISK(FatKind::ntfs);
    update_on_drive(FatKind::ntfs);
}

TEST_F(RespellingDisk, UpdatesKeepEveryFileOnExfat)
{
    NEEDS_FUSE_DISK(FatKind::exfat);
    update_on_drive(FatKind::exfat);
}

TEST_F(RespellingDisk, UpdatesKeepEveryFileOnFat)
{
    NEEDS_FUSE_DISK(FatKind::fat);
    update_on_drive(FatKind::fat);
}

// An installation folder the user spelt as the release's name in another
// letter case takes the release's spelling on a drive that keeps spellings,
// and on one that keeps a case of its own stays the installation under that
// spelling; its files and the user's stay, and the log and the preferences
// name the folder that is there. On a disk that keeps the two spellings
// apart they are two names: the folder is renamed as to any other name,
// never onto a folder of the user's of that spelling.
TEST_F(RespellingDisk, AFolderSpeltOtherwiseTakesTheReleasesNameOnExfat)
{
    NEEDS_FUSE_DISK(FatKind::exfat);
    rename_on_drive(FatKind::exfat, drive_rename::keeps_spellings);
}

TEST_F(RespellingDisk, AFolderSpeltOtherwiseStaysTheInstallationOnNtfs)
{
    NEEDS_FUSE_DISK(FatKind::ntfs);
    rename_on_drive(FatKind::ntfs, drive_rename::own_case);
}

TEST_F(RespellingDisk, AFolderSpeltOtherwiseStaysTheInstallationOnNtfsMountedForAUser)
{
    NEEDS_FUSE_DISK(FatKind::ntfs_owned);
    rename_on_drive(FatKind::ntfs_owned, drive_rename::own_case);
}

TEST_F(RespellingDisk, AFolderSpeltOtherwiseKeepsItsNameOnFat)
{
    NEEDS_FUSE_DISK(FatKind::fat);
    rename_on_drive(FatKind::fat, drive_rename::loses_contents);
}

TEST_F(RespellingDisk, AFolderSpeltOtherwiseIsRenamedOnTheTestsDisk)
{
    const std::string parent = tmp / "plain/";
    ASSERT_EQ(::mkdir(parent.c_str(), 0755), 0);
    // A disk that folds letter case here would hold one folder for both.
    if (io_folder_folds_case(parent)) GTEST_SKIP() << parent << " folds letter case";
    rename_in_letter_case(parent, "zudezud 9.00r1", "Zudezud 9.00r1",
                          drive_rename::keeps_spellings);
    if (HasFatalFailure()) return;
    // The user's own folder of the release's spelling beside it stays, and
    // so does the installation's name.
    const std::string beside = tmp / "beside/";
    const std::string mine = beside + "Zudezud 9.00r2/", inst = beside + "zudezud 9.00r2/";
    for (const std::string& f : {beside, mine})
        ASSERT_EQ(::mkdir(f.c_str(), 0755), 0);
    ASSERT_TRUE(testnet::write_file(mine + "mine.txt", "mine\n"));
    plan.platform["bin/zudezud"] = kOsLinux;
    release("Zudezud 9.00r2", {{"bin/zudezud", std::string(200000, 'y')}});
    dest_dir_path = inst;
    const std::size_t from = log_text().size();
    start_run(1, {"--pref:_log_actions=1"});
    ASSERT_TRUE(install()) << log_text();
    end_run();
    const std::string log = log_text().substr(from);
    EXPECT_EQ(dest_dir_path, inst);
    EXPECT_EQ(list_dir(beside), (std::vector<std::string>{"Zudezud 9.00r2", "zudezud 9.00r2"}));
    EXPECT_EQ(list_dir(mine), std::vector<std::string>{"mine.txt"});
    EXPECT_TRUE(TempDir::read(inst + "bin/zudezud") == std::string(200000, 'y'));
    EXPECT_EQ(count_of(log, "Not renaming the folder " + inst +
                                " to the release name 'Zudezud 9.00r2': " + beside +
                                "Zudezud 9.00r2 exists already.\n"),
              1)
        << log;
}
