// The destination going wrong, through the real window: a folder that cannot
// be made, a scan or INSTALL's look again that meets a huge file, a second
// installer on the same folder, a home folder as the destination and a
// relative one.
#include "window_run.h"

#include <signal.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sstream>

#include "Files/io_utils.h"
#include "installer/directory.h"
#include "support/foreign_lock.h"

namespace
{

// A small release of three files served by nginx; the proxy settings that
// reach it go on the command line after "-path <dest>".
class DestinationWindow : public WindowRun
{
  protected:
    std::vector<ReleaseEntry> release;

    // With program, also a Linux program file: the folder is renamed after
    // an install that brings it.
    void publish(bool program = false)
    {
        const std::string src = tmp / "src/";
        write_tree(src, {{"Resources/readme.txt", "readme\n"},
                         {"Aircraft/huge.bin", "the release's copy\n"},
                         {"Docs/notes.txt", "notes\n"}});
        ReleasePlan plan;
        plan.source = src;
        plan.servers = {{"files.zudezud.test", "/files/", "Main server"}};
        if (program) {
            write_tree(src, {{"bin/zudezud", "the program\n"}});
            plan.platform["bin/zudezud"] = kOsLinux;
        }
        std::string err;
        release = make_release(plan, web, &err);
        ASSERT_FALSE(release.empty()) << err;
    }
    std::vector<std::string> args(const std::string& dest)
    {
        return {"-path", dest, "--pref:_proxy_host=127.0.0.1",
                "--pref:_proxy_port_int=" + std::to_string(nginx.port())};
    }
    // A run started with no destination of its own finds the installation
    // at renamed through the preferences and fetches nothing again.
    void finds_again_through_the_preferences(const std::string& renamed)
    {
        const int archives = requests_for("/9.00r1/Zudezud/");
        start_program(proxy());
        ASSERT_NO_FATAL_FAILURE(install([&] { return app.log(); }));
        const std::string log = app.log();
        EXPECT_NE(log.find("Destination folder: " + renamed + " (the preferences)\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Installation finished in " + renamed + ": 0 file(s) installed"),
                  std::string::npos)
            << log;
        EXPECT_EQ(requests_for("/9.00r1/Zudezud/"), archives); // nothing fetched again
    }
    // What is below a folder: each entry with its size and time, in order.
    static std::string listing(const std::string& folder)
    {
        return run_capture("cd " + sh_quote(folder) + " && find . -printf '%p %s %T@\\n' | sort")
            .output;
    }
    // The proxy settings that reach nginx.
    std::vector<std::string> proxy()
    {
        return {"--pref:_proxy_host=127.0.0.1",
                "--pref:_proxy_port_int=" + std::to_string(nginx.port())};
    }
    // INSTALL and AGREE, then the wait for the installation's result line
    // in the log that log reads, and the main screen.
    void install(const std::function<std::string()>& log)
    {
        install_and_agree();
        ASSERT_TRUE(
            poll_until([&] { return count_of(log(), "Installation finished in ") == 1; }, 90))
            << log();
        ASSERT_TRUE(poll_until([&] { return main_shown(); }, 20));
    }
    // The progress box appears, then its bar grows while a huge file is
    // signed.
    void expect_the_box_to_move()
    {
        const Rect bar = progress_bar();
        ASSERT_TRUE(changes(
            {}, bar, [] {}, 60))
            << app.log();
        int moves = 0;
        for (int i = 0; i < 2; ++i)
            moves += changes(
                         {}, bar, [] {}, 10)
                         ? 1
                         : 0;
        EXPECT_EQ(moves, 2);
    }
    // act ends the program at once, well, and its temporary folder goes.
    void expect_a_prompt_end(const std::function<void()>& act)
    {
        const auto t0 = std::chrono::steady_clock::now();
        act();
        ASSERT_TRUE(app.exited(30));
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Signing the rest of the huge file would take far longer than this.
        EXPECT_LT(s, 3.0);
        EXPECT_EQ(app.status, 0) << testnet::read_file(app.out);
        EXPECT_FALSE(TempDir::exists(run_temp_folder()));
    }
    // The program copied into a folder of its own, with the test's home.
    Program program_copy(const std::string& dir)
    {
        Program p;
        p.dir = dir;
        p.home = app.home;
        ::mkdir(dir.c_str(), 0755);
        EXPECT_EQ(run_capture("cp " + sh_quote(ZUDEZUD_INSTALLER_EXE) + " " +
                              sh_quote(dir + "zudezud_installer"))
                      .status,
                  0);
        return p;
    }
    // The folder a log's installation finished in ("" when none did).
    static std::string finished_in(const std::string& log)
    {
        const std::string said = "Installation finished in ";
        const size_t at = log.find(said);
        if (at == std::string::npos) return "";
        const size_t from = at + said.size();
        return log.substr(from, log.find(": ", from) - from);
    }
    // The files below a folder, one a line, in byte order.
    static std::string files_below(const std::string& folder)
    {
        return run_capture("cd " + sh_quote(folder) + " && find . -type f | LC_ALL=C sort").output;
    }
    // The same for the release's own files.
    std::string release_files() const
    {
        std::vector<std::string> files;
        for (const ReleaseEntry& e : release)
            if (e.sig != "GONE") files.push_back("./" + e.rel + "\n");
        std::sort(files.begin(), files.end());
        std::string all;
        for (const std::string& f : files)
            all += f;
        return all;
    }
    // The alert's OK button (the alert sits in the middle of the screen).
    void click_alert_ok() { click({}, 512, kResY - 490); }
    // The progress box's bar, in screen units.
    static Rect progress_bar()
    {
        const int x0 = (kResX - 512) / 2, y0 = (kResY - 138) / 2;
        return {x0 + 30, y0 + 32, x0 + 482, y0 + 39};
    }
};

// A folder that cannot be made because a regular file has its name, the
// destination itself or a folder of the release: one alert that names the
// folder and why, no licence, and the main screen stays usable.
TEST_F(DestinationWindow, FolderThatCannotBeMadeGivesOneAlertAndStaysIdle)
{
    WINDOW_RUN_BODY();
    ASSERT_NO_FATAL_FAILURE(publish());
    ASSERT_TRUE(testnet::write_file(tmp / "afile", "a file, not a folder"));
    ::mkdir((tmp / "inst").c_str(), 0755);
    ::mkdir((tmp / "inst/Zudezud").c_str(), 0755);
    ASSERT_TRUE(testnet::write_file(tmp / "inst/Zudezud/Resources", "a file, not a folder"));
    const struct {
        const char* name;
        std::string dest, path_line;
    } cases[] = {
        {"destination", tmp / "afile/Zudezud/", "Install Path:" + tmp / "afile/Zudezud\n"},
        // Resources/preferences, a fixed folder, fails with it.
        {"release-folder", tmp / "inst/Zudezud/",
         "Install Path:" + tmp / "inst/Zudezud/Resources (and 1 more folder that could not be "
                                 "made)\n"},
    };
    const std::string alert = "I am unable to install or update Zudezud.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_program(args(c.dest));
        wait_for_lists();
        click({}, 491, 89); // INSTALL
        ASSERT_TRUE(poll_until([&] { return modal_shown(); }, 20));
        shot(std::string(c.name) + "-alert");
        click_alert_ok();
        ASSERT_TRUE(poll_until([&] { return main_shown(); }, 20));
        // The alert is logged once it is answered.
        ASSERT_TRUE(poll_until([&] { return count_of(app.log(), alert) == 1; }, 10)) << app.log();
        EXPECT_NE(app.log().find(c.path_line), std::string::npos) << app.log();
        EXPECT_NE(app.log().find("Error: " + error_str(ENOTDIR) + "\n"), std::string::npos);
        // No licence and no second alert follow: the screen stays the main one.
        EXPECT_FALSE(poll_until([&] { return modal_shown(); }, 3));
        EXPECT_EQ(count_of(app.log(), alert), 1);
        EXPECT_TRUE(install_is_green()); // idle: the user may pick another folder
        EXPECT_EQ(requests_for("/9.00r1/Zudezud/"), 0) << nginx.ReadAccessLog(); // no archive
        shot(std::string(c.name) + "-idle");
        quit_and_expect_exit_0();
    }
}

