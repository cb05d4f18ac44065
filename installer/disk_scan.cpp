// The disk scan and INSTALL's look again: signing the local files of the
// directory list in steps between frames, on the workers or the main thread.
#include "installer/disk_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "Files/case_desens.h"
#include "Files/io_md5.h"
#include "Files/io_shortage.h"
#include "Files/io_utils.h"
#include "Files/io_zip.h"
#include "GenH/hl_report.h"
#include "GenH/hl_string.h"
#include "GenH/hl_types.h"
#include "UTL/UTL_time.h"
#include "installer/dest_lock.h"
#include "installer/directory.h"
#include "installer/disk_rules.h"
#include "installer/folders.h"
#include "installer/globals.h"
#include "installer/held_files.h"
#include "installer/scan_pool.h"
#include "installer/shortage.h"
#include "installer/sub_wins.h"

// A run that ended in the middle of an entry leaves the extraction's hidden
// temporary file beside it; each folder of the installation is cleared of
// them once per scan.
struct swept_folders {
    std::set<std::string> all;
    std::string last; // the folder of the file before: most files share it
};

// Whether local lies in folder (ending in '/'), no deeper.
static bool in_folder(const std::string& local, const std::string& folder)
{
    const std::string::size_type slash = local.rfind('/');
    const std::string::size_type len = slash == std::string::npos ? 0 : slash + 1;
    return len > 0 && folder.size() == len && local.back() != '/' &&
           local.compare(0, len, folder) == 0;
}

static void sweep_folder_of(const std::string& local, swept_folders& swept)
{
    if (in_folder(local, swept.last)) return;
    std::string folder;
    get_path_with_path(folder, local);
    swept.last = folder;
    if (!swept.all.insert(folder).second) return;
    // Listed through its own descriptor for the temporary names alone: a
    // listing kept for the letter-case repair costs ten times as much, and
    // an installation that is up to date never needs one.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    const int n = zip_remove_stale_temps_at(dir, 0);
    ::close(dir);
    if (n == 0) return;
    folder_memo_forget(folder); // a listing kept meanwhile held the names that went
    xer << "Removed " << n << " temporary file(s) an earlier run left in " << folder << ".\n";
}

// The disk scan in progress: it signs the files of sim_info in list order,
// in steps the frame loop runs between its frames. With the library's
// workers, the main thread publishes the files ahead of the first unsigned
// one in list order (their folders' sweeps and log lines happen there), the
// tasks claim them a batch at a time, open and sign them, and the main
// thread takes the signatures back in list order. A file not there as
// spelt, or one the program itself lacked descriptors or memory for, goes
// to the main thread, which signs it as it does alone. Without workers (the
// library's tests, a forked child) the main thread signs them one after
// another itself.
namespace
{
// The main thread publishes once this many files have room (or all that
// are left): one wake-up of an idle task serves many files.
constexpr int kPublishAtLeast = 128;
// While the main thread cannot open or read a file for the program's own
// want of descriptors or memory, a step waits this long and ends, and the
// next tries again; after kShortWaitUs the scan stops.
constexpr unsigned kShortSliceUs = 10000;
constexpr std::uint64_t kShortWaitUs = 5000000;

struct dir_scan_struct {
    bool running = false;
    // The list is still read: files keep coming, n counts those read so far.
    bool reading = false;
    bool pool_tried = false; // the tasks were started, or there are none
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
    int published = 0; // files published
    // Whether each folder of the files published is there as spelt (the
    // files of one that is not go to the main thread), the last one's apart.
    std::map<std::string, bool> folders_there;
    std::string folder;
    bool folder_there = true;
    int refuse_at = -1; // the file whose path is too long
    int announced = -1; // the last file the progress box was told of
    // The program itself short of descriptors or memory since when.
    bool short_of = false;
    std::uint64_t short_since = 0;
    // Files another program holds, in the order met, and the one `signer`
    // holds part-signed (-1: none).
    held_files held;
    int held_open = -1;
};

// What the scan module keeps between calls: the scan in progress.
struct disk_scan_state {
    dir_scan_struct scan;
    // A fatal alert while a scan is ended runs the exit clean-up, which
    // ends it again: the outer wait goes on alone.
    bool stopping = false;
    std::string too_long;      // the path the last list was refused for
    int short_err = 0;         // the last scan stopped for the program's own want: its errno
    lock_holder held_too_long; // the file held too long that stopped it (folder: its path)
};
disk_scan_state ds;

// Ends the scan in progress, its tasks first.
void scan_reset(bool drop)
{
    if (ds.stopping) return;
    ds.stopping = true;
    if (ds.scan.reading) directory_read_cancel();
    if (ds.scan.pool) ds.scan.pool->stop(drop);
    ds.scan = dir_scan_struct();
    ds.stopping = false;
}

// Every file the tasks could sign is signed: they end, and the workers are
// free for other work while the main thread waits for the files another
// program holds.
void scan_reset_pool()
{
    if (ds.stopping) return;
    ds.stopping = true;
    ds.scan.pool->stop(false);
    ds.scan.pool.reset();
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
    ds.too_long = local;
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
        __VOVARU_alert(kWinMain, io_shortage_words(kShortScanning, "I have stopped"),
                       "Error: " + error_str(err), "File/" + local, shortage_alert_cure(), t_alert,
                       "disk_scan", __LINE__);
        scan_reset(true);
        ds.short_err = err;
        return refuse_directory_list();
    }
    ::usleep(kShortSliceUs);
    return kDirScan;
}

