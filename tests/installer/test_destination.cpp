// The destination over a run: the scan that signs it in steps, the lock that
// keeps a second installer out of it, and what the screen says of an
// earlier installation once another folder is chosen.
#include "engine_fixture.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "Files/io_md5.h"
#include "Files/io_utils.h"
#include "installer/screen.h"
#include "support/foreign_lock.h"
#include "support/release_maker.h"
#include "support/text.h"
#include "support/xvfb.h"

namespace
{

using DestinationTest = EngineTest;

// What the progress box was told, in order.
std::vector<std::pair<float, std::string>>& progress_seen()
{
    static std::vector<std::pair<float, std::string>> seen;
    return seen;
}
void record_progress(float, float value, float hi, int mode, std::string, std::string detail)
{
    if (mode == 1) progress_seen().emplace_back(value / hi, detail);
}

// A list of the given files (path below the destination, content of the
// release's version); each file is wanted and signed.
std::string list_of(const std::vector<std::pair<std::string, std::string>>& files)
{
    std::string body;
    for (const auto& f : files)
        body += "FILE 0 0 0 1 1 " + md5_text(f.second) + " Z/" + f.first + "\n";
    return body;
}

// A scan moves through a big file in steps and keeps the list order and the
// totals of a scan in one go.
TEST_F(DestinationTest, ScanInStepsMovesWithinABigFileAndEndsAsOneScan)
{
    const std::string big(24 << 20, 'b');
    put("a.txt", "a");
    put("big.bin", big);
    put("c.txt", "old c");
    dir_file(list_of({{"a.txt", "a"}, {"big.bin", big}, {"c.txt", "new c"}}));
    engine_windows_struct windows = engine_windows;
    windows.progress = record_progress;
    engine_set_windows_hook(windows);
    progress_seen().clear();

    // Steps of no time: each ends after the first piece or file.
    int state = dir_scan_begin(temp_path + "directory.txt", "t");
    int steps = 0;
    while (state == kDirScan && steps < 1000) {
        state = dir_scan_step(0);
        ++steps;
        // Half counted: the screen must not say the copy is up to date.
        stg.dir_state = state;
        if (state == kDirScan) {
            EXPECT_EQ(totals_block().l[0], "");
        }
    }
    ASSERT_EQ(state, kDirReady);
    EXPECT_GE(steps, 24);
    // The box moved through the big file, never backwards.
    int within_big = 0;
    float last = -1;
    for (const auto& p : progress_seen()) {
        EXPECT_GE(p.first, last);
        last = p.first;
        if (p.second == dest + "big.bin" && p.first > 1.0f / 3 + 0.01f) ++within_big;
    }
    EXPECT_GT(within_big, 1);
    ASSERT_EQ(sim_info.size(), 3u);
    EXPECT_EQ(sim_info[0].versions[0].have, 1);
    EXPECT_EQ(sim_info[1].versions[0].have, 1);
    EXPECT_EQ(sim_info[2].versions[0].have, 0);
    EXPECT_EQ(stg.total_down_kb, 1);
}

// Another destination picked while a scan runs gives it up and scans the new
// one; so does another platform.
TEST_F(DestinationTest, ANewDestinationDuringAScanStartsItAgain)
{
    const std::string big(8 << 20, 'b');
    put("big.bin", big);
    ::mkdir((tmp / "other").c_str(), 0755);
    ::mkdir((tmp / "other/Zudezud").c_str(), 0755);
    dir_file(list_of({{"big.bin", big}}));
    stg.server_count = 1;
    stg.dir_state = dir_scan_begin(temp_path + "directory.txt", "t");
    stg.dir_state = dir_scan_step(0);
    ASSERT_TRUE(dir_scan_running());
    scripted().picked = tmp / "other/";
    destination_flow();
    EXPECT_FALSE(dir_scan_running());
    EXPECT_EQ(stg.dir_state, kDirScan);
    for (int i = 0; i < 1000 && stg.dir_state == kDirScan; ++i)
        scan_phase();
    EXPECT_EQ(sim_info[0].versions[0].sig_have, kSigNone); // signed in the new folder
    EXPECT_EQ(dest_lock_held(), tmp / "other/Zudezud/");
}

// After an installation, another folder is not "complete": the state that
// said so goes with a new destination or a new scan.
TEST_F(DestinationTest, CompletionBelongsToTheFolderThatWasInstalled)
{
    dir_file(list_of({{"a.txt", "a"}}));
    stg.server_count = 1;
    stg.dir_state = kDirReady;
    stg.install_state = kInstallFinished;
    next.all_done = 1;
    EXPECT_EQ(status_message().text, "INSTALLATION COMPLETE!");
    scripted().picked = tmp / "other/";
    destination_flow();
    EXPECT_NE(status_message().text, "INSTALLATION COMPLETE!");
    scan_phase();
    ASSERT_EQ(stg.dir_state, kDirReady);
    EXPECT_EQ(next.all_done, 0);
    EXPECT_EQ(totals_block().l[0].rfind("You are about to install", 0), 0u);

    // A scan again for another platform clears it too.
    next.all_done = 1;
    restart_scan();
    scan_phase();
    EXPECT_EQ(next.all_done, 0);
}

// Another installer: a process of its own, with HOME set to `home` ("" for
// none), that takes the lock of `folder` and holds it until it ends, as a
// run that quits or one that is killed. With a name, it runs under that name
// (as when started through a link of another name).
class OtherInstaller
{
  public:
    OtherInstaller(const std::string& folder, const std::string& home, const char* name = nullptr)
    {
        if (pipe(to_) != 0 || pipe(from_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            if (name && prctl(PR_SET_NAME, name) != 0) _exit(4);
            if (home.empty())
                unsetenv("HOME");
            else
                setenv("HOME", home.c_str(), 1);
            dest_lock_release(); // a copy of the test's own lock is not this process's
            char c = dest_lock_take(folder) == kLockHeld ? 'y' : 'n';
            if (write(from_[1], &c, 1) != 1) _exit(2);
            if (read(to_[0], &c, 1) != 1) _exit(3); // hold it until told
            _exit(0);
        }
        char c = 0;
        holds_ = pid_ > 0 && read(from_[0], &c, 1) == 1 && c == 'y';
    }
    ~OtherInstaller()
    {
        end();
        for (int fd : {to_[0], to_[1], from_[0], from_[1]})
            if (fd >= 0) close(fd);
    }
    bool holds() const { return holds_; }
    pid_t pid() const { return pid_; }
    void end(bool killed = false)
    {
        if (pid_ <= 0) return;
        if (killed)
            kill(pid_, SIGKILL);
        else if (write(to_[1], "x", 1) != 1)
            kill(pid_, SIGKILL);
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
    }

  private:
    int to_[2] = {-1, -1}, from_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool holds_ = false;
};

// Every entry below a folder, one a line ("" for an empty or missing one).
std::string entries_below(const std::string& folder)
{
    return run_capture("cd '" + folder + "' 2>/dev/null && find . -mindepth 1 | sort").output;
}

// A scan asked for, then its lock asked for once a second, tries times.
void scan_tries(FakeClock& clock, int tries)
{
    stg.server_count = 1;
    stg.dir_state = kDirScan;
    for (int i = 0; i < tries; ++i) {
        clock.advance(1.1);
        scan_phase();
    }
}

// A second installer on one destination reads and changes nothing there
// until the first is done; the screen and the log say why, once.
TEST_F(DestinationTest, AnotherInstallerHoldsTheDestination)
{
    PrivateHome home;
    put("a.txt", "a");
    put(".zdz_abcdefgh", "a dead run's temporary file"); // a scan would remove it
    dir_file(list_of({{"a.txt", "a"}}));
    OtherInstaller first(dest, home.path());
    ASSERT_TRUE(first.holds());

    FakeClock clock;
    scan_tries(clock, 5);
    EXPECT_EQ(dest_busy, 1);
    EXPECT_EQ(stg.dir_state, kDirScan);
    EXPECT_TRUE(sim_info.empty());
    EXPECT_TRUE(TempDir::exists(dest + ".zdz_abcdefgh"));
    EXPECT_NE(status_message().text.find("Another installer is working on " + dest),
              std::string::npos);
    const std::string waiting = "Another installer is working on " + dest;
    EXPECT_EQ(log_text().find(waiting), log_text().rfind(waiting)); // once
    EXPECT_NE(log_text().find(waiting), std::string::npos);

    first.end();  // the lock dies with its process
    scan_phase(); // within the second: not asked again yet
    EXPECT_EQ(stg.dir_state, kDirScan);
    clock.advance(1.1);
    scan_phase();
    EXPECT_EQ(stg.dir_state, kDirReady);
    EXPECT_EQ(dest_busy, 0);
    EXPECT_FALSE(TempDir::exists(dest + ".zdz_abcdefgh"));
    EXPECT_EQ(dest_lock_held(), dest);
    EXPECT_FALSE(OtherInstaller(dest, home.path()).holds());
    // The lock is no file: nothing in the installation or the home folder.
    EXPECT_EQ(entries_below(dest), "./a.txt\n");
    EXPECT_EQ(entries_below(home.path()), "");

    // The end of the installation frees it.
    stg.install_state = kInstalling;
    next.reset_all_streams();
    download_pump();
    EXPECT_EQ(dest_lock_held(), "");
    EXPECT_TRUE(OtherInstaller(dest, home.path()).holds());
}

// The installer that holds the lock is named on the screen and in the log:
// its process and the folder it installs into, whether that is this very
// destination, one that holds it, or (a shared lock met) one inside it.
TEST_F(DestinationTest, TheOtherInstallerIsNamedWithItsProcessAndFolder)
{
    PrivateHome home;
    ::mkdir(dest.c_str(), 0755);
    char real[PATH_MAX];
    ASSERT_NE(realpath(dest.c_str(), real), nullptr);
    const std::string here = std::string(real) + "/";
    const std::string above = here.substr(0, here.rfind('/', here.size() - 2) + 1);
    ::mkdir((dest + "Docs").c_str(), 0755);
    const struct {
        const char* what;
        std::string theirs; // the other installer's destination
        std::string named;  // where the texts say it installs
    } cases[] = {
        {"this very folder", dest, here},
        {"a folder that holds it", above, above},
        {"a folder inside it", dest + "Docs/", "a folder inside " + here},
    };
    FakeClock clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OtherInstaller first(c.theirs, home.path());
        ASSERT_TRUE(first.holds());
        dest_busy = 0;
        scan_tries(clock, 1);
        ASSERT_EQ(dest_busy, 1);
        const std::string who =
            "process " + std::to_string(first.pid()) + ", installing into " + c.named;
        EXPECT_EQ(status_message().text,
                  "Another installer is working on " + dest + " right now: " + who +
                      ". I will look at your folder as soon as it is done, or choose another one "
                      "with the DESTINATION button below.");
        const std::string line = "Another installer is working on " + dest +
                                 ": waiting until it is done. That installer is " + who + ".\n";
        EXPECT_EQ(count_of(log_text(), line), 1) << log_text();
    }
}

// The lock is the folder's, not its name's or its user's: every spelling of
// it, with any HOME or none, meets the one lock, either way round.
TEST_F(DestinationTest, OneLockWhateverTheSpellingAndWhoeverRunsIt)
{
    PrivateHome mine;
    TempDir theirs;
    const std::string me = mine.path(), them = theirs.path(), none;
    ASSERT_EQ(symlink(dest.c_str(), (tmp / "link").c_str()), 0);
    const struct {
        const char* what;
        std::string spelling, first_home, second_home;
    } rows[] = {
        {"the same spelling, another HOME", dest, them, me},
        {"the same spelling, no HOME for the first", dest, none, me},
        {"the same spelling, no HOME for the second", dest, me, none},
        {"a doubled slash", tmp.path() + "/dest/", me, me},
        {"a dot", tmp / "./dest/", me, me},
        {"a way back up", tmp / "temp/../dest/", me, me},
        {"a symbolic link, another HOME", tmp / "link/", them, none},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.second_home.empty())
            unsetenv("HOME");
        else
            setenv("HOME", r.second_home.c_str(), 1);
        {
            OtherInstaller first(dest, r.first_home);
            ASSERT_TRUE(first.holds());
            EXPECT_EQ(dest_lock_take(r.spelling), kLockBusy);
            EXPECT_EQ(dest_lock_held(), "");
        }
        EXPECT_EQ(dest_lock_take(r.spelling), kLockHeld);
        EXPECT_EQ(dest_lock_held(), r.spelling);
        EXPECT_FALSE(OtherInstaller(dest, r.first_home).holds());
        // Another spelling in this same process is the lock it holds.
        EXPECT_EQ(dest_lock_take(dest), kLockHeld);
        EXPECT_FALSE(OtherInstaller(r.spelling, r.first_home).holds());
        dest_lock_release();
    }
    setenv("HOME", me.c_str(), 1);
    EXPECT_EQ(entries_below(dest), "");
    EXPECT_EQ(entries_below(me), "");
    EXPECT_EQ(entries_below(them), "");
}

