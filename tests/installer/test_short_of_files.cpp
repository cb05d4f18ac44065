// The installer's own shortage of open files, outside the scan: an open that
// fails with EMFILE (made so at a chosen point by the open fault hook, or by
// a real limit in a forked child) is waited out, never told as a missing
// file, a server's fault or the net's, and when it lasts ends the list
// phase or the installation with one alert in the scan's words; the user's
// files stay as they were.
#include "served_release.h"

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Files/io_shortage.h"
#include "Files/io_utils.h"
#include "GenC/hl_windows.h"
#include "OOPS_cpp/pref.h"
#include "Thread/hl_thread.h"
#include "UTL/UTL_cmdline.h"
#include "UTL/UTL_time.h"
#include "installer/screen.h"
#include "installer/shortage.h"
#include "support/file_fixtures.h"
#include "support/release_maker.h"

namespace
{

// The opens of one kind whose path ends in `tail` fail with EMFILE, the
// next `left` of them (-1: all); hits counts those failed. The hook may be
// asked on the workers.
struct open_fault {
    std::mutex lock;
    io_open_kind kind = kOpenMapped;
    std::string tail;
    int left = 0;
    int hits = 0;
};
open_fault fault;

int failing_open(io_open_kind kind, const std::string& path)
{
    std::lock_guard<std::mutex> hold(fault.lock);
    if (fault.left == 0 || kind != fault.kind) return 0;
    if (path.size() < fault.tail.size() ||
        path.compare(path.size() - fault.tail.size(), fault.tail.size(), fault.tail) != 0)
        return 0;
    if (fault.left > 0) --fault.left;
    ++fault.hits;
    return EMFILE;
}

void arm(io_open_kind kind, const std::string& tail, int times)
{
    std::lock_guard<std::mutex> hold(fault.lock);
    fault.kind = kind;
    fault.tail = tail;
    fault.left = times;
    fault.hits = 0;
}

int hits()
{
    std::lock_guard<std::mutex> hold(fault.lock);
    return fault.hits;
}

class ShortOfFiles : public ServedRelease
{
  protected:
    bool workers = false;

    void SetUp() override
    {
        ServedRelease::SetUp();
        arm(kOpenMapped, "", 0);
        io_set_open_fault_hook(failing_open);
        if (IsSkipped() || HasFatalFailure()) return;
        plan.servers = {{"files.test", "/files/", "Main server"},
                        {"mirror.test", "/files/", "Mirror"}};
        for (int i = 0; i < 6; ++i) {
            const std::string rel = "Data/f" + std::to_string(i) + ".txt";
            write_src(rel, release_file(i));
            plan.older[rel] = {"version 1\n"}; // what the destination holds: an update
        }
        publish();
    }
    void TearDown() override
    {
        io_set_open_fault_hook(nullptr);
        next.reset_all_streams();
        if (workers) THREAD_shutdown();
        shortage_reset();
        ServedRelease::TearDown();
    }

    // A fresh run of the program, with the library's workers or without.
    void start_run(bool with_workers)
    {
        arm(kOpenMapped, "", 0);
        http.ForgetFailures();
        shortage_reset();
        begin_program_run(home, via_loopback_proxy(nginx.port()));
        ASSERT_EQ(make_private_temp(tmp.path()), 0);
        dest_dir_path = dest;
        if (with_workers) {
            workers = true;
            THREAD_init();
            THREAD_make_workers();
            ASSERT_GT(THREAD_worker_count(), 0);
        }
    }

    // What the user sees of the run, gathered frame by frame.
    struct seen {
        std::vector<std::string> status; // every status line while a wait was told
        bool blamed_net = false;         // the totals said the download failed
        int servers_chosen = 0;          // times the chosen server changed
    };
    seen watch;

