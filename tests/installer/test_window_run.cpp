// Installs and updates through the real window, and servers that go wrong
// on the way: the program's screens, alerts and log as the user meets them.
#include "window_run.h"

#include <climits>

#include "OOPS_cpp/oglp_text.h"
#include "support/file_fixtures.h"

TEST_F(WindowRun, InstallsThenUpdatesThroughTheWindow)
{
    WINDOW_RUN_BODY();

    const std::vector<ReleaseServer> servers = {{"files.zudezud.test", "/files/", "Main server"}};
    const std::string src1 = tmp / "src1/", src2 = tmp / "src2/";
    write_tree(src1, {{"Resources/readme.txt", "readme v1\n"},
                      {"Resources/settings.txt", "settings v1\n"},
                      {"Docs/notes.txt", "notes v1\n"},
                      {"Old/dropped.txt", "dropped v1\n"},
                      {"bin/zudezud", std::string(200000, 'z')},
                      {"Aircraft/big.bin", noise(450000)}});
    ReleasePlan plan1;
    plan1.source = src1;
    plan1.servers = servers;
    plan1.platform["bin/zudezud"] = 3; // a Linux program file: the folder is renamed
    std::string err;
    const std::vector<ReleaseEntry> r1 = make_release(plan1, web, &err);
    ASSERT_FALSE(r1.empty()) << err;

    // Run 1: install through the window.
    const std::string inst = tmp / "inst/Zudezud/";
    const std::string renamed = tmp / "inst/9.00r1/";
    start_program({"-path", inst});
    shot("main-before");
    EXPECT_EQ(requests_for("serverlist.txt"), 0); // no proxy yet: nothing reaches nginx

    const Win prefs = window_at(kWinPrefs);
    click({}, 50, 750);
    ASSERT_TRUE(poll_until([&] { return modal_shown(); }, 20));
    shot("preferences");
    ASSERT_TRUE(changes(prefs, {22, 102, 40, 120}, [&] { click(prefs, 30, 110); })); // log actions
    const Rect host_field{85, 34, 300, 50}, port_field{85, 14, 300, 30};
    ASSERT_TRUE(changes(prefs, host_field, [&] { type("127.0.0.1"); }));
    // The port field shows its caret once Tab has moved the focus there.
    ASSERT_TRUE(changes(prefs, port_field, [&] { keys("Tab"); }));
    ASSERT_TRUE(changes(prefs, port_field, [&] { type(std::to_string(nginx.port())); }));
    shot("preferences-filled");
    keys("Return");
    ASSERT_TRUE(poll_until([&] { return main_shown(); }, 20));

    wait_for_lists();
    shot("main-lists-read");
    click({}, 491, 89); // INSTALL
    ASSERT_TRUE(poll_until([&] { return modal_shown(); }, 20));
    shot("licence");
    click(window_at(kWinLicence), 429, 21); // AGREE
    ASSERT_TRUE(poll_until([&] { return main_shown(); }, 20));
    shot("main-installing");
    ASSERT_TRUE(poll_until([&] { return TempDir::exists(renamed) && !TempDir::exists(inst); }, 90))
        << app.log();
    ASSERT_TRUE(poll_until([&] { return requests_for("big.bin.zip") == 1; }, 30));
    shot("main-installed");
    expect_release_installed(r1, renamed);
    quit_and_expect_exit_0();

    const std::string prf = testnet::read_file(app.home + "/.zudezud/Zudezud Installer.prf");
    EXPECT_NE(prf.find("_proxy_host 127.0.0.1\n"), std::string::npos) << prf;
    EXPECT_NE(prf.find("_proxy_port_int " + std::to_string(nginx.port()) + "\n"), std::string::npos)
        << prf;
    EXPECT_NE(prf.find("_dest_dir_path " + renamed + "\n"), std::string::npos) << prf;
    EXPECT_NE(prf.find("_log_actions 1\n"), std::string::npos) << prf;
    const std::string temp = run_temp_folder();
    EXPECT_NE(temp, "") << app.log();
    EXPECT_FALSE(TempDir::exists(temp)) << temp;

    // Run 2: a newer release changes three files and drops one; the user
    // edited two of those and the dropped one. The program, unchanged, is
    // the newer release's: the folder takes its name.
    write_tree(src2, {{"Resources/readme.txt", "readme v2\n"},
                      {"Resources/settings.txt", "settings v2\n"},
                      {"Docs/notes.txt", "notes v2\n"},
                      {"bin/zudezud", std::string(200000, 'z')},
                      {"Aircraft/big.bin", noise(450000)}});
    ReleasePlan plan2 = plan1;
    plan2.source = src2;
    plan2.name = "9.00r2";
    plan2.gone["Old/dropped.txt"] = "dropped v1\n";
    plan2.older["Docs/notes.txt"] = {"notes v1\n"};
    const std::vector<ReleaseEntry> r2 = make_release(plan2, web, &err);
    ASSERT_FALSE(r2.empty()) << err;
    write_tree(renamed, {{"Resources/readme.txt", "my readme\n"},
                         {"Resources/settings.txt", "my settings\n"},
                         {"Old/dropped.txt", "my dropped\n"}});

    start_program({});
    wait_for_lists();
    click({}, 491, 89);
    ASSERT_TRUE(poll_until([&] { return modal_shown(); }, 20));
    click(window_at(kWinLicence), 429, 21);
    // Each question writes its "File:" line before it opens.
    const Win question = window_at(kWinQuestion);
    for (int asked = 1; asked <= 3; ++asked) {
        std::string log;
        ASSERT_TRUE(question_up(asked, &log)) << log;
        const std::string line = log.substr(log.rfind("File: "));
        shot("question-" + std::to_string(asked));
        if (line.find("readme.txt") != std::string::npos)
            click(question, 96, 53); // OVERWRITE THE OLD FILE
        else if (line.find("settings.txt") != std::string::npos)
            click(question, 96, 28); // KEEP THE OLD FILE
        else if (line.find("dropped.txt") != std::string::npos)
            click(question, 96, 53); // DELETE THE OLD FILE
        else
            FAIL() << "asked about " << line;
    }
    const std::string renamed2 = tmp / "inst/9.00r2/";
    ASSERT_TRUE(
        poll_until([&] { return TempDir::exists(renamed2) && !TempDir::exists(renamed); }, 60))
        << app.log();
    EXPECT_EQ(testnet::read_file(renamed2 + "Docs/notes.txt"), "notes v2\n");
    EXPECT_EQ(testnet::read_file(renamed2 + "Resources/readme.txt"), "readme v2\n");
    EXPECT_FALSE(TempDir::exists(renamed2 + "Old"));
    ASSERT_TRUE(poll_until([&] { return main_shown(); }, 20));
    shot("main-updated");
    EXPECT_EQ(testnet::read_file(renamed2 + "Resources/settings.txt"), "my settings\n");
    expect_release_installed(r2, renamed2, "Resources/settings.txt");
    EXPECT_EQ(requests_for("/files/9.00r2/Zudezud/Resources/settings.txt.zip"), 0);
    EXPECT_EQ(requests_for("/files/9.00r2/Zudezud/Resources/readme.txt.zip"), 1);
    EXPECT_EQ(requests_for("/files/9.00r2/Zudezud/Old/dropped.txt"), 0);
    quit_and_expect_exit_0();
    const std::string log = app.log();
    EXPECT_EQ(count_of(log, "File: "), 3);
    // Each answer is in the log with its file.
    for (const char* answer : {"Resources/readme.txt: OVERWRITE THE OLD FILE.\n",
                               "Resources/settings.txt: KEEP THE OLD FILE.\n",
                               "Old/dropped.txt: DELETE THE OLD FILE.\n"})
        EXPECT_EQ(count_of(log, "Answer for " + renamed + answer), 1) << log;
}