// A killed installer's lock goes with it and leaves nothing behind, and
// installers on different folders never wait for each other.
TEST_F(DestinationTest, LockDiesWithItsProcessAndOtherFoldersGoOn)
{
    PrivateHome home;
    ::mkdir((tmp / "other").c_str(), 0755);
    ::mkdir((tmp / "third").c_str(), 0755);
    OtherInstaller first(dest, home.path());
    ASSERT_TRUE(first.holds());
    OtherInstaller second(tmp / "other/", home.path());
    EXPECT_TRUE(second.holds());
    EXPECT_EQ(dest_lock_take(tmp / "third/"), kLockHeld);
    EXPECT_EQ(dest_lock_take(dest), kLockBusy);

    first.end(true);
    EXPECT_EQ(dest_lock_take(dest), kLockHeld);
    EXPECT_EQ(entries_below(dest), "");
    EXPECT_EQ(entries_below(home.path()), "");
}

// True while some open of folder holds a lock on it (this process's own
// count: the locks of two opens of one folder meet).
bool someone_locks(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return busy;
}

// Installers whose destinations lie one inside the other never work at
// once, whichever came first and however either spells its folder; folders
// side by side both go on. A destination not made yet counts where it will
// be made. A take that meets a busy folder keeps nothing.
TEST_F(DestinationTest, NestedDestinationsWaitForEachOther)
{
    PrivateHome home;
    const std::string x = tmp / "X/", a = x + "A/", deep = a + "deep/", b = x + "B/";
    for (const std::string& f : {x, a, deep, b, tmp / "other/"})
        ::mkdir(f.c_str(), 0755);
    ASSERT_EQ(symlink(x.c_str(), (tmp / "lnk").c_str()), 0);
    const struct {
        const char* what;
        std::string theirs, mine;
        int answer; // mine's, while theirs is held
    } rows[] = {
        {"the same folder", x, x, kLockBusy},
        {"theirs above", x, a, kLockBusy},
        {"theirs two levels above", x, deep, kLockBusy},
        {"theirs below", a, x, kLockBusy},
        {"theirs two levels below", deep, x, kLockBusy},
        {"side by side", a, b, kLockHeld},
        {"apart", a, tmp / "other/", kLockHeld},
        {"through a link, theirs above", x, tmp / "lnk/A/", kLockBusy},
        {"through a link, theirs below", a, tmp / "lnk/", kLockBusy},
        {"a doubled slash and a way back up", deep, tmp.path() + "//X/B/../", kLockBusy},
        {"not made yet, inside theirs", x, x + "new/Zudezud/", kLockBusy},
        {"not made yet, beside theirs", a, x + "new/Zudezud/", kLockNone},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        {
            OtherInstaller first(r.theirs, home.path());
            ASSERT_TRUE(first.holds());
            EXPECT_EQ(dest_lock_take(r.mine), r.answer);
            EXPECT_EQ(dest_lock_held(), r.answer == kLockHeld ? r.mine : "");
        }
        // Nothing of a busy take is left: no folder stays locked.
        if (r.answer == kLockBusy) {
            for (const std::string& f : {x, a, deep, b})
                EXPECT_FALSE(someone_locks(f)) << f;
        }
        // The other order: theirs waits while mine is held.
        dest_lock_release();
        EXPECT_EQ(dest_lock_take(r.mine), TempDir::exists(r.mine) ? kLockHeld : kLockNone);
        EXPECT_EQ(OtherInstaller(r.theirs, home.path()).holds(), r.answer != kLockBusy);
        dest_lock_release();
        EXPECT_TRUE(OtherInstaller(r.theirs, home.path()).holds());
    }
    EXPECT_FALSE(TempDir::exists(x + "new"));
    EXPECT_EQ(entries_below(x), "./A\n./A/deep\n./B\n");
    EXPECT_EQ(entries_below(home.path()), "");
}

