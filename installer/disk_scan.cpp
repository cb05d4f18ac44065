// The disk scan and INSTALL's look again: signing the local files of the
// directory list in steps between frames, on the workers or the main thread.
#include "installer/disk_scan.h"

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Files/case_desens.h"
#include "Files/io_md5.h"
#include "Files/io_utils.h"
#include "Files/io_zip.h"
#include "GenH/hl_report.h"
#include "GenH/hl_string.h"
#include "GenH/hl_types.h"
#include "Thread/hl_thread.h"
#include "UTL/UTL_time.h"
#include "installer/directory.h"
#include "installer/disk_rules.h"
#include "installer/globals.h"
#include "installer/sub_wins.h"

// A run that ended in the middle of an entry leaves the extraction's hidden
// temporary file beside it; each folder of the installation is cleared of
// them once per scan.
struct swept_folders {
    std::set<std::string> all;
    std::string last; // the folder of the file before: most files share it
};

static void sweep_folder_of(const std::string& local, swept_folders& swept)
{
    const std::string::size_type slash = local.rfind('/');
    const std::string::size_type len = slash == std::string::npos ? 0 : slash + 1;
    if (len > 0 && swept.last.size() == len && local.back() != '/' &&
        local.compare(0, len, swept.last) == 0)
        return;
    std::string folder;
    get_path_with_path(folder, local);
    swept.last = folder;
    if (!swept.all.insert(folder).second) return;
    if (int n = zip_remove_stale_temps(folder))
        xer << "Removed " << n << " temporary file(s) an earlier run left in " << folder << ".\n";
}

// The disk scan in progress: it signs the files of sim_info in list order,
// in steps the frame loop runs between its frames. With the library's
// workers, the main thread opens files ahead of the first unsigned one (so
// an open, its sweep and its log lines happen there, in list order), the
// workers sign them several at once, and the main thread takes the
// signatures back in list order. Without workers (the library's tests, a
// forked child) the main thread signs them one after another itself.
namespace
{
// Files open ahead of the first unsigned one: enough to keep every worker
// busy behind a big file, few enough for descriptors and buffers. Fewer
// where the process may open few files (window_for_limit).
constexpr int kScanWindow = 128;
// Files are opened and handed over this many at a time once the window has
// room: one wake-up serves many small files.
constexpr int kScanBatch = 16;
// While the program itself is short of descriptors or memory with none of
// the scan's files open, a step waits this long and ends, and the next
// tries again; after kShortWaitUs the scan stops.
constexpr unsigned kShortSliceUs = 10000;
constexpr std::uint64_t kShortWaitUs = 5000000;
// A file this small is signed by the main thread itself rather than waited
// for: that costs less than a worker's wake-up.
constexpr std::uint64_t kSignHereBytes = 16 * 1024;

// One file handed to the workers, in a slot of the ring that is used again
// for the file kScanWindow places later. The main thread fills it before it
// publishes it; then whoever claims it (a task, or the main thread for a
// small one) owns signer and failed until it sets done, and touches the slot
// no more afterwards.
struct scan_file {
    std::string local;
    md5_file_signer signer;
    bool opened = false;                 // open() succeeded
    bool to_sign = false;                // opened, not empty
    bool failed = false;                 // unreadable while signed: no signature
    int short_err = 0;                   // a read failed for the program's own want
    std::atomic<bool> done{false};       // the claimer is done with it
    std::atomic<std::uint64_t> bytes{0}; // signed so far, for the progress box
};

// The files in flight between the main thread and the sign tasks (one task
// per worker, each taking the next unclaimed file until none comes). Claims
// and hand-overs are atomic counters; the lock only puts an idle task or the
// waiting main thread to sleep, and a sleeper is woken only when there is
// something for it.
struct scan_pool {
    scan_file ring[kScanWindow];     // file i at i % kScanWindow
    std::atomic<int> published{0};   // files [0, published) may be claimed
    std::atomic<int> claimed{0};     // the next file to claim
    std::atomic<bool> last{false};   // nothing more will be published
    std::atomic<bool> cancel{false}; // drop the scan: tasks stop between pieces
    std::mutex lock;
    std::condition_variable work;     // idle tasks
    std::condition_variable finished; // the main thread, waiting for a file
    std::atomic<int> idle{0};         // tasks asleep on work
    std::atomic<bool> main_waits{false};
    std::vector<THREAD_call*> calls; // main thread only

