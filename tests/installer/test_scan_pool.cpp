// The scan's hand-off between the main thread and its sign tasks: a task or
// the publisher paused at each point of it (scan_pool_set_pause_hook), in
// each order, and still every published file is signed and every task
// ends; and many small and middling scans through the engine on 1 to 8
// tasks, each bounded in time.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Thread/hl_thread.h"
#include "engine_fixture.h"
#include "installer/scan_pool.h"
#include "support/release_maker.h"
#include "support/temp_dir.h"

namespace
{
using std::chrono::seconds;

// Pauses armed at points of the hand-off: the first thread to pass an armed
// point stops there until the test lets it go (or 30 s pass, so a test that
// fails never hangs).
struct Pauses {
    std::mutex m;
    std::condition_variable cv;
    bool armed[3] = {}, arrived[3] = {}, go[3] = {};
    void reset()
    {
        std::lock_guard<std::mutex> hold(m);
        for (int i = 0; i < 3; ++i)
            armed[i] = arrived[i] = go[i] = false;
    }
};
Pauses& pauses()
{
    static Pauses p;
    return p;
}
void pause_hook(scan_pool_point point)
{
    Pauses& p = pauses();
    std::unique_lock<std::mutex> hold(p.m);
    if (!p.armed[point] || p.arrived[point]) return;
    p.arrived[point] = true;
    p.cv.notify_all();
    p.cv.wait_for(hold, seconds(30), [&] { return p.go[point]; });
}
void arm(scan_pool_point point)
{
    std::lock_guard<std::mutex> hold(pauses().m);
    pauses().armed[point] = true;
}
// Whether a thread stopped at point within 10 s.
bool arrived(scan_pool_point point)
{
    Pauses& p = pauses();
    std::unique_lock<std::mutex> hold(p.m);
    return p.cv.wait_for(hold, seconds(10), [&] { return p.arrived[point]; });
}
void let_go(scan_pool_point point)
{
    {
        std::lock_guard<std::mutex> hold(pauses().m);
        pauses().go[point] = true;
    }
    pauses().cv.notify_all();
}
void let_all_go()
{
    for (scan_pool_point point : {kPoolClaimedNothing, kPoolIdle, kPoolPublished})
        let_go(point);
}

class ScanPoolTest : public ::testing::Test
{
  protected:
    static constexpr int kFiles = 40; // three batches
    TempDir tmp;
    std::vector<std::string> paths, sums;

