// The download streams. One grab_files call is one pass: each active stream
// makes one step on its entry (delete, pass over, poll its transfer, or look
// at its archive's extraction).
//
// Index: [SECTION] Reset; One pass; One entry; Stream rule; What was done;
// Room in the temporary folder; Unpacking; Unpacking on a worker.
#include "installer/streams.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "Files/io_utils.h"
#include "Files/io_zip.h"
#include "GenC/hl_alert.h"
#include "GenH/hl_string.h"
#include "GenH/hl_types.h"
#include "OOPS_cpp/http.h"
#include "Thread/hl_thread.h"
#include "UTL/UTL_time.h"
#include "installer/directory.h"
#include "installer/folders.h"
#include "installer/globals.h"
#include "installer/retry.h"
#include "installer/serverlist.h"

constexpr int kLineExtractError = 390;
constexpr int kLineNoRoom = 391;
constexpr int kLineNotHandled = 392;

// Downloads of one file whose archive did not hold the listed file before
// it is given up.
constexpr int kFileTries = 3;

next_class next;

namespace
{
// The room in the temporary folder (section Room in the temporary folder).
struct room_state {
    bool looked = false;                // the first pass has looked at the disk
    bool same_disk = false;             // the destination is on the folder's disk
    bool stopped = false;               // the installation stopped for want of room
    long long announced[kStreams] = {}; // length announced for the stream's entry
    int full_entry[kStreams] = {};      // entry + 1 whose download last found the disk full
    int full_tries[kStreams] = {};      // its tries that did so while the disk showed room
    long long passes = 0;               // passes since the reset
    long long full_pass = -1;           // the last pass in which a download found it full
};

// One archive handed over to a worker (section Unpacking on a worker).
struct unpack_job {
    int stream = 0, file = 0;
    int name = 0;             // which of the stream's names it was downloaded to
    std::string from;         // that name
    long long disk_bytes = 0; // what it takes in the temporary folder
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
    std::condition_variable moved;   // an extraction has ended
    // This thread's.
    THREAD_call* call[kUnpackCalls] = {};
    int held[kStreams] = {};   // names handed over: bit k for name k
    int target[kStreams] = {}; // the running download's name + 1 (0: none)
    int jobs = 0;              // handed over, not yet finished
    float kb = 0;              // down_kb of those
    long long disk_bytes = 0;  // what those take in the temporary folder
};

// The names of a stream's entry, made when the stream takes the entry (or
// its server changes), not on every pass.
struct entry_names {
    int file = -1, server = -1;
    std::string request, local, archive;
};

// A file the installation could not put as the list says (section What was
// done).
struct left_out_file {
    bool deleting = false; // a deletion, else an installation
    std::string path, reason;
};

// What was done since the reset, and what is to be done again.
struct outcome_state {
    int installed = 0, deleted = 0;
    std::map<int, int> tries;            // file -> its archives that held another file
    std::deque<int> again;               // files to download again, in that order
    std::vector<left_out_file> left_out; // in the order given up
    int from_server[kStreams] = {};      // where the stream's download came from
};

// What the download streams keep besides the stream table `next`.
struct streams_state {
    room_state room;
    unpacking_state unpacking;
    entry_names names[kStreams];
    outcome_state outcome;
};
streams_state ss;
} // namespace

double engine_seconds()
{
    return xtim_class::microsecs() * 0.000001;
}

std::string stream_archive(int i)
{
    return temp_path + static_cast<char>('0' + i) + ".zip";
}

static int list_size()
{
    return static_cast<int>(sim_info.size());
}

// stream_file is compared with the list size as an unsigned number.
static bool in_list(int file)
{
    return static_cast<unsigned>(file) < static_cast<unsigned>(list_size());
}

// The extraction on a worker (section Unpacking on a worker).
static bool unpack_on_workers();
static std::string download_target(int i, bool starting, float kb);
static int hand_over(int i, const std::string& local);
static void unpack_poll();
static bool unpack_busy();
static float unpack_kb();
static long long unpack_disk_bytes();
static void unpack_stop();

// What was done (section What was done).
static void entry_unpacked(int file, int server, int result);
static bool take_file_again(int i);
static void tell_left_out();
static bool wrong_file(int result);

// The room in the temporary folder (section Room in the temporary folder).
static void room_reset();
static void room_first_look();
static bool room_stopped();
static void room_note_length(int i, long long length);
static int room_to_start(int i, const file_version_struct& v);
static void room_disk_full(int i, const file_version_struct& v);

// ---------------------------------------------------------------------------
// [SECTION] Reset