    scan_pool() = default;
    scan_pool(const scan_pool&) = delete;
    scan_pool& operator=(const scan_pool&) = delete;
    ~scan_pool() { stop(true); }

    // The next unclaimed file, -1 when none is published; `small`: only a
    // file the main thread signs itself.
    int claim(bool small)
    {
        int c = claimed.load();
        while (c < published.load()) {
            const scan_file& f = ring[c % kScanWindow];
            if (small && f.to_sign && f.signer.bytes_total() > kSignHereBytes) return -1;
            if (claimed.compare_exchange_weak(c, c + 1)) return c;
        }
        return -1;
    }

    // A claimed file is done; the main thread hears of it if it waits.
    void done(scan_file& f)
    {
        f.done.store(true);
        if (main_waits.load()) {
            std::lock_guard<std::mutex> hold(lock);
            finished.notify_one();
        }
    }

    // Files [published, to) are ready: they go to the tasks, and as many
    // idle tasks wake as there are files to sign.
    void publish(int to, int signable, bool is_last)
    {
        published.store(to);
        if (is_last) last.store(true);
        const int sleeping = idle.load();
        if (sleeping == 0 || (signable == 0 && !is_last)) return;
        std::lock_guard<std::mutex> hold(lock);
        if (is_last) {
            work.notify_all(); // they may end once nothing is left
            return;
        }
        for (int k = std::min(sleeping, signable); k > 0; --k)
            work.notify_one();
    }

