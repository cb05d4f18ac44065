// The installer frame: server list, directory list, the button flows and the
// download pump, and the one order in which a frame runs them.
//
// Index: [SECTION] Lists; Flows; Download pump; Frame.
#include "installer/frame.h"

#include <algorithm>
#include <cstdint>

#include "Files/io_shortage.h"
#include "Files/io_utils.h"
#include "GenC/hl_alert.h"
#include "GenC/hl_windows.h"
#include "GenH/hl_math.h"
#include "GenH/hl_types.h"
#include "OOPS_cpp/http.h"
#include "UTL/UTL_time.h"
#include "installer/choices.h"
#include "installer/dest_lock.h"
#include "installer/destination.h"
#include "installer/directory.h"
#include "installer/disk_scan.h"
#include "installer/folders.h"
#include "installer/globals.h"
#include "installer/retry.h"
#include "installer/serverlist.h"
#include "installer/shortage.h"
#include "installer/streams.h"
#include "installer/sub_wins.h"
#include "installer/unpacking.h"

constexpr int kLineDirExtract = 203;

std::string maker_host = kMakerWebSite; // serves "/serverlist.txt"

// The text of the progress box while the list is read and the disk signed.
static const char* const kScanTitle =
    "Scanning directory text file to see if you already have Zudezud installed...";

// How often the destination's lock is asked for again while another
// process holds it.
constexpr std::uint64_t kLockRetryUs = 1000000;

namespace
{
// What the frame keeps besides dest_busy.
struct frame_state {
    std::uint64_t dest_busy_since_us = 0; // since when another process holds the lock
    std::string told;                     // the holder the log last named while dest_busy
    int agreed = 0;                       // INSTALL's licence answer, kept while it looks again
    std::string list_server;              // the server the directory archive came from
    net_failure_struct refused;           // its list, refused as a bad reply
};
frame_state fs;
} // namespace

// ---------------------------------------------------------------------------
// [SECTION] Lists

// A list's request failed. For the program's own want of descriptors or
// memory (its socket, its file) it waits for them and tries again soon,
// the server not blamed; any other failure waits a second. Answers 1 for
// such a wait.
static int list_request_failed(int slot, const std::string& local)
{
    const net_failure_struct& f = http.LastFailure(slot);
    if (f.short_of == 0) {
        slot_failed(slot);
        return 0;
    }
    shortage_wait(slot, f.short_of, f.file_error ? local : "a connection to " + f.server, false);
    return 1;
}

// A list's request may start now: no failed one waits for its pause.
static bool list_request_due(int slot)
{
    return http.slot[slot] || (slot_may_start(slot) && shortage_may_try(slot));
}

void server_list_phase()
{
    if (stg.server_count != -1 || shortage_stopped()) return;
    std::string local = temp_path + "serverlist.txt";
    if (!list_fetch.server_list_kept) {
        if (!list_request_due(kNetSlotServerList)) return;
        // A reply that is no server list (a portal's page), or one cut
        // short or without a server to ask, fails here, as a bad reply of
        // the server: told, paced and asked again.
        int a = http.net_check(kNetSlotServerList, maker_host, "/serverlist.txt", local,
                               kNetNoCache, server_list_reply_fault);
        if (a == kNetFailed) {
            list_request_failed(kNetSlotServerList, local);
            return;
        }
        if (a != kNetComplete) return;
        shortage_over(kNetSlotServerList);
    } else if (!shortage_may_try(kShortListRead)) {
        return;
    }
    int err = 0;
    std::string why;
    int n = read_server_list(local, &err, &why);
    // Not opened for want of descriptors: that says nothing of its format.
    list_fetch.server_list_kept = n < 0 && io_own_shortage(err);
    if (list_fetch.server_list_kept) {
        shortage_wait(kShortListRead, err, local, false);
        return;
    }
    shortage_over(kShortListRead);
    if (n == kServerListNewer) {
        new_format(local);
        return;
    }
    if (n < 0) {
        // Not read after all (the fetch could not look at it): asked for
        // again once the retry's pause is over.
        xer << "Server list " << local << ": not read, as " << why << ".\n" << std::flush;
        slot_failed(kNetSlotServerList);
        return;
    }
    stg.server_count = n;
    stg.chosen_server = choose_server_weighted(n);
}

// The list read, or unpacked, was no list to take (installer/directory.h):
// a bad reply of its server, told on the screen and fetched again, from a
// server picked again, once the retry's pause is over.
static void list_refused()
{
    fs.refused.reason =
        "the archive's " + std::string(kDirListName) + " " + directory_list_refused();
    fs.refused.server = fs.list_server;
    fs.refused.reached = true;
    slot_failed(kNetSlotDirectory);
    stg.chosen_server = int_rand(0, stg.server_count - 1);
    stg.dir_state = kDirFetch;
}