void next_class::reset_all_streams()
{
    // An archive being extracted is read until the extraction ends; the
    // waiting ones are deleted.
    unpack_stop();
    for (int i = 0; i < kStreams; ++i) {
        // A request left running would be polled again by the next
        // installation and its archive unpacked for another file: end it.
        http.net_cancel(kNetSlotFirstStream + i);
        if (stream_active[i] && in_list(stream_file[i])) delete_file(stream_archive(i));
    }
    ss.outcome = outcome_state();
    file_cursor = 0;
    for (int i = 0; i < kStreams; ++i) {
        stream_active[i] = i < 2;
        stream_needs_file[i] = i < 2;
        stream_file[i] = 0;
    }
    room_reset();
    reset_time = xtim.real_secs;
    kb_partial = 0;
    kb_downloaded = 0;
    kb_installed = 0;
}

void next_class::count_deleted(int n)
{
    ss.outcome.deleted += n;
}

// ---------------------------------------------------------------------------
// [SECTION] Stream rule

int wanted_streams(float rate, int stream_count)
{
    // A negative count can only come from a hand-edited file; it counts as
    // automatic, so the streams can never all stop with entries left.
    if (stream_count > 0) return stream_count;
    if (rate > 200) return 9;
    if (rate > 150) return 8;
    if (rate > 100) return 6;
    if (rate > 50) return 4;
    return 2;
}

static void stream_rule(int i)
{
    float elapsed = xtim.real_secs - next.reset_time;
    if (elapsed < 1) elapsed = 1;
    float rate = (next.kb_downloaded + next.kb_partial) / elapsed;
    int wanted = wanted_streams(rate, stg._stream_count);
    int n = 0;
    for (int j = 0; j < kStreams; ++j)
        n += next.stream_active[j] != 0;
    if (n < wanted) {
        for (int j = 0; j < kStreams; ++j) {
            if (!next.stream_active[j]) {
                next.stream_active[j] = 1;
                next.stream_needs_file[j] = 1;
                break;
            }
        }
    }
    if (n > wanted) {
        next.stream_active[i] = 0;
        next.stream_needs_file[i] = 0;
    } else {
        next.stream_needs_file[i] = 1;
    }
}

// ---------------------------------------------------------------------------
// [SECTION] One entry

static void delete_entry(const std::string& local, const io_file_stamp& seen)
{
    stg.status_code = kStatusDeleting;
    bool there = false;
    const std::string found = found_name(local, seen, &there);
    // Only the file the decisions judged goes; one put in its place since
    // is the user's.
    if (found.empty() && there) {
        xer << "Not deleting " << local
            << ", which the release drops: another file stands there since the scan.\n"
            << std::flush;
        ss.outcome.left_out.push_back(
            {true, local, "Error: the file was replaced after the installer looked at it"});
        return;
    }
    const std::string& name = found.empty() ? local : found;
    int r = found.empty() ? ENOENT : delete_file(found);
    if (stg._log_actions)
        xer << "now we want to nuke a file: DELETING  file " << name << ", with result=" << r
            << ".\n"
            << std::flush;
    // Every folder between the destination and the file may now be empty.
    std::string f;
    get_path_with_path(f, name);
    while (f.size() > dest_dir_path.size()) {
        deleted_files.insert(f);
        std::string parent;
        get_path_with_path(parent, f);
        if (parent.size() >= f.size()) break;
        f = parent;
    }
    // A file gone under every spelling needs nothing; any other failure is
    // told at the end, with the files that could not be installed.
    if (r == 0)
        ++ss.outcome.deleted;
    else if (r != ENOENT)
        ss.outcome.left_out.push_back({true, name, "Error: " + error_str(r)});
}