// A file opened or read after all: the shortage is over.
void shortage_over()
{
    ds.scan.short_of = false;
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
    // A path listed again after its file was signed changed the file's
    // current version since it was counted.
    if (again == 0 && directory_read_relisted()) count_again();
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

// Marks the value of sign_file_here that lets a step go on.
constexpr int kFileSigned = -1;

// Marks the value of sign_file_here for a file another program holds.
constexpr int kFileHeldHere = -2;

// File k signed on the main thread, opened with its letter case repaired, a
// huge one across steps; the box shows it at `shown`. kFileSigned once it
// is, kFileHeldHere when another program holds it, kDirScan when the step
// ends first, or the end of the scan.
int sign_file_here(int k, int shown, std::uint64_t end)
{
    const int i = file_of(k);
    file_version_struct& v = sim_info[i].versions.back();
    const std::string local = local_path_of(v.path);
    if (!ds.scan.file_open) {
        if (too_long(local)) return refuse_too_long(local);
        sweep_before_open(local);
        v.sig_have = kSigNone;
        if (!ds.scan.signer) ds.scan.signer = std::make_unique<md5_file_signer>();
        // The destination is the user's choice and may hold any
        // character; the release's part was checked when the list was read.
        const int err = ds.scan.signer->open_file(local, dest_dir_path.size());
        if (io_short_of_resources(err)) return wait_out_shortage(local, err);
        shortage_over();
        if (io_held_by_another(err)) return kFileHeldHere;
        ds.scan.file_open = err == 0;
    }
    if (ds.scan.file_open) {
        int err = 0;
        switch (sign_here(*ds.scan.signer, shown, local, end, &err)) {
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
    step_signed(i, v);
    return kFileSigned;
}

// Held for too long: the scan stops, the user is told which program holds
// which file, and nothing is decided.
int stop_for_held(const held_file& h)
{
    const std::string what = ds.scan.changed.empty() ? "Scan" : "Look again";
    const std::string who = file_lease_holder_name(h.holder);
    xer << what << " of " << dest_dir_path << " stopped at " << h.local << ": " << who
        << " has held it for " << (h.tried - h.since) / 1000000
        << " s, past the system's lease-break time, taking it again each time; nothing was "
           "decided about the files.\n"
        << std::flush;
    __VOVARU_alert(kWinMain,
                   "Another program keeps a file of your installation to itself, so I have "
                   "stopped looking at your installation.",
                   "It is held by " + who + ".", "File/" + h.local,
                   "End that program, then choose the destination again.", t_alert, "disk_scan",
                   __LINE__);
    lock_holder stopped = h.holder;
    stopped.folder = h.local;
    scan_reset(true);
    ds.held_too_long = stopped;
    return refuse_directory_list();
}

// Every file but those another program holds is signed: each of those is
// tried again every kHeldRetryUs and signed on this thread once it opens,
// until none is left (the end of the scan) or one has been held too long.
// A step with an end comes back while no try is due; one without sleeps
// until the next.
int sign_held(std::uint64_t end)
{
    if (ds.scan.pool) scan_reset_pool();
    held_files& held = ds.scan.held;
    for (;;) {
        if (held.empty()) return scan_done();
        const int shown = ds.scan.n - held.size();
        std::uint64_t next = 0;
        const int h =
            ds.scan.held_open >= 0 ? ds.scan.held_open : held.due(xtim_class::microsecs(), &next);
        if (h < 0) {
            // A step of the frames ends while no try is due; one without an
            // end sleeps till the next.
            if (end != UINT64_MAX) return kDirScan;
            const std::uint64_t now = xtim_class::microsecs();
            if (next > now) ::usleep(static_cast<useconds_t>(std::min(next - now, kHeldRetryUs)));
            continue;
        }
        if (ds.scan.held_open != h)
            engine_windows.progress(0, shown, ds.scan.n, 1, ds.scan.title, held[h].local);
        ds.scan.held_open = h;
        const int r = sign_file_here(held[h].k, shown, end);
        if (r != kFileSigned && r != kFileHeldHere) return r; // the step is over, or the scan
        ds.scan.held_open = -1;
        if (r == kFileSigned)
            held.let_go(h, xtim_class::microsecs());
        else if (!held.met_again(h, xtim_class::microsecs()))
            return stop_for_held(held[h]);
    }
}

// A step on the main thread alone, until the clock passes `end`.
int scan_step_here(std::uint64_t end)
{
    while (ds.scan.file < ds.scan.n) {
        const int k = ds.scan.file;
        if (ds.scan.announced != k) {
            ds.scan.announced = k;
            if (k % ds.scan.step == 0)
                engine_windows.progress(0, k, ds.scan.n, 1, ds.scan.title,
                                        local_path_of(sim_info[file_of(k)].versions.back().path));
        }
        const int r = sign_file_here(k, k, end);
        if (r == kFileHeldHere)
            ds.scan.held.hold(k, local_path_of(sim_info[file_of(k)].versions.back().path),
                              xtim_class::microsecs());
        else if (r != kFileSigned)
            return r;
        ++ds.scan.file;
        if (ds.scan.file < ds.scan.n && xtim_class::microsecs() >= end) return kDirScan;
    }
    return sign_held(end);
}

// Publishes the files after those published, in list order, the ones for
// the tasks a batch at a time: each file's folder is cleared of stale
// temporaries first, so those and their log lines come in list order. The
// files of a folder that is not there as spelt are the main thread's from
// the start (the letter-case repair runs there). A path too long for the
// destination stops the publishing; the list is refused once every file
// before it is signed, as a scan in one thread would.
void publish_ahead(scan_pool& p)
{
    const int room = kScanWindow - (ds.scan.published - ds.scan.file);
    const int left = ds.scan.n - ds.scan.published;
    if (ds.scan.refuse_at >= 0 || left == 0 || room < std::min(kPublishAtLeast, left)) return;
    scan_batch b{ds.scan.published, 0};
    int kib = 0;
    // The batch so far goes to the tasks.
    auto close_batch = [&] {
        if (b.count > 0) p.add_batch(b);
        b = scan_batch{ds.scan.published, 0};
        kib = 0;
    };
    while (ds.scan.published < ds.scan.n && ds.scan.published - ds.scan.file < kScanWindow) {
        const int k = ds.scan.published;
        file_version_struct& v = sim_info[file_of(k)].versions.back();
        scan_file& f = p.file(k);
        local_path_into(f.local, v.path);
        if (too_long(f.local)) {
            ds.scan.refuse_at = k;
            break;
        }
        sweep_before_open(f.local);
        v.sig_have = kSigNone;
        if (!in_folder(f.local, ds.scan.folder)) {
            get_path_with_path(ds.scan.folder, f.local);
            const auto known = ds.scan.folders_there.emplace(ds.scan.folder, false);
            struct stat st;
            if (known.second)
                known.first->second =
                    ::stat(ds.scan.folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            ds.scan.folder_there = known.first->second;
        }
        ++ds.scan.published;
        if (!ds.scan.folder_there) {
            f.state.store(kFileToMain, std::memory_order_relaxed);
            close_batch();
            continue;
        }
        f.state.store(kFileWaiting, std::memory_order_relaxed);
        ++b.count;
        // The listed size says which files are small enough to go
        // together; the file on the disk may differ.
        kib += std::max(1, static_cast<int>(std::min(v.disk_kb, float(kBatchKiB))));
        if (b.count == kScanBatch || kib >= kBatchKiB) close_batch();
    }
    close_batch();
    p.publish(!ds.scan.reading && ds.scan.published == ds.scan.n);
}

// The head is signed as far as the step got: the box shows how far.
void tell_part_of_head(scan_file& head)
{
    if (ds.scan.reading) return; // the box shows the reading
    const std::uint64_t total = head.total.load(std::memory_order_relaxed);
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
// on time also while the workers keep ahead and it never waits. A file a
// task handed back is signed here, as the main thread alone signs. While
// the list is still read, a step is the signing's turn between two slices
// of it: it publishes what was read and takes back what is signed, waiting
// for nothing; a path too long waits for the end of the list, which may
// refuse it for another reason first, as a list read whole first did.
int scan_step_on_workers(std::uint64_t end)
{
    scan_pool& p = *ds.scan.pool;
    for (;;) {
        publish_ahead(p);
        if (ds.scan.file == ds.scan.refuse_at) {
            if (ds.scan.reading) return kDirScan;
            file_version_struct& v = sim_info[file_of(ds.scan.file)].versions.back();
            return refuse_too_long(local_path_of(v.path));
        }
        if (ds.scan.file == ds.scan.n) return kDirScan; // all read so far is signed
        scan_file& head = p.file(ds.scan.file);
        // The box hears of a file when it becomes the first unsigned one;
        // while the list is read, it shows the reading.
        if (ds.scan.announced != ds.scan.file && !ds.scan.reading) {
            ds.scan.announced = ds.scan.file;
            if (ds.scan.file % ds.scan.step == 0)
                engine_windows.progress(0, ds.scan.file, ds.scan.n, 1, ds.scan.title, head.local);
        }
        // The task that signs the head wakes the main thread once its
        // batch is done.
        const int state = p.wait_for(ds.scan.file, ds.scan.published, ds.scan.reading ? 0 : end);
        if (state == kFileWaiting) {
            tell_part_of_head(head);
            return kDirScan;
        }
        if (state == kFileToMain) {
            const int r = sign_file_here(ds.scan.file, ds.scan.file, end);
            if (r == kFileHeldHere)
                ds.scan.held.hold(ds.scan.file, head.local, xtim_class::microsecs());
            else if (r != kFileSigned)
                return r;
        } else if (state == kFileHeld) {
            ds.scan.held.hold(ds.scan.file, head.local, xtim_class::microsecs());
        } else {
            const int i = file_of(ds.scan.file);
            file_version_struct& v = sim_info[i].versions.back();
            if (!head.failed) v.sig_have = head.signature; // else "NONE"
            v.seen = head.stamp;                           // as sign_file_here keeps it
            step_signed(i, v);
        }
        ++ds.scan.file;
        if (ds.scan.file == ds.scan.n) return ds.scan.reading ? kDirScan : sign_held(end);
        if (xtim_class::microsecs() >= end) return kDirScan;
    }
}

// The signing's tasks on the workers, when there are any, for up to n files.
void start_pool(int n)
{
    const int tasks = std::min({scan_task_count(), n, scan_files_for_limit()});
    if (tasks > 0) {
        ds.scan.pool = std::make_unique<scan_pool>(dest_dir_path.size());
        ds.scan.pool->start(tasks);
    }
}

// Starts signing n files, in steps: on the workers when there are any.
void start_signing(const std::string& title, int n)
{
    ds.scan.running = true;
    ds.scan.title = title;
    ds.scan.n = n;
    ds.scan.step = std::max(1, n / 200);
    start_pool(n);
}

// "FILE" lines read between two turns of the signing while the list is read.
constexpr long kReadSliceFiles = 512;

// The list is read whole: the files are counted, and the fixed folders the
// installation makes, paths under the destination too, are refused like a
// file's before INSTALL can be pressed.
int list_read()
{
    ds.scan.reading = false;
    ds.scan.n = static_cast<int>(sim_info.size());
    ds.scan.step = std::max(1, ds.scan.n / 200);
    for (const char* fixed : kFixedFolders)
        if (too_long(dest_dir_path + fixed)) return refuse_too_long(dest_dir_path + fixed);
    if (!ds.scan.pool) start_pool(ds.scan.n);
    return kDirScan;
}

// While the list is read: slices of it until the clock passes `end`, each
// followed, with the workers, by the signing's turn, so the files read so
// far are signed meanwhile. Once the list is read, the signing goes on in
// the same step.
int read_step(std::uint64_t end)
{
    for (;;) {
        const int read = directory_read_slice(kReadSliceFiles);
        ds.scan.n = static_cast<int>(sim_info.size());
        if (read == kDirListRead) return list_read();
        if (read != kDirScan) {
            scan_reset(true); // refused: sim_info is empty
            return read;
        }
        // The tasks start once the list turns out longer than a slice.
        if (!ds.scan.pool_tried) {
            ds.scan.pool_tried = true;
            start_pool(scan_task_count());
        }
        if (ds.scan.pool) {
            const int turn = scan_step_on_workers(end);
            if (turn != kDirScan) return turn;
        }
        if (xtim_class::microsecs() >= end) return kDirScan;
    }
}
} // namespace

int dir_scan_begin(const std::string& path, std::string title)
{
    dir_scan_cancel();
    const int read = directory_read_begin(path, title);
    if (read != kDirScan) return read;
    ds.scan.list_path = path;
    start_signing(title, 0);
    ds.scan.reading = true;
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
    if (ds.scan.reading) {
        const int read = read_step(end);
        if (read != kDirScan || ds.scan.reading || !ds.scan.running ||
            xtim_class::microsecs() >= end)
            return read;
    }
    if (ds.scan.file == ds.scan.n) return sign_held(end);
    return ds.scan.pool ? scan_step_on_workers(end) : scan_step_here(end);
}

void dir_scan_cancel()
{
    scan_reset(true);
    ds.too_long.clear();
    ds.short_err = 0;
    ds.held_too_long = lock_holder();
}

bool dir_scan_running()
{
    return ds.scan.running;
}

const std::string& dir_scan_too_long_path()
{
    return ds.too_long;
}

int dir_scan_short_of()
{
    return ds.short_err;
}

lock_holder dir_scan_held()
{
    if (!ds.scan.running || ds.scan.held.empty()) return lock_holder();
    lock_holder h = ds.scan.held[0].holder;
    h.folder = ds.scan.held[0].local;
    return h;
}

const lock_holder& dir_scan_held_too_long()
{
    return ds.held_too_long;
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
