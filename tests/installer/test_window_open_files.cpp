// The real program under a low limit of open files (as `prlimit --nofile`
// starts it): running short of descriptors tells nothing about a file, so
// every file the user changed is still asked about. And a file another
// program holds for itself (a lease), whose open answers as a shortage
// would (EAGAIN), is that file's matter: waited for with its holder named.
#include <fcntl.h>

#include "window_run.h"

#include "support/file_fixtures.h"
#include "support/foreign_lease.h"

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
        install_and_agree();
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

// An update over an installation of 60 files, one of them up to date and
// held by another program under a write lease (as Samba keeps a file a
// client has open): the scan looks at the others, the status line names the
// program and the file in the failure colour and INSTALL waits, with no word
// of open files; once the holder lets go, the file is signed, INSTALL
// lights, and the update leaves the held file as it was.
TEST_F(WindowRun, AFileAnotherProgramHoldsIsWaitedForNotTakenForFewOpenFiles)
{
    WINDOW_RUN_BODY();
    constexpr int kFiles = 60;
    const std::string src = tmp / "src/", inst = tmp / "inst/Zudezud/";
    const std::string held_rel = "Data/d3/f13.txt", held = inst + held_rel;
    std::vector<std::pair<std::string, std::string>> release, installed;
    ReleasePlan plan;
    plan.source = src;
    plan.servers = {{"files.zudezud.test", "/files/", "Main server"}};
    for (int i = 0; i < kFiles; ++i) {
        const std::string rel =
            "Data/d" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".txt";
        const std::string v1 = "version 1 of " + rel + "\n" + noise(100 + 37 * i);
        const std::string v2 = "version 2 of " + rel + "\n";
        release.emplace_back(rel, v2);
        plan.older[rel] = {v1};
        installed.emplace_back(rel, rel == held_rel ? v2 : v1);
    }
    write_tree(src, release);
    std::string err;
    ASSERT_FALSE(make_release(plan, web, &err).empty()) << err;
    ::mkdir((tmp / "inst").c_str(), 0755);
    write_tree(inst, installed);
    ForeignLease lease(held, F_WRLCK);
    if (!lease.held()) GTEST_SKIP() << "no lease can be taken here";

    start_program({"-path", inst, "--pref:_proxy_host=127.0.0.1",
                   "--pref:_proxy_port_int=" + std::to_string(nginx.port()),
                   "--pref:_rename_folder=0"});
    const std::string named = "Another program holds " + held +
                              " for itself (a lease: the program zz_lease_holder (process " +
                              std::to_string(lease.pid()) + "));";
    ASSERT_TRUE(poll_until([&] { return app.log().find(named) != std::string::npos; }, 60))
        << app.log();
    usleep(1000000); // a few tries of the file
    shot("file-held");
    EXPECT_TRUE(status_tells_a_failure());
    EXPECT_FALSE(install_is_green());
    EXPECT_TRUE(progress_box_shown(screen()));
    EXPECT_EQ(count_of(app.log(), named), 1) << app.log();
    EXPECT_EQ(count_of(app.log(), "ran short"), 0) << app.log();

    ASSERT_TRUE(lease.let_go());
    ASSERT_TRUE(poll_until([&] { return install_is_green(); }, 30)) << app.log();
    EXPECT_FALSE(status_tells_a_failure());
    shot("file-let-go");
    EXPECT_NE(app.log().find("Signed " + held + " once it was let go"), std::string::npos)
        << app.log();
    click({}, 491, 89); // INSTALL
    ASSERT_TRUE(poll_until([&] { return modal_shown(); }, 20));
    click(window_at(kWinLicence), 429, 21); // AGREE
    ASSERT_TRUE(poll_until(
        [&] { return app.log().find("Installation finished") != std::string::npos; }, 90))
        << app.log();
    EXPECT_NE(app.log().find("Installation finished in " + inst + ": " +
                             std::to_string(kFiles - 1) + " file(s) installed"),
              std::string::npos)
        << app.log();
    for (const auto& f : release)
        EXPECT_EQ(testnet::read_file(inst + f.first), f.second) << f.first;
    EXPECT_EQ(count_of(app.log(), "ran short"), 0) << app.log();
    quit_and_expect_exit_0();
}