// One installer moving between nested folders is never in its own way.
TEST_F(DestinationTest, ANewDestinationAroundTheOldOneIsTaken)
{
    const std::string x = tmp / "X/", a = x + "A/";
    ::mkdir(x.c_str(), 0755);
    ::mkdir(a.c_str(), 0755);
    for (const std::string& f : {a, x, a, x + "new/", x, a + "new/"}) {
        SCOPED_TRACE(f);
        EXPECT_NE(dest_lock_take(f), kLockBusy);
    }
    EXPECT_EQ(dest_lock_take(a), kLockHeld);
    EXPECT_EQ(dest_lock_take(x), kLockHeld);
    EXPECT_FALSE(OtherInstaller(a, "").holds());
    dest_lock_release();
    EXPECT_FALSE(someone_locks(x));
    EXPECT_FALSE(someone_locks(a));
}

// A folder above that this user may pass through but not read cannot be
// locked: the take passes it and goes on up, and the log says once what was
// not locked. Run as a user who is not root (root reads anything): a child
// that becomes "nobody" when the test runs as root.
TEST_F(DestinationTest, AFolderAboveThatCannotBeReadIsPassed)
{
    const std::string open = tmp / "open/", closed = open + "closed/", mine = closed + "dest/";
    for (const std::string& f : {open, closed, mine})
        ::mkdir(f.c_str(), 0755);
    ASSERT_EQ(::chmod(closed.c_str(), 0111), 0);
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0711), 0); // "nobody" passes through
    const bool root = ::geteuid() == 0;
    // Two takes of mine, by another user when this is root.
    const auto takes = [&] {
        log_text(); // flushed before the child writes to it
        return run_in_child([&] {
            if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(3);
            const int first = dest_lock_take(mine), again = dest_lock_take(mine);
            std::printf("%d %d\n", first, again);
            std::fflush(stdout);
            xer.flush();
            _exit(0);
        });
    };
    const auto answers = [](int a, int b) {
        return std::to_string(a) + " " + std::to_string(b) + "\n";
    };
    {
        OtherInstaller above(open, "");
        ASSERT_TRUE(above.holds());
        const ChildResult r = takes();
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, answers(kLockBusy, kLockBusy));
    }
    const ChildResult r = takes();
    ::chmod(closed.c_str(), 0755);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, answers(kLockHeld, kLockHeld));
    const std::string line = "I can not lock a folder above " + mine + " (" + error_str(EACCES) +
                             "): two installers could work on one installation.\n";
    EXPECT_EQ(count_of(log_text(), line), 1) << log_text();
}

