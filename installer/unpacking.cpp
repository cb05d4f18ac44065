// The extraction of the downloaded archives, by the pump or on the workers.
//
// Index: [SECTION] Unpacking; Unpacking on a worker.
#include "installer/unpacking.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <sstream>

#include "Files/io_shortage.h"
#include "Files/io_utils.h"
#include "Files/io_zip.h"
#include "GenC/hl_alert.h"
#include "GenH/hl_string.h"
#include "GenH/hl_types.h"
#include "OOPS_cpp/http.h"
#include "Thread/hl_thread.h"
#include "installer/directory.h"
#include "installer/disk_rules.h"
#include "installer/globals.h"
#include "installer/shortage.h"

constexpr int kLineExtractError = 390;

namespace
{
// One archive handed over to a worker.
struct unpack_job {
    int stream = 0, file = 0;
    int name = 0;             // which of the stream's names it was downloaded to
    std::string from;         // that name
    long long disk_bytes = 0; // what it takes in the temporary folder
    float kb = 0;             // its down_kb
    // What its extraction writes: the listed file's size.
    long long extract_bytes = 0;
    std::string archive, destination, folder, root;
    zip_expected expect;         // the listed file
    int server = 0;              // the server it came from
    int result = 0, deleted = 0; // zip_to_file's and delete_file's codes
    std::string log;             // zip_to_file's own lines
};

// Worker calls extracting at once, each an archive of another stream.
constexpr int kUnpackCalls = 2;

struct unpacking_state {
    // Shared with the workers, under lock.
    std::mutex lock;
    std::deque<unpack_job> todo, done;
    bool running[kUnpackCalls] = {}; // the call in that slot takes jobs
    bool extracting[kStreams] = {};  // an archive of the stream is being extracted
    bool failed = false;             // an extraction failed: none more is taken
    // An extraction had no descriptor or memory: its job waits again at the
    // front, its archive kept; the errno, and the file it was for.
    int short_err = 0;
    std::string short_for;
    std::condition_variable moved; // an extraction has ended
    // Read by the running extractions between their steps (no lock): the
    // installation has stopped, or the run is ending.
    std::atomic<bool> stop{false};
    // This thread's.
    THREAD_call* call[kUnpackCalls] = {};
    int held[kStreams] = {};   // names handed over: bit k for name k
    int target[kStreams] = {}; // the running download's name + 1 (0: none)
    int jobs = 0;              // handed over, not yet finished
    float kb = 0;              // down_kb of those
    long long disk_bytes = 0;  // what those take in the temporary folder
    // What their extractions write.
    long long extract_bytes = 0;
    bool resume = false; // a call is to start again once the shortage's wait allows
};
unpacking_state unpacking;
} // namespace

bool wrong_file(int result)
{
    return result == kErrZipEntryMissing || result == kErrZipEntryDiffers;
}

// An answer that ends the installation: the archive does not unpack. One
// holding another file, or finding the file there written since the
// decisions (it stays), is told at the end instead.
static bool archive_failed(int result)
{
    return result != 0 && !wrong_file(result) && result != kErrZipTargetChanged &&
           !io_own_shortage(result);
}

std::string stream_archive(int i)
{
    return temp_path + static_cast<char>('0' + i) + ".zip";
}

// ---------------------------------------------------------------------------
// [SECTION] Unpacking

// What extract_and_delete_file tells once zip_to_file has answered r: the
// alert, the log line.
static void tell_extraction(const std::string& archive, const std::string& destination, int r)
{
    // A stopped one was stopped by the installation's end.
    if (archive_failed(r) && r != kErrZipStopped && !tell_disk_gone(r, destination)) {
        stg.extract_error = 1;
        __VOVARU_alert(kWinMain, "The installer cannot extract a file.", "Error: " + error_str(r),
                       "Compressed File: " + archive, "Destination: " + destination, t_alert,
                       "utils", kLineExtractError);
    }
    if (stg._log_actions)
        xer << "EXPANDING file " << destination << ", with result=" << r << ".\n" << std::flush;
}

// ... and once delete_file has answered w.
static void tell_deletion(const std::string& archive, int w)
{
    if (stg._log_actions)
        xer << "DELETING  file " << archive << ", with result=" << w << ".\n" << std::flush;
}

