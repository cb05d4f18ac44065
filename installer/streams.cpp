// The download streams. One grab_files call is one pass: each active stream
// makes one step on its entry (delete, pass over, poll its transfer, or look
// at its archive's extraction).
//
// Index: [SECTION] Reset; One pass; One entry; Stream rule; What was done.
#include "installer/streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <vector>

#include "Files/case_fold.h"
#include "Files/io_map.h"
#include "Files/io_shortage.h"
#include "Files/io_utils.h"
#include "GenC/hl_alert.h"
#include "GenH/hl_string.h"
#include "GenH/hl_types.h"
#include "OOPS_cpp/http.h"
#include "UTL/UTL_time.h"
#include "installer/directory.h"
#include "installer/file_tries.h"
#include "installer/folder_rename.h"
#include "installer/folders.h"
#include "installer/globals.h"
#include "installer/retry.h"
#include "installer/serverlist.h"
#include "installer/shortage.h"
#include "installer/temp_room.h"
#include "installer/unpacking.h"

constexpr int kLineNotHandled = 392;

// Why a file written since the decisions is neither deleted nor replaced.
constexpr const char* kChangedSince =
    "Error: the file was changed after the installer looked at it";

next_class next;

namespace
{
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
    std::deque<int> again;               // files to download again, in that order
    std::vector<left_out_file> left_out; // in the order given up
    int from_server[kStreams] = {};      // where the stream's download came from
};

// Since when a stream's download is watched for its rate, and the bytes it
// had received then.
struct rate_watch {
    std::uint64_t since_us = 0;
    int64_t bytes_at = 0;
};

// What the download streams keep besides the stream table `next`; the room
// in the temporary folder and the extraction keep their own (temp_room.h,
// unpacking.h).
struct streams_state {
    entry_names names[kStreams];
    rate_watch rate[kStreams];
    outcome_state outcome;
    bool failed_not_on_server = false; // the failed download: the server has no such file
};
streams_state ss;
} // namespace

bool download_failed_not_on_server()
{
    return ss.failed_not_on_server;
}