void directory_phase()
{
    if (stg.dir_state != kDirFetch || stg.server_count < 1 || shortage_stopped()) return;
    int n = stg.server_count;
    int cs = stg.chosen_server;
    if (cs < 0 || cs >= n) cs = stg.chosen_server = 0;
    std::string archive = temp_path + "directory.txt.zip";
    if (!directory_unpacking()) {
        if (!list_fetch.archive_kept) {
            if (!list_request_due(kNetSlotDirectory)) return;
            int a = http.net_check(kNetSlotDirectory, server_name[cs],
                                   server_path[cs] + "directory.txt.zip", archive, kNetNoCache,
                                   directory_reply_fault);
            if (a == kNetFailed) {
                // Only a server that failed is left for another.
                if (!list_request_failed(kNetSlotDirectory, archive))
                    stg.chosen_server = int_rand(0, n - 1);
                return;
            }
            if (a != kNetComplete) return;
            shortage_over(kNetSlotDirectory);
        } else if (!shortage_may_try(kShortListRead)) {
            return;
        }
        // A list of millions of lines takes a second or more to unpack: the
        // frames go on meanwhile.
        fs.list_server = server_name[cs];
        directory_unpack_begin(archive, temp_path);
    }
    // The extraction's own lines go to the log once for each error, as the
    // alert does: a broken archive retried every second would grow it by
    // megabytes an hour.
    int r = 0;
    std::string zip_lines;
    if (!directory_unpack_done(&r, &zip_lines)) return;
    // Without descriptors or memory to unpack it, the archive is kept and
    // unpacked again once there are; the wait tells the log and the screen.
    list_fetch.archive_kept = io_own_shortage(r);
    if (list_fetch.archive_kept) {
        shortage_wait(kShortListRead, r, archive, false);
        return;
    }
    shortage_over(kShortListRead);
    if (r == kErrZipEntryTooLarge) {
        // A list beyond its bound, nothing of it written: a bad reply, which
        // the module has told, not an archive that does not unpack.
        list_fetch = list_fetch_struct();
        list_refused();
        delete_file(archive);
        return;
    }
    if (r == 0 || r != list_fetch.unpack_error) xer << zip_lines << std::flush;
    if (r == 0) {
        stg.dir_state = kDirScan;
        list_fetch = list_fetch_struct();
    } else {
        // Fetched again, but not before a second has passed. The alert comes
        // once for each error: shown at every try it would come back a frame
        // after every OK, and nothing else on the screen could be reached.
        // The status message tells the rest.
        slot_failed(kNetSlotDirectory);
        const bool told = r == list_fetch.unpack_error;
        list_fetch.unpack_error = r;
        list_fetch.unpack_server = fs.list_server;
        fs.refused = net_failure_struct();
        if (!told)
            __VOVARU_alert(kWinMain, "DIR-scan: The installer cannot extract a file.",
                           "Error: " + error_str(r), "Compressed File/" + archive,
                           "Destination Path/" + temp_path, t_alert, "main", kLineDirExtract);
    }
    delete_file(archive);
}

int dest_busy = 0;

// Another process holds a lock on the destination or on a folder that holds
// it (another installer working there, inside it or around it; or another
// program): the scan waits, and the log says who holds it, once for each
// holder met.
static void wait_for_lock_holder()
{
    const lock_holder& h = dest_lock_holder();
    const std::string who =
        std::to_string(h.kind) + " " + std::to_string(h.pid) + " " + h.program + " " + h.folder;
    if (!dest_busy || who != fs.told) {
        if (h.kind == kHolderInstaller)
            xer << "Another installer is working on " << dest_dir_path
                << ": waiting until it is done. That installer is " << dest_lock_installer_text()
                << ".\n";
        else
            xer << dest_lock_holder_text() << ". Waiting to look at " << dest_dir_path
                << " until it lets go.\n";
        xer << std::flush;
    }
    fs.told = who;
    dest_busy = 1;
    fs.dest_busy_since_us = xtim_class::microsecs();
}

// The list, or the destination's lock, could not be had for the program's
// own want of descriptors or memory: the scan tries again soon, and once
// that has lasted too long, the list is refused until the destination is
// chosen again; the screen says why.
static void wait_for_list(int err, const std::string& what)
{
    if (!shortage_wait(kShortListRead, err, what, false)) stg.dir_state = kDirBadFormat;
}

const net_failure_struct& list_refusal()
{
    return fs.refused;
}

