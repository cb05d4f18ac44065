// One installer at a time on an installation. Two would undo each other's
// work (one renames the folder while the other unpacks into it), and so would
// two whose destinations lie one inside the other. So advisory locks (flock)
// are held from the scan to the end of the installation, as a database locks
// a table under its database: an exclusive one on the destination folder
// itself, and a shared one on every folder above it. An installer working
// below a folder then keeps its exclusive lock from being had, and one
// working above it its shared one; siblings share what is above them.
//
// The folders are the real ones: the destination is opened, and the folders
// above are reached from it through "..", so every spelling of its path
// ("x//dest/", "x/./dest/", a path through a link) and every user meet the
// same folders. A destination not made yet is made inside the nearest folder
// on its path that is: that folder and those above it are held shared, so
// nothing is made inside another installer's destination. Nothing is added
// to the user's installation, and the locks die with their process.
//
// Another installer waits, reading and changing nothing there, and asks again
// once a second. A lock that cannot be had is never waited for, and a take
// that meets one gives up every lock it holds, so two installers never hold
// each other off for good. A folder above that this user cannot read cannot
// be locked: it is passed, and the log says so once. A folder that does not
// open for the program's own want of descriptors or memory is no folder
// that cannot be locked: the take gives up every lock and answers so
// (kLockShort), and the caller waits for descriptors (installer/shortage.h).
//
// A take keeps the shared locks it holds until it has its new ones (shared
// locks never keep each other out), so when INSTALL takes the destination
// it has just made, no folder above is free for a moment; only a take of
// the destination it holds that is short of descriptors for both sets lets
// the old ones go first (the destination's own lock stays).
//
// Any process may flock a folder it can read, up to "/". A busy take looks
// up who holds the lock in the kernel's lock table (/proc/locks: the
// holder's pid, and the file as the hex major:minor of its file system and
// its inode). That device is the file system's own, which btrfs reports
// apart from st_dev, so the device of the folder's mount
// (/proc/self/mountinfo) is matched too; btrfs subvolumes share it, and a
// folder of like inode in another one could be named instead. A holder is
// an installer when its name (/proc/<pid>/comm, readable for every user's
// process) is this process's, so a copy or another build counts, or when it
// runs this very executable under another name. Any other program's lock is
// waited for as an installer's is: each installer would pass it alike, and
// two would then work at once. Only the words differ: they name the
// program, its pid and the folder. A holder out of this process's sight
// (another pid namespace, another machine on a network disk) is not in the
// table, and is told as one that cannot be named.
//
// The same table names who holds a lease on a file the scan could not open
// (file_lease_holder): its LEASE lines, and the DELEG lines of the NFS
// server's delegations.
#pragma once

#include <string>
#include <vector>

// Answers of dest_lock_take.
enum {
    kLockHeld = 0, // this process holds the destination's lock
    kLockBusy = 1, // another process holds it, or one around it: change nothing there yet
    kLockNone = 2, // no folder to lock (not made yet, or not readable): go on without
    // The program itself had no descriptor or memory left to open a folder
    // with (Files/io_shortage.h): nothing is held, ask again later.
    kLockShort = 3,
};

// Takes the lock of dest and of the folders above it, giving up those held
// for another folder first. Never waits: a busy lock is asked for again
// later.
int dest_lock_take(const std::string& dest);
// Gives up every lock held, if any.
void dest_lock_release();
// The destination whose lock is held, as it was spelled ("" when none).
const std::string& dest_lock_held();
// The errno of the last take that answered kLockShort.
int dest_lock_short_of();

// Who holds a lock that a take could not have (dest_lock_holder).
enum {
    kHolderInstaller = 0, // an installer: this program, a copy or another build of it
    kHolderProgram = 1,   // another program, named
    kHolderUnknown = 2,   // the lock table names no process this one can see
};
struct lock_holder {
    int kind = kHolderUnknown;
    std::string program; // its name, but for kHolderUnknown
    int pid = 0;         // its process id, but for kHolderUnknown
    // An installer whose exclusive lock was met: the folder is its
    // destination. Otherwise it works on a folder inside.
    bool installs_there = false;
    // The folder locked, as the kernel names it, with a '/' at the end; of
    // a lease, the file held, as it was asked about.
    std::string folder;
};
// The holder that the last busy take met.
const lock_holder& dest_lock_holder();
// What the screen and the log say of that holder when it is no installer:
// who holds which folder, and what the user can do.
std::string dest_lock_holder_text();
// Which installer holds it, and where it installs: "process 4242,
// installing into /games/Zudezud/" (or "into a folder inside ...").
std::string dest_lock_installer_text();

// Who holds a lease on the file at full (a path taken as it is, a link
// followed), as the lock table names it: a program (kHolderProgram, the
// first one named), or kHolderUnknown. A lease is never an installer's.
lock_holder file_lease_holder(const std::string& full);
// Who holds a lease, as the screen and the log name them: "the program
// smbd (process 812)", or "a program I can not name" when the lock table
// names none this process can see.
std::string file_lease_holder_name(const lock_holder& h);

// The lines of the lock table that lock_table_pids reads.
enum {
    kTableFlocks = 0,       // flock holders
    kTableFlockWriters = 1, // holders of exclusive flocks
    kTableLeases = 2,       // lease holders: LEASE lines, and DELEG ones (NFS delegations)
};
// The pids that table (the text of /proc/locks) lists as holding a lock of
// the kind `which` on the file of inode ino on device dev_major:dev_minor.
// Waiters ("->", and a lease's BREAKER) hold nothing. A pid of 0 or less is
// one the kernel cannot name here.
std::vector<int> lock_table_pids(const std::string& table, unsigned dev_major, unsigned dev_minor,
                                 unsigned long long ino, int which);

// Test hook: fn is called with each descriptor and flock operation right
// before a take asks for that lock. nullptr: none; returns the previous hook.
using dest_lock_watch_fn = void (*)(int fd, int operation);
dest_lock_watch_fn dest_lock_set_watch_hook(dest_lock_watch_fn fn);
