// Updates that give files of the release another spelling, or new bytes
// under a name with a capital letter, onto drives that fold letter case as
// users mount them: the engine against a real nginx on loopback, each
// update run to its end and run again. Whatever spelling the drive keeps,
// every file stands with the release's bytes, and what is told installed is
// there.
#include "served_release.h"

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "Files/case_desens.h"
#include "Files/io_temps.h"
#include "support/file_fixtures.h"
#include "support/fuse_disk.h"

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