// A directory archive that does not unpack is told once: after OK the main
// screen stays usable while the archive is fetched again, quietly, and the
// status message says what is wrong until an archive unpacks.
TEST_F(WindowRun, DirectoryArchiveThatDoesNotUnpackIsAlertedOnce)
{
    if (!testnet::nginx_installed()) GTEST_SKIP() << "nginx is not installed";
    XVFB_TEST_BODY(kXvfbScreen1024);
    prepare();
    if (HasFatalFailure()) return;
    publish_one_file_release(web, tmp / "src/", {"files.zudezud.test", "/files/", "Main server"});
    if (HasFatalFailure()) return;
    const std::string archive = web + "files/9.00r1/directory.txt.zip";
    const std::string good = testnet::read_file(archive);
    ASSERT_TRUE(testnet::write_file(archive, good.substr(0, good.size() / 2)));

    // The proxy is nginx, so nothing leaves the machine.
    // The archive is read at once: the alert may come before a frame of the
    // main screen is seen.
    start_program({"-path", tmp / "inst/", "--pref:_proxy_host=127.0.0.1",
                   "--pref:_proxy_port_int=" + std::to_string(nginx.port())},
                  Shows::alert);
    if (HasFatalFailure()) return;
    const char* const kAlert = "DIR-scan: The installer cannot extract a file.";
    shot("alert");
    keys("Return"); // OK; the alert is logged once it is closed
    ASSERT_TRUE(poll_until([&] { return main_shown() && count_of(app.log(), kAlert) == 1; }, 20))
        << app.log();

    // Fetched again and again, and the main screen stays.
    const int before = requests_for("directory.txt.zip");
    ASSERT_TRUE(poll_until(
        [&] {
            EXPECT_TRUE(main_shown());
            return requests_for("directory.txt.zip") >= before + 3 || HasFailure();
        },
        30));
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(count_of(app.log(), kAlert), 1);
    ASSERT_TRUE(poll_until([&] { return status_tells_a_failure(); }, 5));
    shot("main-archive-does-not-unpack");

    // The other buttons work meanwhile.
    click({}, 50, 750); // preferences
    ASSERT_TRUE(poll_until([&] { return modal_shown(); }, 20));
    keys("Return");
    ASSERT_TRUE(poll_until([&] { return main_shown(); }, 20));
    click({}, 73, 89); // DESTINATION
    ASSERT_TRUE(poll_until([&] { return modal_shown(); }, 20));
    shot("picker");
    click(window_at(kWinPicker), 35, 28); // Cancel
    ASSERT_TRUE(poll_until([&] { return main_shown(); }, 20));

    // An archive that unpacks clears the message.
    ASSERT_TRUE(testnet::write_file(archive, good));
    wait_for_lists();
    EXPECT_FALSE(status_tells_a_failure());
    shot("main-lists-read");
    quit_and_expect_exit_0();
    EXPECT_EQ(count_of(app.log(), kAlert), 1);
}