    // Ends the tasks (at once with cancel, else once the published files
    // are signed) and waits for them: nothing of the pool may go before.
    void stop(bool drop)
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
};

// Signs one claimed file a piece at a time, looking at the cancel flag
// between pieces, and marks it done. A read that fails for the program's
// own want leaves the file open where it was, for the main thread to go on
// with once it is the first unsigned one.
void sign_claimed(scan_pool& p, scan_file& f)
{
    while (f.to_sign && !f.signer.done() && !p.cancel.load(std::memory_order_relaxed)) {
        const int err = f.signer.feed(1); // 1 byte: one piece
        if (err != 0) {
            if (io_short_of_resources(err))
                f.short_err = err;
            else
                f.failed = true;
            break;
        }
        f.bytes.store(f.signer.bytes_done(), std::memory_order_relaxed);
    }
    p.done(f);
}

// A worker's task: signs the next unclaimed file until the main thread
// publishes no more, or the scan is dropped.
void* sign_task(void* arg)
{
    scan_pool& p = *static_cast<scan_pool*>(arg);
    while (!p.cancel.load()) {
        const int i = p.claim(false);
        if (i >= 0) {
            sign_claimed(p, p.ring[i % kScanWindow]);
            continue;
        }
        if (p.last.load()) {
            // Everything is published: what is still unclaimed is taken.
            const int j = p.claim(false);
            if (j < 0) break;
            sign_claimed(p, p.ring[j % kScanWindow]);
            continue;
        }
        std::unique_lock<std::mutex> hold(p.lock);
        p.idle.fetch_add(1);
        while (!p.cancel.load() && !p.last.load() && p.claimed.load() >= p.published.load())
            p.work.wait(hold);
        p.idle.fetch_sub(1);
    }
    return nullptr;
}

// The workers sign when there are any, this is the main thread and the
// process is the one that made them.
int scan_task_count()
{
    if (!THREAD_is_inited() || !THREAD_is_main_thread()) return 0;
    int n = THREAD_worker_count();
    // More tasks than the processors this process may run on only take
    // turns with the main thread, which opens the files.
    cpu_set_t allowed;
    if (n > 0 && sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        n = std::min(n, std::max(1, CPU_COUNT(&allowed)));
    return n;
}

struct dir_scan_struct {
    bool running = false;
    std::string list_path, title;
    // INSTALL's look again signs only the files changed since the scan:
    // their places in sim_info. Empty for the scan, which signs them all.
    std::vector<int> changed;
    int n = 0, step = 1;
    int file = 0;        // next file to sign: sim_info's, or changed's
    swept_folders swept; // folders cleared of stale temporaries
    // Signed here, one file at a time:
    bool file_open = false; // `signer` holds a file part-signed
    std::unique_ptr<md5_file_signer> signer;
    // Signed by the workers:
    std::unique_ptr<scan_pool> pool;
    int window = kScanWindow;     // files kept open ahead
    int window_max = kScanWindow; // as many as the limit of open files leaves (window_for_limit)
    int opened = 0;               // files opened and published
    int refuse_at = -1;           // the file whose path is too long
    int announced = -1;           // the last file the progress box was told of
    // The program itself short of descriptors or memory: the errno of the
    // last open that failed for it (0 once one opens), and since when.
    int short_err = 0;
    bool short_of = false;
    std::uint64_t short_since = 0;
};

// What the scan module keeps between calls: the scan in progress.
struct disk_scan_state {
    dir_scan_struct scan;
    // A fatal alert while a scan is ended runs the exit clean-up, which
    // ends it again: the outer wait goes on alone.
    bool stopping = false;
};
disk_scan_state ds;

// Ends the scan in progress, its tasks first.
void scan_reset(bool drop)
{
    if (ds.stopping) return;
    ds.stopping = true;
    if (ds.scan.pool) ds.scan.pool->stop(drop);
    ds.scan = dir_scan_struct();
    ds.stopping = false;
}

// The place in sim_info of the k-th file to sign.
int file_of(int k)
{
    return ds.scan.changed.empty() ? k : ds.scan.changed[k];
}

// The file layer ends the program for a path this long: the list is refused.
bool too_long(const std::string& local)
{
    return local.size() > static_cast<std::string::size_type>(kMaxFilePath);
}

int refuse_too_long(const std::string& local)
{
    xer << "Directory list " << ds.scan.list_path << ": the path '" << local
        << "' is too long for this destination.\n";
    scan_reset(true);
    return refuse_directory_list();
}

// The signature of file i is known: compare it and count it.
void file_signed(int i, file_version_struct& v)
{
    const int vi = static_cast<int>(sim_info[i].versions.size()) - 1;
    v.have = v.sig_want == v.sig_have;
    if (v.sig_want != kSigGone && !v.have && want_this_f(i, vi, v.kind)) {
        stg.total_down_kb += v.down_kb;
        stg.total_disk_kb += v.disk_kb;
        if (v.os >= kOsMac && v.os <= kOsLinux) this_install_has_exes = 1;
    }
}

// The program itself could not open or read the file (err: no descriptor
// or memory left, an interrupted call): that tells nothing of the file. The
// step waits a moment and ends, and the next tries again; once that has
// gone on for kShortWaitUs, the scan stops with the user told why, and
// nothing is decided.
int wait_out_shortage(const std::string& local, int err)
{
    const std::uint64_t now = xtim_class::microsecs();
    if (!ds.scan.short_of) {
        ds.scan.short_of = true;
        ds.scan.short_since = now;
    } else if (now - ds.scan.short_since >= kShortWaitUs) {
        const std::string what = ds.scan.changed.empty() ? "Scan" : "Look again";
        xer << what << " of " << dest_dir_path << " stopped at " << local
            << ": the installer itself could not open or read more files (" << error_str(err)
            << "); nothing was decided about them.\n"
            << std::flush;
        __VOVARU_alert(kWinMain,
                       "I ran short of open files or memory while looking at the files in your "
                       "installation, so I have stopped.",
                       "Error: " + error_str(err), "File/" + local,
                       "Close other programs or raise the limit of open files (ulimit -n), then "
                       "choose the destination again.",
                       t_alert, "disk_scan", __LINE__);
        scan_reset(true);
        return refuse_directory_list();
    }
    ::usleep(kShortSliceUs);
    return kDirScan;
}

// A file opened or read after all: the shortage is over.
void shortage_over()
{
    ds.scan.short_of = false;
    ds.scan.short_err = 0;
}

// A file of the step is signed: the scan counts it at once, the look again
// counts every file once the last is signed.
void step_signed(int i, file_version_struct& v)
{
    if (ds.scan.changed.empty()) file_signed(i, v);
}

// The totals counted again over every file, as the scan counted them.
void count_again()
{
    stg.total_down_kb = 0;
    stg.total_disk_kb = 0;
    for (int i = 0; i < static_cast<int>(sim_info.size()); ++i)
        file_signed(i, sim_info[i].versions.back());
}

// Every file of the scan or the look again is signed.
int scan_done()
{
    const int again = static_cast<int>(ds.scan.changed.size());
    scan_reset(false);
    if (again > 0) {
        count_again();
        xer << "Looked again at " << dest_dir_path << " before installing: " << again
            << " file(s) changed since the scan, signed again.\n"
            << std::flush;
    }
    return kDirReady;
}

// A file is opened: the scan clears its folder of stale temporaries first.
// The look again leaves the folders be: its scan has swept them.
void sweep_before_open(const std::string& local)
{
    if (ds.scan.changed.empty()) sweep_folder_of(local, ds.scan.swept);
}

// What signing a file on the main thread came to.
enum class signed_here { whole, unreadable, step_over, short_of };

// Signs the open file of s, file k of the step at local, on this thread: a
// huge file in pieces, with a look at the clock between them, so the window
// keeps answering; the box hears how far a step got within it. *err gets
// the code of a read that failed.
signed_here sign_here(md5_file_signer& s, int k, const std::string& local, std::uint64_t end,
                      int* err)
{
    while (!s.done()) {
        *err = s.feed(kScanPieceBytes);
        if (*err != 0)
            return io_short_of_resources(*err) ? signed_here::short_of : signed_here::unreadable;
        shortage_over();
        if (!s.done() && xtim_class::microsecs() >= end) {
            const float part =
                static_cast<float>(s.bytes_done()) / static_cast<float>(s.bytes_total());
            engine_windows.progress(0, k + part, ds.scan.n, 1, ds.scan.title, local);
            return signed_here::step_over;
        }
    }
    return signed_here::whole;
}

// A step on the main thread alone, until the clock passes `end`.
int scan_step_here(std::uint64_t end)
{
    while (ds.scan.file < ds.scan.n) {
        const int k = ds.scan.file;
        const int i = file_of(k);
        file_version_struct& v = sim_info[i].versions.back();
        const std::string local = local_path_of(v.path);
        if (!ds.scan.file_open) {
            if (too_long(local)) return refuse_too_long(local);
            if (ds.scan.announced != k) {
                ds.scan.announced = k;
                if (k % ds.scan.step == 0)
                    engine_windows.progress(0, k, ds.scan.n, 1, ds.scan.title, local);
            }
            sweep_before_open(local);
            v.sig_have = kSigNone;
            ds.scan.signer.reset(new md5_file_signer);
            // The destination is the user's choice and may hold any
            // character; the release's part was checked when the list was read.
            const int err = ds.scan.signer->open_file(local, dest_dir_path.size());
            if (io_short_of_resources(err)) return wait_out_shortage(local, err);
            shortage_over();
            ds.scan.file_open = err == 0;
        }
        if (ds.scan.file_open) {
            int err = 0;
            switch (sign_here(*ds.scan.signer, k, local, end, &err)) {
            case signed_here::step_over:
                return kDirScan;
            case signed_here::short_of:
                return wait_out_shortage(local, err); // the file stays open where it was
            case signed_here::unreadable:
                ds.scan.file_open = false;
                break;
            case signed_here::whole:
                break;
            }
        }
        if (ds.scan.file_open) v.sig_have = ds.scan.signer->signature(); // unreadable: keeps "NONE"
        // Also of a file there that could not be read: the streams replace
        // it only while it stays as it was.
        v.seen = ds.scan.signer->stamp();
        ds.scan.file_open = false;
        ds.scan.signer.reset();
        step_signed(i, v);
        ++ds.scan.file;
        if (ds.scan.file < ds.scan.n && xtim_class::microsecs() >= end) return kDirScan;
    }
    return scan_done();
}

// Opens files ahead of the first unsigned one and hands them to the tasks,
// a batch at a time. A path too long for the destination stops the opening;
// the list is refused once every file before it is signed, as a scan in one
// thread would.
void open_ahead(scan_pool& p)
{
    const int window = ds.scan.window;
    const int room = window - (ds.scan.opened - ds.scan.file);
    const int left = ds.scan.n - ds.scan.opened;
    const int batch = std::max(1, std::min(kScanBatch, window / 4));
    if (ds.scan.refuse_at >= 0 || left == 0 || room < std::min(batch, left)) return;
    int signable = 0;
    while (ds.scan.opened < ds.scan.n && ds.scan.opened - ds.scan.file < window) {
        const int k = ds.scan.opened;
        file_version_struct& v = sim_info[file_of(k)].versions.back();
        scan_file& f = p.ring[k % kScanWindow];
        local_path_into(f.local, v.path);
        if (too_long(f.local)) {
            ds.scan.refuse_at = k;
            break;
        }
        sweep_before_open(f.local);
        v.sig_have = kSigNone;
        const int err = f.signer.open_file(f.local, dest_dir_path.size());
        if (io_short_of_resources(err)) {
            // Tried again once files of the scan are done; meanwhile the
            // scan keeps no more open than it holds now, and takes room
            // back a file at a time as it takes files back.
            ds.scan.short_err = err;
            ds.scan.window = std::max(1, ds.scan.opened - ds.scan.file);
            break;
        }
        shortage_over();
        f.opened = err == 0;
        f.to_sign = f.opened && !f.signer.done();
        f.failed = false;
        f.short_err = 0;
        f.bytes.store(0, std::memory_order_relaxed);
        f.done.store(false, std::memory_order_relaxed);
        signable += f.to_sign;
        ++ds.scan.opened;
    }
    p.publish(ds.scan.opened, signable, ds.scan.opened == ds.scan.n);
}

// The head is signed as far as the step got: the box shows how far.
void tell_part_of_head(scan_file& head)
{
    const std::uint64_t total = head.signer.bytes_total();
    const std::uint64_t bytes = head.bytes.load(std::memory_order_relaxed);
    // A file read to its end but not yet marked done is not shown as a
    // whole one.
    if (bytes > 0 && bytes < total) {
        const float part = static_cast<float>(bytes) / static_cast<float>(total);
        engine_windows.progress(0, ds.scan.file + part, ds.scan.n, 1, ds.scan.title, head.local);
    }
}

// A step that leaves the signing to the workers, until the clock passes
// `end`. The clock is looked at after every file taken back, so a step ends
// on time also while the workers keep ahead and it never waits.
int scan_step_on_workers(std::uint64_t end)
{
    scan_pool& p = *ds.scan.pool;
    for (;;) {
        open_ahead(p);
        if (ds.scan.file == ds.scan.refuse_at) {
            file_version_struct& v = sim_info[file_of(ds.scan.file)].versions.back();
            return refuse_too_long(local_path_of(v.path));
        }
        scan_file& head = p.ring[ds.scan.file % kScanWindow];
        // The box hears of a file when it becomes the first unsigned one.
        if (ds.scan.announced != ds.scan.file) {
            ds.scan.announced = ds.scan.file;
            if (ds.scan.file % ds.scan.step == 0)
                engine_windows.progress(0, ds.scan.file, ds.scan.n, 1, ds.scan.title, head.local);
        }
        // None of the scan's files is open, and the next would not open
        // for the program's own want.
        if (ds.scan.file == ds.scan.opened) return wait_out_shortage(head.local, ds.scan.short_err);
        // Until the head is done the main thread signs small files itself
        // (the head first when nobody has it yet), else waits in slices, so
        // the raw clock (which tests replace) decides when the step ends. It
        // looks at the clock after every file it signs: on a slow disk a
        // window's worth of small files takes far longer than a step.
        constexpr std::uint64_t kSliceUs = 20000;
        while (!head.done.load()) {
            const int mine = p.claim(true);
            if (mine >= 0) sign_claimed(p, p.ring[mine % kScanWindow]);
            const std::uint64_t now = xtim_class::microsecs();
            if (now >= end) {
                tell_part_of_head(head);
                return kDirScan;
            }
            if (mine >= 0) continue;
            std::unique_lock<std::mutex> hold(p.lock);
            p.main_waits.store(true);
            if (!head.done.load())
                p.finished.wait_for(hold, std::chrono::microseconds(std::min(end - now, kSliceUs)));
            p.main_waits.store(false);
        }
        // Its signer stopped for the program's own want: the main thread
        // goes on with it where it stopped.
        if (head.short_err != 0) {
            int err = 0;
            switch (sign_here(head.signer, ds.scan.file, head.local, end, &err)) {
            case signed_here::step_over:
                return kDirScan;
            case signed_here::short_of:
                return wait_out_shortage(head.local, err);
            case signed_here::unreadable:
                head.failed = true;
                break;
            case signed_here::whole:
                break;
            }
            head.short_err = 0;
        }

        const int i = file_of(ds.scan.file);
        file_version_struct& v = sim_info[i].versions.back();
        if (head.opened && !head.failed) v.sig_have = head.signer.signature(); // else "NONE"
        v.seen = head.signer.stamp(); // as scan_step_here keeps it
        step_signed(i, v);
        ++ds.scan.file;
        if (ds.scan.short_err == 0 && ds.scan.window < ds.scan.window_max) ++ds.scan.window;
        if (ds.scan.file == ds.scan.n) return scan_done();
        if (xtim_class::microsecs() >= end) return kDirScan;
    }
}

// The files the scan may keep open at once: half of those the process may
// still open (its RLIMIT_NOFILE less those open now), so the streams, the
// window and the log keep room, and at most kScanWindow.
int window_for_limit()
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
    return static_cast<int>(std::clamp((most - open_now) / 2, 1L, static_cast<long>(kScanWindow)));
}

// Starts signing n files, in steps: on the workers when there are any.
void start_signing(const std::string& title, int n)
{
    ds.scan.running = true;
    ds.scan.title = title;
    ds.scan.n = n;
    ds.scan.step = std::max(1, n / 200);
    const int tasks = std::min(scan_task_count(), n);
    if (tasks > 0) {
        ds.scan.window = ds.scan.window_max = window_for_limit();
        ds.scan.pool = std::make_unique<scan_pool>();
        for (int t = 0; t < tasks; ++t)
            ds.scan.pool->calls.push_back(THREAD_run_async(sign_task, ds.scan.pool.get()));
    }
}
} // namespace

