// The files of a scan or look again (installer/disk_scan.h) that another
// program holds for itself: an open that may not wait met a lease on the
// file (io_held_by_another of Files/io_map.h; Samba's oplocks and the NFS
// server's delegations are leases) and answered EAGAIN. That is the file's
// matter, not a shortage of the installer's: the scan passes the file by,
// signs the others, and then tries it again every kHeldRetryUs, signing it
// once it opens. The log names the file and who holds it, as the kernel's
// lock table names them (file_lease_holder of installer/dest_lock.h), and
// the screen the first file waited for.
//
// The first open that meets a lease asks its holder to let go; the kernel
// breaks the lease itself at the first open after its lease-break time
// (/proc/sys/fs/lease-break-time, 45 s by default). So tries that have met
// a lease for longer than that, with no gap between two tries longer than
// that (a lease met after such a gap may be a new one), meet a holder that
// takes the lease again each time it is broken. The wait ends kHeldPastUs
// after the break time: the scan stops, the user is told which program
// holds which file, and nothing is decided.
//
// State: the record of one scan's held files (held_files), kept in the
// scan's own record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "installer/dest_lock.h"

// A held file is tried again this often once every other file is signed.
constexpr std::uint64_t kHeldRetryUs = 100000;
// How long past the kernel's lease-break time tries may meet a lease.
constexpr std::uint64_t kHeldPastUs = 15000000;
// The holder of a file tried again is looked up at most this often.
constexpr std::uint64_t kHeldLookUs = 1000000;

// A file of the scan another program holds.
struct held_file {
    int k = 0; // its place among the scan's files
    std::string local;
    lock_holder holder;       // as the lock table names it
    std::uint64_t looked = 0; // when the lock table was last read for it
    std::uint64_t met = 0;    // first met held
    std::uint64_t since = 0;  // the tries have met a lease since
    std::uint64_t tried = 0;  // the last try
};

class held_files
{
  public:
    // File k at local is held at now (the raw clock): noted with its
    // holder, and logged.
    void hold(int k, const std::string& local, std::uint64_t now);
    bool empty() const { return files.empty(); }
    int size() const { return static_cast<int>(files.size()); }
    const held_file& operator[](int h) const { return files[h]; }
    // The first held file whose try is due at now, or -1; *next then gets
    // the time the next try is due.
    int due(std::uint64_t now, std::uint64_t* next) const;
    // A try of file h met a lease again at now: its holder is looked up
    // again (once a second at most). False once the tries have met a lease
    // for too long.
    bool met_again(int h, std::uint64_t now);
    // File h opened at now and is signed: forgotten, and logged.
    void let_go(int h, std::uint64_t now);

  private:
    std::vector<held_file> files;
    std::uint64_t break_us = 0; // the kernel's lease-break time, read once a file is held
};

// The kernel's lease-break time (/proc/sys/fs/lease-break-time; 45 s when
// it cannot be read), in microseconds.
std::uint64_t lease_break_us();
