// The disk scan's signing pool: the sign tasks and their hand-off with the
// main thread.
#include "installer/scan_pool.h"

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "Files/io_md5.h"
#include "Thread/hl_thread.h"
#include "UTL/UTL_time.h"

namespace
{
// A task meeting a shortage of descriptors or memory tries the file again
// this many times, a millisecond apart, before it hands the file to the
// main thread.
constexpr int kTaskTries = 20;
// The main thread waits for a file in slices of this long, so the raw
// clock (which tests replace) decides when its step ends.
constexpr std::uint64_t kSliceUs = 20000;

std::atomic<scan_pool_pause_fn> pause_hook{nullptr};

void pause_at(scan_pool_point point)
{
    if (scan_pool_pause_fn fn = pause_hook.load(std::memory_order_acquire)) fn(point);
}
} // namespace

scan_pool::scan_pool(std::size_t user_part) : user_part(user_part) {}

void scan_pool::start(int n)
{
    for (int t = 0; t < n; ++t)
        calls.push_back(THREAD_run_async(scan_sign_task, this));
}

// The next unclaimed batch; false when none is published. Its files are
// done before the main thread takes them back, so the batch's place is not
// used again before it is read.
bool scan_pool::claim(scan_batch* b)
{
    int c = claimed.load();
    while (c < published.load(std::memory_order_acquire))
        if (claimed.compare_exchange_weak(c, c + 1)) {
            *b = batches[c % kScanWindow];
            return true;
        }
    return false;
}

// Files [from, to) are done: the main thread hears of it if it waits for
// one of them.
void scan_pool::batch_done(int from, int to)
{
    const int waits = main_waits_for.load();
    if (waits < from || waits >= to) return;
    std::lock_guard<std::mutex> hold(lock);
    finished.notify_one();
}

// Batches [published, added) are ready: they go to the tasks, and as many
// idle tasks wake as there are new batches (all of them for the last).
void scan_pool::publish(bool is_last)
{
    int wake = 0;
    {
        std::lock_guard<std::mutex> hold(lock);
        const int fresh = added - published.load(std::memory_order_relaxed);
        published.store(added, std::memory_order_release);
        if (is_last) last = true;
        pause_at(kPoolPublished);
        wake = is_last ? idle : std::min(idle, fresh);
    }
    if (wake == 0) return;
    if (is_last) {
        work.notify_all(); // they end once nothing is left
        return;
    }
    for (; wake > 0; --wake)
        work.notify_one();
}

int scan_pool::wait_for(int k, int published_files, std::uint64_t end)
{
    // The main thread sleeps until the file this many places on is done (if
    // it is not yet), so that it wakes once for a stretch of files, not for
    // each batch; the tasks keep a window's worth of files ahead meanwhile.
    constexpr int kWakeEvery = 256;
    int state;
    while ((state = file(k).state.load()) == kFileWaiting) {
        const std::uint64_t now = xtim_class::microsecs();
        if (now >= end) break;
        const int far = std::min(published_files - 1, k + kWakeEvery);
        const int waits = file(far).state.load() == kFileWaiting ? far : k;
        std::unique_lock<std::mutex> hold(lock);
        main_waits_for.store(waits);
        if (file(waits).state.load() == kFileWaiting)
            finished.wait_for(hold, std::chrono::microseconds(std::min(end - now, kSliceUs)));
        main_waits_for.store(-1);
    }
    return state;
}

void scan_pool::stop(bool drop)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        if (drop) cancel = true;
        last = true;
    }
    work.notify_all();
    std::vector<THREAD_call*> waiting;
    waiting.swap(calls);
    // After THREAD_shutdown no worker is left to wait for.
    if (!THREAD_is_inited()) return;
    for (THREAD_call* call : waiting) {
        THREAD_is_done(call, -1);
        THREAD_cleanup(call);
    }
}