int dir_scan_begin(const std::string& path, std::string title)
{
    dir_scan_cancel();
    const int read = read_directory_list(path, title);
    if (read != kDirScan) return read;
    ds.scan.list_path = path;
    start_signing(title, static_cast<int>(sim_info.size()));
    return kDirScan;
}

int dir_scan_step(double seconds)
{
    if (!ds.scan.running) return kDirReady;
    const std::uint64_t end =
        seconds < 0 ? UINT64_MAX
                    : xtim_class::microsecs() + static_cast<std::uint64_t>(seconds * 1e6);
    // Missing files send findPath through their folders: list each once per
    // step. Between steps the user may change folders (the picker makes
    // them), so no listing is kept longer.
    folder_memo listings;
    return ds.scan.pool ? scan_step_on_workers(end) : scan_step_here(end);
}

void dir_scan_cancel()
{
    scan_reset(true);
}

bool dir_scan_running()
{
    return ds.scan.running;
}

// Once the scan is over, so the signatures it took are all in sim_info.
int dir_look_again_begin(const std::string& title)
{
    std::vector<int> changed;
    {
        // Missing files send findPath through their folders: each listed once.
        folder_memo listings;
        std::string local;
        for (int i = 0; i < static_cast<int>(sim_info.size()); ++i) {
            const file_version_struct& v = sim_info[i].versions.back();
            local_path_into(local, v.path);
            // One there that could not be read is tried again, changed or
            // not; a link, by its own stamp like any. (The length first: a
            // signature's text lies elsewhere.)
            const bool unread =
                v.seen.present && !v.seen.link && v.sig_have.size() == 4 && v.sig_have == kSigNone;
            if (unread || io_file_stamp_of(local) != v.seen) changed.push_back(i);
        }
    }
    if (changed.empty()) {
        count_again();
        return 0;
    }
    ds.scan.changed.swap(changed);
    start_signing(title, static_cast<int>(ds.scan.changed.size()));
    return ds.scan.n;
}

bool dir_looking_again()
{
    return ds.scan.running && !ds.scan.changed.empty();
}

int dir_look_again(const std::string& title)
{
    const int again = dir_look_again_begin(title);
    while (dir_looking_again())
        dir_scan_step(-1);
    return again;
}

int read_directory(const std::string& path, std::string title)
{
    int state = dir_scan_begin(path, title);
    while (state == kDirScan)
        state = dir_scan_step(-1);
    return state;
}