    // One frame; the clock moved by step_s when a fake one runs.
    void frame(FakeClock* clock = nullptr, double step_s = 0)
    {
        const int chosen = stg.chosen_server;
        if (clock) clock->advance(step_s);
        xtim.xtim_update();
        engine_frame();
        const screen_line s = status_message();
        if (s.text.find("short of open files") != std::string::npos &&
            (watch.status.empty() || watch.status.back() != s.text))
            watch.status.push_back(s.text);
        watch.blamed_net = watch.blamed_net || stg.download_failed != 0;
        if (stg.chosen_server != chosen) ++watch.servers_chosen;
        usleep(300);
    }
    // One pass of the download pump, the clock moved by 20 ms: the pump's
    // own loop runs for 10 ms of a clock that a fake one keeps still.
    void pump_pass(FakeClock& clock)
    {
        clock.advance(0.02);
        xtim.xtim_update();
        if (grab_files()) {
            stg.install_state = kInstallFinished;
            next.reset_all_streams();
        }
        usleep(300);
    }
    template <class P> bool frames_until(P done, double limit_s = 30, FakeClock* clock = nullptr)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_s);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            frame(clock, 0.02);
        }
        return done();
    }
    // The release's file i: some of them large enough for the write workers.
    static std::string release_file(int i)
    {
        return "version 2 of file " + std::to_string(i) + "\n" + std::string(i * 30000, 'x');
    }
    std::string installed(int i)
    {
        return TempDir::read(dest + "Data/f" + std::to_string(i) + ".txt");
    }
};

