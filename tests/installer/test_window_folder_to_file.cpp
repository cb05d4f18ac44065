// A release that turns a folder into a file, updated through the real
// window: what the user meets when the folder holds a file of theirs, and
// when it no longer does.
#include "window_run.h"

#include <sys/stat.h>

TEST_F(WindowRun, AFolderTheReleaseTurnsIntoAFile)
{
    WINDOW_RUN_BODY();
    const std::vector<ReleaseServer> servers = {{"files.zudezud.test", "/files/", "Main server"}};
    // Release 1 as installed, with a file of the user's in Folder2.
    const std::string inst = tmp / "inst/Zudezud/";
    write_tree(tmp / "inst/", {});
    write_tree(inst, {{"Folder2/x.txt", "x v1\n"},
                      {"Folder2/sub/y.txt", "y v1\n"},
                      {"Docs/Readme.txt", "readme v1\n"},
                      {"Old/moved.txt", "moved\n"},
                      {"a.txt", "a v1\n"},
                      {"Folder2/mine.txt", "mine\n"}});
    // Release 2 ships a file named Folder2 and renames two files.
    const std::string src = tmp / "src2/";
    write_tree(src, {{"Folder2", "the file\n"},
                     {"Docs/README.txt", "readme v2\n"},
                     {"Zed/moved.txt", "moved\n"},
                     {"a.txt", "a v2\n"}});
    ReleasePlan plan;
    plan.source = src;
    plan.servers = servers;
    plan.name = "9.00r2";
    plan.gone = {{"Folder2/x.txt", "x v1\n"},
                 {"Folder2/sub/y.txt", "y v1\n"},
                 {"Docs/Readme.txt", "readme v1\n"},
                 {"Old/moved.txt", "moved\n"}};
    plan.older["a.txt"] = {"a v1\n"};
    std::string err;
    const std::vector<ReleaseEntry> r2 = make_release(plan, web, &err);
    ASSERT_FALSE(r2.empty()) << err;

    const std::vector<std::string> args = {"-path", inst, "--pref:_proxy_host=127.0.0.1",
                                           "--pref:_proxy_port_int=" + std::to_string(nginx.port()),
                                           "--pref:_log_actions=1"};
    const auto install = [&] {
        start_program(args);
        install_and_agree();
    };
    const char* const kAlert = "The installer cannot install a file of the release.";

    // Run 1: everything but the file is installed; the end alert names the
    // folder and what keeps it.
    install();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(poll_until([&] { return alert_shown(); }, 60)) << app.log();
    shot("alert-folder-kept");
    expect_release_installed(r2, inst, "Folder2");
    EXPECT_EQ(testnet::read_file(inst + "Folder2/mine.txt"), "mine\n");
    EXPECT_FALSE(TempDir::exists(inst + "Folder2/x.txt"));
    EXPECT_FALSE(TempDir::exists(inst + "Docs/Readme.txt"));
    keys("Return"); // OK; the alert is logged once it is closed
    ASSERT_TRUE(poll_until([&] { return main_shown() && count_of(app.log(), kAlert) == 1; }, 20))
        << app.log();
    const std::string log = app.log();
    EXPECT_NE(log.find(std::string(kAlert) + "\nFile: " + inst + "Folder2\nError: the folder " +
                       inst + "Folder2/ stands in its place and holds 'mine.txt', which the " +
                       "installer does not delete\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(count_of(log, "cannot extract"), 0) << log;
    shot("main-not-completed");
    quit_and_expect_exit_0();

    // The user moves the file out: run 2 puts the release's file in place.
    ASSERT_EQ(::rename((inst + "Folder2/mine.txt").c_str(), (tmp / "mine.txt").c_str()), 0);
    install();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(poll_until(
        [&] {
            struct stat st;
            return ::lstat((inst + "Folder2").c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                   count_of(app.log(), "Installation finished in") == 1;
        },
        60))
        << app.log();
    ASSERT_TRUE(poll_until([&] { return main_shown(); }, 20));
    shot("main-installed");
    expect_release_installed(r2, inst);
    EXPECT_EQ(count_of(app.log(), kAlert), 0) << app.log(); // each run writes a new log
    quit_and_expect_exit_0();
}