// Returns 1 when the transfer completed and the stream is done with the
// entry: it is finished, or (on a worker) its archive is handed over.
static int step_transfer(int i, file_version_struct& v, const std::string& request,
                         const std::string& local, const std::string& archive)
{
    stg.status_code = kStatusDownloading;
    int slot = kNetSlotFirstStream + i;
    int server = stg.chosen_server;
    if (server < 0 || server >= stg.server_count) server = 0;
    const bool workers = unpack_on_workers();
    const bool starting = !http.slot[slot];
    // An installation that is stopping starts nothing more.
    if (starting && stg.extract_error) return 0;
    const std::string target = workers ? download_target(i, starting, v.down_kb) : archive;
    if (target.empty()) return 0;                    // no name it may take: waits
    if (starting && !slot_may_start(slot)) return 0; // paced retry
    if (starting && !room_to_start(i, v)) return 0;  // waits for room

    if (starting) ss.outcome.from_server[i] = server;
    int a = http.net_check(slot, server_name[server], request, target);
    if (a == kNetRunning) {
        float f = 0;
        if (down_class* d = http.slot[slot]) {
            f = d->cont_len == -1 ? -0.01f
                : d->cont_len == 0
                    ? 0.0f
                    : static_cast<float>(d->bytes_written * 100 / d->cont_len) * 0.01f;
            room_note_length(i, d->cont_len);
        }
        stg.file_fraction = f;
        next.kb_partial += f * v.down_kb;
        return 0;
    }
    if (a == kNetFailed) {
        // What came is deleted at once: its room is the next try's.
        delete_file(target);
        slot_failed(slot);
        // A full temporary folder is no fault of the server: the same one
        // is asked again once there is room, or the installation stops.
        if (http.LastFailure(slot).file_error == ENOSPC) {
            room_disk_full(i, v);
            return 0;
        }
        stg.download_failed = 1;
        stg.chosen_server = choose_server_weighted(stg.server_count);
        return 0;
    }
    stg.download_failed = 0;
    // The pump goes on receiving while a worker extracts; the entry is
    // finished when its extraction ends.
    if (workers) return hand_over(i, local);
    entry_unpacked(next.stream_file[i], ss.outcome.from_server[i],
                   extract_and_delete_file(archive, local, v.sig_want));
    return 1;
}

// Returns 1 when the stream is done with the entry.
static int handle_entry(int i)
{
    file_version_struct& v = sim_info[next.stream_file[i]].versions.back();
    int server = stg.chosen_server;
    if (server < 0 || server >= stg.server_count) server = 0;
    entry_names& e = ss.names[i];
    if (e.file != next.stream_file[i] || e.server != server) {
        e.file = next.stream_file[i];
        e.server = server;
        e.request = server_path[server] + v.path + ".zip";
        e.local = local_path_of(v.path);
        e.archive = stream_archive(i);
    }
    const std::string& request = e.request;
    const std::string& local = e.local;
    const std::string& archive = e.archive;

    next.stream_needs_file[i] = 0;
    crnt_file_name.assign(request, request.rfind('/') + 1, std::string::npos);
    crnt_file_path.assign(request);

    if (v.nuke) {
        delete_entry(local, v.seen);
        return 1;
    }
    if (v.download) return step_transfer(i, v, request, local, archive);
    stg.status_code = v.have ? kStatusHaveIt : kStatusNotNeeded;
    return 1;
}

// Whatever _log_actions says: what a run did, in one line, after the rename.
static void log_installation_result()
{
    xer << "Installation finished in " << dest_dir_path << ": " << ss.outcome.installed
        << " file(s) installed, " << ss.outcome.deleted << " deleted, " << int(next.kb_installed)
        << " KB written";
    if (!ss.outcome.left_out.empty())
        xer << "; " << ss.outcome.left_out.size() << " file(s) could not be handled";
    xer << ".\n" << std::flush;
}

// ---------------------------------------------------------------------------
// [SECTION] One pass

int grab_files()
{
    unpack_poll();
    next.kb_partial = unpack_kb();
    room_first_look();
    for (int i = 0; i < kStreams && !room_stopped(); ++i) {
        if (!next.stream_active[i]) continue;
        if (next.stream_needs_file[i]) {
            ss.names[i].file = -1; // a new entry: its names are made again
            room_note_length(i, 0);
            if (!take_file_again(i)) {
                next.stream_file[i] = next.file_cursor;
                next.file_cursor += 1;
                if (next.file_cursor > list_size()) next.file_cursor = list_size();
                if (next.file_cursor < 0) next.file_cursor = 0;
            }
        }
        if (!in_list(next.stream_file[i])) continue;
        if (handle_entry(i)) stream_rule(i);
    }
    bool complete = !unpack_busy() && ss.outcome.again.empty();
    for (int i = 0; i < kStreams; ++i)
        complete = complete && !(next.stream_active[i] && in_list(next.stream_file[i]));
    if (!complete || stg.extract_error) {
        if (room_stopped())
            xer << "Installation stopped: a download does not fit in the temporary folder.\n"
                << std::flush;
        else if (stg.extract_error)
            xer << "Installation stopped: a file could not be extracted into " << dest_dir_path
                << ".\n"
                << std::flush;
        return stg.extract_error;
    }
    // A file left out: not complete, and the folder keeps its name.
    const bool whole = ss.outcome.left_out.empty();
    next.all_done = whole;
    wait_for_unpacking(); // the worker calls, done with their last archives, return
    finish_installation(whole);
    log_installation_result();
    if (!whole) tell_left_out();
    return 1;
}