int extract_and_delete_file(std::string archive, std::string destination,
                            const std::string& signature, const io_file_stamp* seen)
{
    std::string folder;
    get_path_with_path(folder, destination);
    const zip_expected expect = listed_file(destination, folder, signature, seen);
    // Links of the release may lead anywhere inside the installation.
    const int r = zip_to_file(archive, folder, nullptr, 0, dest_dir_path,
                              signature.empty() ? nullptr : &expect);
    tell_extraction(archive, destination, r);
    tell_deletion(archive, delete_file(archive));
    return r;
}

// ---------------------------------------------------------------------------
// [SECTION] Unpacking on a worker

int archive_name_for(int held, float waiting_kb, float kb)
{
    if (held == 0) return 0;
    if (waiting_kb + kb >= kWaitingKb) return -1;
    for (int k = 1; k < kArchiveNames; ++k)
        if (!(held & (1 << k))) return k;
    return -1;
}

namespace
{
std::string held_archive(int i, int k)
{
    if (k == 0) return stream_archive(i);
    return temp_path + static_cast<char>('0' + i) + '-' + static_cast<char>('0' + k) + ".zip";
}

// The first job waiting whose stream none extracts; todo.end() if none.
// Under the lock.
std::deque<unpack_job>::iterator takeable()
{
    return std::find_if(unpacking.todo.begin(), unpacking.todo.end(),
                        [](const unpack_job& j) { return !unpacking.extracting[j.stream]; });
}

// The worker call of slot (a number in arg): extracts until nothing is left
// that it may take. A job it leaves is another call's stream's, and that
// call takes it once its own extraction has ended.
void* drain(void* arg)
{
    const int slot = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    for (;;) {
        unpack_job job;
        {
            std::lock_guard<std::mutex> hold(unpacking.lock);
            const auto next_job = takeable();
            if (unpacking.failed || next_job == unpacking.todo.end()) {
                unpacking.running[slot] = false;
                unpacking.moved.notify_all();
                return nullptr;
            }
            job = std::move(*next_job);
            unpacking.todo.erase(next_job);
            unpacking.extracting[job.stream] = true;
        }
        // The stream's earlier archive is deleted already (the jobs of a
        // stream come in order).
        if (job.from != job.archive) std::rename(job.from.c_str(), job.archive.c_str());
        std::ostringstream log;
        zip_log_to(&log);
        zip_stop_when(&unpacking.stop);
        job.result = zip_to_file(job.archive, job.folder, nullptr, 0, job.root,
                                 job.expect.md5.empty() ? nullptr : &job.expect);
        zip_stop_when(nullptr);
        zip_log_to(nullptr);
        if (io_own_shortage(job.result) && !unpacking.stop.load()) {
            // Nothing of it is in place: the archive, now under the
            // stream's first name, waits at the front for descriptors, and
            // this call ends, so the main thread paces the next try.
            std::lock_guard<std::mutex> hold(unpacking.lock);
            job.from = job.archive;
            unpacking.short_err = job.result;
            unpacking.short_for = job.destination;
            unpacking.extracting[job.stream] = false;
            unpacking.todo.push_front(std::move(job));
            unpacking.running[slot] = false;
            unpacking.moved.notify_all();
            return nullptr;
        }
        job.log = log.str();
        job.deleted = delete_file(job.archive);
        std::lock_guard<std::mutex> hold(unpacking.lock);
        // The installation ends with the pass that sees it: nothing more is
        // taken (failed stays set until the reset), and the other call's
        // extraction stops at its next step rather than run to its end.
        if (archive_failed(job.result)) {
            unpacking.failed = true;
            unpacking.stop.store(true);
        }
        unpacking.extracting[job.stream] = false;
        unpacking.done.push_back(std::move(job));
        unpacking.moved.notify_all();
    }
}

// Forgets the worker calls that have returned; wait: waits for each first.
void settle_calls(bool wait)
{
    for (THREAD_call*& call : unpacking.call)
        if (call && THREAD_is_done(call, wait ? -1 : 0)) {
            THREAD_cleanup(call);
            call = nullptr;
        }
}

// Under the lock: the free slot for another call when one more would have
// an archive to take now, else -1.
int slot_to_start()
{
    if (unpacking.failed) return -1;
    int calls = 0, slot = -1;
    for (int k = 0; k < kUnpackCalls; ++k)
        if (unpacking.running[k])
            ++calls;
        else if (slot < 0)
            slot = k;
    if (slot < 0) return -1;
    // Each running call may take one of the streams waiting.
    bool waiting[kStreams] = {};
    int streams = 0;
    for (const unpack_job& j : unpacking.todo)
        if (!unpacking.extracting[j.stream] && !waiting[j.stream]) {
            waiting[j.stream] = true;
            ++streams;
        }
    int idle = calls;
    for (int i = 0; i < kStreams; ++i)
        idle -= unpacking.extracting[i] ? 1 : 0;
    return streams > std::max(0, idle) ? slot : -1;
}

// Starts another worker call when one more would have an archive to take.
void start_call()
{
    int slot = -1;
    {
        std::lock_guard<std::mutex> hold(unpacking.lock);
        slot = slot_to_start();
        if (slot >= 0) unpacking.running[slot] = true;
    }
    if (slot < 0) return;
    // A call that found nothing left in that slot is returning.
    if (unpacking.call[slot]) {
        THREAD_is_done(unpacking.call[slot], -1);
        THREAD_cleanup(unpacking.call[slot]);
    }
    unpacking.call[slot] =
        THREAD_run_async(drain, reinterpret_cast<void*>(static_cast<intptr_t>(slot)));
}

// The entries whose extraction has ended, in the order they ended.
void finish_done(unpacked_fn told)
{
    std::deque<unpack_job> done;
    {
        std::lock_guard<std::mutex> hold(unpacking.lock);
        done.swap(unpacking.done);
    }
    for (const unpack_job& job : done) {
        shortage_over(kShortExtraction); // an extraction had what it opened
        // A stopped extraction's failure lines tell nothing: the
        // installation's end says why.
        if (job.result != kErrZipStopped) xer << job.log;
        tell_extraction(job.archive, job.destination, job.result);
        tell_deletion(job.archive, job.deleted);
        unpacking.held[job.stream] &= ~(1 << job.name);
        --unpacking.jobs;
        unpacking.disk_bytes -= job.disk_bytes;
        unpacking.extract_bytes -= job.extract_bytes;
        unpacking.kb -= job.kb;
        told(job.file, job.server, job.result);
    }
    if (unpacking.jobs == 0) {
        unpacking.kb = 0;
        unpacking.disk_bytes = 0;
        unpacking.extract_bytes = 0;
    }
}

// The archives not yet taken are deleted and forgotten; none is taken
// afterwards until the next one is handed over.
void drop_waiting()
{
    std::deque<unpack_job> todo;
    {
        std::lock_guard<std::mutex> hold(unpacking.lock);
        todo.swap(unpacking.todo);
    }
    for (const unpack_job& job : todo) {
        delete_file(job.from);
        unpacking.held[job.stream] &= ~(1 << job.name);
        --unpacking.jobs;
        unpacking.disk_bytes -= job.disk_bytes;
        unpacking.extract_bytes -= job.extract_bytes;
        unpacking.kb -= job.kb;
    }
}
} // namespace

