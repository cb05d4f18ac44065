// The download streams: walking the directory list with up to four
// parallel transfers, unpacking each archive into place.
//
// With the library's workers running (the program), a stream whose download has
// completed hands its archive over to the extraction (unpacking.h) and takes
// its next entry at once, so the pump keeps every stream receiving. Every
// download pass first finishes the entries whose extraction has ended, and
// counts them in the totals. The installation is complete only when nothing
// is left to extract; a failed extraction ends it at the end of that pass,
// and no stream acts on an entry (a deletion neither) in a pass that finds
// it ended.
// Without the workers (the engine tests) the pump extracts itself
// (extract_and_delete_file).
//
// A file counts as installed only when the archive held it under its listed
// name with its listed signature, digested as it is written; bytes that
// differ are never put in its place. Any other archive is a failed download
// of that file: the next stream that takes an entry fetches it again. A
// server's answer that it has no such file (404, 410) counts alike (the
// stream asks again itself). Either way the file is asked next of a server
// not yet asked for it, while there is one (a mirror still filling up may
// lack a file that another has); it is given up once every server lacks it
// or fails it, after three tries at least, and named with each server's
// last answer (installer/file_tries.h). Every other failed transfer of a
// file no server said it lacks is tried again without end: the net or a
// busy server, which the screen tells. The tries of a file on one server
// are paced with growing pauses, and a server's "Retry-After" is heeded
// (installer/retry.h): a file whose server may not be asked yet waits
// among the files to download again while its stream takes another entry,
// and one no server said it lacks goes to the first server that may be
// asked meanwhile. The screen names the file whose download failed last.
// A download that could not have its socket or its file for the program's
// own want of descriptors or memory is
// no failed download: the same server is asked again once the wait for
// descriptors allows (installer/shortage.h), no try counted; no download
// starts while an extraction waits for them, and while any wait, one download runs
// at a time. Once any has waited, downloads and extractions take turns to
// the end of the installation: one stream (the others stop as they finish
// their entries, or the later ones in a pass would wait for the turn for
// ever), one download at a time, none while an archive handed over is not
// yet extracted, so neither takes the descriptors the other needs (at a
// limit of open files a download and an extraction cannot share, each used
// to fail the other, file after file); the pump waits for the extraction
// and starts the next download before the frame waits (installer/frame.h).
// A request path is the server's path, then the
// list's path escaped as a URL path needs (url_path_escaped), then ".zip".
// A dropped file is deleted under the name the scan found it as
// (the list's spelling, else one the letter-case repair finds, in its
// folder or in another spelling of a folder of its path), and only
// while that name leads to the file the scan signed; where the disk folds
// letter case, never while it is one entry with a name the release keeps
// (installer/disk_rules.h); a deletion that fails
// (a file gone under every spelling aside), or finds another file there, is
// left so. A file deleted or replaced is looked at once more (one lstat: a
// link as itself) right before: one written since the scan or INSTALL's
// look again saw it (the user, the simulator left running) stays the
// user's, no question asked, and is left out the same way; only this
// installation's own acts on the release's other names of a file are not
// changes (installer/disk_rules.h). One found holding the listed bytes
// already, where a file is to be put (another installer's, writing through
// a folder both installations link), is installed as it stands.
// A file the release replaces that was found under another spelling
// (notes.txt for Notes.txt, plugins/tool.txt for Plugins/tool.txt) goes by
// the same rules once the release's file is in place under its own, and
// the folders either deletion leaves empty are looked at by the tidying at
// the end (installer/folders.h).
// A file left out before the streams start (a folder of the user's
// in its place: installer/folders.h) is told with them (leave_out).
// Where the disk folds letter case, a file the release lists under a name
// the disk takes for one listed before it, of other bytes, cannot be there
// too: it is fetched never and left out the same way, saying so; and a file
// of the release's there under a dropped spelling of its name takes the
// list's, while it is still the file decided about (take_listed_spelling).
// Either way the installation goes on; at its end one alert names the first
// file left out with its reason and the log each of them, the installation
// counts as not completed (no "INSTALLATION COMPLETE!", the folder keeps its
// name), and the log's result line counts what was done.
//
// A disk that goes away meanwhile (its FUSE server ended: every path answers
// ENOTCONN) is told once, with the path it was met at, and the installation
// stops there (tell_disk_gone, installer/disk_rules.h): no alert per file.
//
// While a stream's archives wait, it downloads into its other names, and takes
// another only while the waiting archives stay under 64 MiB, so huge files
// never fill the temporary folder. A download starts only while the
// temporary folder has room for it (temp_room.h); a failed one's file is
// deleted at once, one that found the disk full is tried again on the same
// server. The reset (QUIT, the end of an installation) stops the running
// extractions at their next step and drops the waiting ones; main resets
// before removing the temporary folder (a fatal alert does not), however the
// run ends. An entry whose extraction was stopped counts as nothing done.
//
// State: the stream table `next`, and a record in streams.cpp
// (streams_state): each stream's names for its entry, and what was done
// since the reset (installed, deleted, tried again, left out).
#pragma once