// ---------------------------------------------------------------------------
// [SECTION] What was done
//
// A file counts as installed only when its archive held it under its listed
// name with its listed signature (the extraction digests it as it writes it,
// and puts nothing else in its place). Any other archive counts as a failed
// download of that file: it is fetched again by the next stream that takes
// an entry, from another server when there is one, and after kFileTries
// such archives it is given up. A deletion that fails (a file gone under
// every spelling aside), or that finds another file than the one the scan
// signed, is left as it is. The installation goes on either way; at its end
// one alert names the first file left out and why, Log.txt each of them, and
// the installation counts as not completed.

static bool wrong_file(int result)
{
    return result == kErrZipEntryMissing || result == kErrZipEntryDiffers;
}

// The archive of file came from server and its extraction answered result.
static void entry_unpacked(int file, int server, int result)
{
    if (!in_list(file)) return;
    file_version_struct& v = sim_info[file].versions.back();
    if (wrong_file(result)) {
        const std::string local = local_path_of(v.path);
        const int tries = ++ss.outcome.tries[file];
        const bool known = server >= 0 && server < kMaxServers;
        xer << "The archive of " << local << " from "
            << (known ? server_name[server] + server_path[server] : std::string("?"))
            << (result == kErrZipEntryMissing ? " does not hold that file"
                                              : " holds other bytes than the list names")
            << " (try " << tries << " of " << kFileTries << ").\n"
            << std::flush;
        if (tries < kFileTries) {
            ss.outcome.again.push_back(file);
            if (stg.server_count > 1 && stg.chosen_server == server)
                stg.chosen_server = choose_other_server(server, stg.server_count);
        } else {
            ss.outcome.left_out.push_back(
                {false, local,
                 std::string("Error: ") +
                     (result == kErrZipEntryMissing
                          ? "the archive the servers send does not hold this file"
                          : "the servers send other bytes than the release lists for this file") +
                     " (" + std::to_string(tries) + " tries)"});
        }
        return;
    }
    // An archive that does not unpack still counts here; the installation
    // stops.
    next.kb_downloaded += v.down_kb;
    next.kb_installed += v.disk_kb;
    v.have = 1;
    if (result == 0) ++ss.outcome.installed;
}

// Stream i needs an entry: a file to download again goes first.
static bool take_file_again(int i)
{
    if (ss.outcome.again.empty()) return false;
    next.stream_file[i] = ss.outcome.again.front();
    ss.outcome.again.pop_front();
    return true;
}

// The end of an installation that left files out: the log names each, one
// alert the first.
static void tell_left_out()
{
    const std::vector<left_out_file>& out = ss.outcome.left_out;
    for (const left_out_file& f : out)
        xer << (f.deleting ? "Could not delete " : "Could not install ") << f.path << ": "
            << f.reason << ".\n";
    xer << std::flush;
    stg.extract_error = 1; // the screen tells an installation that did not complete
    const left_out_file& first = out.front();
    const std::string more =
        out.size() > 1
            ? "And " + std::to_string(out.size() - 1) + " more file(s): Log.txt names each of them."
            : "Zudezud is not fully installed or updated and may not run correctly.";
    __VOVARU_alert(kWinMain,
                   first.deleting ? "The installer cannot delete a file the release drops."
                                  : "The installer cannot install a file of the release.",
                   "File: " + first.path, first.reason, more, t_alert, "streams", kLineNotHandled);
}

// ---------------------------------------------------------------------------
// [SECTION] Room in the temporary folder
//
// The archives share the temporary folder's disk with whatever else is
// there, so the room is asked of the disk itself (statvfs): its free bytes
// and, where it counts them, its free files (an archive is one more file,
// and so is its extraction on the same disk). A download starts only when
// the room left, less what the running downloads will still write, holds
// its archive (the size the list gives, or the length its last try
// announced) and, when the destination is on the same disk, its
// extraction; otherwise the stream waits for the workers to delete the
// archives it has extracted. A download that still finds the disk full is
// deleted and tried again after the pause of a failed one. When the folder
// could not hold an archive even without any of ours, the installation
// stops with one alert: at its first pass for the largest archive, at a
// start for the stream's; and so it does when the same entry has found the
// disk full kFullTries times while the disk showed room for it.
// The sums saturate: a server may announce any length.