    void SetUp() override
    {
        pauses().reset();
        scan_pool_set_pause_hook(pause_hook);
        for (int i = 0; i < kFiles; ++i) {
            const std::string bytes = "file " + std::to_string(i) + std::string(i * 31, 'x');
            tmp.write("f" + std::to_string(i), bytes);
            paths.push_back(tmp / ("f" + std::to_string(i)));
            sums.push_back(md5_text(bytes));
        }
        THREAD_init();
        THREAD_make_workers();
    }
    void TearDown() override
    {
        let_all_go();
        scan_pool_set_pause_hook(nullptr);
        THREAD_shutdown();
    }
    // Adds files [from, to) to p in batches of up to kScanBatch.
    void add(scan_pool& p, int from, int to)
    {
        for (int k = from; k < to; ++k) {
            p.file(k).local = paths[k];
            p.file(k).state.store(kFileWaiting);
        }
        for (int k = from; k < to; k += kScanBatch)
            p.add_batch({k, std::min(kScanBatch, to - k)});
    }
    // Whether files [0, n) of p are all signed as they are within 10 s.
    bool all_signed(scan_pool& p, int n)
    {
        const auto end = std::chrono::steady_clock::now() + seconds(10);
        for (int k = 0; k < n; ++k)
            while (p.file(k).state.load() == kFileWaiting) {
                if (std::chrono::steady_clock::now() > end) return false;
                ::usleep(1000);
            }
        for (int k = 0; k < n; ++k)
            if (p.file(k).state.load() != kFileDone || p.file(k).signature != sums[k]) return false;
        return true;
    }
};

// Each case pauses a task or the publisher (or one of each) at a point, lets
// the other side act, then lets them go in the order given. The publish is
// the first of the list and its last, as a list of under 1 024 files is, or
// a first publish followed later by the last.
struct PauseCase {
    const char* what;
    std::vector<scan_pool_point> paused; // in the order they are reached
    std::vector<scan_pool_point> let_go; // in this order
    bool first_is_last;
};
const PauseCase kPauseCases[] = {
    {"a task between its empty claim and its look at last; the last publish meanwhile",
     {kPoolClaimedNothing},
     {kPoolClaimedNothing},
     true},
    {"a task between its empty claim and its look at last; a first publish meanwhile",
     {kPoolClaimedNothing},
     {kPoolClaimedNothing},
     false},
    {"a task between counting itself idle and its look at published; the last publish",
     {kPoolIdle},
     {kPoolIdle},
     true},
    {"a task between counting itself idle and its look at published; a first publish",
     {kPoolIdle},
     {kPoolIdle},
     false},
    {"the publisher between its store and its look at idle; the task asleep",
     {kPoolPublished},
     {kPoolPublished},
     false},
    {"the publisher between its store and its look at idle; the last publish, the task asleep",
     {kPoolPublished},
     {kPoolPublished},
     true},
    {"a task after its empty claim and the publisher after its store, the task let go first",
     {kPoolClaimedNothing, kPoolPublished},
     {kPoolClaimedNothing, kPoolPublished},
     true},
    {"a task after its empty claim and the publisher after its store, the publisher first",
     {kPoolClaimedNothing, kPoolPublished},
     {kPoolPublished, kPoolClaimedNothing},
     true},
    {"the same with a first publish, the task let go first",
     {kPoolClaimedNothing, kPoolPublished},
     {kPoolClaimedNothing, kPoolPublished},
     false},
};

TEST_F(ScanPoolTest, APausedTaskOrPublisherLosesNoBatchAndNoWakeUp)
{
    for (const PauseCase& c : kPauseCases) {
        SCOPED_TRACE(c.what);
        pauses().reset();
        scan_pool p(tmp.path().size());
        for (scan_pool_point point : c.paused)
            arm(point);
        // The task finds nothing yet and goes to sleep, unless paused first.
        arm(kPoolIdle);
        p.start(1);
        const bool publisher_only = c.paused[0] == kPoolPublished;
        ASSERT_TRUE(arrived(publisher_only ? kPoolIdle : c.paused[0]));
        if (publisher_only) let_go(kPoolIdle); // it sleeps, or is about to
        const int first = c.first_is_last ? kFiles : kScanBatch;
        add(p, 0, first);
        std::thread publisher([&] { p.publish(c.first_is_last); });
        // The publish done, or as far as its pause; a task paused idle holds
        // the lock the publish may need.
        auto paused = [&](scan_pool_point point) {
            return std::count(c.paused.begin(), c.paused.end(), point) > 0;
        };
        if (paused(kPoolPublished)) {
            EXPECT_TRUE(arrived(kPoolPublished));
        } else if (!paused(kPoolIdle)) {
            publisher.join();
        }
        for (scan_pool_point point : c.let_go)
            let_go(point);
        let_go(kPoolIdle);
        if (publisher.joinable()) publisher.join();
        EXPECT_TRUE(all_signed(p, first)) << "a batch was left unsigned";
        if (!c.first_is_last) {
            add(p, first, kFiles);
            p.publish(true);
            EXPECT_TRUE(all_signed(p, kFiles)) << "the last publish was left unsigned";
        }
        let_all_go();
        p.stop(true); // ends the task, signed or not
    }
}

// Scans through the engine, on as many tasks as the main thread's processors
// allow (scan_task_count), the affinity put back after.
class ScanStressTest : public EngineTest
{
  protected:
    cpu_set_t allowed;
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
        THREAD_init();
        THREAD_make_workers();
    }
    void TearDown() override
    {
        EngineTest::TearDown(); // cancels a scan: its tasks end first
        THREAD_shutdown();
        sched_setaffinity(0, sizeof allowed, &allowed);
    }
    // The main thread on the first n processors it was allowed.
    void on_processors(int n)
    {
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&some) < n; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &some);
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    }
    // Writes the list at name for files [0, n) of the given sizes, the files
    // in the destination; returns its path.
    std::string list_of(const std::string& name, int n)
    {
        std::string body;
        for (int i = 0; i < n; ++i) {
            const std::string rel = "d" + std::to_string(i % 10) + "/f" + std::to_string(i);
            const std::string bytes = std::to_string(i) + std::string((i * 97) % 3000, 'z');
            put(rel, bytes);
            body += "FILE 0 0 0 1 1 " + md5_text(bytes) + " Z/" + rel + "\n";
        }
        const std::string path = tmp / name;
        std::ofstream(path, std::ios::binary) << "I\n900 version\nINSTALLER\n" << body;
        return path;
    }
    // One scan in steps of no time or 2 ms by turns, ended within 10 s;
    // answers whether it ended with every file found as the list has it.
    bool scanned(const std::string& list)
    {
        const auto end = std::chrono::steady_clock::now() + seconds(10);
        int state = dir_scan_begin(list, "t");
        for (int k = 0; state == kDirScan && std::chrono::steady_clock::now() < end; ++k)
            state = dir_scan_step(k % 2 ? 0.002 : 0);
        if (state != kDirReady) {
            dir_scan_cancel();
            return false;
        }
        for (const file_history_struct& f : sim_info)
            if (!f.versions.back().have) return false;
        return !sim_info.empty();
    }
};

TEST_F(ScanStressTest, ManyOneFileAndThousandFileScansOnOneToEightTasksAllEnd)
{
    const std::string one = list_of("one.txt", 1), thousand = list_of("thousand.txt", 1000);
    const int most = std::min({8, CPU_COUNT(&allowed), THREAD_worker_count()});
    for (int tasks = 1; tasks <= most; ++tasks) {
        SCOPED_TRACE(std::to_string(tasks) + " tasks");
        on_processors(tasks);
        ASSERT_EQ(scan_task_count(), tasks);
        int stuck = 0;
        for (int i = 0; i < 300 && stuck == 0; ++i)
            stuck += !scanned(one);
        EXPECT_EQ(stuck, 0) << "a one-file scan never ended";
        stuck = 0;
        for (int i = 0; i < 20 && stuck == 0; ++i)
            stuck += !scanned(thousand);
        EXPECT_EQ(stuck, 0) << "a 1000-file scan never ended";
    }
}
} // namespace
