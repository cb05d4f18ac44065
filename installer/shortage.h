// The installer's own shortage of open files or memory outside the disk scan
// (which waits it out itself, installer/disk_scan.h): the list phases (the
// server list and the directory archive fetched, the archive unpacked,
// either list read; the destination's lock) and an installation's downloads
// and extractions. Such a shortage (Files/io_shortage.h: io_own_shortage) is
// never told as a missing file, a server's fault or the net's, and it never
// ends the program.
//
// A waiter (a network slot, the reading of a list, the extractions) that
// meets it calls shortage_wait and tries again kShortRetryUs later, the
// frames going on meanwhile and the status line saying what is short and
// what to do. A try that gets what it opens ends that waiter's wait
// (shortage_over). Log.txt gets one line when a spell of waits begins
// and one with their count once no waiter waits any more. Once a waiter has waited kShortWaitUs
// (the scan's 5 s) while nothing of ours that would give descriptors back was running (a download
// or an extraction of this installation), the work stops there: Log.txt and one alert say why and
// what to do, and the status line keeps saying it. A list phase then stops until the destination is
// chosen again (shortage_reset); an installation ends as one that failed, and what it had not put
// in place is not (an extraction stopped puts nothing in place).
//
// Once a download or an extraction of an installation has waited, the rest
// of that installation takes turns (shortage_taking_turns): one download at
// a time, and none while an archive is extracted (installer/streams.h), so
// that each has the descriptors the other would take, rather than both
// failing for want of them file after file.
//
// The words are the scan's (io_shortage_words, kShortageCure), with what
// was being done from the table below.
//
// State: one record (shortage_state in shortage.cpp): per waiter since
// when it waits, its last try and error; the errno
// that stopped the work and what it was doing; whether the installation
// takes turns.
#pragma once

#include <cstdint>
#include <string>

#include "OOPS_cpp/http.h" // kNetSlots

// What was being done when the shortage came, as the user reads it.
constexpr const char* kShortScanning = "looking at the files in your installation";
constexpr const char* kShortLists = "getting the list of Zudezud's files";
constexpr const char* kShortInstalling = "downloading and installing the files of Zudezud";

// The waiters: the network slots (0 server list, 1 directory archive, 2 to 5
// the streams' downloads), then these two.
constexpr int kShortListRead = kNetSlots;       // a list read, unpacked or the lock taken
constexpr int kShortExtraction = kNetSlots + 1; // an archive's extraction
constexpr int kShortWaiters = kNetSlots + 2;

// A waiter tries again this long after it met the shortage, and gives up
// after kShortWaitUs with nothing of ours running.
constexpr std::uint64_t kShortRetryUs = 10000;
constexpr std::uint64_t kShortWaitUs = 5000000;

// The status line of work stopped for the program's want (err) while doing
// `doing`: "I ran short ... (err), so I have stopped. <cure>, then choose
// the folder again with the DESTINATION button below."
std::string shortage_stopped_line(const std::string& doing, int err);
// The fourth line of the alert that stops the work.
std::string shortage_alert_cure();

// Waiter met the program's own shortage err while opening what (a path, or
// "a connection to <host>"). ours_running: a download or extraction of ours
// still runs, which gives descriptors back when it ends. Answers 1 to wait
// and try again (after kShortRetryUs); 0 once the wait has lasted too long:
// the log and the alert have told it, the work is to stop (shortage_stopped).
int shortage_wait(int waiter, int err, const std::string& what, bool ours_running);
// The waiter got what it opened: its wait is over.
void shortage_over(int waiter);
// 1 unless waiter waits and its next try is not due yet.
bool shortage_may_try(int waiter);
// 1 while waiter waits.
bool shortage_waits(int waiter);
// 1 while any waiter waits.
bool shortage_any();
// 1 once a download or an extraction has waited since the reset (a new
// installation): downloads and extractions take turns to its end.
bool shortage_taking_turns();
// The errno that stopped the work, 0 while none did; and what was being done.
int shortage_stopped();
// The status line while a wait is under way or the work has stopped; ""
// otherwise. installing: the status of an installation's waiters, else of
// the list phases'.
std::string shortage_status(bool installing);
// Microseconds until a waiter's next try is due, -1 when none waits.
long shortage_due_us(std::uint64_t now);
// Forgets every wait and the stop: a new destination, a new installation.
void shortage_reset();