// A scan that signs a huge file keeps the window: the box moves within the
// file, and a close, QUIT or SIGTERM ends the program at once, leaving the
// installation as it was.
TEST_F(DestinationWindow, HugeFileScanAnswersCloseQuitAndSigterm)
{
    WINDOW_RUN_BODY();
    ASSERT_NO_FATAL_FAILURE(publish());
    const std::string dest = tmp / "inst/Zudezud/";
    ::mkdir((tmp / "inst").c_str(), 0755);
    write_tree(dest, {{"Resources/readme.txt", "my readme\n"},
                      {"Docs/notes.txt", "notes\n"},
                      {"Aircraft/huge.bin", ""}});
    // Sixteen gigabytes of holes: far more than a second of signing.
    ASSERT_EQ(run_capture("truncate -s 16G " + sh_quote(dest + "Aircraft/huge.bin")).status, 0);
    const std::string before = listing(dest);

    for (const char* how : {"close", "QUIT", "SIGTERM"}) {
        SCOPED_TRACE(how);
        start_program(args(dest));
        ASSERT_NO_FATAL_FAILURE(expect_the_box_to_move());
        shot(std::string("scanning-") + how);
        ASSERT_NO_FATAL_FAILURE(expect_a_prompt_end([&] {
            if (std::string(how) == "close") {
                ASSERT_TRUE(xvfb_send_wm_delete(std::stoul(wid)));
            } else if (std::string(how) == "QUIT") {
                click({}, 985, 89);
            } else {
                kill(app.pid, SIGTERM);
            }
        }));
        EXPECT_EQ(listing(dest), before);
    }
}