// INSTALL sent back to waiting for another installer: idle, the scan to
// come again, the screen naming the folder as shown, and nothing made in
// folder.
void expect_back_to_waiting(const std::string& folder, const std::string& shown)
{
    EXPECT_EQ(stg.install_state, kInstallIdle);
    EXPECT_EQ(stg.dir_state, kDirScan);
    EXPECT_EQ(dest_busy, 1);
    EXPECT_EQ(entries_below(folder), "");
    EXPECT_NE(status_message().text.find("Another installer is working on " + shown),
              std::string::npos);
}

// A destination made at INSTALL is locked before anything is made in it;
// one that another installer has made and taken since the scan sends this
// one back to waiting, with nothing made there.
TEST_F(DestinationTest, FolderMadeAtInstallIsLockedFirst)
{
    PrivateHome home;
    FakeClock clock;
    dir_file(list_of({{"Docs/a.txt", "a"}}));
    stg.server_count = 1;
    // Scanned before anyone made it: nothing to lock yet.
    const auto scan_of_a_new_folder = [&](const std::string& folder) {
        dest_dir_path = folder;
        stg.dir_state = kDirScan;
        stg.install_state = kInstallIdle;
        scan_phase();
        EXPECT_EQ(stg.dir_state, kDirReady);
        EXPECT_EQ(dest_lock_held(), "");
    };

    const std::string mine = tmp / "mine/Zudezud/";
    scan_of_a_new_folder(mine);
    install_flow();
    EXPECT_EQ(stg.install_state, kInstalling);
    EXPECT_EQ(dest_lock_held(), mine);
    EXPECT_FALSE(OtherInstaller(mine, home.path()).holds());
    EXPECT_TRUE(TempDir::exists(mine + "Docs"));
    dest_lock_release();

    const std::string theirs = tmp / "theirs/Zudezud/";
    scan_of_a_new_folder(theirs);
    ASSERT_EQ(run_capture("mkdir -p '" + theirs + "'").status, 0);
    OtherInstaller first(theirs, "");
    ASSERT_TRUE(first.holds());
    install_flow();
    EXPECT_EQ(scripted().eula_calls, 1); // the first folder's only
    expect_back_to_waiting(theirs, theirs);
    first.end();
    clock.advance(1.1);
    scan_phase();
    EXPECT_EQ(stg.dir_state, kDirReady);
    EXPECT_EQ(dest_lock_held(), theirs);
}

