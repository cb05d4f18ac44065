// The real program against misbehaving mirrors (the tests' own server,
// support/misbehaving_server.h, as its proxy; tinyproxy for a proxy's own
// page), as a user meets them: a 503 announcing 200 GB that closes early, a
// restart answered "Retry-After" on the only mirror holding a file, the
// proxy's "500 Unable to connect", a mirror that trickles. Each ends as it
// should, the screen and Log.txt tell the cause, and QUIT answers within a
// second.
#include "window_run.h"

#include <unistd.h>

#include "installer/screen.h"
#include "support/misbehaving_server.h"
#include "support/tinyproxy.h"

namespace
{

using testnet::MisReply;
using testnet::MisRule;

const std::string kReadme = noise(3000); // an archive of about 3 KB

class WindowMisbehaving : public WindowRun
{
  protected:
    testnet::MisbehavingServer server;
    std::string inst;

    void TearDown() override
    {
        server.Stop();
        WindowRun::TearDown();
    }

    // readme.txt and notes.txt on m1.test ... m<mirrors>.test, served by the
    // misbehaving server with these rules.
    void publish(int mirrors, const std::vector<MisRule>& rules)
    {
        const std::string src = tmp / "src/";
        write_tree(src, {{"Resources/readme.txt", kReadme}, {"Docs/notes.txt", "notes\n"}});
        ReleasePlan plan;
        plan.source = src;
        for (int m = 1; m <= mirrors; ++m)
            plan.servers.push_back(
                {"m" + std::to_string(m) + ".test", "/files/", "Mirror " + std::to_string(m)});
        std::string err;
        ASSERT_FALSE(make_release(plan, web, &err).empty()) << err;
        server.root = web;
        server.rules = rules;
        ASSERT_TRUE(server.Start());
    }
    // A fresh run into a fresh folder, through the server as the proxy, up to
    // the licence's AGREE; first: a press on that server's button before
    // INSTALL (1 for the first), 0 none.
    void install(int run, int first = 0)
    {
        inst = tmp / ("inst" + std::to_string(run) + "/Zudezud/");
        start_program({"-path", inst, "--pref:_proxy_host=127.0.0.1",
                       "--pref:_proxy_port_int=" + std::to_string(server.port())});
        wait_for_lists();
        if (first > 0)
            click({}, int(kServerX) + 5, int(kServerTopY - kServerStep * (first - 1)) + 3);
        click({}, 491, 89); // INSTALL
        ASSERT_TRUE(poll_until([&] { return modal_shown(); }, 20));
        click(window_at(kWinLicence), 429, 21); // AGREE
        ASSERT_TRUE(poll_until([&] { return main_shown(); }, 20));
    }
    bool finished() { return app.log().find("Installation finished in ") != std::string::npos; }
    // QUIT answers within a second (with room for a loaded machine), and the
    // run ends well.
    void quit_at_once()
    {
        const auto t0 = std::chrono::steady_clock::now();
        click({}, 985, 89);
        ASSERT_TRUE(app.exited(30));
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                  3.0);
        EXPECT_EQ(app.status, 0) << testnet::read_file(app.out);
    }
};

MisReply busy(const std::vector<std::string>& headers = {})
{
    MisReply r;
    r.status = 503;
    r.reason = "Service Unavailable";
    r.body = "<html><body>503 Service Unavailable</body></html>\n";
    r.headers = headers;
    return r;
}

MisReply not_found()
{
    MisReply r;
    r.status = 404;
    r.reason = "Not Found";
    r.body = "<html><body>404 Not Found</body></html>\n";
    return r;
}

} // namespace

// The first request for readme.txt is a 503 announcing 200 GB, whose server
// closes after 50 bytes; every later one is served. The installation
// completes: no alert of the temporary folder's room.
TEST_F(WindowMisbehaving, AnErrorReplysHugeLengthIsNotTheFiles)
{
    WINDOW_RUN_BODY();
    MisReply huge = busy();
    huge.body = std::string(50, 'e');
    huge.length = 200000000000;
    ASSERT_NO_FATAL_FAILURE(publish(3, {{"", "readme.txt.zip", 1, 1, huge}}));
    ASSERT_NO_FATAL_FAILURE(install(1));
    ASSERT_TRUE(poll_until([&] { return finished() || alert_shown(); }, 60)) << app.log();
    shot("huge-error-installed");
    EXPECT_FALSE(alert_shown());
    EXPECT_EQ(testnet::read_file(inst + "Resources/readme.txt"), kReadme);
    EXPECT_EQ(server.Count("", "readme.txt.zip"), 2);
    const std::string log = app.log();
    EXPECT_EQ(log.find("too little free room"), std::string::npos) << log;
    EXPECT_NE(log.find("HTTP failed: the server answered 503 Service Unavailable\n"),
              std::string::npos)
        << log;
    quit_at_once();
}

