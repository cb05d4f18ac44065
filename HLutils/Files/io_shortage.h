// The program's own shortage of descriptors or memory, as an open, a socket
// or a mapping meets it, and the one set of words the user reads of it.
//
// EMFILE (the process's limit of open files, RLIMIT_NOFILE, is reached),
// ENFILE (the system's) and ENOMEM or ENOBUFS from an open, a socket or a
// mapping say nothing of the file, the server or the network: the caller
// waits for descriptors to come back, or ends its work with that reason,
// and never tells a file missing, a download failed by the server or the
// net down for it. (EAGAIN from an open is the file's: another program's
// lease on it. EINTR is a call to make again.) Every place that tells the
// user, the scan, the lists, the downloads, the preferences' save, takes its
// words from io_shortage_words and kShortageCure, so they read alike.
//
// Test hook: io_set_open_fault_hook: fn is asked before each open of a
// kind below, with the path (or the host, for a socket), and an errno it
// answers makes that open fail with it; 0 lets the open go on. The opens
// asked are those that name a shortage here: a mapped or read file
// (io_map: the lists, the files signed), an archive opened for extraction
// (zip_memory), a temporary file (io_temps), a download's file (http) and a
// socket (DUZOSocket).
#pragma once

#include <string>

// The error is the program's own want of descriptors or memory: EMFILE,
// ENFILE, ENOMEM, ENOBUFS.
bool io_own_shortage(int err);

// "I ran short of open files or memory while <doing>, so <outcome>."
std::string io_shortage_words(const std::string& doing, const std::string& outcome);
// "I am short of open files or memory (<error>) while <doing>: I will go on
// as soon as some are free. <cure>." For a wait under way; error: the
// errno's text (Files/io_utils.h: error_str).
std::string io_shortage_waiting_words(const std::string& error, const std::string& doing);
// What the user can do about it, without a full stop.
extern const char* const kShortageCure;

// The opens the fault hook is asked about.
enum io_open_kind {
    kOpenMapped,   // a file mapped or read under the path rules (io_map)
    kOpenArchive,  // an archive opened for extraction
    kOpenTemp,     // a temporary file beside its target
    kOpenDownload, // a download's local file
    kOpenSocket,   // a network connection's socket (path: the host)
};
using io_open_fault_fn = int (*)(io_open_kind kind, const std::string& path);
// Returns the hook it replaces; nullptr: no fault.
io_open_fault_fn io_set_open_fault_hook(io_open_fault_fn fn);
// 0, or the errno the hook makes this open fail with (the caller sets errno
// to it and fails as the open would have).
int io_open_fault(io_open_kind kind, const std::string& path);
