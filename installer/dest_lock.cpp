// The destination lock: flock on a descriptor of the destination folder,
// exclusive, and shared ones on the folders above it.
#include "installer/dest_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "Files/io_map.h"
#include "Files/io_shortage.h"
#include "Files/io_utils.h"
#include "GenH/hl_string.h"
#include "GenH/hl_types.h"

namespace
{
// More folders above a destination than any path can have: the walk up
// ends at the root long before.
constexpr int kMaxDepth = 4096;

// The locks this installer holds, and what it has logged.
struct dest_lock_state {
    int fd = -1;            // the destination's descriptor, -1 when no lock is held
    std::vector<int> above; // the folders above it (or above where it will be made)
    std::string dest;       // the destination as last asked for
    // The last reason a lock could not be had, logged once.
    std::string logged_trouble;
    lock_holder holder; // who held the lock the last busy take met
    int short_err = 0;  // the errno of the last take short of descriptors
    dest_lock_watch_fn watch = nullptr;
};
dest_lock_state dest_lock;

// The shared locks of one take so far, the first folder above that could
// not be locked, and who holds a lock it met busy.
struct take_state {
    std::vector<int> above;
    int trouble = 0; // its errno
    lock_holder holder;
};

void log_trouble(const std::string& what)
{
    if (what == dest_lock.logged_trouble) return;
    dest_lock.logged_trouble = what;
    xer << what << "\n" << std::flush;
}

bool same_folder(int a, int b)
{
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

void close_all(std::vector<int>& fds)
{
    for (int fd : fds)
        close(fd);
    fds.clear();
}

// A small file of /proc whole ("" when it cannot be read).
std::string proc_text(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The devices the lock table may print for the folder open on fd: its own,
// and that of the mount it is on, which btrfs reports apart.
std::vector<std::pair<unsigned, unsigned>> devices_of(int fd, const struct stat& st)
{
    std::vector<std::pair<unsigned, unsigned>> devices = {{major(st.st_dev), minor(st.st_dev)}};
    std::istringstream info(proc_text("/proc/self/fdinfo/" + std::to_string(fd)));
    std::string mount_id;
    for (std::string key; info >> key;)
        if (key == "mnt_id:" && info >> mount_id) break;
    if (mount_id.empty()) return devices;
    for (const io_mount& m : io_mount_table())
        if (m.id == mount_id) {
            devices.emplace_back(m.major, m.minor);
            break;
        }
    return devices;
}

// A process's name, "" when it cannot be read (it has ended, or /proc hides it).
std::string program_name(const std::string& pid)
{
    std::string name = proc_text("/proc/" + pid + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// An installer: a process of this program's name (a copy or another build
// of it), or one that runs this very executable under another name (its
// executable is unreadable for another user's process).
bool is_installer(int pid, const std::string& name)
{
    if (name == program_name("self")) return true;
    struct stat theirs, ours;
    return stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &theirs) == 0 &&
           stat("/proc/self/exe", &ours) == 0 && theirs.st_dev == ours.st_dev &&
           theirs.st_ino == ours.st_ino;
}

// Who holds the lock of the folder open on fd that a flock asking for op
// could not have: an installer if any of its holders is one.
lock_holder holder_of(int fd, int op)
{
    lock_holder h;
    char path[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    if (n > 0 && n < static_cast<ssize_t>(sizeof path)) {
        h.folder.assign(path, n);
        if (h.folder.back() != '/') h.folder += '/';
    }
    struct stat st;
    if (fstat(fd, &st) != 0) return h;
    const std::string table = proc_text("/proc/locks");
    for (const auto& dev : devices_of(fd, st)) {
        const int which = op == LOCK_SH ? kTableFlockWriters : kTableFlocks;
        const std::vector<int> writers =
            lock_table_pids(table, dev.first, dev.second, st.st_ino, kTableFlockWriters);
        for (int pid : lock_table_pids(table, dev.first, dev.second, st.st_ino, which)) {
            const std::string name = pid > 0 ? program_name(std::to_string(pid)) : "";
            if (name.empty()) continue;
            const bool installer = is_installer(pid, name);
            if (!installer && h.kind == kHolderProgram) continue; // the first one named stays
            h.kind = installer ? kHolderInstaller : kHolderProgram;
            h.program = name;
            h.pid = pid;
            h.installs_there = std::find(writers.begin(), writers.end(), pid) != writers.end();
            if (installer) return h;
        }
    }
    return h;
}

// Asks for the lock op on fd without waiting: 0, or the errno. When it is
// busy, *who is told who holds it; a lock let go of meanwhile (the table
// names no one) is asked for once more.
int try_lock(int fd, int op, lock_holder* who)
{
    if (dest_lock.watch) dest_lock.watch(fd, op);
    if (flock(fd, op | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK) return errno;
    *who = holder_of(fd, op);
    if (who->kind == kHolderUnknown && flock(fd, op | LOCK_NB) == 0) return 0;
    return EWOULDBLOCK;
}

// The folder name names from at. Closed on exec, so that no program started
// from here keeps a lock. One this user may search but not read cannot be
// locked: its descriptor (*lockable false) only leads further up.
int open_folder(int at, const char* name, bool* lockable)
{
    int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    *lockable = fd >= 0;
    if (fd < 0 && errno == EACCES) fd = openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

// Shares the lock of the folder open on fd, kept in t. False when an
// installer works on that very folder.
bool share(int fd, bool lockable, take_state* t)
{
    t->above.push_back(fd);
    const int err = !lockable ? EACCES : try_lock(fd, LOCK_SH, &t->holder);
    if (err == EWOULDBLOCK) return false;
    if (err != 0 && t->trouble == 0) t->trouble = err;
    return true;
}

// Shares every folder above the one open on at, as the kernel reaches it
// through "..", up to the root.
bool share_folders_above(int at, take_state* t)
{
    for (int level = 0; level < kMaxDepth; ++level) {
        bool lockable = false;
        const int up = open_folder(at, "..", &lockable);
        if (up < 0) {
            if (t->trouble == 0 || io_own_shortage(errno)) t->trouble = errno;
            return true;
        }
        if (same_folder(up, at)) { // the root is its own ".."
            close(up);
            return true;
        }
        if (!share(up, lockable, t)) return false;
        at = up;
    }
    return true;
}

// The nearest folder on path's way that exists, opened; -1 when none does.
int open_nearest_folder(std::string path, bool* lockable)
{
    for (;;) {
        std::string up;
        get_path_with_path(up, path);
        if (up.size() >= path.size()) return -1; // past the top
        path = up;
        const int fd = open_folder(AT_FDCWD, path.empty() ? "." : path.c_str(), lockable);
        if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR)) return fd;
    }
}

// Ends a take of dest: the shared locks of t replace those held, or, when
// a folder was busy, every lock goes.
int end_take(const std::string& dest, take_state* t, bool free)
{
    if (!free) {
        close_all(t->above);
        dest_lock_release();
        dest_lock.holder = t->holder;
        return kLockBusy;
    }
    if (io_own_shortage(t->trouble)) {
        // Not a folder that cannot be locked: the program's want. Nothing
        // is held meanwhile.
        close_all(t->above);
        dest_lock_release();
        dest_lock.short_err = t->trouble;
        return kLockShort;
    }
    close_all(dest_lock.above);
    dest_lock.above.swap(t->above);
    if (t->trouble != 0)
        log_trouble("I can not lock a folder above " + dest + " (" + error_str(t->trouble) +
                    "): two installers could work on one installation.");
    else
        dest_lock.logged_trouble.clear();
    if (dest_lock.fd < 0) return kLockNone;
    dest_lock.dest = dest;
    return kLockHeld;
}

// Makes way for a take of the folder open on fd, the destination or, when
// it is not made yet, the folder it will be made in: the exclusive lock
// held goes (the new locks may be on that very folder or below it). The
// shared ones stay until the take has its own, unless the destination is
// one of them, as its exclusive lock would wait for them.
void make_way(int fd, bool exclusive)
{
    if (dest_lock.fd >= 0) close(dest_lock.fd);
    dest_lock.fd = -1;
    dest_lock.dest.clear();
    if (!exclusive) return;
    for (int held : dest_lock.above)
        if (same_folder(held, fd)) {
            close_all(dest_lock.above);
            return;
        }
}
} // namespace

int dest_lock_take(const std::string& dest)
{
    // The folder itself, not its name: "x//dest/", "x/./dest/" or a path
    // through a link open the same one.
    const int fd = open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    take_state t;
    if (fd < 0) {
        const int err = errno;
        // A folder not made yet is locked once INSTALL makes it; a file in
        // its place is INSTALL's alert. Until then the folders it will be
        // made in are shared, so none of them is another installer's.
        if (err == ENOENT || err == ENOTDIR) {
            bool lockable = false;
            const int nearest = open_nearest_folder(dest, &lockable);
            if (nearest < 0 && io_own_shortage(errno)) t.trouble = errno;
            make_way(nearest, false);
            return end_take(dest, &t,
                            nearest < 0 ||
                                (share(nearest, lockable, &t) && share_folders_above(nearest, &t)));
        }
        dest_lock_release();
        if (io_own_shortage(err)) {
            dest_lock.short_err = err;
            return kLockShort;
        }
        log_trouble("I can not lock " + dest + " (" + error_str(err) +
                    "): two installers could work on one destination.");
        return kLockNone;
    }
    if (dest_lock.fd >= 0 && same_folder(fd, dest_lock.fd)) {
        // Ours already: a second flock on another open of it would wait for
        // us. The folders above are taken again, in case it has moved.
        close(fd);
    } else {
        make_way(fd, true);
        const int err = try_lock(fd, LOCK_EX, &t.holder);
        if (err != 0) {
            close(fd);
            dest_lock_release();
            if (err == EWOULDBLOCK) {
                dest_lock.holder = t.holder;
                return kLockBusy;
            }
            log_trouble("I can not lock " + dest + " (" + error_str(err) +
                        "): two installers could work on one destination.");
            return kLockNone;
        }
        dest_lock.fd = fd;
    }
    bool free = share_folders_above(dest_lock.fd, &t);
    if (free && io_own_shortage(t.trouble) && !dest_lock.above.empty()) {
        // Short of descriptors with the folders above held twice over: the
        // shared locks held go first (the destination's own stays), then
        // the folders are taken again.
        close_all(t.above);
        close_all(dest_lock.above);
        t = take_state();
        free = share_folders_above(dest_lock.fd, &t);
    }
    return end_take(dest, &t, free);
}

void dest_lock_release()
{
    close_all(dest_lock.above);
    if (dest_lock.fd < 0) return;
    close(dest_lock.fd);
    dest_lock.fd = -1;
    dest_lock.dest.clear();
}

const std::string& dest_lock_held()
{
    return dest_lock.dest;
}

int dest_lock_short_of()
{
    return dest_lock.short_err;
}

const lock_holder& dest_lock_holder()
{
    return dest_lock.holder;
}

std::string dest_lock_holder_text()
{
    const lock_holder& h = dest_lock.holder;
    const std::string folder =
        h.folder.empty() ? "the destination or a folder that holds it" : h.folder;
    if (h.kind == kHolderUnknown)
        return "Something I can not name holds a lock on " + folder +
               " (the system's lock table shows no process I can see): choose another folder "
               "with the DESTINATION button, or end what holds it";
    return "The program " + h.program + " (process " + std::to_string(h.pid) +
           "), which is not an installer, holds a lock on " + folder +
           ": end that program, or choose another folder with the DESTINATION button";
}

std::string dest_lock_installer_text()
{
    const lock_holder& h = dest_lock.holder;
    // Its destination is known only where its own lock was met; one held
    // shared lies somewhere below.
    const std::string pid = "process " + std::to_string(h.pid);
    if (h.folder.empty()) return pid;
    return pid + ", installing into " + (h.installs_there ? "" : "a folder inside ") + h.folder;
}

lock_holder file_lease_holder(const std::string& full)
{
    lock_holder h;
    h.folder = full;
    // O_PATH opens break no lease.
    const int fd = open(full.c_str(), O_PATH | O_CLOEXEC);
    struct stat st;
    if (fd < 0) return h;
    if (fstat(fd, &st) == 0) {
        const std::string table = proc_text("/proc/locks");
        for (const auto& dev : devices_of(fd, st))
            for (int pid : lock_table_pids(table, dev.first, dev.second, st.st_ino, kTableLeases)) {
                const std::string name = pid > 0 ? program_name(std::to_string(pid)) : "";
                if (name.empty() || h.kind == kHolderProgram) continue;
                h.kind = kHolderProgram;
                h.program = name;
                h.pid = pid;
            }
    }
    close(fd);
    return h;
}

std::string file_lease_holder_name(const lock_holder& h)
{
    if (h.kind == kHolderUnknown) return "a program I can not name";
    return "the program " + h.program + " (process " + std::to_string(h.pid) + ")";
}

std::vector<int> lock_table_pids(const std::string& table, unsigned dev_major, unsigned dev_minor,
                                 unsigned long long ino, int which)
{
    // "1: FLOCK  ADVISORY  WRITE 23795 fe:00:10953115 0 EOF", or
    // "2: LEASE  ACTIVE    WRITE 24830 fe:00:10952965 0 EOF" (BREAKING once
    // an open has met it); a waiter has "->" after the number.
    std::vector<int> pids;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string number, kind, state, mode, pid, file;
        if (!(fields >> number >> kind >> state >> mode >> pid >> file)) continue;
        if (which == kTableLeases) {
            if ((kind != "LEASE" && kind != "DELEG") || state == "BREAKER") continue;
        } else if (kind != "FLOCK" || (which == kTableFlockWriters && mode != "WRITE")) {
            continue;
        }
        const std::size_t a = file.find(':'), b = file.find(':', a + 1);
        if (b == std::string::npos) continue;
        char* end = nullptr;
        const unsigned long ma = std::strtoul(file.c_str(), &end, 16);
        if (end != file.c_str() + a) continue;
        const unsigned long mi = std::strtoul(file.c_str() + a + 1, &end, 16);
        if (end != file.c_str() + b) continue;
        const unsigned long long in = std::strtoull(file.c_str() + b + 1, &end, 10);
        if (*end != 0 || ma != dev_major || mi != dev_minor || in != ino) continue;
        const long p = std::strtol(pid.c_str(), &end, 10);
        if (*end == 0 && !pid.empty()) pids.push_back(static_cast<int>(p));
    }
    return pids;
}

dest_lock_watch_fn dest_lock_set_watch_hook(dest_lock_watch_fn fn)
{
    const dest_lock_watch_fn old = dest_lock.watch;
    dest_lock.watch = fn;
    return old;
}