double engine_seconds()
{
    return xtim_class::microsecs() * 0.000001;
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

float transfers_secs_left()
{
    float longest = -1;
    const std::uint64_t now = xtim_class::microsecs();
    for (int i = 0; i < kStreams; ++i) {
        const down_class* d = http.slot[kNetSlotFirstStream + i];
        if (d == nullptr || !in_list(next.stream_file[i])) continue;
        int64_t whole = d->FileLength();
        if (whole < 0)
            whole =
                static_cast<int64_t>(sim_info[next.stream_file[i]].versions.back().down_kb) * 1024;
        const double left = static_cast<double>(std::max<int64_t>(0, whole - d->bytes_written));
        const double secs = (now - d->StartedUs()) * 1e-6;
        // At its own rate so far; one that has brought nothing yet still comes.
        float t = 0;
        if (d->bytes_written > 0 && secs > 0)
            t = static_cast<float>(left * secs / static_cast<double>(d->bytes_written));
        longest = std::max(longest, t);
    }
    return longest;
}

// What was done (section What was done).
static void entry_unpacked(int file, int server, int result);
static void retire_other_spelling(const file_version_struct& v);
static bool not_on_server(int status);
static int server_lacks_file(int file, int server, const net_failure_struct& why);
static int entry_server(int file);
static std::string given_up_reason(int file, const std::string& alike);
static bool take_file_again(int i);
static void tell_left_out();

// ---------------------------------------------------------------------------
// [SECTION] Reset

void next_class::reset_all_streams()
{
    // An archive being extracted is read until the extraction ends; the
    // waiting ones are deleted.
    unpack_stop(entry_unpacked);
    disk_gone_forget();
    for (int i = 0; i < kStreams; ++i) {
        // A request left running would be polled again by the next
        // installation and its archive unpacked for another file: end it.
        http.net_cancel(kNetSlotFirstStream + i);
        if (stream_active[i] && in_list(stream_file[i])) delete_file(stream_archive(i));
    }
    ss.outcome = outcome_state();
    this_install_has_exes = 0; // an earlier installation's, or another folder's
    file_tries_reset();
    pace_reset();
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

void next_class::leave_out(const std::string& path, const std::string& reason)
{
    ss.outcome.left_out.push_back({false, path, reason});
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
    // Taking turns, one download runs at a time: one stream does it, and
    // more would only wait for the turn, the later ones in the pass for
    // ever while the first ones find a download whenever it is free.
    const int wanted = shortage_taking_turns() ? 1 : wanted_streams(rate, stg._stream_count);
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
    // Only the file the decisions judged goes, as it was; one put in its
    // place since, or written since, is the user's.
    const dropped_deletion d = delete_dropped(local, seen);
    if (d.replaced) {
        ss.outcome.left_out.push_back(
            {true, local, "Error: the file was replaced after the installer looked at it"});
        return;
    }
    if (d.changed) {
        ss.outcome.left_out.push_back({true, d.name, kChangedSince});
        return;
    }
    if (d.kept) return; // the release's file under a spelling it keeps: nothing to do
    if (!d.unsure.empty()) {
        ss.outcome.left_out.push_back(
            {true, d.name,
             "Error: this disk could not tell whether this file is the release's " + d.unsure +
                 ", which may differ from it in letter case alone, so it stays"});
        return;
    }
    const std::string& name = d.name;
    const int r = d.result;
    if (stg._log_actions)
        xer << "now we want to nuke a file: DELETING  file " << name << ", with result=" << r
            << ".\n"
            << std::flush;
    note_emptied_folders(name);
    // A file gone under every spelling needs nothing; any other failure is
    // told at the end, with the files that could not be installed, but for
    // a disk gone away, told at once.
    if (r == 0)
        ++ss.outcome.deleted;
    else if (r != ENOENT && !tell_disk_gone(r, name))
        ss.outcome.left_out.push_back({true, name, "Error: " + error_str(r)});
}

// Whether a download of another stream than i runs (any, for i -1).
static bool others_downloading(int i)
{
    for (int j = 0; j < kStreams; ++j)
        if (j != i && http.slot[kNetSlotFirstStream + j]) return true;
    return false;
}

// ... or an extraction: it gives its descriptors back when it ends.
static bool others_running(int i)
{
    return others_downloading(i) || unpack_busy();
}

bool waiting_for_a_turn()
{
    return shortage_taking_turns() && !shortage_any() && unpack_on_workers() &&
           !others_downloading(-1);
}

// The release's file at local, found in another letter case on a disk that
// folds it, takes the list's spelling. A failure leaves it as it was, the
// release's all the same: told in the log alone, unless the file is lost.
static void take_spelling_of(const std::string& local, const io_file_stamp& seen)
{
    const std::string before = io_listed_spelling(local, dest_dir_path.size());
    const int r = take_listed_spelling(local, seen);
    if (r == kErrNameLost) ss.outcome.left_out.push_back({false, local, "Error: " + error_str(r)});
    if (r != 0)
        xer << "Could not give " << before << " the release's spelling " << local << ": "
            << error_str(r) << ".\n"
            << std::flush;
    else if (stg._log_actions && before != local &&
             io_listed_spelling(local, dest_dir_path.size()) == local)
        xer << "Spelt " << before << " as the release spells it: " << local << ".\n" << std::flush;
}

// The file at local is one entry on the disk with the listed file first,
// which holds it, and has other bytes: it is named at the end.
static void cannot_hold_both(const std::string& local, int first)
{
    stg.status_code = kStatusNotNeeded;
    const std::string kept = kept_name_beside(first, local);
    ss.outcome.left_out.push_back(
        {false, local,
         "Error: this disk does not tell letter case apart, so it cannot hold both this file "
         "and " +
             kept + ", which it keeps"});
}

// An entry another stream could take now: one not yet handed out, or one to
// download again whose server may be asked now.
static bool other_work_waits()
{
    if (next.file_cursor < list_size()) return true;
    const std::uint64_t now = xtim_class::microsecs();
    for (int file : ss.outcome.again)
        if (pace_wait_us(file, entry_server(file), now) == 0) return true;
    return false;
}

// Stream i's running download of file from server: the bytes it received
// in the last kSlowWindowSecs when that is far below a useful rate while a
// server not yet asked for the file could be; else -1 (and a new window
// starts once one is over).
static int64_t too_slow(int i, int file, int server)
{
    const down_class* d = http.slot[kNetSlotFirstStream + i];
    rate_watch& w = ss.rate[i];
    const std::uint64_t now = xtim_class::microsecs();
    constexpr std::uint64_t kWindowUs = static_cast<std::uint64_t>(kSlowWindowSecs) * 1000000;
    if (d == nullptr || now - w.since_us < kWindowUs) return -1;
    const int64_t got = d->BytesReceived() - w.bytes_at;
    const bool slow = got < static_cast<int64_t>(kSlowBytesPerSec * kSlowWindowSecs);
    if (slow && file_tries_unasked_other(file, server)) return got;
    w.since_us = now;
    w.bytes_at = d->BytesReceived();
    return -1;
}

// Stream i's download from server came too slowly (got bytes in the last
// window): it ends as a failed try of that server, and the file is asked
// next of one not yet asked. Slowness alone gives no file up.
static void leave_slow_server(int i, int server, const std::string& local, int64_t got)
{
    http.net_cancel(kNetSlotFirstStream + i); // and what it wrote
    const int file = next.stream_file[i];
    const std::string in = std::to_string(got) + " bytes in " +
                           std::to_string(static_cast<int>(kSlowWindowSecs)) + " seconds";
    xer << "The download of " << local << " from " << server_name[server] << server_path[server]
        << " is too slow (" << in << "): asking a server not yet asked for it.\n"
        << std::flush;
    file_tries_slow(file, server, "the transfer was too slow (" + in + ")", rand() / 2147483648.0);
    pace_failed(file, server, -1);
}

// Returns 1 when the transfer completed and the stream is done with the
// entry: it is finished, or (on a worker) its archive is handed over.
static int step_transfer(int i, int server, file_version_struct& v, const std::string& request,
                         const std::string& local, const std::string& archive)
{
    stg.status_code = kStatusDownloading;
    int slot = kNetSlotFirstStream + i;
    const bool workers = unpack_on_workers();
    const bool starting = !http.slot[slot];
    // An installation that is stopping starts nothing more; nor does one
    // whose extraction waits for descriptors: the downloads running give
    // theirs back as they end, and the extraction takes them first.
    if (starting && (stg.extract_error || (workers && shortage_waits(kShortExtraction)))) return 0;
    // Not yet to be asked of this server (paced, or it asked for a wait):
    // while there is other work, the stream goes on with another entry and
    // the file waits its turn; else the stream waits with it.
    if (starting && pace_wait_us(next.stream_file[i], server, xtim_class::microsecs()) > 0) {
        if (other_work_waits()) {
            ss.outcome.again.push_back(next.stream_file[i]);
            next.stream_needs_file[i] = 1;
        }
        return 0;
    }
    const std::string target = workers ? download_target(i, starting, v.down_kb) : archive;
    if (target.empty()) return 0;                      // no name it may take: waits
    if (starting && !slot_may_start(slot)) return 0;   // paced retry
    if (starting && !shortage_may_try(slot)) return 0; // waits for descriptors
    // While short of them, one download at a time: two that each hold a
    // socket would each find no descriptor left for their file, again and
    // again. Once the installation has been short of them, downloads and
    // extractions take turns to its end: a download started beside an
    // extraction would find the descriptors it needs taken (and the
    // extraction its own), file after file.
    const bool turns = shortage_taking_turns();
    if (starting && (shortage_any() || turns) && others_downloading(i)) return 0;
    if (starting && turns && workers && unpack_busy()) return 0;
    if (starting && !room_to_start(i, v, next.stream_file)) return 0; // waits for room

    if (starting) ss.outcome.from_server[i] = server;
    int a = http.net_check(slot, server_name[server], request, target);
    if (starting) ss.rate[i] = {xtim_class::microsecs(), 0};
    if (a == kNetRunning) {
        float f = 0;
        if (down_class* d = http.slot[slot]) {
            // An error reply's length is its page's: not the archive's, so
            // neither its room nor its progress.
            const int64_t length = d->FileLength();
            f = length == -1  ? -0.01f
                : length == 0 ? 0.0f
                              : static_cast<float>(d->bytes_written * 100 / length) * 0.01f;
            room_note_length(i, length);
            if (d->OpenedFile()) shortage_over(slot); // its socket and file are had
        }
        stg.file_fraction = f;
        next.kb_partial += f * v.down_kb;
        const int64_t got = too_slow(i, next.stream_file[i], server);
        if (got >= 0) leave_slow_server(i, server, local, got);
        return 0;
    }
    if (a == kNetFailed) {
        // What came is deleted at once: its room is the next try's.
        delete_file(target);
        failed_file_path = http.LastFailure(slot).path;
        // No descriptor or memory for its socket or its file: the program's
        // own want, no fault of the server or the net. The same server is
        // asked again soon, and no try of the file is counted.
        if (const int err = http.LastFailure(slot).short_of) {
            const net_failure_struct& f = http.LastFailure(slot);
            if (!shortage_wait(slot, err, f.file_error ? target : "a connection to " + f.server,
                               others_running(i)))
                stg.extract_error = 1; // told: the installation ends
            return 0;
        }
        slot_failed(slot);
        // A full temporary folder is no fault of the server: the same one
        // is asked again once there is room, or the installation stops. An
        // archive past this run's file-size limit stops it at once. A reply
        // that was no success is that server's answer, whatever became of
        // its page on the disk.
        const bool answered = http.LastFailure(slot).status != 0;
        if (!answered && http.LastFailure(slot).file_error == EFBIG)
            return room_too_large(target, local);
        if (!answered && http.LastFailure(slot).file_error == ENOSPC) {
            room_disk_full(i, v, next.stream_file);
            return 0;
        }
        ss.failed_not_on_server = not_on_server(http.LastFailure(slot).status);
        pace_failed(next.stream_file[i], ss.outcome.from_server[i],
                    http.LastFailure(slot).retry_after);
        if (ss.failed_not_on_server)
            return server_lacks_file(next.stream_file[i], ss.outcome.from_server[i],
                                     http.LastFailure(slot));
        stg.download_failed = 1;
        stg.chosen_server = choose_server_weighted(stg.server_count);
        // A file some server said it lacks moves on to another server.
        file_tries_failed(next.stream_file[i], ss.outcome.from_server[i],
                          http.LastFailure(slot).reason, rand() / 2147483648.0);
        return 0;
    }
    stg.download_failed = 0;
    shortage_over(slot);
    // The pump goes on receiving while a worker extracts; the entry is
    // finished when its extraction ends.
    if (workers)
        return unpack_hand_over(i, next.stream_file[i], ss.outcome.from_server[i], local, v);
    entry_unpacked(next.stream_file[i], ss.outcome.from_server[i],
                   extract_and_delete_file(archive, local, v.sig_want, &v.seen));
    return 1;
}

// Returns 1 when the stream is done with the entry.
static int handle_entry(int i)
{
    file_version_struct& v = sim_info[next.stream_file[i]].versions.back();
    // A running request keeps the server it was made to (the choice for the
    // next ones may change meanwhile), and its names follow it.
    const int server = http.slot[kNetSlotFirstStream + i] ? ss.outcome.from_server[i]
                                                          : entry_server(next.stream_file[i]);
    entry_names& e = ss.names[i];
    if (e.file != next.stream_file[i] || e.server != server) {
        e.file = next.stream_file[i];
        e.server = server;
        // The list's path is a name: what a URL path cannot carry as
        // itself ('%', '?', '#', a blank, UTF-8) goes escaped.
        e.request = server_path[server] + url_path_escaped(v.path) + ".zip";
        e.local = local_path_of(v.path);
        e.archive = stream_archive(i);
    }
    const std::string& request = e.request;
    const std::string& local = e.local;
    const std::string& archive = e.archive;

    next.stream_needs_file[i] = 0;
    // The screen names the archive as the list does, unescaped.
    crnt_file_name.assign(v.path, v.path.rfind('/') + 1, std::string::npos);
    crnt_file_name += ".zip";
    crnt_file_path.assign(request);

    if (v.one_entry_with >= 0) {
        cannot_hold_both(local, v.one_entry_with);
        return 1;
    }
    if (v.nuke) {
        delete_entry(local, v.seen);
        return 1;
    }
    if (v.download) return step_transfer(i, server, v, request, local, archive);
    stg.status_code = v.have ? kStatusHaveIt : kStatusNotNeeded;
    if (v.respell) take_spelling_of(local, v.seen);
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
    unpack_poll(entry_unpacked);
    next.kb_partial = unpack_kb();
    room_first_look();
    // An installation that is stopping acts on nothing more: a file deleted
    // now could be one renamed whose new name's archive is being dropped.
    for (int i = 0; i < kStreams && !room_stopped() && !stg.extract_error; ++i) {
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
        else if (shortage_stopped())
            xer << "Installation stopped: the installer ran short of open files or memory.\n"
                << std::flush;
        else if (disk_gone_told())
            xer << "Installation stopped: the disk of " << dest_dir_path << " has gone away.\n"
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
    // The folder takes the release's name once its program is whole in it,
    // whichever run fetched it.
    this_install_has_exes = whole && why_programs_not_current().empty();
    finish_installation(whole);
    log_installation_result();
    // Ended: a quit while the alert below is open does not stop it again.
    stg.install_state = kInstallFinished;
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
// an entry, from a server not yet asked for it while there is one, and
// once every server sent such an archive, answered that it has no such file
// or fails it, it is given up (installer/file_tries.h). A deletion that
// fails (a file gone under every spelling aside), or that finds another file
// than the one the scan signed, is left as it is; so is a file to delete or
// replace that was written after the decisions (the user, or the simulator
// left running, may edit it while earlier entries are fetched): it stays the
// user's, without a question. The installation goes on either way; at its end one
// alert names the first file left out and why, Log.txt each of them, and the
// installation counts as not completed.

// The archive of file came from server and its extraction answered result.
static void entry_unpacked(int file, int server, int result)
{
    if (!in_list(file)) return;
    file_version_struct& v = sim_info[file].versions.back();
    // Extracted by the pump without descriptors or memory for it (the
    // workers keep such an archive and extract it again themselves): it is
    // fetched again, no try counted.
    if (io_own_shortage(result)) {
        ss.outcome.again.push_front(file);
        if (!shortage_wait(kShortExtraction, result, local_path_of(v.path), false))
            stg.extract_error = 1;
        return;
    }
    shortage_over(kShortExtraction);
    if (wrong_file(result)) {
        const std::string local = local_path_of(v.path);
        const bool known = server >= 0 && server < kMaxServers;
        const std::string held = result == kErrZipEntryMissing
                                     ? "does not hold that file"
                                     : "holds other bytes than the list names";
        if (known) pace_failed(file, server, -1);
        const bool give_up =
            file_tries_lacked(file, server, "its archive " + held, rand() / 2147483648.0);
        const int tries = file_tries_count(file);
        xer << "The archive of " << local << " from "
            << (known ? server_name[server] + server_path[server] : std::string("?")) << " " << held
            << " (try " << tries << " of " << file_tries_bound(file) << ").\n"
            << std::flush;
        if (!give_up) {
            ss.outcome.again.push_back(file);
            if (stg.server_count > 1 && stg.chosen_server == server)
                stg.chosen_server = choose_other_server(server, stg.server_count);
        } else {
            ss.outcome.left_out.push_back(
                {false, local,
                 given_up_reason(file,
                                 std::string("Error: ") +
                                     (result == kErrZipEntryMissing
                                          ? "the archive the servers send does not hold this file"
                                          : "the servers send other bytes than the release lists "
                                            "for this file") +
                                     " (" + std::to_string(tries) + " tries)")});
        }
        return;
    }
    // An extraction stopped part-way put nothing in place: nothing counts,
    // and the next installation fetches the file again.
    if (result == kErrZipStopped) return;
    // The file there was written since the decisions: it stays the user's,
    // and is named at the end. What came counts for the rate.
    if (result == kErrZipTargetChanged) {
        next.kb_downloaded += v.down_kb;
        const int holder = v.seen.present ? -1 : kept_file_in_entry_of(file);
        if (holder >= 0) return cannot_hold_both(local_path_of(v.path), holder);
        ss.outcome.left_out.push_back(
            {false, io_listed_spelling(local_path_of(v.path), dest_dir_path.size()),
             kChangedSince});
        return;
    }
    // An archive that does not unpack still counts here; the installation
    // stops.
    next.kb_downloaded += v.down_kb;
    next.kb_installed += v.disk_kb;
    v.have = 1;
    if (result == 0) ++ss.outcome.installed;
    if (result == 0 && v.other_spelling) retire_other_spelling(v);
}

// The download of v is in place under the list's spelling; the file it
// replaces, found under another letter case, goes now, while it is still the
// one decided about: the question named it, and two spellings of one file
// would leave the simulator the stale one.
static void retire_other_spelling(const file_version_struct& v)
{
    const std::string local = local_path_of(v.path);
    const dropped_deletion d = delete_other_spelling(local, v.seen);
    if (d.changed) {
        ss.outcome.left_out.push_back({true, d.name, kChangedSince});
        return;
    }
    if (d.result == ENOENT) return; // no longer there under any spelling
    // Found in another spelling of a folder (plugins/ for Plugins/), that
    // folder may now be empty.
    if (d.result == 0) note_emptied_folders(d.name);
    if (stg._log_actions)
        xer << "now we want to nuke a file: DELETING  file " << d.name
            << ", with result=" << d.result << ".\n"
            << std::flush;
    if (d.result != 0 && d.result != ENOENT && !tell_disk_gone(d.result, d.name))
        ss.outcome.left_out.push_back({true, d.name, "Error: " + error_str(d.result)});
}

// A server's answer that it has no such file: 404 Not Found, 410 Gone.
// Asking again tells nothing new, unlike a network that fails or a server
// busy for a while (installer/file_tries.h).
static bool not_on_server(int status)
{
    return status == 404 || status == 410;
}

// The download of file from server was answered so (not_on_server). It is
// asked again, from the server file_tries chooses, or given up, and the
// screen then no longer says a download fails. Returns 1 when the stream is
// done with it.
static int server_lacks_file(int file, int server, const net_failure_struct& why)
{
    const std::string local = local_path_of(sim_info[file].versions.back().path);
    const bool give_up = file_tries_lacked(file, server, why.reason, rand() / 2147483648.0);
    const int tries = file_tries_count(file);
    xer << "The server " << server_name[server] << " does not have the archive of " << local << ": "
        << why.reason << " (try " << tries << " of " << file_tries_bound(file) << ").\n"
        << std::flush;
    if (!give_up) {
        stg.download_failed = 1;
        stg.chosen_server = stg.server_count > 1 ? choose_other_server(server, stg.server_count)
                                                 : choose_server_weighted(stg.server_count);
        return 0;
    }
    stg.download_failed = 0;
    ss.outcome.left_out.push_back(
        {false, local,
         given_up_reason(file, "Error: the servers do not have this file (" + why.reason + ", " +
                                   std::to_string(tries) + " tries)")});
    return 1;
}

// The server a download of file asks: while servers said they lack it, the
// one file_tries chooses; else the one chosen for all, or, while that one
// may not be asked for the file yet (installer/retry.h), the first in the
// list that may.
static int entry_server(int file)
{
    int server = file_tries_server(file);
    if (server >= 0 && server < stg.server_count) return server;
    server = stg.chosen_server;
    if (server < 0 || server >= stg.server_count) server = 0;
    const std::uint64_t now = xtim_class::microsecs();
    if (pace_wait_us(file, server, now) > 0)
        for (int s = 0; s < stg.server_count && s < kMaxServers; ++s)
            if (pace_wait_us(file, s, now) == 0) return s;
    return server;
}

// Why file is given up: alike when every server lacked it in the same
// words, else each server's last answer.
static std::string given_up_reason(int file, const std::string& alike)
{
    if (file_tries_lacked_alike(file)) return alike;
    return "Error: the servers do not have this file or fail to send it (" +
           file_tries_answers(file) + "; " + std::to_string(file_tries_count(file)) + " tries)";
}

// Stream i needs an entry: a file to download again goes first, the first
// whose server may be asked for it now.
static bool take_file_again(int i)
{
    const std::uint64_t now = xtim_class::microsecs();
    for (auto it = ss.outcome.again.begin(); it != ss.outcome.again.end(); ++it) {
        if (pace_wait_us(*it, entry_server(*it), now) > 0) continue;
        next.stream_file[i] = *it;
        ss.outcome.again.erase(it);
        return true;
    }
    return false;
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

void wait_for_unpacking()
{
    unpack_wait(entry_unpacked);
}