// A huge file changed between the scan and INSTALL: after the licence the
// look again signs it in steps, its box over the main screen moving within
// the file, and QUIT ends the program at once, with nothing decided,
// fetched or changed in the installation.
TEST_F(DestinationWindow, HugeFileChangedBeforeInstallIsSignedInStepsAndQuitAnswers)
{
    WINDOW_RUN_BODY();
    ASSERT_NO_FATAL_FAILURE(publish());
    const std::string dest = tmp / "inst/Zudezud/";
    ::mkdir((tmp / "inst").c_str(), 0755);
    write_tree(dest, {{"Resources/readme.txt", "readme\n"},
                      {"Docs/notes.txt", "notes\n"},
                      {"Aircraft/huge.bin", "my copy\n"}});
    start_program(args(dest));
    wait_for_lists();
    // Grown since the scan to sixteen gigabytes of holes.
    ASSERT_EQ(run_capture("truncate -s 16G " + sh_quote(dest + "Aircraft/huge.bin")).status, 0);
    click({}, 491, 89); // INSTALL
    ASSERT_TRUE(poll_until([&] { return modal_shown(); }, 20));
    click(window_at(kWinLicence), 429, 21); // AGREE
    ASSERT_TRUE(poll_until([&] { return main_shown(); }, 20)) << app.log();
    ASSERT_NO_FATAL_FAILURE(expect_the_box_to_move());
    shot("looking-again");
    // The folders INSTALL makes before the licence are there already.
    const std::string before = listing(dest);
    ASSERT_NO_FATAL_FAILURE(expect_a_prompt_end([&] { click({}, 985, 89); })); // QUIT
    EXPECT_EQ(listing(dest), before);
    EXPECT_EQ(count_of(app.log(), "File: "), 0) << app.log();                // no question came
    EXPECT_EQ(requests_for("/9.00r1/Zudezud/"), 0) << nginx.ReadAccessLog(); // no archive
}

