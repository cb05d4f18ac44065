// The disk scan's signing pool (installer/disk_scan.h): one sign task per
// worker of the library, and the hand-off of the files between the main
// thread and those tasks.
//
// The main thread fills the places of a ring of kScanWindow files in list
// order, cuts the files into batches of up to kScanBatch files and kBatchKiB
// listed KiB and publishes the batches; a task claims the next unclaimed
// batch, opens each file of it as spelt, signs it 32 KiB at a time, holding
// one file open at a time, and marks it done (signed, missing or
// unreadable), held (another program holds it: the main thread waits for
// it) or for the main thread (not there as spelt, or the program itself
// short of descriptors or memory: tried again a few times a millisecond
// apart first). The main thread takes the files back in list
// order; while the one it needs is not done it sleeps until the batch that
// holds the file it waits for ends. A cancel stops the tasks between
// reads, and nothing of the pool goes before they have ended.
//
// The hand-off, and why no batch and no wake-up is lost. A claim is
// lock-free: claimed moves by compare-and-swap, and only while it is below
// published (read with acquire, after the release store that published
// the batches it covers), so each batch below claimed went to the one task
// that moved it past, and claimed never passes published. Everything else
// is decided under the pool's mutex: a publish stores published and last
// and reads idle in one hold of it; a task that found nothing to claim
// takes it and judges again. There, when claimed is below published, a
// publish came since its claim and it claims again; else, when last is
// set, published is final (it was stored in the same hold) and every batch
// is claimed, so the task may end; else it counts itself in idle and waits
// on `work`, which lets go of the mutex only once it waits. So a publish
// either came before the task's judgement, which sees it, or after, when
// the task is waiting and counted: the publish wakes as many idle tasks as
// it brings batches (every one for the last). A woken task may find its
// batch taken by a task that was awake, which claims until nothing is left
// before it may wait. The cost is one hold of the mutex per publish (every
// 128 files or more) and per claim that finds nothing.
//
// The main thread's wait for a file: under the mutex it stores which file
// it waits for (main_waits_for) and then reads that file's state; a task
// stores each file's state and, once its batch is done, reads
// main_waits_for and, when the file is in the batch, takes the mutex and
// wakes it. Both pairs are sequentially consistent, so one side sees the
// other: the main thread the file done, or the task the wait, whose wake
// comes once the main thread waits (it holds the mutex till then). It
// waits in slices of 20 ms besides, for the clock.
//
// Test hook: scan_pool_set_pause_hook calls a test's function at each point
// of the hand-off where a thread may be paused (scan_pool_point).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Files/io_map.h"

struct THREAD_call;
class md5_file_signer;

// Files published ahead of the first unsigned one: enough to keep every
// worker busy behind a big file. A task holds one file open at a time.
constexpr int kScanWindow = 1024;
// A task claims up to this many files at once, and files of up to
// kBatchKiB listed kilobytes together: it wakes the main thread once for
// them, while a big file goes alone and leaves the small ones behind it to
// the other tasks.
constexpr int kScanBatch = 16;
constexpr int kBatchKiB = 128;

// What became of a published file.
enum : int {
    kFileWaiting = 0, // in a batch for the tasks, not done yet
    kFileDone = 1,    // signed, or found missing or unreadable
    kFileToMain = 2,  // for the main thread: not there as spelt (the letter-case repair
                      // runs there), or the program itself was short of descriptors or memory
    kFileHeld = 3,    // another program holds it (a lease): the main thread waits for it
};

// One published file, in a slot of the ring that is used again for the file
// kScanWindow places later. The main thread fills local and state before
// it publishes the batch that holds the file; the task that claims the
// batch fills the rest, then sets state and touches the slot no more; the
// main thread reads them once it sees state set. A file for the main
// thread from the start is in no batch: no task touches it.
struct scan_file {
    std::string local;
    std::atomic<int> state{kFileWaiting};
    bool failed = false;                 // missing or unreadable: no signature
    std::string signature;               // its room kept from file to file
    io_file_stamp stamp;                 // as the signer keeps it
    std::atomic<std::uint64_t> bytes{0}; // signed so far, for the progress box
    std::atomic<std::uint64_t> total{0}; // its size
};

