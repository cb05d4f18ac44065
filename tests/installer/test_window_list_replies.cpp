// The real program when the server list's request brings no list to take
// (a captive portal's page, a list without a server): what the user sees
// meanwhile, and once the list comes.
#include "window_run.h"

// A portal answers the list's request with its sign-in page (200, HTML):
// the main screen stays, says in red what came from which server, and the
// list is asked again; no alert asks for a new installer and the program
// does not end. Once the real list comes (saved with a byte-order mark),
// the lists are read and INSTALL lights up.
TEST_F(WindowRun, CaptivePortalPageIsABadReplyNotANewInstaller)
{
    WINDOW_RUN_BODY();
    publish_one_file_release(web, tmp / "src/", {"files.zudezud.test", "/files/", "Main server"});
    if (HasFatalFailure()) return;
    const std::string list_file = web + "serverlist.txt";
    const std::string list = testnet::read_file(list_file);
    ASSERT_TRUE(testnet::write_file(list_file,
                                    "<!DOCTYPE html>\n<html><head><title>Sign in to "
                                    "Hotel Wi-Fi</title></head><body>...</body></html>\n"));

    start_program({"-path", tmp / "inst/", "--pref:_proxy_host=127.0.0.1",
                   "--pref:_proxy_port_int=" + std::to_string(nginx.port())});
    ASSERT_TRUE(poll_until([&] { return status_tells_a_failure(); }, 20)) << app.log();
    ASSERT_TRUE(poll_until([&] { return requests_for("serverlist.txt") >= 3; }, 30));
    shot("main-captive-portal");
    EXPECT_TRUE(main_shown());
    EXPECT_TRUE(status_tells_a_failure());

    ASSERT_TRUE(testnet::write_file(list_file, "\xEF\xBB\xBF" + list));
    wait_for_lists();
    EXPECT_FALSE(status_tells_a_failure());
    shot("main-lists-read");
    quit_and_expect_exit_0();
    const std::string log = app.log();
    const std::string why = "HTTP failed: the reply is not a server list (it begins "
                            "\"<!DOCTYPE html>\\x0A<html...\")\n";
    EXPECT_EQ(count_of(log, why), 1) << log;
    EXPECT_EQ(count_of(log, "HTTP Error for "), 1) << log;
    EXPECT_EQ(count_of(log, "new installer"), 0) << log;
}

// The maker's server first answers with a server list that names no server
// (the release named, its servers not yet added): a bad reply, told in red
// and asked again, not a run without servers. The next request brings the
// whole list, and INSTALL lights up.
TEST_F(WindowRun, ServerListWithoutAServerIsAskedAgain)
{
    WINDOW_RUN_BODY();
    publish_one_file_release(web, tmp / "src/", {"files.zudezud.test", "/files/", "Main server"});
    if (HasFatalFailure()) return;
    const std::string list_file = web + "serverlist.txt";
    const std::string list = testnet::read_file(list_file);
    const std::string release_line = list.substr(list.find("FINAL"));
    ASSERT_TRUE(testnet::write_file(
        list_file, "I\n820 version\nSERVERS\n\n" +
                       release_line.substr(0, release_line.find('\n') + 1) + "ENDOFLIST\n"));

    start_program({"-path", tmp / "inst/", "--pref:_proxy_host=127.0.0.1",
                   "--pref:_proxy_port_int=" + std::to_string(nginx.port())});
    ASSERT_TRUE(poll_until([&] { return status_tells_a_failure(); }, 20)) << app.log();
    ASSERT_TRUE(poll_until([&] { return requests_for("serverlist.txt") >= 2; }, 30));
    shot("main-server-list-without-a-server");
    EXPECT_TRUE(status_tells_a_failure());
    EXPECT_FALSE(install_is_green());
    EXPECT_EQ(requests_for("directory.txt.zip"), 0);

    ASSERT_TRUE(testnet::write_file(list_file, list));
    wait_for_lists();
    EXPECT_FALSE(status_tells_a_failure());
    shot("main-whole-server-list-read");
    quit_and_expect_exit_0();
    const std::string log = app.log();
    EXPECT_EQ(count_of(log, "HTTP failed: the reply is a server list that names no server\n"), 1)
        << log;
    EXPECT_EQ(count_of(log, "new installer"), 0) << log;
}