// Two installers on one destination: the second says why it waits, changes
// nothing there, and goes on once the first has ended.
TEST_F(DestinationWindow, SecondInstallerWaitsForTheFirst)
{
    WINDOW_RUN_BODY();
    ASSERT_NO_FATAL_FAILURE(publish());
    const std::string dest = tmp / "inst/Zudezud/";
    ::mkdir((tmp / "inst").c_str(), 0755);
    write_tree(dest, {{"Resources/readme.txt", "my readme\n"}});
    start_program(args(dest));
    wait_for_lists();

    // The second program, with the same home, in its own folder.
    Program second;
    second.dir = tmp / "app2/";
    second.home = app.home;
    ::mkdir(second.dir.c_str(), 0755);
    ASSERT_EQ(run_capture("cp " + sh_quote(ZUDEZUD_INSTALLER_EXE) + " " +
                          sh_quote(second.dir + "zudezud_installer"))
                  .status,
              0);
    const std::string waiting = "Another installer is working on " + dest;
    ASSERT_TRUE(second.start(args(dest)));
    ASSERT_TRUE(poll_until([&] { return second.log().find(waiting) != std::string::npos; }, 60))
        << second.log();
    // Its window lies over the first: INSTALL stays red while it waits.
    usleep(500000);
    shot("second-waits");
    EXPECT_FALSE(install_is_green());
    EXPECT_EQ(count_of(second.log(), waiting), 1);

    kill(app.pid, SIGTERM); // the first ends: its lock goes with it
    ASSERT_TRUE(app.exited(30));
    EXPECT_TRUE(poll_until([&] { return install_is_green(); }, 30)) << second.log();
    shot("second-goes-on");
    kill(second.pid, SIGTERM);
    ASSERT_TRUE(second.exited(30));
    EXPECT_EQ(second.status, 0);
}

// The second installer is another user's, or has no HOME, and spells the
// folder another way: it still waits, and adds nothing to the installation.
TEST_F(DestinationWindow, SecondInstallerWaitsWhateverTheSpellingAndHome)
{
    WINDOW_RUN_BODY();
    ASSERT_NO_FATAL_FAILURE(publish());
    const std::string dest = tmp / "inst/Zudezud/";
    ::mkdir((tmp / "inst").c_str(), 0755);
    write_tree(dest, {{"Resources/readme.txt", "my readme\n"}});
    ASSERT_EQ(symlink((tmp / "inst").c_str(), (tmp / "link").c_str()), 0);
    start_program(args(dest));
    wait_for_lists();
    const std::string before = listing(dest);

    const struct {
        const char* what;
        std::string spelling, home;
    } seconds[] = {
        {"doubled slash, another HOME", tmp / "inst//Zudezud/", tmp / "home2"},
        {"through a link, no HOME", tmp / "link/./Zudezud/", ""},
    };
    int n = 0;
    for (const auto& c : seconds) {
        SCOPED_TRACE(c.what);
        Program second;
        second.dir = tmp / ("second" + std::to_string(++n) + "/");
        second.home = c.home;
        ::mkdir(second.dir.c_str(), 0755);
        if (!c.home.empty()) ::mkdir(c.home.c_str(), 0755);
        ASSERT_EQ(run_capture("cp " + sh_quote(ZUDEZUD_INSTALLER_EXE) + " " +
                              sh_quote(second.dir + "zudezud_installer"))
                      .status,
                  0);
        const std::string waiting =
            "Another installer is working on " + c.spelling + ": waiting until it is done.";
        ASSERT_TRUE(second.start(args(c.spelling)));
        EXPECT_TRUE(poll_until([&] { return second.log().find(waiting) != std::string::npos; }, 60))
            << second.log();
        usleep(500000);
        shot(std::string("second-waits-") + std::to_string(n));
        EXPECT_FALSE(install_is_green());
        EXPECT_EQ(count_of(second.log(), waiting), 1);
        kill(second.pid, SIGTERM);
        ASSERT_TRUE(second.exited(30));
        EXPECT_EQ(second.status, 0);
    }
    EXPECT_EQ(listing(dest), before);
    quit_and_expect_exit_0();
}