// Files [first, first + count) for one task.
struct scan_batch {
    int first = 0, count = 0;
};

// The files in flight between the main thread and the sign tasks, and the
// tasks themselves.
class scan_pool
{
  public:
    // user_part: the destination's part of each path (any character allowed).
    explicit scan_pool(std::size_t user_part);
    ~scan_pool() { stop(true); }
    scan_pool(const scan_pool&) = delete;
    scan_pool& operator=(const scan_pool&) = delete;

    // Starts n sign tasks on the library's workers.
    void start(int n);
    // File k's place in the ring.
    scan_file& file(int k) { return ring[k % kScanWindow]; }
    // Main thread: the next batch, published with the next publish.
    void add_batch(const scan_batch& b) { batches[added++ % kScanWindow] = b; }
    // Main thread: the batches added so far go to the tasks; is_last: no
    // more will come.
    void publish(bool is_last);
    // Main thread: waits until file k (published, with `published` files
    // published in all) is no longer waiting, or the raw clock passes end
    // (waiting in slices, so a test's clock decides). Answers its state.
    int wait_for(int k, int published, std::uint64_t end);
    // Ends the tasks (at once with drop, else once the published files are
    // signed) and waits for them: nothing of the pool may go before.
    void stop(bool drop);

  private:
    friend void* scan_sign_task(void* arg);
    bool claim(scan_batch* b);
    void batch_done(int from, int to);
    void sign_claimed(md5_file_signer& s, scan_file& f);
    template <typename Call> int tried_again(Call call);

    scan_file ring[kScanWindow]; // file i at i % kScanWindow
    // Batch b at b % kScanWindow: a batch holds a file at least, so
    // batches in flight never outnumber the files in flight.
    scan_batch batches[kScanWindow];
    int added = 0; // batches added (main thread only)
    std::size_t user_part = 0;
    std::mutex lock;
    // Batches [0, published) may be claimed: stored under the lock, read
    // without it by a claim.
    std::atomic<int> published{0};
    std::atomic<int> claimed{0};         // the next batch to claim
    bool last = false;                   // under the lock: nothing more will be published
    int idle = 0;                        // under the lock: tasks asleep on work
    std::atomic<bool> cancel{false};     // drop the scan (set under the lock)
    std::condition_variable work;        // idle tasks
    std::condition_variable finished;    // the main thread, waiting for a file
    std::atomic<int> main_waits_for{-1}; // the file the main thread sleeps on, or -1
    std::vector<THREAD_call*> calls;     // main thread only
};

// A worker's task: signs the next unclaimed batch of the pool at arg until
// the main thread publishes no more, or the scan is dropped.
void* scan_sign_task(void* arg);

// The sign tasks to start: one per worker when there are any, this is the
// main thread and the process is the one that made them; no more than the
// processors this process may run on.
int scan_task_count();
// The files the scan may keep open at once: half of those the process may
// still open (its RLIMIT_NOFILE less those open now). Each task holds one.
int scan_files_for_limit();

// The points of the hand-off where a test may pause a thread.
enum scan_pool_point : int {
    kPoolClaimedNothing = 0, // a task found nothing to claim, before its look at last
    kPoolIdle = 1,           // a task counted itself idle, before its look at published
                             // (the mutex held)
    kPoolPublished = 2,      // the publisher stored published and last, before its look at
                             // idle (the mutex held)
};
// Test hook: fn is called with each point a thread passes (on that thread).
// nullptr: none; returns the previous hook.
using scan_pool_pause_fn = void (*)(scan_pool_point point);
scan_pool_pause_fn scan_pool_set_pause_hook(scan_pool_pause_fn fn);
