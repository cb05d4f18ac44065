// The disk scan: it signs the local file of every entry of the directory
// list (installer/directory.h) and sums what an installation would fetch;
// and INSTALL's look again, which signs once more the files that changed
// since.
//
// The scan runs in steps across frames: each frame gives it kScanStepSeconds
// and draws the progress box over the main screen, whose QUIT, DESTINATION
// and preferences stay live. Its first steps read the list
// (installer/directory.h) in slices of 512 "FILE" lines; with the workers,
// each slice is followed by a turn of the signing, which publishes the files
// read so far and takes back those signed without waiting, so the signing
// runs while the list is read (the box shows the reading until its end). A
// path listed again takes the signature found for its file so far to its
// new current version, and the totals are counted again at the end. A path
// too long for the destination is refused only once the list is read, as a
// list read whole first refused an unsafe path first.
// read_directory runs the same steps to the end in one call. With the library's
// workers (installer/scan_pool.h: the tasks and the hand-off) the main thread
// publishes up to 1024 files ahead of the first unsigned one, in list order
// (stale-temporary sweeps and their log lines stay on it; a folder is listed
// for them through its own descriptor, for the temporary names alone), in
// batches of up to 16 files and 128 listed KiB; one task per worker (no more
// than half the descriptors the process's limit, RLIMIT_NOFILE, leaves it)
// claims the next unclaimed batch, opens each file of it as spelt
// and signs it 32 KiB at a time, holding one file open at a time. An idle task
// is woken only for a batch, and the main thread, while the first unsigned
// file is not done, sleeps until a task ends the batch holding the file 256
// places on (or the first unsigned one), so no file costs a thread switch of
// its own. The main thread takes the signatures back strictly in list order,
// telling the progress box of a file when it becomes the first unsigned one:
// so signatures, log lines and box texts are those of one signer. A file not
// there as spelt (its folder missing as spelt from the start) goes to the main
// thread, which opens it with the letter-case repair and signs it as it signs
// alone. A step looks at the clock after every file it takes back or signs
// itself, so it ends on time also while the workers keep ahead or the disk is
// slow. A cancel (a new scan, the exit clean-up, which the shutdown runs
// before the workers stop) stops the tasks between reads and waits for them
// before anything is freed.
// Without workers (the library's tests, a forked child) the main thread signs
// alone, a huge file kScanPieceBytes at a time between looks at the clock.
// A file that does not open or read for the program's own want (no
// descriptor or memory left, an interrupted call: io_short_of_resources of
// Files/io_map.h) is neither missing nor unreadable. A task tries it again a
// few times a millisecond apart, then hands it to the main thread, which
// tries again between steps: a step that meets the shortage waits 10 ms and
// ends, so the frames go on; after 5 s of it the scan stops: the log and an
// alert say why, and the list is refused (nothing is decided) until the
// destination is chosen again.
// A regular file another program holds for itself (a lease: its open
// answers EAGAIN, io_held_by_another) is neither: it is passed by, and once
// every other file is signed the main thread tries it again every 100 ms
// and signs it when it opens, while the screen names it and its holder
// (dir_scan_held); a step comes back while no try is due. A holder that
// keeps it past the kernel's lease-break time and 15 s more stops the scan
// (installer/held_files.h): the log and an alert name the program and the
// file, and the list is refused until the destination is chosen again.
// While a step runs, a folder_memo keeps the folder listings it reads
// (Files/case_desens.h). Each signed file's stamp (Files/io_map.h, from the
// signer's own open; of a file that would not open, its status; of a link,
// its own status, while its signature is that of the file it leads to: the
// decisions tell a link of the release's from one of the user's, by its text)
// is kept with its signature, so INSTALL can tell by one lstat per file what
// changed since (dir_look_again_begin), the decisions which listed names
// were found as one file, and the streams whether the file they delete or
// replace is still the one decided about (installer/disk_rules.h). INSTALL's
// look again signs the files that changed with the same steps, workers and
// progress box. A link is looked at again by its own stamp only: the file it
// leads to, when the release ships it, is looked at under its own name, and
// acting on a link never touches that file.
//
// State: one record (disk_scan_state in disk_scan.cpp): the scan or look
// again in progress (the files still to sign, the folders swept, the signer
// or the workers' pool, the files another program holds), whether it is
// being stopped, and why the last list was refused: a path too long for the
// destination, the program's own shortage or a file held too long (the main
// screen names that cause).
#pragma once

#include <string>

#include "installer/dest_lock.h"

// Reads the list at path, rebuilds sim_info and signs every local file.
// Returns kDirReady, or kDirBadFormat (header refused, or an unsafe path),
// or kDirListNone (no list to read, or one beyond its bounds).
int read_directory(const std::string& path, std::string title);

// The same in steps, so the frame loop keeps drawing and answering while a
// scan runs (a huge file takes minutes, a list of millions of files
// seconds): dir_scan_begin opens the list and answers kDirScan when it is to
// be read (or kDirBadFormat, kDirListNone for no list to read, or
// kDirListShort when the list could not be opened for want of descriptors);
// each dir_scan_step reads and signs for about `seconds` (all when
// negative) and answers kDirScan until the scan ends with kDirReady or
// kDirBadFormat, or with kDirListNone when the list turns out beyond its
// bounds.
// The progress box hears of each step through engine_windows.progress.
int dir_scan_begin(const std::string& path, std::string title);
int dir_scan_step(double seconds);
// Forgets a scan or a look again in progress (a new destination, the
// program ends), and why the last list was refused; the disk is left as it
// was.
void dir_scan_cancel();
// 1 while a scan or a look again signs.
bool dir_scan_running();
// The local path the last list read was refused for, as too long for the
// destination (the file layer takes kMaxFilePath bytes); "" when it was not.
const std::string& dir_scan_too_long_path();
// The errno that stopped the last scan because the program itself ran short
// of open files or memory for too long (io_short_of_resources); 0 when
// none did.
int dir_scan_short_of();
// The first file another program holds (io_held_by_another) that the scan
// or look again in progress waits for: its path in folder, and who holds
// it as the lock table names them (installer/dest_lock.h); folder "" when
// none.
lock_holder dir_scan_held();
// The file another program held too long, which stopped the last scan or
// look again (its path in folder); folder "" when none did.
const lock_holder& dir_scan_held_too_long();
// INSTALL acts on the disk as it is when it starts, not as the scan saw it:
// dir_look_again_begin takes every file whose stamp (existence, size, times,
// the file it was found as; a link's own) differs from the scan's, and every
// regular file there that could not be read (its stamp is kept too), and
// those are signed again in the scan's steps (dir_scan_step, the progress
// box; a file of gigabytes takes many frames); once the last is signed the
// totals are counted again and the log says how many changed. An unchanged
// installation costs one lstat per file, and one still absent (the
// destination made by INSTALL) signs nothing: its totals are counted at
// once. Answers the number of files to sign again.
int dir_look_again_begin(const std::string& title);
// 1 while the look again signs.
bool dir_looking_again();
// The look again to its end in one call; answers the number of files signed
// again.
int dir_look_again(const std::string& title);
// Bytes signed between two looks at the clock.
constexpr unsigned kScanPieceBytes = 1024 * 1024;
