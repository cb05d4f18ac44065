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
// be locked: it is passed, and the log says so once.
//
// A take keeps the shared locks it holds until it has its new ones (shared
// locks never keep each other out), so when INSTALL takes the destination
// it has just made, no folder above is free for a moment.
#pragma once

#include <string>

// Answers of dest_lock_take.
enum {
    kLockHeld = 0, // this process holds the destination's lock
    kLockBusy = 1, // another installer holds it, or one around it: change nothing there yet
    kLockNone = 2, // no folder to lock (not made yet, or not readable): go on without
};

// Takes the lock of dest and of the folders above it, giving up those held
// for another folder first. Never waits: a busy lock is asked for again
// later.
int dest_lock_take(const std::string& dest);
// Gives up every lock held, if any.
void dest_lock_release();
// The destination whose lock is held, as it was spelled ("" when none).
const std::string& dest_lock_held();

// Test hook: fn is called with each descriptor and flock operation right
// before a take asks for that lock. nullptr: none; returns the previous hook.
using dest_lock_watch_fn = void (*)(int fd, int operation);
dest_lock_watch_fn dest_lock_set_watch_hook(dest_lock_watch_fn fn);