// Installers whose destinations lie one inside the other, the outer one
// first and the inner one first: the second says why it waits and touches
// nothing while the first installs and renames its folder; it goes on by
// itself once the first is done, and both installations end complete.
TEST_F(DestinationWindow, NestedInstallersWaitForEachOther)
{
    WINDOW_RUN_BODY();
    ASSERT_NO_FATAL_FAILURE(publish(true));
    const struct {
        const char* what;
        bool outer_first;
    } orders[] = {{"the outer one first", true}, {"the inner one first", false}};
    int n = 0;
    for (const auto& o : orders) {
        SCOPED_TRACE(o.what);
        const std::string base = tmp / ("nest" + std::to_string(++n) + "/");
        const std::string outer = base + "X/", inner = outer + "Docs/";
        for (const std::string& f : {base, outer, inner})
            ::mkdir(f.c_str(), 0755);
        const std::string first_dest = o.outer_first ? outer : inner;
        const std::string second_dest = o.outer_first ? inner : outer;

        app = program_copy(tmp / ("first" + std::to_string(n) + "/"));
        start_program(args(first_dest));
        wait_for_lists(); // the first holds its folder from its scan on
        const std::string first_wid = wid;

        Program second = program_copy(tmp / ("second" + std::to_string(n) + "/"));
        struct Stop {
            Program& p;
            ~Stop() { p.stop(); }
        } stop_second{second};
        const std::string waiting =
            "Another installer is working on " + second_dest + ": waiting until it is done.";
        ASSERT_TRUE(second.start(args(second_dest)));
        ASSERT_TRUE(poll_until([&] { return second.log().find(waiting) != std::string::npos; }, 60))
            << second.log();
        // It names the first by its process, and where that one installs: the
        // outer folder, or a folder inside it (its lock on the inner one is
        // not met).
        char real_outer[PATH_MAX];
        ASSERT_NE(realpath(outer.c_str(), real_outer), nullptr);
        const std::string named = waiting + " That installer is process " +
                                  std::to_string(app.pid) + ", installing into " +
                                  (o.outer_first ? "" : "a folder inside ") + real_outer + "/.\n";
        EXPECT_EQ(count_of(second.log(), named), 1) << second.log();
        std::string second_wid;
        ASSERT_TRUE(poll_until(
            [&] {
                std::istringstream ids(run_capture("xdotool search --name '^Didozuroz$'").output);
                for (std::string id; std::getline(ids, id);)
                    if (!id.empty() && id != first_wid) second_wid = id;
                return !second_wid.empty();
            },
            30));
        usleep(500000);
        shot(std::string("second-waits-") + std::to_string(n));
        EXPECT_FALSE(install_is_green()); // its window lies over the first

        // The first installs, renaming its folder, while the second waits.
        xdo("windowraise " + first_wid);
        ASSERT_NO_FATAL_FAILURE(install([&] { return app.log(); }));
        const std::string first_done = finished_in(app.log());
        ASSERT_NE(first_done, "") << app.log();
        EXPECT_EQ(first_done, o.outer_first ? base + "9.00r1/" : outer + "9.00r1/");
        EXPECT_EQ(files_below(first_done), release_files());
        const std::string first_listing = listing(first_done);
        EXPECT_EQ(count_of(second.log(), waiting), 1);
        EXPECT_EQ(count_of(second.log(), "Installation finished in "), 0);

        // Then the second, by itself.
        xdo("windowraise " + second_wid);
        wid = second_wid;
        const auto second_log = [&] { return second.log(); };
        ASSERT_NO_FATAL_FAILURE(install(second_log));
        const std::string second_done = finished_in(second.log());
        EXPECT_EQ(second_done, o.outer_first ? outer + "9.00r1/" : outer) << second.log();
        expect_release_installed(release, second_done);
        EXPECT_EQ(listing(first_done), first_listing);
        shot(std::string("both-done-") + std::to_string(n));

        for (Program* p : {&app, &second}) {
            kill(p->pid, SIGTERM);
            ASSERT_TRUE(p->exited(30));
            EXPECT_EQ(p->status, 0);
        }
    }
}

