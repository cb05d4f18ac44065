// The real program updating files with capital letters in their names on an
// NTFS drive mounted as a user mounts it to write it (lowntfs-3g with
// ignore_case, uid= and gid=): every name listed in lower case, and each
// spelling's entry kept by the kernel a second. Skipped, saying why, where
// no such drive mounts.
#include "foreign_disk_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include "Files/io_temps.h"
#include "support/file_fixtures.h"

// README.txt with new bytes and Notes.txt renamed NOTES.txt: the update
// completes, every file stands with the release's bytes under the name the
// drive shows, and what the log counts as installed is there.
TEST_F(ForeignDisk, AnUpdateOfCapitalisedNamesKeepsEveryFileOnNtfsMountedForAUser)
{
    EXFAT_DISK_BODY(why_no_fuse_disk(FatKind::ntfs_owned));
    FuseDisk disk(tmp / "disk/", FatKind::ntfs_owned);
    ASSERT_TRUE(disk.ok()) << disk.why();
    const std::string inst = disk.path() + "Zudezud/";
    const std::vector<std::string> prefs = {
        "--pref:_proxy_host=127.0.0.1", "--pref:_proxy_port_int=" + std::to_string(nginx.port()),
        "--pref:_log_actions=1", "--pref:_rename_folder=0"};
    std::vector<std::string> args = {"-path", inst};
    args.insert(args.end(), prefs.begin(), prefs.end());

    const std::string src1 = tmp / "src1/", src2 = tmp / "src2/";
    write_tree(src1, {{"Docs/README.txt", "the old readme\n"}, {"Docs/Notes.txt", "notes\n"}});
    ReleasePlan plan;
    plan.source = src1;
    plan.servers = {{"files.zudezud.test", "/files/", "Main server"}};
    plan.name = "9.00r1";
    std::string err;
    ASSERT_FALSE(make_release(plan, web, &err).empty()) << err;
    std::string log = install(args);
    if (HasFatalFailure()) return;
    EXPECT_NE(log.find("Installation finished in " + inst + ": 2 file(s) installed"),
              std::string::npos)
        << log;
    quit_and_expect_exit_0();

    write_tree(src2,
               {{"Docs/README.txt", "the release's new readme\n"}, {"Docs/NOTES.txt", "notes\n"}});
    plan.source = src2;
    plan.name = "9.00r2";
    plan.gone["Docs/Notes.txt"] = "notes\n";
    plan.older["Docs/README.txt"] = {"the old readme\n"};
    ASSERT_FALSE(make_release(plan, web, &err).empty()) << err;
    log = install(args);
    if (HasFatalFailure()) return;
    shot("updated");
    EXPECT_FALSE(alert_shown());
    EXPECT_NE(log.find("Installation finished in " + inst + ": 1 file(s) installed, 0 deleted"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("could not be handled"), std::string::npos) << log;
    quit_and_expect_exit_0();

    // What the drive holds, not what the kernel kept of it.
    ASSERT_EQ(forget_cached_files(disk.path()), "");
    EXPECT_EQ(list_dir(inst + "Docs"), (std::vector<std::string>{"notes.txt", "readme.txt"}));
    EXPECT_EQ(TempDir::read(inst + "Docs/readme.txt"), "the release's new readme\n");
    EXPECT_EQ(TempDir::read(inst + "Docs/notes.txt"), "notes\n");
}
