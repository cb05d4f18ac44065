// The extraction of the downloaded archives: each is unzipped into the
// destination and deleted, on the library's workers while the streams go on
// receiving (the program), or by the pump itself when there are no workers
// (the engine tests: extract_and_delete_file).
//
// With the workers, a stream whose download has completed hands its archive
// over (unpack_hand_over) and takes its next entry at once. Up to
// kUnpackCalls worker calls extract the archives, each taking the first one
// handed over whose stream none is extracting, so a stream's archives are
// extracted in order, one at a time, and archives of different streams at
// once (a large entry waits for its digest, which is slower than writing
// it). A call goes on from one to the next by itself, also while the frame
// waits. Each download pass first finishes, on the main thread, the entries
// whose extraction has ended (unpack_poll), as extract_and_delete_file
// would: the extraction's own log lines (buffered on the worker), the alert,
// the "EXPANDING" and "DELETING" lines, the archive's removal; the streams
// are told each entry's result for their totals (unpacked_fn). An
// extraction that fails lets no call take another archive until the reset;
// one that found an archive holding another file than the listed one (the
// streams fetch it again), or the file under the listed name written since
// the decisions (the streams keep it as the user's), has not failed; nor has
// one that had no descriptor or memory to open the archive or a temporary
// file with: its archive is kept, first in line, and extracted again once
// the wait for descriptors allows (installer/shortage.h; by the pump, it is
// fetched again instead), or by the other call, which may take it first:
// the wait is then over, as no archive is left waiting. Each
// extraction is given the file's stamp as the scan or the look again kept it
// (seen), and puts the listed file in place only over that file, unchanged,
// or where none is (installer/disk_rules.h: listed_file, whose book of the
// release's own hard links the extractions on the workers share with the
// pump's deletions under its lock).
//
// An archive is extracted under its stream's name (stream_archive: temp_path
// + digit + ".zip") and deleted by the worker right after. While some wait
// or are extracted, the stream's next downloads go to its other names
// (digit, "-", k, ".zip"), which the worker renames to the first before
// extracting; so a stream downloads to its first name only while it holds
// none. The archives waiting keep the workers busy through a frame's wait,
// when nothing is received; another one is taken only while those handed
// over stay under kWaitingKb, so a release of huge files does not fill the
// temporary folder (archive_name_for). A stream that may take no name waits.
// What the archives handed over take in the temporary folder counts against
// its room, and so does what their extractions write when the destination is
// on the same disk (temp_room.h).
//
// The reset (unpack_stop: QUIT or any other end of the run, the end of an
// installation) drops the waiting archives and stops the running
// extractions at their next step (zip_stop_when: before an entry, between
// an entry's chunks), so it waits for no archive's end; an extraction that
// fails stops the other call's the same way. A stopped extraction puts
// nothing under the name of the file it was writing and leaves no temporary
// file; its entry is neither alerted nor counted, and its failure lines are
// not logged (the installation's end is).
//
// State: one record (unpacking_state in unpacking.cpp): the jobs waiting
// and done and the calls' slots under its lock, shared with the workers; the
// names each stream holds and what is handed over, the main thread's.
#pragma once

#include <string>

struct file_version_struct;
struct io_file_stamp;

// Unpacks a downloaded archive for the file at destination, then deletes it;
// zip_to_file's answer. With a signature the archive must hold that file
// under its name with that signature, else nothing is put in its place
// (kErrZipEntryMissing, kErrZipEntryDiffers: no alert, the caller fetches it
// again). With seen (the file there as the decisions judged it) a file
// standing under that name is replaced only while it is still that one,
// unchanged; else it stays (kErrZipTargetChanged: no alert either).
int extract_and_delete_file(std::string archive, std::string destination,
                            const std::string& signature = std::string(),
                            const io_file_stamp* seen = nullptr);

// An extraction's answer that is no failure of the archive but a failed
// download: it holds another file than the listed one.
bool wrong_file(int result);

// The temporary archive of stream i: temp_path + digit + ".zip".
std::string stream_archive(int i);

// While the workers extract, a stream's archives wait under its names 0 to
// kArchiveNames - 1; a worker extracts each under name 0 (stream_archive).
// The name the next download of kb goes to, for a stream holding the names
// whose bits are set in held while waiting_kb are handed over in all: name 0
// only while it holds none, another only while the waiting ones and this one
// stay under kWaitingKb; -1: none, the stream waits.
constexpr int kArchiveNames = 8;
constexpr float kWaitingKb = 65536.0f;
int archive_name_for(int held, float waiting_kb, float kb);

// 1 when the library's workers run: archives are handed over.
bool unpack_on_workers();
// Where stream i's download of kb goes; starting: its request starts now.
// Empty while it may not take another name.
std::string download_target(int i, bool starting, float kb);
// Stream i's download of v (the list's entry file, fetched from server) has
// completed into download_target's name: its archive is handed over, to be
// extracted for the file at local. Returns 1: the stream is done with it.
int unpack_hand_over(int i, int file, int server, const std::string& local,
                     const file_version_struct& v);

// What the streams do with an entry whose extraction has ended: the list's
// file, the server its archive came from, zip_to_file's answer.
using unpacked_fn = void (*)(int file, int server, int result);
// At the start of every pass: the entries whose extraction has ended are
// finished, each told to told; once the installation has stopped
// (stg.extract_error) the archives waiting are dropped.
void unpack_poll(unpacked_fn told);
// Waits for the worker calls, if any, and finishes their entries.
void unpack_wait(unpacked_fn told);
// The reset's: the archives waiting are dropped, the running extractions
// waited for and finished, and a download into another name deleted.
void unpack_stop(unpacked_fn told);

// What is handed over and not finished: archives, their kilobytes as the
// list gives them, the bytes they take in the temporary folder, and the
// bytes their extractions write (or have written, while one runs) where
// they go, the listed files' sizes, one file each.
bool unpack_busy();
int unpack_jobs();
float unpack_kb();
long long unpack_disk_bytes();
long long unpack_extraction_bytes();

// While archives wait behind those the workers extract (the extraction is
// the slower part), waits until one has finished, at most max_us, so that
// a loop of passes with no frame wait leaves it the processor; at once
// otherwise.
void wait_while_unpacking_behind(long max_us);
// Waits until no extraction runs on the workers, at most max_us.
void unpack_wait_idle(long max_us);