// A destination not made yet, in a folder that another installer has made
// and taken since the scan: INSTALL makes nothing inside that installer's
// destination, and waits until it is done.
TEST_F(DestinationTest, NothingIsMadeInsideAnotherInstallersDestination)
{
    PrivateHome home;
    FakeClock clock;
    dir_file(list_of({{"Docs/a.txt", "a"}}));
    stg.server_count = 1;
    const std::string theirs = tmp / "games/", mine = theirs + "Zudezud/";
    dest_dir_path = mine;
    stg.dir_state = kDirScan;
    scan_phase();
    ASSERT_EQ(stg.dir_state, kDirReady);

    ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
    OtherInstaller first(theirs, home.path());
    ASSERT_TRUE(first.holds());
    install_flow();
    EXPECT_EQ(scripted().eula_calls, 0);
    expect_back_to_waiting(theirs, mine);

    first.end();
    clock.advance(1.1);
    scan_phase();
    EXPECT_EQ(stg.dir_state, kDirReady);
    install_flow();
    EXPECT_EQ(stg.install_state, kInstalling);
    EXPECT_EQ(dest_lock_held(), mine);
}

// The kernel's lock table names the holders of one file: its flock holders
// (exclusive ones only, when asked) or its lease holders (the NFS server's
// delegations too), not its waiters nor other kinds of lock; the device in
// hex as major:minor, the inode in decimal.
TEST(LockTable, NamesTheHoldersOfOneFile)
{
    const std::string table = "1: FLOCK  ADVISORY  WRITE 23795 fe:00:10953115 0 EOF\n"
                              "1: -> FLOCK  ADVISORY  WRITE 23800 fe:00:10953115 0 EOF\n"
                              "2: FLOCK  ADVISORY  READ 4242 fe:00:10953115 0 EOF\n"
                              "3: POSIX  ADVISORY  READ 555 fe:00:10953115 0 EOF\n"
                              "4: OFDLCK ADVISORY  READ -1 fe:00:10953115 0 EOF\n"
                              "5: FLOCK  ADVISORY  WRITE 0 00:2f:257 0 EOF\n"
                              "6: FLOCK  ADVISORY  READ 77 103:1a3:257 0 EOF\n"
                              "7: FLOCK  ADVISORY  WRITE 88 fe:00:257:9 0 EOF\n"
                              "8: FLOCK  ADVISORY  WRITE x9 fe:00:257 0 EOF\n"
                              "9: FLOCK  ADVISORY\n"
                              "10: LEASE  ACTIVE    WRITE 24830 fe:00:500 0 EOF\n"
                              "11: LEASE  BREAKING  READ 24831 fe:00:501 0 EOF\n"
                              "12: DELEG  ACTIVE    READ 912 fe:00:502 0 EOF\n"
                              "12: -> LEASE  BREAKER   UNLCK 913 fe:00:502 0 EOF\n"
                              "13: LEASE  BREAKER   UNLCK 914 fe:00:503 0 EOF\n"
                              "14: LEASE  ACTIVE    READ 915 fe:00:10953115 0 EOF\n"
                              "something else\n";
    const struct {
        unsigned major, minor;
        unsigned long long ino;
        int which;
        std::vector<int> pids;
    } rows[] = {
        {254, 0, 10953115, kTableFlocks, {23795, 4242}},
        {254, 0, 10953115, kTableFlockWriters, {23795}},
        {254, 1, 10953115, kTableFlocks, {}},
        {254, 0, 10953116, kTableFlocks, {}},
        {0, 47, 257, kTableFlockWriters, {0}}, // a holder out of sight
        {259, 419, 257, kTableFlocks, {77}},
        {259, 419, 257, kTableFlockWriters, {}},
        {254, 0, 257, kTableFlocks, {}}, // no well-formed line of it
        {254, 0, 500, kTableLeases, {24830}},
        {254, 0, 500, kTableFlocks, {}},
        {254, 0, 501, kTableLeases, {24831}}, // an open has met it: breaking
        {254, 0, 502, kTableLeases, {912}},   // not its breaker
        {254, 0, 503, kTableLeases, {}},
        {254, 0, 10953115, kTableLeases, {915}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.major) + ":" + std::to_string(r.minor) + ":" +
                     std::to_string(r.ino) + " kind " + std::to_string(r.which));
        EXPECT_EQ(lock_table_pids(table, r.major, r.minor, r.ino, r.which), r.pids);
    }
}

