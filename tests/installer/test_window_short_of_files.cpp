// The real program started with very few open files allowed (as `prlimit
// --nofile=12` starts it): running short is told as the installer's own, in
// the lists and in the downloads, never as a missing file or a download the
// server failed, the files are either the old or the new ones, and the
// program never ends by an abort.
#include "window_run.h"

#include <dirent.h>

#include "support/file_fixtures.h"

namespace
{
// Descriptors a process holds open.
int open_descriptors(pid_t pid)
{
    const std::vector<std::string> fds = list_dir("/proc/" + std::to_string(pid) + "/fd");
    return static_cast<int>(fds.size());
}
} // namespace

// An update of 200 files (20 changed, 10 dropped) started with as many open
// files allowed as the program holds once its lists are read, and with one,
// two and four more: with none or one to spare it stops (in the lists, or in
// the downloads: a download needs two) with one alert in the scan's words;
// with more it waits for descriptors and finishes. After the alert's OK the
// program goes on, and QUIT ends it with status 0.
TEST_F(WindowRun, WithFewOpenFilesTheShortageIsToldAsTheInstallersOwn)
{
    WINDOW_RUN_BODY();
    constexpr int kFiles = 200;
    const std::string src = tmp / "src/";
    std::vector<std::pair<std::string, std::string>> release, installed;
    ReleasePlan plan;
    plan.source = src;
    plan.servers = {{"files.zudezud.test", "/files/", "Main server"}};
    for (int i = 0; i < kFiles; ++i) {
        const std::string rel =
            "Data/d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".txt";
        const std::string v1 = "version 1 of " + rel + "\n";
        if (i % 20 == 7) {
            plan.gone[rel] = v1;
            installed.emplace_back(rel, v1);
            continue;
        }
        release.emplace_back(rel, "version 2 of " + rel + "\n");
        plan.older[rel] = {v1};
        installed.emplace_back(rel, i % 10 == 3 ? v1 : "version 2 of " + rel + "\n");
    }
    write_tree(src, release);
    std::string err;
    ASSERT_FALSE(make_release(plan, web, &err).empty()) << err;
    const std::vector<std::string> args = {"--pref:_proxy_host=127.0.0.1",
                                           "--pref:_proxy_port_int=" + std::to_string(nginx.port()),
                                           "--pref:_rename_folder=0"};
    const auto start = [&](const std::string& inst) {
        std::vector<std::string> all = {"-path", inst};
        all.insert(all.end(), args.begin(), args.end());
        start_program(all);
    };

    // What the program holds with its lists read and its destination locked.
    const std::string probe = tmp / "probe/Zudezud/";
    ::mkdir((tmp / "probe").c_str(), 0755);
    write_tree(probe, installed);
    app.open_files = 64;
    start(probe);
    wait_for_lists();
    const int held = open_descriptors(app.pid);
    ASSERT_GT(held, 3);
    quit_and_expect_exit_0();

    const std::string lists_words =
        "I ran short of open files or memory while getting the list of Zudezud's files, so I "
        "have stopped.";
    const std::string install_words = "I ran short of open files or memory while downloading "
                                      "and installing the files of Zudezud, so I have stopped.";
    int finished = 0, stopped = 0, waited = 0;
    for (const int spare : {0, 1, 2, 4}) {
        const rlim_t limit = static_cast<rlim_t>(held + spare);
        SCOPED_TRACE("open files: " + std::to_string(limit));
        const std::string top = tmp / ("inst" + std::to_string(limit));
        const std::string inst = top + "/Zudezud/";
        ::mkdir(top.c_str(), 0755);
        write_tree(inst, installed);
        ::unlink((app.dir + "Log.txt").c_str());
        app.open_files = limit;
        start(inst);
        // The lists are read, or the wait for descriptors has stopped them
        // (the log says so before the alert shows; the alert's own lines
        // reach the log at its OK).
        std::string log;
        const auto stopped_here = [&] {
            log = app.log();
            return log.find("\nStopped ") != std::string::npos;
        };
        ASSERT_TRUE(
            poll_until([&] { return stopped_here() || (main_shown() && install_is_green()); }, 60))
            << log;
        if (!stopped_here()) {
            click({}, 491, 89); // INSTALL
            ASSERT_TRUE(poll_until([&] { return modal_shown(); }, 20));
            click(window_at(kWinLicence), 429, 21); // AGREE
            ASSERT_TRUE(poll_until(
                [&] {
                    return stopped_here() || log.find("Installation finished") != std::string::npos;
                },
                90))
                << log;
        }
        // The alert's OK leaves the program running.
        if (stopped_here()) {
            ASSERT_TRUE(poll_until([&] { return alert_shown(); }, 20));
            keys("Return");
            ASSERT_TRUE(poll_until([&] { return main_shown(); }, 20));
            ASSERT_TRUE(poll_until(
                [&] {
                    log = app.log();
                    return log.find(lists_words) != std::string::npos ||
                           log.find(install_words) != std::string::npos;
                },
                20))
                << log;
        }
        log = app.log();
        const bool done = log.find("Installation finished in " + inst +
                                   ": 20 file(s) installed, 10 deleted") != std::string::npos;
        const int told = count_of(log, lists_words) + count_of(log, install_words);
        finished += done;
        stopped += told;
        waited += log.find("Short of open files or memory (") != std::string::npos;
        // One or the other, and the stop told once.
        EXPECT_TRUE(done != (told == 1)) << log;
        EXPECT_LE(told, 1) << log;
        EXPECT_EQ(log.find("does not exist"), std::string::npos) << log;
        EXPECT_EQ(log.find("cannot extract"), std::string::npos) << log;
        EXPECT_EQ(log.find("HTTP failed: the server"), std::string::npos) << log;
        // Every file is the old one or the new one; a dropped one is there or gone.
        for (const auto& f : installed) {
            const std::string now = testnet::read_file(inst + f.first);
            const bool dropped = plan.gone.count(f.first) != 0;
            if (dropped)
                EXPECT_TRUE(now.empty() || now == f.second) << f.first;
            else if (done)
                EXPECT_EQ(now, "version 2 of " + f.first + "\n") << f.first;
            else
                EXPECT_TRUE(now == f.second || now == "version 2 of " + f.first + "\n")
                    << f.first << ": " << now;
        }
        quit_and_expect_exit_0();
    }
    // Some runs finished after waiting, and the tightest limit stopped.
    EXPECT_GE(finished, 1);
    EXPECT_GE(stopped, 1);
    EXPECT_GE(waited, 1);
}