void wait_while_unpacking_behind(long max_us)
{
    std::unique_lock<std::mutex> hold(unpacking.lock);
    auto calls = [] {
        return std::count(std::begin(unpacking.running), std::end(unpacking.running), true);
    };
    if (calls() == 0 || unpacking.todo.empty()) return;
    const size_t ended = unpacking.done.size();
    unpacking.moved.wait_for(hold, std::chrono::microseconds(max_us),
                             [&] { return unpacking.done.size() != ended || calls() == 0; });
}

void unpack_wait_idle(long max_us)
{
    std::unique_lock<std::mutex> hold(unpacking.lock);
    unpacking.moved.wait_for(hold, std::chrono::microseconds(max_us), [] {
        return std::none_of(std::begin(unpacking.running), std::end(unpacking.running),
                            [](bool r) { return r; });
    });
}

bool unpack_on_workers()
{
    return THREAD_worker_count() > 0;
}

std::string download_target(int i, bool starting, float kb)
{
    if (starting) unpacking.target[i] = archive_name_for(unpacking.held[i], unpacking.kb, kb) + 1;
    if (unpacking.target[i] == 0) return std::string();
    return held_archive(i, unpacking.target[i] - 1);
}

int unpack_hand_over(int i, int file, int server, const std::string& local,
                     const file_version_struct& v)
{
    unpack_job job;
    job.stream = i;
    job.file = file;
    job.name = unpacking.target[i] - 1;
    job.from = held_archive(i, job.name);
    job.archive = stream_archive(i);
    job.destination = local;
    get_path_with_path(job.folder, local);
    // Links of the release may lead anywhere inside the installation.
    job.root = dest_dir_path;
    job.expect = listed_file(local, job.folder, v.sig_want, &v.seen);
    job.server = server;
    job.kb = v.down_kb;
    // The list's sizes stay under 2^31 KB.
    job.extract_bytes = static_cast<long long>(v.disk_kb) * 1024;
    struct stat st;
    if (stat(job.from.c_str(), &st) == 0)
        job.disk_bytes = static_cast<long long>(st.st_blocks) * 512;
    unpacking.held[i] |= 1 << job.name;
    unpacking.target[i] = 0;
    ++unpacking.jobs;
    unpacking.disk_bytes += job.disk_bytes;
    unpacking.extract_bytes += job.extract_bytes;
    unpacking.kb += job.kb;
    {
        std::lock_guard<std::mutex> hold(unpacking.lock);
        unpacking.todo.push_back(std::move(job));
    }
    // While an extraction waits for descriptors, the next try starts it.
    if (!unpacking.resume) start_call();
    return 1;
}