// The folder as the kernel names it, with a '/' at the end.
std::string real_folder(const std::string& folder)
{
    char real[PATH_MAX];
    if (!::realpath(folder.c_str(), real)) return "";
    const std::string r = real;
    return r.back() == '/' ? r : r + "/";
}

// A lock that no installer holds (another user's `flock -x`), on a folder
// above the destination or on the destination itself: the scan waits for it
// as for an installer's, but the screen and the log name the program, its
// process and the folder, and never "another installer"; the log says it
// once. The scan goes on once the lock is let go of.
TEST_F(DestinationTest, AProgramsLockIsNamedAndWaitedFor)
{
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0); // "nobody" opens the folders
    put("a.txt", "a");
    dir_file(list_of({{"a.txt", "a"}}));
    FakeClock clock;
    const struct {
        const char* what;
        std::string folder;
    } rows[] = {{"a folder above", tmp.path()}, {"the destination", dest}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        dest_lock_release(); // the last row's
        ForeignLock lock(r.folder);
        ASSERT_TRUE(lock.held());
        const std::size_t before = log_text().size();
        dest_busy = 0;
        scan_tries(clock, 5);
        EXPECT_EQ(dest_busy, 1);
        EXPECT_EQ(stg.dir_state, kDirScan);
        EXPECT_EQ(dest_lock_held(), "");
        const std::string named =
            "The program flock (process " + std::to_string(lock.pid()) +
            "), which is not an installer, holds a lock on " + real_folder(r.folder) +
            ": end that program, or choose another folder with the DESTINATION button.";
        EXPECT_EQ(status_message().text, named + " I will go on as soon as it lets go.");
        EXPECT_EQ(status_message().colour, kColFailure);
        const std::string log = log_text().substr(before);
        EXPECT_EQ(count_of(log, named + " Waiting to look at " + dest + " until it lets go.\n"), 1)
            << log;
        EXPECT_EQ(count_of(log, "nother installer"), 0) << log;

        lock.end();
        clock.advance(1.1);
        scan_phase();
        EXPECT_EQ(stg.dir_state, kDirReady);
        EXPECT_EQ(dest_busy, 0);
        EXPECT_EQ(dest_lock_held(), dest);
    }
}