// Another user's program holding a lock (`flock -x`) on a folder above the
// destination or on the destination itself: the window names the program,
// its process and the folder in the failure colour, the log once, and never
// "another installer"; INSTALL waits, and comes by itself once the lock is
// let go of.
TEST_F(DestinationWindow, AProgramsLockIsNamedAndWaitedFor)
{
    WINDOW_RUN_BODY();
    ASSERT_NO_FATAL_FAILURE(publish());
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0); // "nobody" opens the folders
    const std::string games = tmp / "games/", dest = games + "me/Zudezud/";
    write_tree(games, {{"me/Zudezud/Resources/readme.txt", "my readme\n"}});
    char real[PATH_MAX];
    ASSERT_NE(::realpath(games.c_str(), real), nullptr);
    const std::string real_games = std::string(real) + "/";
    const struct {
        const char* what;
        std::string folder, named;
    } rows[] = {{"a folder above", games, real_games},
                {"the destination", dest, real_games + "me/Zudezud/"}};
    int n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ForeignLock lock(r.folder);
        ASSERT_TRUE(lock.held());
        app = program_copy(tmp / ("run" + std::to_string(++n) + "/"));
        start_program(args(dest));
        const std::string named =
            "The program flock (process " + std::to_string(lock.pid()) +
            "), which is not an installer, holds a lock on " + r.named +
            ": end that program, or choose another folder with the DESTINATION button. Waiting "
            "to look at " +
            dest + " until it lets go.\n";
        ASSERT_TRUE(poll_until([&] { return app.log().find(named) != std::string::npos; }, 60))
            << app.log();
        usleep(2500000); // a few more tries of the lock
        shot(std::string("program-holds-") + std::to_string(n));
        EXPECT_TRUE(status_tells_a_failure());
        EXPECT_FALSE(install_is_green());
        EXPECT_EQ(count_of(app.log(), named), 1) << app.log();
        EXPECT_EQ(count_of(app.log(), "nother installer"), 0) << app.log();

        lock.end();
        EXPECT_TRUE(poll_until([&] { return install_is_green(); }, 30)) << app.log();
        EXPECT_FALSE(status_tells_a_failure());
        shot(std::string("lock-let-go-") + std::to_string(n));
        quit_and_expect_exit_0();
    }
}