// A call the program itself could not make for want of descriptors or
// memory, tried again a moment later while the scan goes on, a few times.
template <typename Call> int scan_pool::tried_again(Call call)
{
    int err = call();
    for (int k = 1; k < kTaskTries && io_short_of_resources(err) && !cancel.load(); ++k) {
        ::usleep(1000);
        err = call();
    }
    return err;
}

// Signs one claimed file with the task's signer s, a piece at a time,
// looking at the cancel flag between pieces, and sets its state. Only the
// name as spelt is opened: one that is not there so goes to the main thread,
// whose letter-case repair may find it, as does one the program itself
// could not open or read; one another program holds is the main thread's
// to wait for.
void scan_pool::sign_claimed(md5_file_signer& s, scan_file& f)
{
    f.bytes.store(0, std::memory_order_relaxed);
    f.total.store(0, std::memory_order_relaxed);
    int err = tried_again([&] { return s.open_file(f.local, user_part, true); });
    if (err == 0) {
        f.total.store(s.bytes_total(), std::memory_order_relaxed);
        while (!s.done() && !cancel.load(std::memory_order_relaxed)) {
            err = tried_again([&] { return s.feed(1); }); // 1 byte: one piece
            if (err != 0) break;
            f.bytes.store(s.bytes_done(), std::memory_order_relaxed);
        }
    }
    if (err == ENOENT || err == ENOTDIR || io_short_of_resources(err)) {
        s.close();
        f.state.store(kFileToMain);
        return;
    }
    if (io_held_by_another(err)) {
        f.stamp = s.stamp();
        s.close();
        f.state.store(kFileHeld);
        return;
    }
    f.failed = !s.done();
    if (!f.failed) f.signature.assign(s.signature());
    f.stamp = s.stamp();
    s.close();
    f.state.store(kFileDone);
}

void* scan_sign_task(void* arg)
{
    scan_pool& p = *static_cast<scan_pool*>(arg);
    md5_file_signer signer; // its buffer serves every file of the task
    while (!p.cancel.load()) {
        scan_batch b;
        if (p.claim(&b)) {
            for (int i = b.first;
                 i < b.first + b.count && !p.cancel.load(std::memory_order_relaxed); ++i)
                p.sign_claimed(signer, p.file(i));
            p.batch_done(b.first, b.first + b.count);
            continue;
        }
        pause_at(kPoolClaimedNothing);
        // Nothing to claim: judged again under the lock, where published
        // and last do not change.
        std::unique_lock<std::mutex> hold(p.lock);
        if (p.claimed.load() < p.published.load(std::memory_order_relaxed)) continue;
        if (p.last || p.cancel.load()) break; // every batch is claimed, and no more will come
        ++p.idle;
        pause_at(kPoolIdle);
        while (!p.cancel.load() && !p.last &&
               p.claimed.load() >= p.published.load(std::memory_order_relaxed))
            p.work.wait(hold);
        --p.idle;
    }
    return nullptr;
}

int scan_task_count()
{
    if (!THREAD_is_inited() || !THREAD_is_main_thread()) return 0;
    int n = THREAD_worker_count();
    // More tasks than the processors this process may run on only take
    // turns with each other.
    cpu_set_t allowed;
    if (n > 0 && sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        n = std::min(n, std::max(1, CPU_COUNT(&allowed)));
    return n;
}

int scan_files_for_limit()
{
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kScanWindow;
    const long most = static_cast<long>(limit.rlim_cur);
    long open_now = most / 2; // when they cannot be counted
    if (DIR* d = ::opendir("/proc/self/fd")) {
        open_now = -3; // ".", ".." and the listing's own
        while (::readdir(d))
            ++open_now;
        ::closedir(d);
    }
    // The streams, the window and the log keep the other half.
    return static_cast<int>(std::clamp((most - open_now) / 2, 1L, static_cast<long>(kScanWindow)));
}

scan_pool_pause_fn scan_pool_set_pause_hook(scan_pool_pause_fn fn)
{
    return pause_hook.exchange(fn, std::memory_order_acq_rel);
}