namespace
{
// Tries of one entry that found the disk full although it showed room: the disk refuses what
// statvfs offers (a quota, a file system that does not count its files), and waiting will not
// change it.
constexpr int kFullTries = 3;

struct disk_room {
    bool known = false;
    long long block = 1, free = 0; // bytes
    long long files = -1;          // free files; -1: the disk does not count them
};

disk_room temp_disk_room()
{
    disk_room r;
    struct statvfs fs;
    if (temp_path.empty() || statvfs(temp_path.c_str(), &fs) != 0) return r;
    r.known = true;
    r.block =
        fs.f_frsize > 0 && fs.f_frsize <= (1u << 30) ? static_cast<long long>(fs.f_frsize) : 1;
    const unsigned long long most = static_cast<unsigned long long>(LLONG_MAX);
    r.free = fs.f_bavail >= most / static_cast<unsigned long long>(r.block)
                 ? LLONG_MAX
                 : static_cast<long long>(fs.f_bavail) * r.block;
    // f_files 0: the file system does not count its files (btrfs, many network ones).
    if (fs.f_files > 0)
        r.files = fs.f_favail >= most ? LLONG_MAX : static_cast<long long>(fs.f_favail);
    return r;
}

long long kb_bytes(float kb)
{
    return static_cast<long long>(kb) * 1024; // the list's sizes stay under 2^31 KB
}

// What one archive of v takes in the folder, with its extraction when that
// goes to the same disk; length: the length announced for it, if any.
long long room_needed(const file_version_struct& v, long long length, long long block)
{
    const long long archive = std::max(kb_bytes(v.down_kb), length);
    const long long extraction = ss.room.same_disk ? kb_bytes(v.disk_kb) : 0;
    return room_add(room_blocks(archive, block), room_blocks(extraction, block));
}

// Files one archive takes in the folder, with its extraction's first when
// that goes to the same disk.
long long files_needed()
{
    return ss.room.same_disk ? 2 : 1;
}

std::string kb_text(long long bytes, bool up)
{
    // Rounded without the sum that could pass the largest number.
    return std::to_string(bytes / 1024 + (up && bytes % 1024 != 0 ? 1 : 0)) + " KB";
}

std::string for_one_archive()
{
    return std::string(" for one archive") + (ss.room.same_disk ? " and its extraction" : "");
}

// The one alert: what one archive needs there and what the folder has.
void stop_for_room(const std::string& needed, const std::string& there)
{
    ss.room.stopped = true;
    stg.extract_error = 1; // ends the installation as a failed one
    __VOVARU_alert(kWinMain,
                   "The installer cannot download a file: the temporary folder has too little "
                   "free room.",
                   needed, there, "Temporary Folder: " + temp_path, t_alert, "streams",
                   kLineNoRoom);
}

void stop_for_bytes(long long need, long long room_there)
{
    stop_for_room("Room needed: " + kb_text(need, true) + for_one_archive(),
                  "Free room there: " + kb_text(room_there, false));
}

void stop_for_files(long long need, long long files_there)
{
    stop_for_room("Free files needed: " + std::to_string(need) + for_one_archive(),
                  "Free files there: " + std::to_string(files_there));
}

// What the other streams' running downloads will still write, and what they
// have written, in bytes and in files (each makes one file).
struct others_room {
    long long coming = 0, partial = 0;
    long long coming_files = 0, files = 0;
};

others_room others_of(int i, long long block)
{
    others_room o;
    for (int j = 0; j < kStreams; ++j) {
        down_class* d = http.slot[kNetSlotFirstStream + j];
        if (j == i || d == nullptr) continue;
        long long whole = d->cont_len;
        if (whole < 0)
            whole = in_list(next.stream_file[j])
                        ? kb_bytes(sim_info[next.stream_file[j]].versions.back().down_kb)
                        : 0;
        const long long written = room_blocks(d->bytes_written, block);
        o.partial = room_add(o.partial, written);
        o.coming = room_add(o.coming, std::max(0LL, room_blocks(whole, block) - written));
        if (d->OpenedFile())
            o.files += 1;
        else
            o.coming_files += 1;
    }
    return o;
}

// The disk holds one archive of stream i's entry v besides what the others
// will still write.
bool room_for(int i, const file_version_struct& v, const disk_room& r, const others_room& o)
{
    const long long need = room_needed(v, ss.room.announced[i], r.block);
    const bool bytes = o.coming <= r.free && r.free - o.coming >= need;
    const bool files = r.files < 0 || r.files - o.coming_files >= files_needed();
    return bytes && files;
}
} // namespace

long long room_blocks(long long bytes, long long block)
{
    if (bytes <= 0) return 0;
    if (block <= 1) return bytes;
    const long long whole = bytes / block + (bytes % block != 0 ? 1 : 0);
    return whole > LLONG_MAX / block ? LLONG_MAX : whole * block;
}

long long room_add(long long a, long long b)
{
    if (b > 0 && a > LLONG_MAX - b) return LLONG_MAX;
    if (b < 0 && a < LLONG_MIN - b) return LLONG_MIN;
    return a + b;
}

static void room_reset()
{
    ss.room = room_state();
}