void scan_phase()
{
    if (stg.dir_state != kDirScan) return;
    // Opening the list counts in the frame's budget.
    const std::uint64_t began = xtim_class::microsecs();
    if (!dir_scan_running()) {
        // Nothing is read or changed in a folder another process holds a
        // lock on; it is asked for again once a second.
        if (dest_busy && xtim_class::microsecs() - fs.dest_busy_since_us < kLockRetryUs) return;
        if (!shortage_may_try(kShortListRead)) return;
        const int lock = dest_lock_take(dest_dir_path);
        if (lock == kLockBusy) {
            wait_for_lock_holder();
            return;
        }
        dest_busy = 0;
        if (lock == kLockShort) {
            wait_for_list(dest_lock_short_of(), dest_dir_path);
            return;
        }
        // A new scan: what the screen says of an earlier installation no
        // longer holds.
        next.all_done = 0;
        const std::string list = temp_path + "directory.txt";
        const int state = dir_scan_begin(list, kScanTitle);
        if (state == kDirListShort) {
            wait_for_list(directory_list_short_of(), list);
            return;
        }
        shortage_over(kShortListRead);
        fs.refused = net_failure_struct();
        if (state == kDirListNone) {
            list_refused();
            return;
        }
        stg.dir_state = state;
        if (stg.dir_state != kDirScan) return;
    }
    const double spent = (xtim_class::microsecs() - began) * 1e-6;
    const int state = dir_scan_step(std::max(0.0, kScanStepSeconds - spent));
    if (state == kDirListNone)
        list_refused();
    else
        stg.dir_state = state;
}

void restart_scan()
{
    dir_scan_cancel();
    stg.dir_state = kDirScan;
}

// ---------------------------------------------------------------------------
// [SECTION] Flows

int destination_open()
{
    return stg.install_state == kInstallIdle || stg.install_state == kInstallFinished;
}

void destination_flow()
{
    if (!destination_open()) return;
    if (!pick_dest_path()) return;
    next.reset_all_streams();
    next.all_done = 0; // the completion was another folder's
    stg.extract_error = 0;
    // Work stopped for want of descriptors goes on: the user was told to
    // choose the folder again once some are free.
    shortage_reset();
    stg.install_state = kInstallIdle;
    // A list refused for this folder (a name too long for it) may fit the
    // new one: read it again too. A list too new for us has ended the run.
    // A scan of the old folder is given up for one of the new.
    if (stg.dir_state == kDirReady || stg.dir_state == kDirBadFormat || stg.dir_state == kDirScan) {
        restart_scan();
        dest_busy = 0;
    }
}

int install_open()
{
    return stg.install_state == kInstallIdle;
}

int install_ready()
{
    return install_open() && stg.dir_state == kDirReady && !dir_looking_again();
}

// The destination, a folder inside it or one that holds it, locked by
// another process since the scan, may be changing under us: its state is
// read again once that lock is let go of.
static bool taken_since_the_scan()
{
    const int lock = dest_lock_take(dest_dir_path);
    // Not held for want of descriptors: nothing goes on without the lock;
    // the scan takes it again, and waits for them.
    if (lock == kLockShort) {
        restart_scan();
        return true;
    }
    if (lock != kLockBusy) return false;
    restart_scan();
    wait_for_lock_holder();
    return true;
}

// INSTALL once the disk has been looked at again: the decisions, then the
// installation. The decisions run whatever the licence's answer; a cancel
// keeps everything idle. Installing starts only once every file has its
// decision: a question closed by Return runs a frame pass, and no download
// may act on half the decisions.
static void install_decide()
{
    const int decided = choose_files();
    // Dropped files where the release needs a folder go first, if they are
    // to go; one kept there leaves the folder unmade, told as above.
    int deleted = 0;
    std::vector<file_kept_out> left_out;
    const int go = fs.agreed && decided && make_folders_for_downloads(&deleted, &left_out) == 0;
    // A folder where a file must go goes too, emptied of what the release
    // drops, before any stream can reach the file; one that holds the
    // user's files stays, and its file is told at the end as not installed.
    if (go) {
        const std::vector<file_kept_out> more = clear_folders_for_files(&deleted);
        left_out.insert(left_out.end(), more.begin(), more.end());
        for (const file_kept_out& k : left_out)
            next.leave_out(k.path, k.reason);
    }
    next.count_deleted(deleted); // told with the stream's own deletions
    stg.install_state = go ? kInstalling : kInstallIdle;
}

