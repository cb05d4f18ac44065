// The real program's temporary folder where a live system keeps /tmp: on an
// overlay whose layers lie on two disks, without xino, where a folder
// reports the overlay's device and a file its layer's.
#include "installer/temp_folder.h"
#include "overlay_disk.h"
#include "window_run.h"

// A QUIT once the lists have arrived leaves no folder; nor does a run killed
// then, once the next one has started.
TEST_F(WindowRun, NoTemporaryFolderIsLeftOnAnOverlay)
{
    if (!mount_namespace_possible()) GTEST_SKIP() << "no mount namespace of its own here";
    WINDOW_RUN_BODY();
    ASSERT_TRUE(own_mount_namespace());
    // The program's temporary parent is the overlay, through the test hook.
    OverlayDisk over(tmp / "tmp");
    if (!over.ok()) GTEST_SKIP() << over.why();
    ASSERT_TRUE(over.shows_two_devices());
    const std::string parent = tmp / "tmp/";
    ::setenv("ZUDEZUD_TEST_TEMP_PARENT", parent.c_str(), 1);
    publish_one_file_release(web, tmp / "src/", {"files.zudezud.test", "/files/", "Main server"});
    if (HasFatalFailure()) return;
    const std::vector<std::string> args = {
        "-path", tmp / "inst/Zudezud/", "--pref:_proxy_host=127.0.0.1",
        "--pref:_proxy_port_int=" + std::to_string(nginx.port())};

    // QUIT with the lists in the folder.
    ASSERT_NO_FATAL_FAILURE(start_program(args));
    ASSERT_NO_FATAL_FAILURE(wait_for_lists());
    const std::string quit = run_temp_folder();
    ASSERT_EQ(quit.rfind(parent + "zudezud-", 0), 0u) << app.log();
    EXPECT_TRUE(TempDir::exists(quit + "serverlist.txt"));
    EXPECT_TRUE(TempDir::exists(quit + "directory.txt"));
    ASSERT_NO_FATAL_FAILURE(quit_and_expect_exit_0());
    EXPECT_EQ(temps_in(parent), "");

    // Killed with the lists in the folder: the next start removes it.
    ASSERT_NO_FATAL_FAILURE(start_program(args));
    ASSERT_NO_FATAL_FAILURE(wait_for_lists());
    const std::string killed = run_temp_folder();
    ASSERT_NE(killed, "") << app.log();
    ::kill(app.pid, SIGKILL);
    ASSERT_TRUE(app.exited(60));
    ASSERT_TRUE(TempDir::exists(killed + kTempMark));
    ASSERT_NO_FATAL_FAILURE(start_program(args));
    const std::string log = app.log();
    EXPECT_NE(log.find("Removed " + killed.substr(0, killed.size() - 1) +
                       ", left by an installer that has ended: 2 file(s), "),
              std::string::npos)
        << log;
    EXPECT_EQ(count_of(log, "Could not remove"), 0) << log;
    const std::string next = run_temp_folder();
    EXPECT_EQ(temps_in(parent), next.substr(parent.size(), next.size() - parent.size() - 1) + "\n");
    ASSERT_NO_FATAL_FAILURE(quit_and_expect_exit_0());
    EXPECT_EQ(temps_in(parent), "");
}