// An extraction met the program's own shortage: it waits (the downloads
// start nothing meanwhile), and is tried again after the wait's pause; once
// the wait has lasted too long with nothing of ours left running, the
// installation stops.
static void wait_out_shortage()
{
    int err = 0;
    std::string what;
    bool calls = false, waiting = false;
    {
        std::lock_guard<std::mutex> hold(unpacking.lock);
        std::swap(err, unpacking.short_err);
        what.swap(unpacking.short_for);
        for (bool r : unpacking.running)
            calls = calls || r;
        waiting = !unpacking.todo.empty();
    }
    if (err != 0) {
        bool downloads = false;
        for (int i = 0; i < kStreams; ++i)
            downloads = downloads || http.slot[kNetSlotFirstStream + i] != nullptr;
        unpacking.resume = true;
        // An archive kept that no longer waits was taken by the other call:
        // ours ran.
        if (!shortage_wait(kShortExtraction, err, what, downloads || calls || !waiting)) {
            stg.extract_error = 1; // told: the installation ends
            unpacking.resume = false;
            return;
        }
    }
    // No archive waits (the other call took the one kept, and has
    // extracted it or extracts it now): no extraction waits for
    // descriptors. Kept waiting, with no archive left to end the wait, it
    // would keep every download from starting, and nothing would stop the
    // installation either.
    if (!waiting) {
        shortage_over(kShortExtraction);
        unpacking.resume = false;
        return;
    }
    if (unpacking.resume && !calls && shortage_may_try(kShortExtraction)) {
        unpacking.resume = false;
        start_call();
    }
}

void unpack_poll(unpacked_fn told)
{
    // An extraction's wait for descriptors is looked at with no archive
    // left too: it ends.
    if (unpacking.jobs == 0 && !unpacking.resume) return;
    settle_calls(false);
    finish_done(told);
    // Once an extraction has failed the installation ends with this pass:
    // nothing more is extracted.
    if (!stg.extract_error) wait_out_shortage();
    if (stg.extract_error) drop_waiting();
}

bool unpack_busy()
{
    return unpacking.jobs > 0;
}

int unpack_jobs()
{
    return unpacking.jobs;
}

float unpack_kb()
{
    return unpacking.kb;
}

long long unpack_disk_bytes()
{
    return unpacking.disk_bytes;
}

long long unpack_extraction_bytes()
{
    return unpacking.extract_bytes;
}

void unpack_stop(unpacked_fn told)
{
    unpacking.stop.store(true);
    drop_waiting();
    settle_calls(true);
    finish_done(told);
    for (int i = 0; i < kStreams; ++i) {
        // A download into another name (the first: the reset's own).
        if (unpacking.target[i] > 1) delete_file(held_archive(i, unpacking.target[i] - 1));
        unpacking.target[i] = 0;
    }
    unpacking.resume = false;
    std::lock_guard<std::mutex> hold(unpacking.lock);
    unpacking.failed = false;
    unpacking.short_err = 0;
    unpacking.short_for.clear();
    unpacking.stop.store(false);
}

void unpack_wait(unpacked_fn told)
{
    settle_calls(true);
    finish_done(told);
}
