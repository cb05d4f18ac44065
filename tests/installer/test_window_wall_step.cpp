// The real program while the time of day steps under it, as when NTP sets
// the clock after boot or another system keeps the hardware clock in local
// time: libfaketime (Debian's faketime) moves every reading of the time of
// day the program makes, and leaves the clock that never steps alone
// (DONT_FAKE_MONOTONIC), so whatever the program measures with the time of
// day shows here. A scripted peer behind nginx sends an archive in pieces
// and then stalls.
#include <glob.h>

#include "window_run.h"

namespace
{

// The library for a program with threads, or "" when it is not installed.
std::string faketime_library()
{
    glob_t g{};
    std::string found;
    if (glob("/usr/lib/*/faketime/libfaketimeMT.so.1", 0, nullptr, &g) == 0 && g.gl_pathc > 0)
        found = g.gl_pathv[0];
    globfree(&g);
    return found;
}

} // namespace

// The time of day set on a day, then back two days, in the middle of a
// download: the running request is not cut at either step, the globe goes
// on turning, and when the peer then stalls, the request fails 30 s after
// the last byte came (not sooner, not never) and the archive is asked for
// again, which completes the installation.
TEST_F(WindowRun, StepsOfTheTimeOfDayDuringADownload)
{
    if (!testnet::nginx_installed()) GTEST_SKIP() << "nginx is not installed";
    const std::string faketime = faketime_library();
    if (faketime.empty()) GTEST_SKIP() << "libfaketime (Debian's faketime) is not installed";
    if (run_in_private_net() == PrivateNet::kRanThere) return;
    XVFB_TEST_BODY(kXvfbScreen1024);
    testnet::ScriptPeer peer;
    ASSERT_TRUE(peer.Listen());
    more_conf = "location ~ stall\\.bin\\.zip$ { proxy_pass http://127.0.0.1:" +
                std::to_string(peer.port()) + "; proxy_buffering off; proxy_read_timeout 1h; }\n";
    prepare();
    if (HasFatalFailure()) return;

    const std::string src = tmp / "src/";
    write_tree(src, {{"Aircraft/stall.bin", noise(600000)}});
    ReleasePlan plan;
    plan.source = src;
    plan.servers = {{"files.zudezud.test", "/files/", "Main server"}};
    std::string err;
    const std::vector<ReleaseEntry> release = make_release(plan, web, &err);
    ASSERT_EQ(release.size(), 1u) << err;
    const std::string zip = testnet::read_file(release[0].zip_path);
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(zip.size()) + "\r\n\r\n";
    const size_t third = zip.size() / 3;

    const std::string offset = tmp / "faketime";
    const auto set_time_of_day = [&](const std::string& step) {
        ASSERT_TRUE(testnet::write_file(offset, step + "\n"));
    };
    set_time_of_day("+0");
    app.env = {"LD_PRELOAD=" + faketime, "FAKETIME_TIMESTAMP_FILE=" + offset, "FAKETIME_NO_CACHE=1",
               "DONT_FAKE_MONOTONIC=1"};
    const std::string inst = tmp / "inst/Zudezud/";
    start_program({"-path", inst, "--pref:_proxy_host=127.0.0.1",
                   "--pref:_proxy_port_int=" + std::to_string(nginx.port()),
                   "--pref:_rename_folder=0"});
    install_and_agree();
    ASSERT_TRUE(poll_until([&] { return main_shown(); }, 20));

    ASSERT_TRUE(peer.Accept(nullptr, 60000)) << app.log();
    ASSERT_TRUE(peer.ReadRequest(nullptr, 10000));
    ASSERT_TRUE(peer.Send(head + zip.substr(0, third)));
    shot("installing");

    const Rect globe{29, 608, 93, 672};
    const auto failures = [&] { return count_of(app.log(), "HTTP failed"); };
    // A day on; then two days back, past the run's start. After each the
    // request runs on and the globe turns; a piece of the body follows.
    std::chrono::steady_clock::time_point last_byte;
    for (const char* step : {"+86400", "-86400"}) {
        SCOPED_TRACE(step);
        set_time_of_day(step);
        EXPECT_TRUE(changes(
            {}, globe, [] {}, 5));
        usleep(2000000);
        EXPECT_TRUE(changes(
            {}, globe, [] {}, 5));
        shot(std::string("installing-after-") + (step[0] == '+' ? "a-day-on" : "two-days-back"));
        EXPECT_EQ(failures(), 0) << app.log();
        ASSERT_TRUE(peer.Send(zip.substr(step[0] == '+' ? third : 2 * third, third / 2)));
        last_byte = std::chrono::steady_clock::now();
    }

    // The stall: nothing is cut before 30 s have passed since the last byte,
    // and the request is given up by a minute and a half.
    const auto since_last = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - last_byte).count();
    };
    poll_until([&] { return failures() > 0 || since_last() > 28; }, 40);
    EXPECT_EQ(failures(), 0) << "cut after " << since_last() << " s\n" << app.log();
    ASSERT_TRUE(poll_until([&] { return failures() > 0; }, 90)) << app.log();
    EXPECT_GE(since_last(), 29.0);
    const std::string log = app.log();
    EXPECT_EQ(count_of(log, "HTTP failed: the reply's body stopped coming for 30 seconds\n"), 1)
        << log;
    shot("stalled");

    // Asked for again, and this time it all comes (the request is read with
    // the end of the connection).
    ASSERT_TRUE(peer.Accept(nullptr, 60000)) << app.log();
    ASSERT_TRUE(peer.Send(head + zip));
    peer.WaitClosed(nullptr, 30000);
    peer.CloseConnection();
    ASSERT_TRUE(poll_until(
        [&] { return app.log().find("Installation finished in") != std::string::npos; }, 60))
        << app.log();
    shot("installed");
    expect_release_installed(release, inst);
    quit_and_expect_exit_0();
    EXPECT_EQ(failures(), 1) << app.log();
}