// An installer is known as one by its name, so a copy or another build of
// it counts, or by its executable when it runs under another name; the
// screen then says "another installer".
TEST_F(DestinationTest, AnInstallerIsKnownByItsNameOrItsExecutable)
{
    PrivateHome home;
    FakeClock clock;
    for (const char* name : {static_cast<const char*>(nullptr), "renamed-copy"}) {
        SCOPED_TRACE(name ? name : "its own name");
        OtherInstaller first(dest, home.path(), name);
        ASSERT_TRUE(first.holds());
        dest_busy = 0;
        scan_tries(clock, 1);
        EXPECT_EQ(dest_busy, 1);
        EXPECT_EQ(dest_lock_holder().kind, kHolderInstaller);
        EXPECT_EQ(dest_lock_holder().pid, first.pid());
        EXPECT_EQ(status_message().text.rfind("Another installer is working on " + dest, 0), 0u)
            << status_message().text;
    }
}

// A holder out of this process's sight (here a process of the pid namespace
// around it; alike another machine's lock on a network disk) is not in the
// lock table: the screen says plainly that it can not be named.
TEST_F(DestinationTest, AHolderOutOfSightIsToldAsSuch)
{
    OtherInstaller first(dest, "");
    ASSERT_TRUE(first.holds());
    log_text(); // flushed before the child writes to it
    const ChildResult r = run_in_child([&] {
        const int flags = CLONE_NEWPID | CLONE_NEWNS | (::geteuid() == 0 ? 0 : CLONE_NEWUSER);
        if (::unshare(flags) != 0) _exit(77);
        const pid_t inner = fork();
        if (inner == 0) {
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("proc", "/proc", "proc", 0, nullptr) != 0)
                _exit(77);
            const int answer = dest_lock_take(dest);
            std::printf("%d %d\n%s\n", answer, dest_lock_holder().kind,
                        dest_lock_holder_text().c_str());
            std::fflush(stdout);
            _exit(0);
        }
        int st = 0;
        if (inner < 0 || waitpid(inner, &st, 0) != inner) _exit(3);
        _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 4);
    });
    if (r.exit_code == 77) GTEST_SKIP() << "no pid namespace with its own /proc here";
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, std::to_string(kLockBusy) + " " + std::to_string(kHolderUnknown) +
                         "\nSomething I can not name holds a lock on " + real_folder(dest) +
                         " (the system's lock table shows no process I can see): choose another "
                         "folder with the DESTINATION button, or end what holds it\n");
}