// A home folder named by -path gets the release but keeps its name and the
// user's own things, and the preferences are saved in it at QUIT as ever.
// A folder that holds the release and the program running from it, with its
// Log.txt, is the installation: it takes the release's name.
TEST_F(DestinationWindow, OnlyTheInstallationTakesTheReleasesName)
{
    WINDOW_RUN_BODY();
    ASSERT_NO_FATAL_FAILURE(publish(true));
    const std::string home = app.home + "/";
    write_tree(home, {{".bashrc", "alias ll='ls -l'\n"}, {"Documents/letter.txt", "Dear\n"}});
    start_program(args(app.home));
    ASSERT_NO_FATAL_FAILURE(install([&] { return app.log(); }));
    shot("home-installed");
    std::string log = app.log();
    EXPECT_NE(log.find("Not renaming the folder " + home +
                       " to the release name '9.00r1': it holds \".bashrc\""),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Installation finished in " + home + ": 4 file(s) installed"),
              std::string::npos)
        << log;
    expect_release_installed(release, home);
    EXPECT_EQ(testnet::read_file(home + "Documents/letter.txt"), "Dear\n");
    EXPECT_EQ(testnet::read_file(home + ".bashrc"), "alias ll='ls -l'\n");
    quit_and_expect_exit_0();
    EXPECT_EQ(count_of(app.log(), "I could not save the file"), 0) << app.log();
    const std::string prf = testnet::read_file(home + ".zudezud/Zudezud Installer.prf");
    EXPECT_NE(prf.find("_dest_dir_path " + home + "\n"), std::string::npos) << prf;

    // The program copied into the folder it installs, and started there.
    const std::string inst = tmp / "inst/Zudezud/", renamed = tmp / "inst/9.00r1/";
    ::mkdir((tmp / "inst").c_str(), 0755);
    ::mkdir(inst.c_str(), 0755);
    ASSERT_EQ(run_capture("cp " + sh_quote(ZUDEZUD_INSTALLER_EXE) + " " +
                          sh_quote(inst + "zudezud_installer"))
                  .status,
              0);
    app.dir = inst;
    app.out = tmp / "own-output.txt"; // nothing of the test's in the folder
    start_program(args(inst));
    // The log moves with the folder.
    const auto moved_log = [&] {
        return testnet::read_file((TempDir::exists(inst) ? inst : renamed) + "Log.txt");
    };
    ASSERT_NO_FATAL_FAILURE(install(moved_log));
    log = moved_log();
    EXPECT_EQ(count_of(log, "Not renaming"), 0) << log;
    EXPECT_NE(log.find("Installation finished in " + renamed + ": 4 file(s) installed"),
              std::string::npos)
        << log;
    EXPECT_FALSE(TempDir::exists(inst));
    expect_release_installed(release, renamed);
    EXPECT_TRUE(TempDir::exists(renamed + "zudezud_installer"));
    app.dir = renamed;
    quit_and_expect_exit_0();
}

// A run killed after an installation that renamed its folder (a crash, a
// power cut: no QUIT) leaves the preferences naming the folder by its new
// name, and the log names it so from the rename on: the next start finds the
// installation there, up to date, and fetches nothing again.
TEST_F(DestinationWindow, ARunKilledAfterTheRenameLeavesThePreferencesNamingTheNewFolder)
{
    WINDOW_RUN_BODY();
    ASSERT_NO_FATAL_FAILURE(publish(true));
    const std::string inst = tmp / "inst/Zudezud/", renamed = tmp / "inst/9.00r1/";
    ::mkdir((tmp / "inst").c_str(), 0755);
    start_program(args(inst));
    ASSERT_NO_FATAL_FAILURE(install([&] { return app.log(); }));
    std::string log = app.log();
    const std::string line = "Destination folder: " + renamed + " (renamed from " + inst + ")\n";
    const size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(inst, at + line.size()), std::string::npos) << log.substr(at);
    EXPECT_NE(log.find("Installation finished in " + renamed + ": 4 file(s) installed", at),
              std::string::npos)
        << log;
    shot("renamed");
    ASSERT_EQ(::kill(app.pid, SIGKILL), 0);
    ASSERT_TRUE(app.exited(30));
    EXPECT_EQ(app.status, 128 + SIGKILL);
    const std::string prf = testnet::read_file(app.home + "/.zudezud/Zudezud Installer.prf");
    EXPECT_NE(prf.find("\n_dest_dir_path " + renamed + "\n"), std::string::npos) << prf;
    EXPECT_FALSE(TempDir::exists(inst));
    expect_release_installed(release, renamed);

    ASSERT_NO_FATAL_FAILURE(finds_again_through_the_preferences(renamed));
    EXPECT_FALSE(TempDir::exists(inst));
    quit_and_expect_exit_0();
}