// Every pass: counted; the first also looks at the disk.
static void room_first_look()
{
    ss.room.passes += 1;
    if (ss.room.looked) return;
    ss.room.looked = true;
    struct stat t, d;
    ss.room.same_disk = stat(temp_path.c_str(), &t) == 0 && stat(dest_dir_path.c_str(), &d) == 0 &&
                        t.st_dev == d.st_dev;
    const disk_room r = temp_disk_room();
    if (!r.known) return;
    bool any = false;
    long long largest = 0;
    for (const file_history_struct& f : sim_info) {
        if (f.versions.empty()) continue;
        const file_version_struct& v = f.versions.back();
        if (!v.download || v.nuke) continue;
        any = true;
        largest = std::max(largest, room_needed(v, 0, r.block));
    }
    // Nothing of ours is in the folder yet.
    if (r.free < largest)
        stop_for_bytes(largest, r.free);
    else if (any && r.files >= 0 && r.files < files_needed())
        stop_for_files(files_needed(), r.files);
}

static bool room_stopped()
{
    return ss.room.stopped;
}

static void room_note_length(int i, long long length)
{
    if (length >= 0) ss.room.announced[i] = length;
}

// 1: stream i may start its download of v now; 0: it waits.
static int room_to_start(int i, const file_version_struct& v)
{
    const disk_room r = temp_disk_room();
    if (!r.known) return 1;
    const others_room o = others_of(i, r.block);
    if (room_for(i, v, r, o)) return 1;
    // Without any of ours: the running downloads' files, the waiting archives.
    const long long need = room_needed(v, ss.room.announced[i], r.block);
    const long long bytes = room_add(room_add(r.free, o.partial), unpack_disk_bytes());
    const long long files = room_add(r.files, room_add(o.files, ss.unpacking.jobs));
    if (bytes < need)
        stop_for_bytes(need, bytes);
    else if (r.files >= 0 && files < files_needed())
        stop_for_files(files_needed(), files);
    return 0;
}

// Stream i's download of v found the disk full ("No space left on device");
// what came is deleted. The disk's room explains it (then the stream waits
// for room, as at any start), or after kFullTries tries of the entry that
// it does not explain the installation stops.
static void room_disk_full(int i, const file_version_struct& v)
{
    if (ss.room.full_entry[i] != next.stream_file[i] + 1) {
        ss.room.full_entry[i] = next.stream_file[i] + 1;
        ss.room.full_tries[i] = 0;
    }
    const disk_room r = temp_disk_room();
    // Another stream that found it full in this pass had filled it with us.
    if (ss.room.full_pass == ss.room.passes) return;
    ss.room.full_pass = ss.room.passes;
    // A disk whose room cannot be asked explains nothing either: its tries
    // count too, so they end.
    if (r.known && !room_for(i, v, r, others_of(i, r.block))) return;
    if (++ss.room.full_tries[i] < kFullTries) return;
    const long long need = room_needed(v, ss.room.announced[i], r.block);
    const std::string there =
        !r.known ? std::string("unknown")
                 : kb_text(r.free, false) +
                       (r.files >= 0 ? " and " + std::to_string(r.files) + " free files" : "");
    stop_for_room("No space left on device, " + std::to_string(kFullTries) +
                      " times, for one archive of " + kb_text(need, true),
                  "Free room there: " + there);
}

// ---------------------------------------------------------------------------
// [SECTION] Unpacking

