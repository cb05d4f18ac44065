// The real program with a release of two million files: its directory list
// (some 130 MB unpacked) is read over many frames, with the reading's box
// drawn over the main screen, and QUIT answers while it is read.
#include "window_run.h"

#include <chrono>

// QUIT clicked while the list is read ends the program at once (it took
// most of a minute when the list was read within one frame), before the
// list is read whole, and its temporary folder goes with it.
TEST_F(WindowRun, QuitWhileALongListIsRead)
{
    WINDOW_RUN_BODY();
    const std::string src = tmp / "src/";
    write_tree(src, {{"Resources/readme.txt", "readme\n"}});
    ReleasePlan plan;
    plan.source = src;
    plan.servers = {{"files.zudezud.test", "/files/", "Main server"}};
    constexpr long kFiles = 2000000;
    plan.tail.reserve(kFiles * 64);
    for (long i = 0; i < kFiles; ++i) {
        if (i % 500 == 0) plan.tail += "DIR Zudezud/Scenery/d" + std::to_string(i / 500) + "/\n";
        plan.tail +=
            "FILE 0 0 0 4 9 0123456789abcdef0123456789abcdef f" + std::to_string(i) + ".dat\n";
    }
    std::string err;
    ASSERT_FALSE(make_release(plan, web, &err).empty()) << err;
    plan.tail.clear();
    plan.tail.shrink_to_fit();

    start_program({"-path", tmp / "inst/", "--pref:_proxy_host=127.0.0.1",
                   "--pref:_proxy_port_int=" + std::to_string(nginx.port())});
    // The box comes once the list has come and unpacked, and its reading begins.
    ASSERT_TRUE(poll_until([&] { return progress_box_shown(screen()); }, 120)) << app.log();
    EXPECT_EQ(count_of(app.log(), " files read."), 0);
    const auto t0 = std::chrono::steady_clock::now();
    click({}, 985, 89); // QUIT
    shot("quit-while-the-list-is-read");
    ASSERT_TRUE(app.exited(60));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Reading the rest of the list would take far longer than this.
    EXPECT_LT(s, 3.0);
    EXPECT_EQ(app.status, 0) << testnet::read_file(app.out);
    const std::string log = app.log();
    EXPECT_EQ(count_of(log, " files read."), 0) << log;
    EXPECT_FALSE(TempDir::exists(run_temp_folder()));
}