void install_flow()
{
    if (!install_ready()) return;
    next.reset_all_streams();
    stg.extract_error = 0;
    shortage_reset();
    // Nothing is made inside another installer's destination: the folders
    // the destination is made in are locked first.
    if (taken_since_the_scan()) return;
    // A destination that cannot be made or written: one alert, and the user
    // stays idle to choose another.
    if (make_dest_folder() != 0) return;
    // A folder made just now is locked before anything is made in it; the
    // folders above stay locked meanwhile.
    if (taken_since_the_scan()) return;
    // A folder of the release that cannot be made: its files could not be
    // written there, so the one alert and idle as above.
    if (make_release_folders() != 0) return;
    fs.agreed = engine_windows.eula() == 1;
    // The scan (and the licence) may be minutes old: the decisions go by the
    // disk as it is now, under the lock, before anything is deleted or
    // fetched. What changed is signed in the frames' look-again steps.
    if (dir_look_again_begin(kScanTitle) == 0) install_decide();
}

void look_again_phase()
{
    // A QUIT of this frame ends the run: no question comes up before it.
    if (app_done || !dir_looking_again()) return;
    const int state = dir_scan_step(kScanStepSeconds);
    if (state == kDirScan) return;
    stg.dir_state = state; // ready, or the list refused on the way
    if (state == kDirReady) install_decide();
}

void quit_flow()
{
    // An installation under way stops here: its extractions at their next
    // step, its waiting archives deleted. A new run fetches what is missing.
    if (stg.install_state == kInstalling)
        xer << "Installation stopped before its end: the installer was quit while installing into "
            << dest_dir_path << "; start it again to finish.\n"
            << std::flush;
    else if (dir_looking_again()) {
        xer << "Installation stopped before it began: the installer was quit while looking at "
            << dest_dir_path << " again; nothing was fetched or deleted.\n"
            << std::flush;
        dir_scan_cancel(); // nothing is decided after a quit
    }
    // The directory archive unpacking stops at its next step: nothing
    // writes into the temporary folder once the run ends.
    directory_unpack_stop();
    next.reset_all_streams();
    stg.install_state = kInstallFinished;
    app_done = 1;
}

// ---------------------------------------------------------------------------
// [SECTION] Download pump

void download_pump()
{
    if (stg.install_state != kInstalling) return;
    const double end = engine_seconds() + kPumpSeconds;
    while (stg.install_state == kInstalling) {
        // Taking turns, a frame that waits with no download running waits
        // its whole time, as nothing ends it (an extraction ending does
        // not): the next download would start only after it. The passes go
        // on, up to a second budget, until one runs over the wait (its
        // reply's end ends it); the extraction before it is waited for.
        const double left = end - engine_seconds();
        const bool turn = waiting_for_a_turn();
        if (left <= 0 && (!turn || left <= -kPumpSeconds)) break;
        if (turn) unpack_wait_idle(static_cast<long>((left + kPumpSeconds) * 1e6));
        if (grab_files()) {
            stg.install_state = kInstallFinished;
            next.reset_all_streams();
            dest_lock_release(); // the installation is over: others may go on
        } else if (stg._use_max_cpu) {
            // No frame wait gives the extraction its turn: while it is
            // behind, the passes pause for it.
            wait_while_unpacking_behind(kPumpPauseUs);
        }
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Frame

namespace
{
void nothing() {}
int not_pressed()
{
    return 0;
}
} // namespace

const frame_screen kNoScreen = {nothing, not_pressed, nothing, not_pressed,
                                nothing, not_pressed, nothing};

// The steps in this order: a list unpacked or a destination picked in this
// frame is read by the scan of this same frame, INSTALL's look again takes
// its first step in INSTALL's frame (unless QUIT ends the run there), and an
// installation started here gets its first download passes here too.
void run_frame(const frame_screen& screen)
{
    screen.background();
    server_list_phase();
    directory_phase();
    if (screen.destination()) destination_flow();
    scan_phase();
    screen.upper_part();
    if (screen.install_button()) install_flow();
    screen.store_button();
    if (screen.quit_button()) quit_flow();
    look_again_phase();
    download_pump();
    screen.totals();
    VOVARU_frame_quiet(engine_quiet());
    VOVARU_frame_due(engine_due_us());
}

int engine_quiet()
{
    for (const down_class* s : http.slot)
        if (s) return 0;
    if (directory_unpacking()) return 0;
    if (stg.dir_state == kDirScan && !dest_busy && !shortage_waits(kShortListRead)) return 0;
    if (dir_looking_again()) return 0;
    return stg.install_state != kInstalling;
}

long engine_due_us()
{
    const std::uint64_t now = xtim_class::microsecs();
    long due = slot_retry_due_us(now);
    if (dest_busy) due = sooner_due(due, due_in_us(now, fs.dest_busy_since_us, kLockRetryUs));
    return sooner_due(due, shortage_due_us(now));
}

void engine_frame()
{
    run_frame(kNoScreen);
}
