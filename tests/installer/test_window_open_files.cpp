// The real program under a low limit of open files (as `prlimit --nofile`
// starts it): running short of descriptors tells nothing about a file, so
// every file the user changed is still asked about.
#include "window_run.h"

#include "support/file_fixtures.h"

// An update over an installation of 300 files, 30 of them edited by the
// user, started under limits of 40 and 64 open files: each edit is asked
// about (and kept), every other file is updated, and the log counts them.
TEST_F(WindowRun, UnderALowLimitOfOpenFilesEveryEditIsAskedAbout)
{
    WINDOW_RUN_BODY();
    constexpr int kFiles = 300, kFolders = 10;
    const std::string src = tmp / "src/";
    std::vector<std::pair<std::string, std::string>> release, installed;
    std::set<std::string> edited;
    ReleasePlan plan;
    plan.source = src;
    plan.servers = {{"files.zudezud.test", "/files/", "Main server"}};
    for (int i = 0; i < kFiles; ++i) {
        const std::string rel =
            "Data/d" + std::to_string(i % kFolders) + "/f" + std::to_string(i) + ".txt";
        const std::string v1 = "version 1 of " + rel + "\n" + noise(100 + 37 * i);
        release.emplace_back(rel, "version 2 of " + rel + "\n");
        plan.older[rel] = {v1};
        if (i % 10 == 3) {
            edited.insert(rel);
            installed.emplace_back(rel, "the user's own " + rel + "\n");
        } else {
            installed.emplace_back(rel, v1);
        }
    }
    write_tree(src, release);
    std::string err;
    const std::vector<ReleaseEntry> entries = make_release(plan, web, &err);
    ASSERT_FALSE(entries.empty()) << err;

    for (const rlim_t limit : {40, 64}) {
        SCOPED_TRACE("open files: " + std::to_string(limit));
        const std::string inst = tmp / ("inst" + std::to_string(limit) + "/Zudezud/");
        ::mkdir((tmp / ("inst" + std::to_string(limit))).c_str(), 0755);
        write_tree(inst, installed);
        ::unlink((app.dir + "Log.txt").c_str());
        app.open_files = limit;
        start_program({"-path", inst, "--pref:_proxy_host=127.0.0.1",
                       "--pref:_proxy_port_int=" + std::to_string(nginx.port()),
                       "--pref:_rename_folder=0"});
        wait_for_lists();
        click({}, 491, 89); // INSTALL
        ASSERT_TRUE(poll_until([&] { return modal_shown(); }, 20));
        click(window_at(kWinLicence), 429, 21); // AGREE
        // Each question writes its "File:" line before it opens, and shows
        // its file's path: a question is answered (KEEP THE OLD FILE) once
        // its own path is drawn.
        const Win question = window_at(kWinQuestion);
        const Rect path_line{20, 84, 600, 100};
        std::vector<unsigned char> last_path;
        std::string log;
        for (int asked = 1; asked <= static_cast<int>(edited.size()); ++asked) {
            ASSERT_TRUE(poll_until(
                [&] {
                    log = app.log();
                    return count_of(log, "File: ") == asked && modal_shown() &&
                           cut(screen(), question, path_line) != last_path;
                },
                30))
                << "question " << asked << "\n"
                << log;
            last_path = cut(screen(), question, path_line);
            const std::string line = log.substr(log.rfind("File: ") + 6);
            const std::string rel = line.substr(inst.size(), line.find(' ') - inst.size());
            EXPECT_EQ(edited.count(rel), 1u) << line;
            // KEEP THE OLD FILE: the pointer moves onto it and rests there a
            // moment before the press, as a hand would (a press in the same
            // frame as the move may be taken where the pointer was); once it
            // took, the pointer leaves the button for the next question.
            xdo("mousemove --window " + wid + " --sync " + std::to_string(question.x + 96) + " " +
                std::to_string(kResY - (question.y + 28)));
            usleep(150000);
            xdo("click 1");
            ASSERT_TRUE(poll_until(
                [&] {
                    const std::string now = app.log();
                    return count_of(now, "File: ") > asked ||
                           now.find("Installation finished") != std::string::npos;
                },
                30))
                << "answer " << asked;
            xdo("mousemove --window " + wid + " --sync 1 1");
        }
        ASSERT_TRUE(poll_until(
            [&] { return app.log().find("Installation finished") != std::string::npos; }, 90))
            << app.log();
        log = app.log();
        EXPECT_EQ(count_of(log, "File: "), static_cast<int>(edited.size())) << log;
        EXPECT_NE(log.find("Installation finished in " + inst + ": " +
                           std::to_string(kFiles - edited.size()) + " file(s) installed"),
                  std::string::npos)
            << log;
        for (const auto& f : installed) {
            const std::string now = testnet::read_file(inst + f.first);
            if (edited.count(f.first))
                EXPECT_EQ(now, f.second) << f.first;
            else
                EXPECT_EQ(now, "version 2 of " + f.first + "\n") << f.first;
        }
        quit_and_expect_exit_0();
    }
}