// A server list that cannot be fetched: the screen says why within seconds,
// and the log holds one error block and a count of the repeats.
TEST_F(WindowRun, UnreachableServerListIsToldOnceOnScreenAndInTheLog)
{
    // Without a private network the maker's name would be looked up for real.
    NEEDS_PRIVATE_NET();
    if (!testnet::nginx_installed()) GTEST_SKIP() << "nginx is not installed";
    XVFB_TEST_BODY(kXvfbScreen1024);
    prepare();
    if (HasFatalFailure()) return;

    const int closed = testnet::free_port(); // nothing listens there
    testnet::ScriptPeer silent;              // accepts, and never answers
    ASSERT_TRUE(silent.Listen());
    const std::string proxy = "--pref:_proxy_host=127.0.0.1";
    struct {
        const char* name;
        std::vector<std::string> args;
        std::string reason; // the log's reason line; "" when nothing fails in the run
    } runs[] = {
        {"lookup", {}, "the name lookup failed"},
        {"refused",
         {proxy, "--pref:_proxy_port_int=" + std::to_string(closed)},
         "the connection to the proxy 127.0.0.1 port " + std::to_string(closed) + " was refused"},
        {"silent", {proxy, "--pref:_proxy_port_int=" + std::to_string(silent.port())}, ""},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> args = {"-path", tmp / "inst/"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        start_program(args);
        const auto shown = std::chrono::steady_clock::now();
        ASSERT_TRUE(poll_until([&] { return status_tells_a_failure(); }, 10));
        EXPECT_LT(std::chrono::steady_clock::now() - shown, std::chrono::seconds(5));
        shot(std::string("main-") + r.name);
        sleep(4); // a few more tries
        quit_and_expect_exit_0();
        const std::string log = app.log();
        const std::string tail = log.substr(log.find("temp_path="));
        if (r.reason.empty()) {
            EXPECT_EQ(count_of(tail, "HTTP Error for "), 0) << tail;
            continue;
        }
        EXPECT_EQ(count_of(tail, "HTTP Error for "), 1) << tail;
        EXPECT_EQ(count_of(tail, "HTTP failed: " + r.reason + "\n"), 1) << tail;
        EXPECT_LE(count_of(tail, "Translated server "), 1) << tail;
        // The repeats of this run as one line, written at the end.
        const std::string more = "more times on slot 0 for the same reason: " + r.reason + "\n";
        EXPECT_EQ(count_of(tail, more), 1) << tail;
        EXPECT_LT(tail.size(), 2000u) << tail;
    }
}

// The directory archive's server cannot be reached, while the maker's
// server answers: the same for slot 1.
TEST_F(WindowRun, UnreachableDirectoryServerIsToldOnScreen)
{
    // The maker's name leads to nginx on 127.0.0.1:80; the file server
    // 127.0.0.2 has nothing on port 80.
    NEEDS_PRIVATE_NET("127.0.0.1 localhost\n127.0.0.1 www.zudezud.example\n");
    if (!testnet::nginx_installed()) GTEST_SKIP() << "nginx is not installed";
    XVFB_TEST_BODY(kXvfbScreen1024);
    prepare(true);
    if (HasFatalFailure()) return;
    publish_one_file_release(web, tmp / "src/", {"127.0.0.2", "/files/", "Dead server"});
    if (HasFatalFailure()) return;

    start_program({"-path", tmp / "inst/"});
    ASSERT_TRUE(poll_until([&] { return requests_for("serverlist.txt") == 1; }, 30));
    ASSERT_TRUE(poll_until([&] { return status_tells_a_failure(); }, 5));
    shot("main-directory-server-refused");
    sleep(3);
    quit_and_expect_exit_0();
    const std::string log = app.log();
    const std::string tail = log.substr(log.find("temp_path="));
    const std::string reason = "the connection was refused";
    EXPECT_EQ(count_of(tail, "HTTP Error for "), 1) << tail;
    EXPECT_EQ(count_of(tail, "HTTP failed: " + reason + "\n"), 1) << tail;
    EXPECT_EQ(count_of(tail, "more times on slot 1 for the same reason: " + reason + "\n"), 1)
        << tail;
}

// An archive the only server does not give (503, for as long as the test
// runs): the totals say the download is tried again, not that another
// server is tried. The third totals line is read by where its red ink ends.
// (A 404 is tried a few times only, then the file is given up.)
TEST_F(WindowRun, FailingArchiveOnTheOnlyServerIsTriedAgain)
{
    WINDOW_RUN_BODY();
    const std::string src = tmp / "src/";
    write_tree(src, {{"Resources/readme.txt", "readme\n"}, {"Docs/busy.txt", "busy\n"}});
    ReleasePlan plan;
    plan.source = src;
    plan.servers = {{"files.zudezud.test", "/files/", "Main server"}};
    std::string err;
    const std::vector<ReleaseEntry> release = make_release(plan, web, &err);
    ASSERT_FALSE(release.empty()) << err;

    start_program({"-path", tmp / "inst/Zudezud/", "--pref:_proxy_host=127.0.0.1",
                   "--pref:_proxy_port_int=" + std::to_string(nginx.port())});
    install_and_agree();
    ASSERT_TRUE(poll_until([&] { return main_shown(); }, 20));
    ASSERT_TRUE(poll_until([&] { return requests_for("busy.txt.zip HTTP/1.1\" 503") >= 2; }, 30))
        << nginx.ReadAccessLog();

    // The right end of the red ink on the rows of the third line (drawn at
    // y 38: rows 35 to 41 hold its letters and nothing of the second line).
    const auto right_end = [&] {
        const ShownPixels p = screen();
        int right = -1;
        for (int y = 35; y <= 41; ++y) // GL rows, from the bottom
            for (int x = 140; x < 1010; ++x) {
                const unsigned char* c = p.at(x, y);
                if (c[0] > c[1] + 80 && c[0] > c[2] + 80) right = std::max(right, x);
            }
        return right;
    };
    const std::string again = "I am trying again now to see if I can still get you a download...";
    const std::string other =
        "I am trying another server now to see if I can still get you a download...";
    // The last glyph, '.', inks the first of its two columns.
    const int want = 144 + int(OGL_text_width(again)) - 2;
    int seen = -1;
    EXPECT_TRUE(poll_until(
        [&] {
            seen = right_end();
            return std::abs(seen - want) <= 1;
        },
        20))
        << "red ink ends at x " << seen << "; \"trying again\" ends at " << want
        << ", \"another server\" at " << 144 + int(OGL_text_width(other)) - 2;
    shot("main-tried-again");
    quit_and_expect_exit_0();
}

// QUIT, the window's close, the window destroyed by another client and the
// signals while a large file is being unpacked: each ends the program within
// a second or two, as QUIT does; the extraction stops at its next step, so
// nothing of the file is left (no archive, no temporary file, no part of it
// under its name), and the log says in one line that the installation
// stopped before its end. The X connection killed under it ends it the same
// way, with status 1. A run after them completes the installation exactly.
TEST_F(WindowRun, QuitCloseAndSignalsStopAnExtraction)
{
    WINDOW_RUN_BODY();
    // Zeros: a small archive, cheap to make, that takes seconds to unpack.
    constexpr long long kHuge = 2000ll << 20;
    const std::string src = tmp / "src/";
    write_tree(src, {{"Resources/readme.txt", "readme\n"}});
    ReleasePlan plan;
    plan.source = src;
    plan.servers = {{"files.zudezud.test", "/files/", "Main server"}};
    plan.zeros["Data/huge.dat"] = kHuge;
    std::string err;
    const std::vector<ReleaseEntry> release = make_release(plan, web, &err);
    ASSERT_FALSE(release.empty()) << err;
    const std::string dest = tmp / "inst/Zudezud/", huge = dest + "Data/huge.dat";
    const std::vector<std::string> args = {"-path", dest, "--pref:_proxy_host=127.0.0.1",
                                           "--pref:_proxy_port_int=" +
                                               std::to_string(nginx.port())};
    const auto install = [&] {
        start_program(args);
        install_and_agree();
    };
    const std::string stopped = "Installation stopped before its end: ";

    const struct {
        const char* how;
        int signal; // 0: the window
        int status;
    } cases[] = {
        {"QUIT", 0, 0},          {"close", 0, 0},       {"windowclose", 0, 0}, {"windowkill", 0, 1},
        {"SIGTERM", SIGTERM, 0}, {"SIGINT", SIGINT, 0}, {"SIGHUP", SIGHUP, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_NO_FATAL_FAILURE(install());
        ASSERT_TRUE(poll_until([&] { return zip_temps_in(dest + "Data/", true) > 0; }, 60))
            << app.log();
        shot(std::string("unpacking-") + c.how);
        const auto t0 = std::chrono::steady_clock::now();
        const std::string how = c.how;
        if (c.signal)
            kill(app.pid, c.signal);
        else if (how == "QUIT")
            click({}, 985, 89);
        else if (how == "close")
            ASSERT_TRUE(xvfb_send_wm_delete(std::stoul(wid)));
        else
            xdo(how + " " + wid); // another client destroys it, or kills the connection
        ASSERT_TRUE(app.exited(30));
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Unpacking the rest of the file would take far longer than this.
        EXPECT_LT(s, 3.0);
        EXPECT_EQ(app.status, c.status) << testnet::read_file(app.out);
        EXPECT_FALSE(TempDir::exists(huge));
        EXPECT_EQ(zip_temps_in(dest + "Data/"), 0);
        EXPECT_FALSE(TempDir::exists(run_temp_folder())); // the archives with it
        const std::string log = app.log();
        EXPECT_EQ(count_of(log, stopped), 1) << log;
        EXPECT_EQ(count_of(log, "The installer cannot extract a file."), 0) << log;
    }

    ASSERT_NO_FATAL_FAILURE(install());
    ASSERT_TRUE(poll_until(
        [&] { return app.log().find("Installation finished in ") != std::string::npos; }, 120))
        << app.log();
    shot("installed");
    struct stat st;
    ASSERT_EQ(::stat(huge.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, kHuge);
    EXPECT_EQ(
        run_capture("cmp -s -n " + std::to_string(kHuge) + " /dev/zero " + sh_quote(huge)).status,
        0);
    EXPECT_EQ(testnet::read_file(dest + "Resources/readme.txt"), "readme\n");
    EXPECT_EQ(zip_temps_in(dest + "Data/"), 0);
    EXPECT_EQ(count_of(app.log(), stopped), 0);
    quit_and_expect_exit_0();
}

// INSTALL clicked as soon as it is drawn lit, a new folder each time: the
// scan's box is gone by then (a box left over the screen says the scan still
// runs while INSTALL says it is done), and the licence follows every click.
TEST_F(WindowRun, InstallClickedAsSoonAsItIsLitOpensTheLicence)
{
    WINDOW_RUN_BODY();
    // Three files: the list is read and the new folder scanned within one
    // frame, the frame that lights INSTALL.
    const std::string src = tmp / "src/";
    write_tree(src, {{"Resources/readme.txt", "readme\n"},
                     {"Resources/settings.txt", "settings\n"},
                     {"Docs/notes.txt", "notes\n"}});
    ReleasePlan plan;
    plan.source = src;
    plan.servers = {{"files.zudezud.test", "/files/", "Main server"}};
    std::string err;
    ASSERT_FALSE(make_release(plan, web, &err).empty()) << err;
    for (int run = 1; run <= 4; ++run) {
        SCOPED_TRACE(run);
        xdo("mousemove --sync 0 0"); // away from INSTALL, so the click moves onto it
        start_program({"-path", tmp / ("inst" + std::to_string(run) + "/Zudezud/"),
                       "--pref:_proxy_host=127.0.0.1",
                       "--pref:_proxy_port_int=" + std::to_string(nginx.port())});
        ShownPixels lit;
        ASSERT_TRUE(poll_until(
            [&] {
                lit = screen();
                return install_is_green(lit);
            },
            60));
        click({}, 491, 89); // INSTALL
        EXPECT_FALSE(progress_box_shown(lit));
        const bool licence = poll_until([&] { return modal_shown(); }, 20);
        shot("after-install-" + std::to_string(run));
        EXPECT_TRUE(licence) << app.log();
        kill(app.pid, SIGTERM); // closes the licence and ends the run as QUIT does
        ASSERT_TRUE(app.exited(30));
        EXPECT_EQ(app.status, 0) << testnet::read_file(app.out);
    }
}

// The answers to the questions about changed files, as clicked in the
// window, each in the log with the file it was about: the folder answers
// with what they then decided without a question, CANCEL, and a quit (the
// window closed) while a question is up.
TEST_F(WindowRun, EveryAnswerToAQuestionIsInTheLog)
{
    WINDOW_RUN_BODY();
    const std::string src = tmp / "src/";
    const std::vector<std::string> rels = {"A/a1.txt", "A/a2.txt", "A/a3.txt",
                                           "B/b1.txt", "B/b2.txt", "C/c.txt"};
    std::vector<std::pair<std::string, std::string>> release_files, mine;
    for (const std::string& r : rels) {
        release_files.emplace_back(r, "release " + r + "\n");
        mine.emplace_back(r, "mine " + r + "\n");
    }
    write_tree(src, release_files);
    ASSERT_NO_FATAL_FAILURE(
        publish_release(web, src, {"files.zudezud.test", "/files/", "Main server"}));
    const std::string dest = tmp / "inst/Zudezud/";
    ::mkdir((tmp / "inst").c_str(), 0755);
    write_tree(dest, mine); // every file changed by the user
    const std::vector<std::string> args = {"-path", dest, "--pref:_proxy_host=127.0.0.1",
                                           "--pref:_proxy_port_int=" +
                                               std::to_string(nginx.port())};
    const Win question = window_at(kWinQuestion);
    // Waits for the question asked`th of the run, about rel, then clicks.
    const auto answer = [&](int asked, const std::string& rel, int x, int y) {
        std::string log;
        ASSERT_TRUE(question_up(asked, &log)) << log;
        ASSERT_EQ(log.rfind("File: " + dest + rel + " "), log.rfind("File: ")) << log;
        shot("question-" + std::to_string(asked));
        click(question, x, y);
    };
    const std::string every = "It holds, without a question, for every other changed file in ";

    // Every file of A overwritten, every one of B kept, then CANCEL at C.
    start_program(args);
    ASSERT_NO_FATAL_FAILURE(install_and_agree());
    ASSERT_NO_FATAL_FAILURE(answer(1, "A/a1.txt", 308, 53));
    ASSERT_NO_FATAL_FAILURE(answer(2, "B/b1.txt", 308, 28));
    ASSERT_NO_FATAL_FAILURE(answer(3, "C/c.txt", 584, 28));
    ASSERT_TRUE(poll_until([&] { return main_shown() && install_is_green(); }, 30)) << app.log();
    std::string log = app.log();
    EXPECT_EQ(count_of(log, "Answer for " + dest +
                                "A/a1.txt: OVERWRITE EVERY OLD FILE IN THIS DIRECTORY. " + every +
                                dest +
                                "A/ that the release updates (not in the folders inside "
                                "it).\n"),
              1)
        << log;
    EXPECT_EQ(count_of(log, "Answer for " + dest +
                                "B/b1.txt: KEEP EVERY OLD FILE IN THIS DIRECTORY. " + every + dest +
                                "B/ (not in the folders inside it).\n"),
              1)
        << log;
    EXPECT_EQ(count_of(log, "Answer for " + dest +
                                "C/c.txt: CANCEL THE WHOLE INSTALLATION! Nothing was fetched or "
                                "deleted.\n"),
              1)
        << log;
    EXPECT_EQ(count_of(log, "held for"), 0) << log; // cancelled: nothing decided
    for (const auto& f : mine)
        EXPECT_EQ(testnet::read_file(dest + f.first), f.second) << f.first;

    // Again, to the end: the folder answers name how many more files they
    // decided, and C is kept.
    ASSERT_NO_FATAL_FAILURE(install_and_agree());
    ASSERT_NO_FATAL_FAILURE(answer(4, "A/a1.txt", 308, 53));
    ASSERT_NO_FATAL_FAILURE(answer(5, "B/b1.txt", 308, 28));
    ASSERT_NO_FATAL_FAILURE(answer(6, "C/c.txt", 96, 28));
    ASSERT_TRUE(poll_until(
        [&] { return app.log().find("Installation finished in ") != std::string::npos; }, 60))
        << app.log();
    log = app.log();
    EXPECT_EQ(count_of(log, "OVERWRITE EVERY OLD FILE IN THIS DIRECTORY, answered for " + dest +
                                "A/, held for 2 more changed file(s) there.\n"),
              1)
        << log;
    EXPECT_EQ(count_of(log, "KEEP EVERY OLD FILE IN THIS DIRECTORY, answered for " + dest +
                                "B/, held for 1 more changed file(s) there.\n"),
              1)
        << log;
    EXPECT_EQ(count_of(log, "Answer for " + dest + "C/c.txt: KEEP THE OLD FILE.\n"), 1) << log;
    for (const auto& f : release_files)
        EXPECT_EQ(testnet::read_file(dest + f.first),
                  f.first[0] == 'A' ? f.second : "mine " + f.first + "\n")
            << f.first;
    quit_and_expect_exit_0();

    // A run closed while the question about B's first file is up.
    start_program(args);
    ASSERT_NO_FATAL_FAILURE(install_and_agree());
    ASSERT_TRUE(poll_until([&] { return count_of(app.log(), "File: ") == 1 && modal_shown(); }, 30))
        << app.log();
    ASSERT_TRUE(xvfb_send_wm_delete(std::stoul(wid)));
    ASSERT_TRUE(app.exited(30));
    EXPECT_EQ(app.status, 0) << testnet::read_file(app.out);
    log = app.log();
    EXPECT_EQ(count_of(log, "The installer was quit at the question about " + dest +
                                "B/b1.txt: the installation did not start, and nothing was "
                                "fetched or deleted.\n"),
              1)
        << log;
    EXPECT_EQ(count_of(log, "Answer for "), 0) << log;
}

// A link of the release to a file the user changed, answered KEEP THE OLD
// FILE in the window: the link is made, its archive fetched once, and the
// installation completes without an alert. The next run asks about the
// kept file alone, and leaves the link as it stands.
TEST_F(WindowRun, ALinkToAFileKeptAtTheQuestionIsMade)
{
    WINDOW_RUN_BODY();
    const std::string src = tmp / "src/";
    write_tree(src, {{"Resources/lib.so.1", "the release's library\n"}});
    ASSERT_EQ(::symlink("lib.so.1", (src + "Resources/lib.so").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(
        publish_release(web, src, {"files.zudezud.test", "/files/", "Main server"}));
    const std::string dest = tmp / "inst/Zudezud/";
    ::mkdir((tmp / "inst").c_str(), 0755);
    write_tree(dest, {{"Resources/lib.so.1", "the user's library\n"}});

    struct stat made {
    };
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string n = std::to_string(run);
        start_program({"-path", dest, "--pref:_proxy_host=127.0.0.1",
                       "--pref:_proxy_port_int=" + std::to_string(nginx.port())});
        ASSERT_NO_FATAL_FAILURE(install_and_agree());
        std::string log;
        ASSERT_TRUE(question_up(1, &log)) << log;
        EXPECT_NE(log.rfind("File: " + dest + "Resources/lib.so.1 "), std::string::npos) << log;
        shot("question-" + n);
        click(window_at(kWinQuestion), 96, 28); // KEEP THE OLD FILE
        ASSERT_TRUE(poll_until(
            [&] {
                log = app.log();
                return log.find("Installation finished in ") != std::string::npos && main_shown();
            },
            60))
            << log;
        shot("main-" + n);
        EXPECT_FALSE(alert_shown());
        EXPECT_EQ(count_of(log, "File: "), 1) << log;
        EXPECT_NE(log.find("Installation finished in " + dest + ": " + (run == 1 ? "1" : "0") +
                           " file(s) installed, 0 deleted"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("holds other bytes"), std::string::npos) << log;
        char target[64] = {};
        ASSERT_GT(::readlink((dest + "Resources/lib.so").c_str(), target, sizeof target - 1), 0);
        EXPECT_STREQ(target, "lib.so.1");
        EXPECT_EQ(testnet::read_file(dest + "Resources/lib.so"), "the user's library\n");
        // Fetched once; the next run leaves the link as it stands.
        EXPECT_EQ(requests_for("/Resources/lib.so.zip"), 1);
        EXPECT_EQ(requests_for("/Resources/lib.so.1.zip"), 0);
        struct stat now {
        };
        ASSERT_EQ(::lstat((dest + "Resources/lib.so").c_str(), &now), 0);
        if (run == 1) {
            made = now;
        } else {
            EXPECT_EQ(now.st_ino, made.st_ino);
            EXPECT_EQ(now.st_ctim.tv_sec, made.st_ctim.tv_sec);
            EXPECT_EQ(now.st_ctim.tv_nsec, made.st_ctim.tv_nsec);
        }
        quit_and_expect_exit_0();
    }
}

// A log that takes nothing (here /dev/full as Log.txt: every write fails
// with "No space left on device", as on a full disk) is told in one line on
// standard error, once, and the program runs and quits as ever.
TEST_F(WindowRun, ALogTheDiskRefusesIsToldOnceOnStandardError)
{
    WINDOW_RUN_BODY();
    struct stat st;
    if (::stat("/dev/full", &st) != 0) GTEST_SKIP() << "/dev/full is not there";
    ASSERT_EQ(::symlink("/dev/full", (app.dir + "Log.txt").c_str()), 0);
    char real[PATH_MAX];
    ASSERT_NE(realpath(app.dir.c_str(), real), nullptr);
    start_program({});
    quit_and_expect_exit_0();
    const std::string out = testnet::read_file(app.out);
    EXPECT_EQ(count_of(out, std::string("Zudezud: cannot write the log file ") + real +
                                "/Log.txt (No space left on device); going on without it.\n"),
              1)
        << out;
    EXPECT_EQ(count_of(out, "Log.txt"), 1) << out;
}