// Each open of the list phases, made to fail three times for want of
// descriptors: the phase waits and goes on to the scanned list, with no
// alert, no list taken for a missing or too new one, and the status line
// telling the shortage meanwhile.
TEST_F(ShortOfFiles, ListPhaseWaitsOutAShortOpenAndGoesOn)
{
    const struct {
        const char* what;
        io_open_kind kind;
        const char* tail;
    } rows[] = {
        {"the server list's socket", kOpenSocket, ""},
        {"the server list's file", kOpenDownload, "serverlist.txt"},
        {"reading the server list", kOpenMapped, "serverlist.txt"},
        {"the directory archive's file", kOpenDownload, "directory.txt.zip"},
        {"opening the directory archive", kOpenArchive, "directory.txt.zip"},
        {"the directory list's temporary file", kOpenTemp, ""},
        {"reading the directory list", kOpenMapped, "directory.txt"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        start_run(false);
        watch = seen();
        AlertProbe probe;
        arm(r.kind, r.tail, 3);
        ASSERT_TRUE(frames_until([] { return stg.dir_state == kDirReady || app_done; }));
        EXPECT_EQ(app_done, 0);
        EXPECT_EQ(stg.dir_state, kDirReady);
        EXPECT_EQ(stg.server_count, 2);
        EXPECT_EQ(hits(), 3);
        EXPECT_EQ(probe.count(), 0u) << probe.last().lines[0];
        ASSERT_FALSE(watch.status.empty());
        EXPECT_EQ(watch.status[0].find("I am short of open files or memory (" + error_str(EMFILE) +
                                       ") while " + kShortLists),
                  0u)
            << watch.status[0];
        EXPECT_EQ(shortage_status(false), "");
        const std::string log = log_text();
        EXPECT_NE(log.find("Short of open files or memory (" + error_str(EMFILE) + ")"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("does not exist"), std::string::npos) << log;
        remove_private_temp();
    }
}

// A shortage of the list phase that lasts: after the wait, one alert in the
// scan's words and the status line's, nothing more tried; the run goes on,
// and once the destination is chosen again the lists are read.
TEST_F(ShortOfFiles, ListPhaseShortageThatLastsStopsOnceAndGoesOnWithTheDestination)
{
    const struct {
        const char* what;
        io_open_kind kind;
        const char* tail;
    } rows[] = {
        {"the server list's socket", kOpenSocket, ""},
        {"reading the directory list", kOpenMapped, "directory.txt"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        start_run(false);
        FakeClock clock;
        AlertProbe probe;
        arm(r.kind, r.tail, -1);
        ASSERT_TRUE(frames_until([&] { return probe.count() > 0 || app_done; }, 30, &clock));
        EXPECT_EQ(app_done, 0);
        ASSERT_EQ(probe.count(), 1u);
        const AlertRecord a = probe.last();
        EXPECT_EQ(a.kind, t_alert);
        EXPECT_EQ(a.lines[0], io_shortage_words(kShortLists, "I have stopped"));
        EXPECT_EQ(a.lines[1], "Error: " + error_str(EMFILE));
        EXPECT_EQ(a.lines[3], shortage_alert_cure());
        EXPECT_EQ(status_message().text, shortage_stopped_line(kShortLists, EMFILE));
        // Nothing more is tried, nor told, until the destination is chosen.
        const int tries = hits();
        for (int i = 0; i < 50; ++i)
            frame(&clock, 0.2);
        EXPECT_EQ(hits(), tries);
        EXPECT_EQ(probe.count(), 1u);
        EXPECT_NE(stg.dir_state, kDirReady);
        arm(r.kind, r.tail, 0);
        scripted().picked = dest;
        destination_flow();
        ASSERT_TRUE(frames_until([] { return stg.dir_state == kDirReady; }, 30, &clock));
        EXPECT_EQ(stg.server_count, 2);
        EXPECT_EQ(probe.count(), 1u);
        EXPECT_EQ(log_text().find("does not exist"), std::string::npos);
        remove_private_temp();
    }
}

// Each open of an installation (on the pump and on the workers), made to
// fail three times for want of descriptors: the download or extraction
// waits and the installation completes, no download counted as failed, no
// server switched for it, no alert.
TEST_F(ShortOfFiles, DownloadsWaitForDescriptorsAndNeverBlameTheServer)
{
    const struct {
        const char* what;
        bool workers;
        io_open_kind kind;
        const char* tail;
    } rows[] = {
        {"a download's socket", false, kOpenSocket, ""},
        {"a download's file", false, kOpenDownload, ".zip"},
        {"an archive on the pump", false, kOpenArchive, ".zip"},
        {"a download's file, with workers", true, kOpenDownload, ".zip"},
        {"an archive on a worker", true, kOpenArchive, ".zip"},
        {"a temporary file on a worker", true, kOpenTemp, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        start_run(r.workers);
        for (int i = 0; i < 6; ++i)
            put("Data/f" + std::to_string(i) + ".txt", "version 1\n");
        ASSERT_TRUE(frames_until([] { return stg.dir_state == kDirReady; }));
        AlertProbe probe;
        watch = seen();
        arm(r.kind, r.tail, 3);
        install_flow();
        ASSERT_EQ(stg.install_state, kInstalling);
        ASSERT_TRUE(frames_until([] { return stg.install_state != kInstalling; }, 60));
        EXPECT_EQ(stg.extract_error, 0);
        EXPECT_EQ(next.all_done, 1);
        EXPECT_EQ(hits(), 3);
        EXPECT_EQ(probe.count(), 0u) << probe.last().lines[0];
        EXPECT_FALSE(watch.blamed_net);
        EXPECT_EQ(watch.servers_chosen, 0);
        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE(installed(i) == release_file(i)) << i << ": " << installed(i).substr(0, 20);
        const std::string log = log_text();
        EXPECT_NE(log.find("Short of open files or memory"), std::string::npos) << log;
        EXPECT_EQ(log.find("cannot extract"), std::string::npos) << log;
        if (r.workers) {
            THREAD_shutdown();
            workers = false;
        }
        remove_private_temp();
        ::system(("rm -rf '" + dest + "Data'").c_str());
    }
}

// Once an installation has been short of descriptors, downloads and
// extractions take turns to its end: every later download starts with no
// other download running and no archive waiting for its extraction or
// being extracted, whichever open met the shortage first. (They used to
// go back to running side by side as soon as the wait was over, and at a
// tight limit each took the descriptors the other needed, file after file.)
namespace
{
struct turn_watch {
    std::mutex lock;
    int later = 0;  // downloads started once the pump knew of the shortage
    int beside = 0; // of those, started beside a download or an extraction
};
turn_watch turns;

int watch_turns(io_open_kind kind, const std::string& path)
{
    const int err = failing_open(kind, path);
    // A socket's open is asked on the pump, before the slot is taken; an
    // extraction's shortage is known to the pump from its next pass on.
    if (err == 0 && kind == kOpenSocket && shortage_taking_turns()) {
        std::lock_guard<std::mutex> hold(turns.lock);
        bool others = unpack_busy();
        for (int i = 0; i < kStreams; ++i)
            others = others || http.slot[kNetSlotFirstStream + i] != nullptr;
        ++turns.later;
        turns.beside += others;
    }
    return err;
}
} // namespace

TEST_F(ShortOfFiles, AfterAShortageDownloadsAndExtractionsTakeTurns)
{
    const struct {
        const char* what;
        io_open_kind kind;
        const char* tail;
    } rows[] = {
        {"a download's socket", kOpenSocket, ""},
        {"a download's file", kOpenDownload, ".zip"},
        {"an archive on a worker", kOpenArchive, ".zip"},
        {"a temporary file on a worker", kOpenTemp, ""},
    };
    // Enough files that many downloads follow an extraction's shortage,
    // which the pump learns of a pass later, while downloads on loopback
    // may have run far ahead.
    constexpr int kFiles = 48;
    for (int i = 6; i < kFiles; ++i) {
        const std::string rel = "Data/f" + std::to_string(i) + ".txt";
        write_src(rel, release_file(i % 6));
        plan.older[rel] = {"version 1\n"};
    }
    std::string err;
    ASSERT_FALSE(make_release(plan, web, &err).empty()) << err;
    const auto release_of = [](int i) { return i < 6 ? release_file(i) : release_file(i % 6); };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        start_run(true);
        for (int i = 0; i < kFiles; ++i)
            put("Data/f" + std::to_string(i) + ".txt", "version 1\n");
        ASSERT_TRUE(frames_until([] { return stg.dir_state == kDirReady; }));
        {
            std::lock_guard<std::mutex> hold(turns.lock);
            turns.later = turns.beside = 0;
        }
        io_set_open_fault_hook(watch_turns);
        AlertProbe probe;
        arm(r.kind, r.tail, 1);
        install_flow();
        ASSERT_EQ(stg.install_state, kInstalling);
        ASSERT_TRUE(frames_until([] { return stg.install_state != kInstalling; }, 60));
        io_set_open_fault_hook(failing_open);
        EXPECT_EQ(hits(), 1);
        EXPECT_TRUE(shortage_taking_turns());
        EXPECT_EQ(stg.extract_error, 0);
        EXPECT_EQ(next.all_done, 1);
        EXPECT_EQ(probe.count(), 0u) << probe.last().lines[0];
        for (int i = 0; i < kFiles; ++i)
            EXPECT_TRUE(installed(i) == release_of(i)) << i << ": " << installed(i).substr(0, 20);
        EXPECT_GE(turns.later, 5);
        EXPECT_EQ(turns.beside, 0) << "of " << turns.later;
        THREAD_shutdown();
        workers = false;
        remove_private_temp();
        ::system(("rm -rf '" + dest + "Data'").c_str());
    }
}

// A shortage of an installation that lasts: once nothing of ours runs that
// would give descriptors back, the installation ends with one alert in the
// scan's words, as one that failed; the files it had not replaced are the
// user's as they were, and nothing else is asked for.
TEST_F(ShortOfFiles, InstallationShortageThatLastsEndsItWithOneAlert)
{
    const struct {
        const char* what;
        bool workers;
        io_open_kind kind;
        const char* tail;
    } rows[] = {
        {"every download's file", false, kOpenDownload, ".zip"},
        {"every archive on a worker", true, kOpenArchive, ".zip"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        start_run(r.workers);
        for (int i = 0; i < 6; ++i)
            put("Data/f" + std::to_string(i) + ".txt", "version 1\n");
        ASSERT_TRUE(frames_until([] { return stg.dir_state == kDirReady; }));
        FakeClock clock;
        AlertProbe probe;
        arm(r.kind, r.tail, -1);
        install_flow();
        ASSERT_EQ(stg.install_state, kInstalling);
        for (int i = 0; i < 100000 && stg.install_state == kInstalling; ++i)
            pump_pass(clock);
        ASSERT_NE(stg.install_state, kInstalling);
        EXPECT_EQ(stg.extract_error, 1);
        EXPECT_EQ(next.all_done, 0);
        ASSERT_EQ(probe.count(), 1u);
        EXPECT_EQ(probe.last().lines[0], io_shortage_words(kShortInstalling, "I have stopped"));
        EXPECT_EQ(probe.last().lines[3], shortage_alert_cure());
        EXPECT_EQ(status_message().text, shortage_stopped_line(kShortInstalling, EMFILE));
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(installed(i), "version 1\n") << i;
        const std::string log = log_text();
        EXPECT_NE(
            log.find("Installation stopped: the installer ran short of open files or memory."),
            std::string::npos)
            << log;
        for (int i = 0; i < 20; ++i)
            frame();
        EXPECT_EQ(probe.count(), 1u);
        if (r.workers) {
            THREAD_shutdown();
            workers = false;
        }
        remove_private_temp();
    }
}

// An archive whose extraction found no descriptor, taken at once by the next
// extraction call (started for the stream's next archive before a pass saw
// the shortage) and extracted with that one: nothing waits any more, and the
// downloads go on to the end. (The wait used to begin all the same with no
// archive left to end it: no download started again, and nothing stopped the
// installation either.) The threads are paused at each step: the first
// extraction blocks in its archive's open until the stream's next download
// opens its file; that open waits until the extraction has failed and
// ended; the pass then waits until the second call has extracted both.
namespace
{
struct retaken_archive {
    std::mutex lock;
    std::condition_variable moved;
    int archive_opens = 0;         // of the stream's first name
    bool released = false;         // the first one may fail now
    bool failed = false;           // it has answered EMFILE
    bool next_opened_file = false; // the next download opened its file
    bool wait_seen = false;        // a pass has begun the extraction's wait
    bool retaken_first = false;    // the archive was opened again before that
};
retaken_archive retaken;

int retake_archive(io_open_kind kind, const std::string& path)
{
    const auto ends = [&](const std::string& tail) {
        return path.size() >= tail.size() &&
               path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    };
    std::unique_lock<std::mutex> hold(retaken.lock);
    if (kind == kOpenArchive && ends("/0.zip") && ++retaken.archive_opens == 1) {
        retaken.moved.wait_for(hold, std::chrono::seconds(20), [] { return retaken.released; });
        retaken.failed = true;
        retaken.moved.notify_all();
        return EMFILE;
    }
    if (kind == kOpenArchive && retaken.archive_opens == 2)
        retaken.retaken_first = !retaken.wait_seen;
    if (kind == kOpenDownload && ends("/0-1.zip") && !retaken.next_opened_file) {
        retaken.next_opened_file = true;
        retaken.released = true;
        retaken.moved.notify_all();
        retaken.moved.wait_for(hold, std::chrono::seconds(20), [] { return retaken.failed; });
        hold.unlock();
        unpack_wait_idle(20000000); // the failed call has kept its archive and ended
    }
    return 0;
}
} // namespace

TEST_F(ShortOfFiles, AnArchiveTheOtherExtractionTookLeavesNoWaitBehind)
{
    start_run(true);
    for (int i = 0; i < 6; ++i)
        put("Data/f" + std::to_string(i) + ".txt", i == 1 ? release_file(1) : "version 1\n");
    ASSERT_TRUE(frames_until([] { return stg.dir_state == kDirReady; }));
    stg._stream_count = 1;
    {
        std::lock_guard<std::mutex> hold(retaken.lock);
        retaken.archive_opens = 0;
        retaken.released = retaken.failed = retaken.next_opened_file = false;
        retaken.wait_seen = retaken.retaken_first = false;
    }
    io_set_open_fault_hook(retake_archive);
    FakeClock clock;
    AlertProbe probe;
    install_flow();
    ASSERT_EQ(stg.install_state, kInstalling);
    // One stream from the first pass: the second one an installation
    // starts with would stop only once one of the two ends an entry, and
    // which one goes on depends on the timing.
    next.stream_active[1] = next.stream_needs_file[1] = 0;
    // Passes for up to 15 s of real time: on a loaded machine the workers
    // and the server may take a while between two of them.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until && stg.install_state == kInstalling) {
        // A reply that has all come is read whole in one step.
        if (http.slot[kNetSlotFirstStream]) VOVARU_wait_for_input(-1, 50000);
        pump_pass(clock);
        // Once the first extraction has failed: until the second call has
        // extracted what it took.
        bool released = false;
        {
            std::lock_guard<std::mutex> hold(retaken.lock);
            released = retaken.released;
            retaken.wait_seen = retaken.wait_seen || shortage_any();
        }
        if (released) unpack_wait_idle(20000000);
    }
    io_set_open_fault_hook(failing_open);
    // The case to show: the second call took the archive before any pass
    // had seen its extraction fail.
    EXPECT_TRUE(retaken.next_opened_file);
    EXPECT_TRUE(retaken.retaken_first);
    ASSERT_NE(stg.install_state, kInstalling) << "the downloads never went on";
    EXPECT_EQ(stg.extract_error, 0);
    EXPECT_EQ(next.all_done, 1);
    EXPECT_EQ(probe.count(), 0u) << probe.last().lines[0];
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(installed(i) == release_file(i)) << i << ": " << installed(i).substr(0, 20);
    EXPECT_EQ(log_text().find("cannot extract"), std::string::npos) << log_text();
}

// The real limit: in a forked child whose every descriptor up to its limit
// is taken, the list phase waits (no alert, no missing file); once some are
// given back it reads the lists.
TEST_F(ShortOfFiles, RealLimitInAChildWaitsUntilDescriptorsComeBack)
{
    start_run(false);
    io_set_open_fault_hook(nullptr);
    ChildResult r = run_in_child(
        [this] {
            const rlimit limit{64, 64};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(10);
            std::vector<int> taken;
            for (int fd; (fd = ::dup(0)) >= 0;)
                taken.push_back(fd);
            if (errno != EMFILE) _exit(11);
            AlertProbe probe;
            for (int i = 0; i < 100; ++i)
                frame();
            const bool waited = shortage_status(false).find("I am short of open files") == 0;
            if (stg.dir_state == kDirReady || probe.count() != 0 || app_done) _exit(12);
            for (int fd : taken)
                ::close(fd);
            if (!frames_until([] { return stg.dir_state == kDirReady; })) _exit(13);
            _exit(waited && probe.count() == 0 ? 0 : 14);
        },
        60);
    EXPECT_TRUE(r.exited()) << r.out << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(log_text().find("does not exist"), std::string::npos);
}

// The real limit, two descriptors to spare once the lists are read and the
// destination scanned (a download needs two: its connection and its file;
// an extraction two: its temporary file and the lock the seal keeps): an
// update of 120 files completes with about one open of each kind per file.
// (A download and an extraction used to run side by side, each taking a
// descriptor the other needed: about two connections were made per file,
// most downloads failing for their file once they had their reply, and the
// installation could stop for good on the way.)
namespace
{
struct open_count {
    std::mutex lock;
    int asked[kOpenSocket + 1] = {};
};
open_count opens;

int count_open(io_open_kind kind, const std::string&)
{
    std::lock_guard<std::mutex> hold(opens.lock);
    ++opens.asked[kind];
    return 0;
}
} // namespace

TEST_F(ShortOfFiles, RealLimitWithTwoToSpareUpdatesWithOneOpenOfEachKindAFile)
{
    constexpr int kFiles = 160;
    const auto content = [](int i) { return "version 2 of file " + std::to_string(i) + "\n"; };
    int updates = 0;
    for (int i = 6; i < kFiles; ++i) {
        const std::string rel = "Data/f" + std::to_string(i) + ".txt";
        write_src(rel, content(i));
        plan.older[rel] = {"version 1\n"};
    }
    std::string err;
    ASSERT_FALSE(make_release(plan, web, &err).empty()) << err;
    start_run(false);
    io_set_open_fault_hook(nullptr);
    for (int i = 0; i < kFiles; ++i) {
        const bool current = i >= 6 && i % 4 == 0;
        put("Data/f" + std::to_string(i) + ".txt",
            current ? content(i) : std::string("version 1\n"));
        updates += !current;
    }
    ChildResult r = run_in_child(
        [this] {
            THREAD_init();
            THREAD_make_workers();
            if (!frames_until([] { return stg.dir_state == kDirReady; })) _exit(10);
            io_set_open_fault_hook(count_open);
            AlertProbe probe;
            HeldDescriptors hold(2);
            install_flow();
            if (stg.install_state != kInstalling) _exit(11);
            long frames = 0;
            for (; frames < 20000 && stg.install_state == kInstalling; ++frames)
                frame();
            std::lock_guard<std::mutex> counted(opens.lock);
            printf("frames=%ld sockets=%d files=%d archives=%d temps=%d waited=%d\n", frames,
                   opens.asked[kOpenSocket], opens.asked[kOpenDownload], opens.asked[kOpenArchive],
                   opens.asked[kOpenTemp], shortage_taking_turns() ? 1 : 0);
            fflush(stdout);
            if (stg.install_state == kInstalling) _exit(12);
            _exit(stg.extract_error != 0 || next.all_done != 1 ? 13 : probe.count() != 0 ? 14 : 0);
        },
        120);
    ASSERT_TRUE(r.exited()) << r.out << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    int frames = 0, sockets = 0, files = 0, archives = 0, temps = 0, waited = 0;
    ASSERT_EQ(sscanf(r.out.c_str(), "frames=%d sockets=%d files=%d archives=%d temps=%d waited=%d",
                     &frames, &sockets, &files, &archives, &temps, &waited),
              6)
        << r.out;
    SCOPED_TRACE(r.out);
    // The limit is met: the installation took turns from then on.
    EXPECT_EQ(waited, 1);
    // The opens the first shortage costs (a few), and no more.
    EXPECT_LE(sockets, updates + 6);
    EXPECT_LE(files, updates + 6);
    EXPECT_LE(archives, updates + 6);
    EXPECT_LE(temps, updates + 6);
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(installed(i), i < 6 ? release_file(i) : content(i)) << i;
    EXPECT_EQ(log_text().find("does not exist"), std::string::npos);
}

} // namespace