// What the watch saw of the folders above at each exclusive take.
struct above_watch {
    std::vector<std::string> folders; // to look at
    std::vector<std::string> free;    // those free at an exclusive take, one line each
    int exclusive_takes = 0;
};
above_watch& watched()
{
    static above_watch w;
    return w;
}
void watch_takes(int, int operation)
{
    if (operation != LOCK_EX) return;
    ++watched().exclusive_takes;
    for (const std::string& f : watched().folders)
        if (!someone_locks(f)) watched().free.push_back(f);
}

// INSTALL makes the destination inside folders it holds shared, then takes
// the folder it made: those above stay held all along, so no installer on
// one of them can start in that moment.
TEST_F(DestinationTest, TheFoldersAboveStayHeldWhileINSTALLTakesTheFolderItMade)
{
    dir_file(list_of({{"Docs/a.txt", "a"}}));
    stg.server_count = 1;
    const std::string games = tmp / "games/", mine = games + "Zudezud/";
    ASSERT_EQ(::mkdir(games.c_str(), 0755), 0);
    dest_dir_path = mine;
    stg.dir_state = kDirScan;
    scan_phase();
    ASSERT_EQ(stg.dir_state, kDirReady);
    watched() = above_watch();
    watched().folders = {games, tmp.path()};
    const dest_lock_watch_fn old = dest_lock_set_watch_hook(watch_takes);
    install_flow();
    dest_lock_set_watch_hook(old);
    EXPECT_EQ(stg.install_state, kInstalling);
    EXPECT_EQ(dest_lock_held(), mine);
    EXPECT_EQ(watched().exclusive_takes, 1);
    EXPECT_EQ(watched().free, std::vector<std::string>());
}

} // namespace