// Mirror 2 alone holds readme.txt, and restarts: for 8 s it answers 503 with
// "Retry-After: 8". It is asked again only after that, and the file is
// installed. A second run is quit while it waits.
TEST_F(WindowMisbehaving, RetryAfterOnTheOnlyMirrorHoldingAFile)
{
    WINDOW_RUN_BODY();
    MisRule restart = {"m2.test", "readme.txt.zip", 1, 0, busy({"Retry-After: 8"})};
    restart.for_secs = 8;
    ASSERT_NO_FATAL_FAILURE(publish(3, {restart,
                                        {"m1.test", "readme.txt.zip", 1, 0, not_found()},
                                        {"m3.test", "readme.txt.zip", 1, 0, not_found()}}));
    ASSERT_NO_FATAL_FAILURE(install(1));
    ASSERT_TRUE(poll_until([&] { return finished() || alert_shown(); }, 90)) << app.log();
    shot("retry-after-installed");
    EXPECT_FALSE(alert_shown());
    EXPECT_EQ(testnet::read_file(inst + "Resources/readme.txt"), kReadme);
    std::vector<std::chrono::steady_clock::time_point> m2;
    for (const testnet::MisRequest& r : server.Requests())
        if (r.host == "m2.test" && r.path.find("readme.txt.zip") != std::string::npos)
            m2.push_back(r.at);
    ASSERT_GE(m2.size(), 2u);
    EXPECT_GE(std::chrono::duration<double>(m2[1] - m2[0]).count(), 8.0);
    quit_at_once();

    // Again, quit while mirror 2 is waited for.
    server.Stop();
    ASSERT_TRUE(server.Start());
    ASSERT_NO_FATAL_FAILURE(install(2));
    ASSERT_TRUE(poll_until([&] { return server.Count("m2.test", "readme.txt.zip") == 1; }, 30));
    sleep(1);
    shot("retry-after-waiting");
    quit_at_once();
}

// tinyproxy as the proxy, where the maker's name does not resolve: its own
// page, "500 Unable to connect", is told as the proxy's answer on the main
// screen and in Log.txt, not as a connection that closed.
TEST_F(WindowMisbehaving, TheProxysOwnPageIsToldAsItsAnswer)
{
    WINDOW_RUN_BODY();
    if (!testnet::tinyproxy_installed()) GTEST_SKIP() << "tinyproxy is not installed";
    testnet::Tinyproxy proxy;
    ASSERT_TRUE(proxy.Start()) << proxy.failure();
    start_program({"-path", tmp / "inst/", "--pref:_proxy_host=127.0.0.1",
                   "--pref:_proxy_port_int=" + std::to_string(proxy.port())});
    const std::string why = "the proxy answered 500 Unable to connect";
    ASSERT_TRUE(poll_until(
        [&] {
            return status_tells_a_failure() &&
                   app.log().find("HTTP failed: " + why + "\n") != std::string::npos;
        },
        30))
        << app.log();
    shot("proxy-500");
    const std::string log = app.log();
    EXPECT_EQ(log.find("body bytes of a reply without"), std::string::npos) << log;
    quit_at_once();
}

// Mirror 1, chosen by the user, sends readme.txt at a byte a second; mirror
// 3 would send it at once. After a minute far below a useful rate the
// download leaves mirror 1 for a mirror not yet asked, and the installation
// completes; meanwhile the time left is counted in minutes, not as 0. A
// second run is quit while the trickle runs.
TEST_F(WindowMisbehaving, ATricklingMirrorIsLeftForAnother)
{
    WINDOW_RUN_BODY();
    MisReply trickle;
    trickle.bytes_per_sec = 1;
    ASSERT_NO_FATAL_FAILURE(publish(3, {{"m1.test", "readme.txt.zip", 1, 0, trickle}}));
    ASSERT_NO_FATAL_FAILURE(install(1, 1));
    ASSERT_TRUE(poll_until([&] { return server.Count("m1.test", "readme.txt.zip") == 1; }, 30));
    sleep(5);
    shot("trickle-time-left");
    ASSERT_TRUE(poll_until([&] { return finished() || alert_shown(); }, 120)) << app.log();
    shot("trickle-left-installed");
    EXPECT_FALSE(alert_shown());
    EXPECT_EQ(testnet::read_file(inst + "Resources/readme.txt"), kReadme);
    EXPECT_EQ(server.Count("", "readme.txt.zip"), 2);
    const std::string log = app.log();
    EXPECT_NE(log.find("Resources/readme.txt from m1.test/files/9.00r1/ is too slow ("),
              std::string::npos)
        << log;
    quit_at_once();

    server.Stop();
    ASSERT_TRUE(server.Start());
    ASSERT_NO_FATAL_FAILURE(install(2, 1));
    ASSERT_TRUE(poll_until([&] { return server.Count("m1.test", "readme.txt.zip") == 1; }, 30));
    sleep(2);
    quit_at_once();
}