// What extract_and_delete_file tells once zip_to_file has answered r: the
// alert, the log line.
static void tell_extraction(const std::string& archive, const std::string& destination, int r)
{
    // An archive holding another file is a failed download, told at the end.
    if (r != 0 && !wrong_file(r)) {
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

// The file at local, in folder, with the listed signature.
static zip_expected listed_file(const std::string& local, const std::string& folder,
                                const std::string& signature)
{
    return {local.substr(std::min(folder.size(), local.size())), signature};
}

int extract_and_delete_file(std::string archive, std::string destination,
                            const std::string& signature)
{
    std::string folder;
    get_path_with_path(folder, destination);
    const zip_expected expect = listed_file(destination, folder, signature);
    // Links of the release may lead anywhere inside the installation.
    const int r = zip_to_file(archive, folder, nullptr, 0, dest_dir_path,
                              signature.empty() ? nullptr : &expect);
    tell_extraction(archive, destination, r);
    tell_deletion(archive, delete_file(archive));
    return r;
}

// ---------------------------------------------------------------------------
// [SECTION] Unpacking on a worker
//
// With the library's workers running (the program's), a stream whose
// download has completed hands its archive over and takes its next entry at
// once, so the pump keeps every stream receiving. Up to kUnpackCalls worker
// calls extract the archives, each taking the first one handed over whose
// stream none is extracting, so a stream's archives are extracted in order,
// one at a time, and archives of different streams at once (a large entry
// waits for its digest, which is slower than writing it). A call goes on
// from one to the next by itself, also while the frame waits. Each pass
// first finishes the entries whose extraction has ended, as
// extract_and_delete_file would, on this thread: the extraction's own log
// lines, the alert, the log lines, the archive's removal, the totals. The
// installation is complete once no extraction is left.
//
// An archive is extracted under its stream's name (temp_path + digit +
// ".zip") and deleted by the worker right after. While some wait or are
// extracted, the stream's next downloads go to its other names (digit, "-",
// k, ".zip"), which the worker renames to the first before extracting; so a
// stream downloads to its first name only while it holds none. The archives
// waiting keep the workers busy through a frame's wait, when nothing is
// received; another one is taken only while those handed over stay under
// kWaitingKb, so a release of huge files does not fill the temporary folder
// (archive_name_for). A stream that may take no name waits.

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
    return std::find_if(ss.unpacking.todo.begin(), ss.unpacking.todo.end(),
                        [](const unpack_job& j) { return !ss.unpacking.extracting[j.stream]; });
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
            std::lock_guard<std::mutex> hold(ss.unpacking.lock);
            const auto next_job = takeable();
            if (ss.unpacking.failed || next_job == ss.unpacking.todo.end()) {
                ss.unpacking.running[slot] = false;
                ss.unpacking.moved.notify_all();
                return nullptr;
            }
            job = std::move(*next_job);
            ss.unpacking.todo.erase(next_job);
            ss.unpacking.extracting[job.stream] = true;
        }
        // The stream's earlier archive is deleted already (the jobs of a
        // stream come in order).
        if (job.from != job.archive) std::rename(job.from.c_str(), job.archive.c_str());
        std::ostringstream log;
        zip_log_to(&log);
        job.result = zip_to_file(job.archive, job.folder, nullptr, 0, job.root,
                                 job.expect.md5.empty() ? nullptr : &job.expect);
        zip_log_to(nullptr);
        job.log = log.str();
        job.deleted = delete_file(job.archive);
        std::lock_guard<std::mutex> hold(ss.unpacking.lock);
        // The installation ends with the pass that sees it: nothing more is
        // taken (failed stays set until the reset).
        if (job.result != 0 && !wrong_file(job.result)) ss.unpacking.failed = true;
        ss.unpacking.extracting[job.stream] = false;
        ss.unpacking.done.push_back(std::move(job));
        ss.unpacking.moved.notify_all();
    }
}

// Forgets the worker calls that have returned; wait: waits for each first.
void settle_calls(bool wait)
{
    for (THREAD_call*& call : ss.unpacking.call)
        if (call && THREAD_is_done(call, wait ? -1 : 0)) {
            THREAD_cleanup(call);
            call = nullptr;
        }
}

// Under the lock: the free slot for another call when one more would have
// an archive to take now, else -1.
int slot_to_start()
{
    if (ss.unpacking.failed) return -1;
    int calls = 0, slot = -1;
    for (int k = 0; k < kUnpackCalls; ++k)
        if (ss.unpacking.running[k])
            ++calls;
        else if (slot < 0)
            slot = k;
    if (slot < 0) return -1;
    // Each running call may take one of the streams waiting.
    bool waiting[kStreams] = {};
    int streams = 0;
    for (const unpack_job& j : ss.unpacking.todo)
        if (!ss.unpacking.extracting[j.stream] && !waiting[j.stream]) {
            waiting[j.stream] = true;
            ++streams;
        }
    int idle = calls;
    for (int i = 0; i < kStreams; ++i)
        idle -= ss.unpacking.extracting[i] ? 1 : 0;
    return streams > std::max(0, idle) ? slot : -1;
}

// The entries whose extraction has ended, in the order they ended.
void finish_done()
{
    std::deque<unpack_job> done;
    {
        std::lock_guard<std::mutex> hold(ss.unpacking.lock);
        done.swap(ss.unpacking.done);
    }
    for (const unpack_job& job : done) {
        xer << job.log;
        tell_extraction(job.archive, job.destination, job.result);
        tell_deletion(job.archive, job.deleted);
        ss.unpacking.held[job.stream] &= ~(1 << job.name);
        --ss.unpacking.jobs;
        ss.unpacking.disk_bytes -= job.disk_bytes;
        if (!in_list(job.file)) continue;
        ss.unpacking.kb -= sim_info[job.file].versions.back().down_kb;
        entry_unpacked(job.file, job.server, job.result);
    }
    if (ss.unpacking.jobs == 0) {
        ss.unpacking.kb = 0;
        ss.unpacking.disk_bytes = 0;
    }
}