#include <string>

#include "installer/globals.h" // kStreams

// The stream table. One instance, `next`.
class next_class
{
  public:
    int file_cursor = 0; // next entry a stream takes
    int all_done = 0;    // set once every active stream ran past the list; never cleared
    int stream_active[kStreams] = {};
    int stream_needs_file[kStreams] = {};
    int stream_file[kStreams] = {};
    double reset_time = 0;   // clock seconds at the last reset
    float kb_partial = 0;    // kilobytes in transfer, this pass
    float kb_downloaded = 0; // down_kb of the entries installed since the reset
    float kb_installed = 0;  // disk_kb of the entries installed since the reset

    // Two streams, counters cleared, running transfers cancelled and their
    // archives deleted.
    void reset_all_streams();
    // n files deleted since the reset outside the streams (a dropped file
    // where a folder must go), for the installation's totals.
    void count_deleted(int n);
    // A file of the release not installed, decided outside the streams (a
    // folder of the user's in its place), told at the end with the others.
    void leave_out(const std::string& path, const std::string& reason);
};
extern next_class next;

// One pass over the streams. 1 when the installation has ended (complete, or
// with files left out: the extraction-error flag is then set too), else the
// extraction-error flag.
int grab_files();

// Waits for the extractions handed to the workers, if any, to their end, and
// finishes their entries (log lines, alerts, the archives deleted, the
// totals). A complete installation does it for the calls' return; the reset
// stops them first (reset_all_streams).
void wait_for_unpacking();

// Streams wanted for an average rate (kilobytes per second); a non-zero
// stream_count replaces the automatic number.
int wanted_streams(float rate, int stream_count);

// A download far below a useful rate, fewer than kSlowBytesPerSec over
// kSlowWindowSecs, while a server not yet asked for its file could be, ends
// as a failed try of its server, and the file is asked of that other one
// (installer/file_tries.h); slowness alone never gives a file up. The time
// left counts what remains of each transfer at its own rate
// (transfers_secs_left).
constexpr double kSlowWindowSecs = 60;
constexpr double kSlowBytesPerSec = 1024;

// The longest time a running download still needs at its own rate so far
// (0 for one that has brought nothing yet); -1 when none runs.
float transfers_secs_left();

// Whether the download that failed last was answered that the server has
// no such file (404, 410), not lost on the way.
bool download_failed_not_on_server();

// While downloads and extractions take turns on the workers, 1 when no
// download runs and none waits for descriptors (that wait keeps its own
// pace): the next one starts once the extraction handed over, if any, has
// ended (unpack_wait_idle waits for that).
bool waiting_for_a_turn();

// Seconds from the installer's clock (the microsecond clock).
double engine_seconds();