// A destination given relative to the working folder names one folder for
// good: it is made absolute when read, so the log, the install, the rename
// and the saved preference name it, and a run started from another folder
// finds that installation through the preferences.
TEST_F(DestinationWindow, ARelativeDestinationIsFoundFromAnotherFolder)
{
    WINDOW_RUN_BODY();
    ASSERT_NO_FATAL_FAILURE(publish(true));
    const std::string first = tmp / "first/", second = tmp / "second/";
    const std::string renamed = first + "9.00r1/";
    ::mkdir(first.c_str(), 0755);
    ::mkdir(second.c_str(), 0755);
    app.cwd = first;
    start_program(args("games"));
    ASSERT_NO_FATAL_FAILURE(install([&] { return app.log(); }));
    std::string log = app.log();
    EXPECT_NE(log.find("Destination folder: " + first + "games/ (-path)\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Installation finished in " + renamed + ": 4 file(s) installed"),
              std::string::npos)
        << log;
    expect_release_installed(release, renamed);
    quit_and_expect_exit_0();
    const std::string prf = testnet::read_file(app.home + "/.zudezud/Zudezud Installer.prf");
    EXPECT_NE(prf.find("_dest_dir_path " + renamed + "\n"), std::string::npos) << prf;

    app.cwd = second;
    ASSERT_NO_FATAL_FAILURE(finds_again_through_the_preferences(renamed));
    EXPECT_EQ(run_capture("ls -A " + sh_quote(second)).output, "");
    quit_and_expect_exit_0();
}

} // namespace

// Every destination the run uses is in the log with where it came from: the
// folder the preferences name at the start, then the one the user picks with
// DESTINATION (a cancel logs nothing), which INSTALL then fills.
TEST_F(DestinationWindow, EveryDestinationOfTheRunIsLoggedWithWhereItCameFrom)
{
    WINDOW_RUN_BODY();
    publish();
    if (HasFatalFailure()) return;
    const std::string saved = tmp / "saved/", picked = saved + "Zudezud/";
    ::mkdir(saved.c_str(), 0755);
    ::mkdir((app.home + "/.zudezud").c_str(), 0755);
    ASSERT_TRUE(testnet::write_file(app.home + "/.zudezud/Zudezud Installer.prf",
                                    "I\n9001 version\n_dest_dir_path " + saved + "\n"));
    start_program(proxy());
    wait_for_lists();
    const Win picker = window_at(kWinPicker);
    click({}, 73, 89); // DESTINATION
    ASSERT_TRUE(poll_until([&] { return modal_shown(); }, 20));
    click(picker, 35, 28); // Cancel
    ASSERT_TRUE(poll_until([&] { return main_shown(); }, 20));
    click({}, 73, 89);
    ASSERT_TRUE(poll_until([&] { return modal_shown(); }, 20));
    shot("picker-at-the-saved-folder");
    click(picker, 510, 28); // Select: the folder it opened at, the saved one
    ASSERT_TRUE(poll_until([&] { return main_shown(); }, 20));
    ASSERT_NO_FATAL_FAILURE(install([&] { return app.log(); }));
    quit_and_expect_exit_0();

    const std::string log = app.log();
    const std::string from_prefs = "Destination folder: " + saved + " (the preferences)\n";
    const std::string from_picker = "Destination folder: " + picked + " (the folder picker)\n";
    EXPECT_EQ(count_of(log, "Destination folder: "), 2) << log;
    EXPECT_EQ(count_of(log, from_prefs), 1) << log;
    EXPECT_EQ(count_of(log, from_picker), 1) << log;
    EXPECT_LT(log.find(from_prefs), log.find(from_picker)) << log;
    EXPECT_LT(log.find(from_picker), log.find("Installation finished in " + picked)) << log;
    expect_release_installed(release, picked);
}