// The archives not yet taken are deleted and forgotten; none is taken
// afterwards until the next one is handed over.
void drop_waiting()
{
    std::deque<unpack_job> todo;
    {
        std::lock_guard<std::mutex> hold(ss.unpacking.lock);
        todo.swap(ss.unpacking.todo);
    }
    for (const unpack_job& job : todo) {
        delete_file(job.from);
        ss.unpacking.held[job.stream] &= ~(1 << job.name);
        --ss.unpacking.jobs;
        ss.unpacking.disk_bytes -= job.disk_bytes;
        if (in_list(job.file)) ss.unpacking.kb -= sim_info[job.file].versions.back().down_kb;
    }
}
} // namespace

void wait_while_unpacking_behind(long max_us)
{
    std::unique_lock<std::mutex> hold(ss.unpacking.lock);
    auto calls = [] {
        return std::count(std::begin(ss.unpacking.running), std::end(ss.unpacking.running), true);
    };
    if (calls() == 0 || ss.unpacking.todo.empty()) return;
    const size_t ended = ss.unpacking.done.size();
    ss.unpacking.moved.wait_for(hold, std::chrono::microseconds(max_us),
                                [&] { return ss.unpacking.done.size() != ended || calls() == 0; });
}

static bool unpack_on_workers()
{
    return THREAD_worker_count() > 0;
}

// Where stream i's download of kb goes; starting: its request starts now.
// Empty while it may not take another name.
static std::string download_target(int i, bool starting, float kb)
{
    if (starting)
        ss.unpacking.target[i] = archive_name_for(ss.unpacking.held[i], ss.unpacking.kb, kb) + 1;
    if (ss.unpacking.target[i] == 0) return std::string();
    return held_archive(i, ss.unpacking.target[i] - 1);
}

// Stream i's download has completed: its archive is handed over.
static int hand_over(int i, const std::string& local)
{
    unpack_job job;
    job.stream = i;
    job.file = next.stream_file[i];
    job.name = ss.unpacking.target[i] - 1;
    job.from = held_archive(i, job.name);
    job.archive = stream_archive(i);
    job.destination = local;
    get_path_with_path(job.folder, local);
    // Links of the release may lead anywhere inside the installation.
    job.root = dest_dir_path;
    if (in_list(job.file))
        job.expect = listed_file(local, job.folder, sim_info[job.file].versions.back().sig_want);
    job.server = ss.outcome.from_server[i];
    struct stat st;
    if (stat(job.from.c_str(), &st) == 0)
        job.disk_bytes = static_cast<long long>(st.st_blocks) * 512;
    ss.unpacking.held[i] |= 1 << job.name;
    ss.unpacking.target[i] = 0;
    ++ss.unpacking.jobs;
    ss.unpacking.disk_bytes += job.disk_bytes;
    if (in_list(job.file)) ss.unpacking.kb += sim_info[job.file].versions.back().down_kb;
    int slot = -1;
    {
        std::lock_guard<std::mutex> hold(ss.unpacking.lock);
        ss.unpacking.todo.push_back(std::move(job));
        slot = slot_to_start();
        if (slot >= 0) ss.unpacking.running[slot] = true;
    }
    if (slot >= 0) {
        // A call that found nothing left in that slot is returning.
        if (ss.unpacking.call[slot]) {
            THREAD_is_done(ss.unpacking.call[slot], -1);
            THREAD_cleanup(ss.unpacking.call[slot]);
        }
        ss.unpacking.call[slot] =
            THREAD_run_async(drain, reinterpret_cast<void*>(static_cast<intptr_t>(slot)));
    }
    return 1;
}

// At the start of every pass.
static void unpack_poll()
{
    if (ss.unpacking.jobs == 0) return;
    settle_calls(false);
    finish_done();
    // Once an extraction has failed the installation ends with this pass:
    // nothing more is extracted.
    if (stg.extract_error) drop_waiting();
}

static bool unpack_busy()
{
    return ss.unpacking.jobs > 0;
}

static float unpack_kb()
{
    return ss.unpacking.kb;
}

static long long unpack_disk_bytes()
{
    return ss.unpacking.disk_bytes;
}

static void unpack_stop()
{
    drop_waiting();
    settle_calls(true);
    finish_done();
    for (int i = 0; i < kStreams; ++i) {
        // A download into another name (the first: the reset's own).
        if (ss.unpacking.target[i] > 1) delete_file(held_archive(i, ss.unpacking.target[i] - 1));
        ss.unpacking.target[i] = 0;
    }
    std::lock_guard<std::mutex> hold(ss.unpacking.lock);
    ss.unpacking.failed = false;
}

void wait_for_unpacking()
{
    settle_calls(true);
    finish_done();
}
