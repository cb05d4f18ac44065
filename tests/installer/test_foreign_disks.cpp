// The real program installing onto an exFAT drive mounted through FUSE
// (exfat-fuse over a loop device), as a user's drive is: a file system
// without hard links, symbolic links or the kernel's no-replace rename; and
// onto a FAT drive through fusefat, whose renamed folders lose what they
// hold. The tests run where a private mount namespace, /dev/fuse, a loop
// device and the mount can be had, and are skipped, saying why, elsewhere.
#include "foreign_disk_run.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "Files/io_temps.h"
#include "Files/io_utils.h"
#include "support/alert_probe.h"
#include "support/file_fixtures.h"

// A fresh install takes the release's name, an update replaces, deletes and
// adds files, and a release with a symbolic link stops with an alert that
// names the disk's limit, not the user's access.
TEST_F(ForeignDisk, InstallsThenUpdatesOnExfat)
{
    EXFAT_DISK_BODY(why_no_fuse_disk());
    FuseDisk disk(tmp / "disk/");
    ASSERT_TRUE(disk.ok()) << disk.why();

    const std::vector<ReleaseServer> servers = {{"files.zudezud.test", "/files/", "Main server"}};
    const std::string src1 = tmp / "src1/", src2 = tmp / "src2/", src3 = tmp / "src3/";
    write_tree(src1, {{"Resources/readme.txt", "readme v1\n"},
                      {"Resources/settings.txt", "settings v1\n"},
                      {"Docs/notes.txt", "notes v1\n"},
                      {"bin/zudezud", std::string(200000, 'z')},
                      {"Aircraft/plane.bin", noise(300000)}});
    ReleasePlan plan1;
    plan1.source = src1;
    plan1.servers = servers;
    plan1.platform["bin/zudezud"] = 3; // a Linux program file: the folder is renamed
    std::string err;
    const std::vector<ReleaseEntry> r1 = make_release(plan1, web, &err);
    ASSERT_FALSE(r1.empty()) << err;

    // Run 1: a fresh install. Every file goes where none stood.
    const std::vector<std::string> prefs = {
        "--pref:_proxy_host=127.0.0.1", "--pref:_proxy_port_int=" + std::to_string(nginx.port()),
        "--pref:_log_actions=1"};
    const std::string inst = disk.path() + "Zudezud/", renamed = disk.path() + "9.00r1/";
    std::vector<std::string> args = {"-path", inst};
    args.insert(args.end(), prefs.begin(), prefs.end());
    std::string log = install(args);
    if (HasFatalFailure()) return;
    shot("installed");
    EXPECT_FALSE(alert_shown());
    EXPECT_NE(log.find("Installation finished in " + renamed + ": 5 file(s) installed"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Not renaming"), std::string::npos) << log;
    EXPECT_FALSE(TempDir::exists(inst));
    expect_release_installed(r1, renamed);
    // The release's files alone: no temporary name, no empty file of ours.
    EXPECT_EQ(list_dir(renamed + "Resources"),
              (std::vector<std::string>{"preferences", "readme.txt", "settings.txt"}));
    EXPECT_EQ(list_dir(renamed + "Docs"), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(list_dir(renamed + "bin"), std::vector<std::string>{"zudezud"});
    // Nor at the top: the folder-rename check's trial folder went with its
    // mark, closed before it was removed (FUSE keeps an open one hidden).
    for (const std::string& name : list_dir(renamed))
        EXPECT_FALSE(zip_is_temp_name(name) || zip_is_birth_name(name)) << name;
    quit_and_expect_exit_0();

    // A run killed before its first write into a file left it empty and
    // unlocked, an hour ago and more: the next run sweeps it.
    const std::string dead = renamed + "Resources/.zdz_k1lled00";
    ASSERT_TRUE(testnet::write_file(dead, ""));
    const struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimes(dead.c_str(), old), 0);

    // Run 2: an update, into the folder the preferences name now. One file
    // changed, one dropped, one new; the program, unchanged, is the update's,
    // so the folder takes its name.
    write_tree(src2, {{"Resources/readme.txt", "readme v2\n"},
                      {"Resources/settings.txt", "settings v1\n"},
                      {"Docs/new.txt", "new in v2\n"},
                      {"bin/zudezud", std::string(200000, 'z')},
                      {"Aircraft/plane.bin", noise(300000)}});
    ReleasePlan plan2 = plan1;
    plan2.source = src2;
    plan2.name = "9.00r2";
    plan2.gone["Docs/notes.txt"] = "notes v1\n";
    plan2.older["Resources/readme.txt"] = {"readme v1\n"};
    const std::vector<ReleaseEntry> r2 = make_release(plan2, web, &err);
    ASSERT_FALSE(r2.empty()) << err;
    log = install(prefs);
    if (HasFatalFailure()) return;
    shot("updated");
    EXPECT_FALSE(alert_shown());
    const std::string renamed2 = disk.path() + "9.00r2/";
    EXPECT_NE(log.find("Installation finished in " + renamed2 + ": 2 file(s) installed, 1 deleted"),
              std::string::npos)
        << log;
    EXPECT_FALSE(TempDir::exists(renamed));
    expect_release_installed(r2, renamed2);
    EXPECT_EQ(list_dir(renamed2 + "Docs"), std::vector<std::string>{"new.txt"});
    EXPECT_FALSE(TempDir::exists(renamed2 + dead.substr(renamed.size()))) << log;
    for (const std::string& name : list_dir(renamed2))
        EXPECT_FALSE(zip_is_temp_name(name) || zip_is_birth_name(name)) << name;
    EXPECT_EQ(requests_for("/files/9.00r2/Zudezud/Resources/settings.txt.zip"), 0);
    quit_and_expect_exit_0();

    // Run 3: a release that ships a symbolic link, which exFAT cannot hold.
    write_tree(src3, {{"Resources/readme.txt", "readme v2\n"}});
    ASSERT_EQ(::symlink("readme.txt", (src3 + "Resources/link.txt").c_str()), 0);
    ReleasePlan plan3;
    plan3.source = src3;
    plan3.servers = servers;
    plan3.name = "9.00r3";
    ASSERT_FALSE(make_release(plan3, web, &err).empty()) << err;
    log = install({"-path", disk.path() + "Linked/"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(alert_shown()) << log;
    shot("no-links-alert");
    keys("Return"); // OK; the alert is logged once it is closed
    const std::string why = "Error: " + error_str(kErrDiskNoSymlinks);
    ASSERT_TRUE(poll_until(
        [&] {
            log = app.log();
            return main_shown() && log.find(why) != std::string::npos;
        },
        20))
        << log;
    EXPECT_NE(log.find("The installer cannot extract a file.\n" + why + "\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("Perhaps you do not have access"), std::string::npos) << log;
    EXPECT_FALSE(TempDir::exists(disk.path() + "Linked/Resources/link.txt"));
    quit_and_expect_exit_0();
}

// The kernel forgets the files of an exFAT drive through FUSE (memory runs
// short, or a big update) between the scan and INSTALL, and again while a
// question is shown, and each file gets a new number at its next look. The
// update still acts on every file the user left alone (replaced, deleted,
// put in place), keeps a release's file whose name only changed its letter
// case, under the new spelling, looks again only at the file the user wrote
// after the scan, asks about it and keeps it.
TEST_F(ForeignDisk, UpdatesWhileTheKernelForgetsTheFiles)
{
    EXFAT_DISK_BODY(why_no_forgetful_exfat_disk());
    FuseDisk disk(tmp / "disk/");
    ASSERT_TRUE(disk.ok()) << disk.why();

    const std::vector<ReleaseServer> servers = {{"files.zudezud.test", "/files/", "Main server"}};
    const std::string src1 = tmp / "src1/", src2 = tmp / "src2/";
    write_tree(src1, {{"Resources/readme.txt", "readme v1\n"},
                      {"Resources/settings.txt", "settings v1\n"},
                      {"Docs/notes.txt", "notes v1\n"},
                      {"Docs/Guide.txt", "guide\n"},
                      {"Aircraft/plane.bin", noise(300000)}});
    ReleasePlan plan1;
    plan1.source = src1;
    plan1.servers = servers;
    std::string err;
    const std::vector<ReleaseEntry> r1 = make_release(plan1, web, &err);
    ASSERT_FALSE(r1.empty()) << err;
    const std::string inst = disk.path() + "Zudezud/";
    const std::vector<std::string> args = {"-path",
                                           inst,
                                           "--pref:_rename_folder=0",
                                           "--pref:_proxy_host=127.0.0.1",
                                           "--pref:_proxy_port_int=" + std::to_string(nginx.port()),
                                           "--pref:_log_actions=1"};
    std::string log = install(args);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(alert_shown());
    ASSERT_NE(log.find("Installation finished in " + inst + ": 5 file(s) installed"),
              std::string::npos)
        << log;
    quit_and_expect_exit_0();

    // The update replaces readme.txt and settings.txt, drops notes.txt,
    // adds new.txt, and spells Guide.txt in capitals.
    write_tree(src2, {{"Resources/readme.txt", "readme v2\n"},
                      {"Resources/settings.txt", "settings v2\n"},
                      {"Docs/new.txt", "new in v2\n"},
                      {"Docs/GUIDE.txt", "guide\n"},
                      {"Aircraft/plane.bin", noise(300000)}});
    ReleasePlan plan2 = plan1;
    plan2.source = src2;
    plan2.name = "9.00r2";
    plan2.gone["Docs/notes.txt"] = "notes v1\n";
    plan2.gone["Docs/Guide.txt"] = "guide\n";
    plan2.older["Resources/readme.txt"] = {"readme v1\n"};
    plan2.older["Resources/settings.txt"] = {"settings v1\n"};
    const std::vector<ReleaseEntry> r2 = make_release(plan2, web, &err);
    ASSERT_FALSE(r2.empty()) << err;

    start_program(args);
    if (HasFatalFailure()) return;
    wait_for_lists();
    if (HasFatalFailure()) return;
    // After the scan: the user writes one file, the kernel forgets them all.
    write_tree(inst, {{"Resources/settings.txt", "my own settings\n"}});
    ASSERT_EQ(forget_cached_files(disk.path()), "");
    click({}, 491, 89); // INSTALL
    ASSERT_TRUE(poll_until([&] { return licence_shown(); }, 20));
    click(window_at(kWinLicence), 429, 21); // AGREE
    ASSERT_TRUE(poll_until(
        [&] {
            log = app.log();
            return log.find("File: ") != std::string::npos && modal_shown();
        },
        30))
        << log;
    EXPECT_NE(log.find("File: " + inst + "Resources/settings.txt"), std::string::npos) << log;
    shot("question");
    // The acts come after the answer: their files are forgotten again.
    ASSERT_EQ(forget_cached_files(disk.path()), "");
    click(window_at(kWinQuestion), 96, 28); // KEEP THE OLD FILE
    // The question's window goes at the next frame; until then it would be
    // taken for an alert that ends the installation.
    EXPECT_TRUE(poll_until([&] { return main_shown(); }, 20));
    log = until_told_ended(true);
    shot("updated");
    EXPECT_NE(log.find("Looked again at " + inst +
                       " before installing: 1 file(s) changed since the scan"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Installation finished in " + inst + ": 2 file(s) installed, 1 deleted"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("after the installer looked at it"), std::string::npos) << log;
    EXPECT_EQ(count_of(log, "File: "), 1) << log;
    expect_release_installed(r2, inst, "Resources/settings.txt");
    EXPECT_EQ(testnet::read_file(inst + "Resources/settings.txt"), "my own settings\n");
    EXPECT_EQ(list_dir(inst + "Docs"), (std::vector<std::string>{"GUIDE.txt", "new.txt"}));
    EXPECT_EQ(requests_for("/files/9.00r2/Zudezud/Docs/GUIDE.txt.zip"), 0);
    quit_and_expect_exit_0();
}

// A FAT drive through fusefat, whose folders lose what they hold once
// renamed: the installation completes and keeps its name, with every file
// in it, and Log.txt says why it was not renamed.
TEST_F(ForeignDisk, AFatDiskThatLosesRenamedFoldersKeepsTheInstallationsName)
{
    EXFAT_DISK_BODY(why_no_fuse_disk(FatKind::fat));
    FuseDisk disk(tmp / "disk/", FatKind::fat);
    ASSERT_TRUE(disk.ok()) << disk.why();

    const std::string src = tmp / "src/";
    write_tree(src, {{"Resources/readme.txt", "readme v1\n"},
                     {"Docs/notes.txt", "notes v1\n"},
                     {"bin/zudezud", std::string(200000, 'z')}});
    ReleasePlan plan;
    plan.source = src;
    plan.servers = {{"files.zudezud.test", "/files/", "Main server"}};
    plan.platform["bin/zudezud"] = 3; // a Linux program file: the folder would be renamed
    std::string err;
    const std::vector<ReleaseEntry> r = make_release(plan, web, &err);
    ASSERT_FALSE(r.empty()) << err;

    const std::string inst = disk.path() + "Zudezud/";
    const std::string log = install({"-path", inst, "--pref:_proxy_host=127.0.0.1",
                                     "--pref:_proxy_port_int=" + std::to_string(nginx.port())});
    if (HasFatalFailure()) return;
    EXPECT_FALSE(alert_shown());
    EXPECT_NE(log.find("Not renaming the folder " + inst +
                       " to the release name '9.00r1': a folder renamed on this disk loses what it "
                       "holds (a fault of its file system).\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Installation finished in " + inst + ": 3 file(s) installed"),
              std::string::npos)
        << log;
    expect_release_installed(r, inst);
    EXPECT_FALSE(TempDir::exists(disk.path() + "9.00r1"));
    // The look at the disk left nothing in the installation.
    for (const std::string& name : list_dir(inst))
        EXPECT_FALSE(zip_is_temp_name(name) || zip_is_birth_name(name)) << name;
    quit_and_expect_exit_0();
}

// The exFAT drive's FUSE server ends in the middle of an installation (as
// exfat-fuse once did): every path then answers "Transport endpoint is not
// connected". The installation stops, told once with the path it met that
// at, never an alert per file, and the program still quits cleanly.
TEST_F(ForeignDisk, ADiskWhoseServerEndsMidRunIsToldOnce)
{
    EXFAT_DISK_BODY(why_no_fuse_disk());
    FuseDisk disk(tmp / "disk/");
    ASSERT_TRUE(disk.ok()) << disk.why();
    const std::string src = tmp / "src/";
    std::vector<std::pair<std::string, std::string>> files = {
        {"Aircraft/big.bin", noise(1500000)}}; // fetched slowly: the run is still going
    for (int i = 0; i < 8; ++i)
        files.emplace_back("Docs/f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
    write_tree(src, files);
    ReleasePlan plan;
    plan.source = src;
    plan.servers = {{"files.zudezud.test", "/files/", "Main server"}};
    std::string err;
    ASSERT_FALSE(make_release(plan, web, &err).empty()) << err;
    const std::string inst = disk.path() + "Zudezud/";
    start_and_agree({"-path", inst, "--pref:_proxy_host=127.0.0.1",
                     "--pref:_proxy_port_int=" + std::to_string(nginx.port()),
                     "--pref:_log_actions=1"});
    if (HasFatalFailure()) return;
    std::string log;
    ASSERT_TRUE(poll_until(
        [&] {
            log = app.log();
            return log.find("EXPANDING file " + inst) != std::string::npos;
        },
        60))
        << log;
    disk.kill_server();
    ASSERT_TRUE(poll_until([&] { return alert_shown(); }, 60)) << app.log();
    shot("disk-gone");
    keys("Return");
    ASSERT_TRUE(poll_until(
        [&] {
            log = app.log();
            return main_shown() && log.find("Installation stopped: the disk of " + inst +
                                            " has gone away.\n") != std::string::npos;
        },
        60))
        << log;
    EXPECT_EQ(count_of(log, "has gone away: Transport endpoint is not connected"), 1) << log;
    EXPECT_EQ(count_of(log, "The installer cannot go on: the disk it installs to has gone away."),
              1)
        << log;
    EXPECT_NE(log.find("Path: " + inst), std::string::npos) << log;
    EXPECT_EQ(log.find("cannot extract"), std::string::npos) << log;
    EXPECT_EQ(log.find("Installation finished"), std::string::npos) << log;
    shot("after");
    quit_and_expect_exit_0();
}
