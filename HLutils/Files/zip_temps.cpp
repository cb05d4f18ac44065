// Temporary files beside an entry's target: their names, making and writing
// one, and the sweep of those a dead run left behind.
#include "Files/zip_temps.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "Files/case_desens.h"
#include "Files/io_map.h"
#include "Files/io_shortage.h"
#include "GenH/hl_types.h"
#include "UTL/UTL_time.h"

namespace
{

// Letters of the random part of a temporary name.
constexpr const char kTempLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

} // namespace

std::string zip_temp_name_near(const std::string& path)
{
    // Per thread: a name may be asked for on any thread, and one generator
    // is not safe to share.
    static thread_local std::mt19937 rng(std::random_device{}());
    std::string folder;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) folder = path.substr(0, slash + 1);
    std::string name = folder + kZipTempPrefix;
    for (int i = 0; i < kZipTempRandom; ++i)
        name += kTempLetters[rng() % (sizeof(kTempLetters) - 1)];
    return name;
}

namespace
{

// What the module keeps: the test hook.
struct zip_temps_state {
    std::atomic<zip_temp_hook_fn> hook{nullptr};
};
zip_temps_state zip_temps;

void at_moment(zip_temp_moment moment, int dir, const std::string& name)
{
    if (zip_temp_hook_fn fn = zip_temps.hook.load(std::memory_order_acquire)) fn(moment, dir, name);
}

// Whether the file open as fd is still the entry name in dir: not removed,
// nor another file put at its name since.
bool still_named(int fd, int dir, const std::string& name)
{
    struct stat mine, there;
    return fstat(fd, &mine) == 0 && mine.st_nlink > 0 &&
           fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

// Locks the file just made as fd, named name in dir: false when a sweep
// took it first (it holds the lock, or the name is gone or leads to another
// file), and the file is no longer the writer's. A disk without flock is
// written unlocked: no sweep locks there. On a disk that numbers its files
// anew (io_disk_renumbers) another number at the name tells nothing.
bool lock_new_temp(int fd, int dir, const std::string& name)
{
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
    struct stat mine, there;
    if (fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) return errno != ENOENT;
    return fstat(fd, &mine) != 0 ||
           (mine.st_dev == there.st_dev &&
            (mine.st_ino == there.st_ino || io_disk_renumbers(mine.st_dev)));
}

} // namespace

int zip_create_temp(const std::string& p, std::string* tmp, int* err, int dir)
{
    int fd = -1;
    for (int i = 0; i < kZipTempTries && fd < 0; ++i) {
        *tmp = zip_temp_name_near(p);
        if (const int fault = io_open_fault(kOpenTemp, *tmp)) {
            errno = fault;
            break;
        }
        fd = openat(dir, tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
        if (fd < 0) continue;
        at_moment(zip_temp_moment::made, dir, *tmp);
        if (!lock_new_temp(fd, dir, *tmp)) {
            // The sweep that holds it removes it.
            close(fd);
            fd = -1;
            errno = EEXIST;
            continue;
        }
        at_moment(zip_temp_moment::held, dir, *tmp);
    }
    if (fd < 0) *err = errno;
    return fd;
}

int zip_seal_temp(int fd, int* held, const std::string& tmp, int dir)
{
    // A close of any descriptor of the file flushes it and tells; the lock
    // belongs to the open file, and goes only with its last descriptor.
    *held = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    int err = 0;
    if (*held >= 0) {
        err = close(fd) == 0 ? 0 : errno;
    } else {
        *held = fd;
        err = fsync(fd) == 0 ? 0 : errno;
    }
    at_moment(zip_temp_moment::sealed, dir, tmp);
    return err;
}

int zip_write_all(int fd, const char* data, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (w == 0) return EIO;
        data += w;
        n -= (size_t)w;
    }
    return 0;
}

bool zip_is_temp_name(const std::string& name)
{
    const size_t prefix = std::strlen(kZipTempPrefix);
    if (name.size() != prefix + kZipTempRandom || name.compare(0, prefix, kZipTempPrefix) != 0)
        return false;
    for (size_t i = prefix; i < name.size(); ++i)
        if (name[i] == '\0' || !std::strchr(kTempLetters, name[i])) return false;
    return true;
}

bool zip_disk_judges_locks(int dir)
{
    // Of their file systems' magic numbers (linux/magic.h and the file
    // systems' own sources): those whose locks a writer elsewhere may not
    // meet.
    static const unsigned long kShared[] = {
        0x6969,     // NFS
        0x517b,     // SMB
        0xff534d42, // CIFS
        0xfe534d42, // SMB2
        0x65735546, // FUSE (fuse, fuseblk, virtiofs)
        0x01021997, // 9p
        0x00c36400, // Ceph
        0x5346414f, // AFS
        0x6b414653, // kAFS
        0x73757245, // Coda
        0x0000564c, // NCP
        0x13661366, // OrangeFS
        0x01161970, // GFS2
        0x7461636f, // OCFS2
        0x0bd00bd0, // Lustre
        0x786f4256, // vboxsf
    };
    struct statfs fs;
    if (fstatfs(dir, &fs) != 0) return false;
    const unsigned long type = static_cast<unsigned long>(fs.f_type) & 0xffffffffUL;
    return std::find(std::begin(kShared), std::end(kShared), type) == std::end(kShared);
}

namespace
{

// The sweep of one folder.
struct sweep {
    int dir;            // the folder, open
    int min_age_s;      // the caller's age for a file, by its modification time
    bool judges_locks;  // zip_disk_judges_locks(dir)
    std::int64_t now_s; // the raw clock's time of day
    int removed = 0;
};

// Whether st was neither written nor changed for kZipTempStaleSeconds.
bool untouched_long(const sweep& sw, const struct stat& st)
{
    const std::int64_t last = std::max<std::int64_t>(st.st_mtime, st.st_ctime);
    return sw.now_s - last >= kZipTempStaleSeconds;
}

// Whether the regular file name in `in`, whose status was seen, is a dead
// writer's; removes it then (true when it went).
bool remove_dead_file(const sweep& sw, int in, const std::string& name, const struct stat& seen)
{
    if (sw.min_age_s > 0 && sw.now_s - static_cast<std::int64_t>(seen.st_mtime) < sw.min_age_s)
        return false;
    // Opened to be locked; never a device or pipe put at the name since.
    const int fd =
        openat(in, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Nothing learnt for the program's own want (io_short_of_resources)
        // and the like; a file this process may not open (another user's)
        // is judged by age alone.
        if (io_short_of_resources(errno) || (errno != EACCES && errno != EPERM)) return false;
        return untouched_long(sw, seen) && unlinkat(in, name.c_str(), 0) == 0;
    }
    struct stat st;
    bool dead = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == seen.st_dev &&
                st.st_ino == seen.st_ino;
    // An empty file may be one made this instant, not yet locked: only an
    // old one goes. Looked at before the lock, so a sweep never holds the
    // lock of a file in that instant.
    dead = dead && (st.st_size > 0 || untouched_long(sw, st));
    if (dead) {
        const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!locked && errno == EWOULDBLOCK) {
            dead = false; // its writer holds it
        } else if (!locked || !sw.judges_locks) {
            dead = untouched_long(sw, st); // the lock tells nothing here
        }
    }
    // Removed while locked, and only while the name is still that file.
    dead = dead && still_named(fd, in, name) && unlinkat(in, name.c_str(), 0) == 0;
    close(fd);
    return dead;
}

// The names in the folder open as dir that the sweep may take, "." and ".."
// left out unless all: false when it cannot be listed. A descriptor of its
// own, so that dir's offset is not moved.
bool names_in(int dir, std::vector<std::string>* names, bool all)
{
    const int list_fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0) return false;
    DIR* d = fdopendir(list_fd);
    if (!d) {
        close(list_fd);
        return false;
    }
    errno = 0;
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (all || zip_is_temp_name(e->d_name)) names->push_back(e->d_name);
    }
    const bool whole = errno == 0;
    closedir(d);
    return whole;
}

// Whether the folder name in sw.dir, of a temporary name, is a dead trial
// folder; removes it then (true when it went).
bool remove_dead_trial(const sweep& sw, const std::string& name)
{
    const int sub = openat(sw.dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return false;
    struct stat st;
    std::vector<std::string> inside;
    bool ours = fstat(sub, &st) == 0 && names_in(sub, &inside, true);
    if (ours && inside.empty()) {
        // Between the mkdir and the mark, or the mark and the rmdir.
        ours = (st.st_mode & 0777) == 0700 && untouched_long(sw, st);
    } else if (ours) {
        struct stat mark;
        ours = inside.size() == 1 && inside[0] == kZipTrialMark &&
               fstatat(sub, kZipTrialMark, &mark, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISREG(mark.st_mode) && remove_dead_file(sw, sub, kZipTrialMark, mark);
    }
    close(sub);
    return ours && unlinkat(sw.dir, name.c_str(), AT_REMOVEDIR) == 0;
}

// Sweeps the entries names (temporary names) of the folder open as dir;
// with trials_only, only trial folders.
int sweep_names(int dir, const std::vector<std::string>& names, int min_age_s,
                bool trials_only = false)
{
    if (names.empty()) return 0;
    sweep sw{dir, min_age_s, zip_disk_judges_locks(dir),
             static_cast<std::int64_t>(UTL_raw_clock_now() / 1000000u)};
    for (const std::string& entry : names) {
        struct stat st;
        if (fstatat(dir, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        bool gone = false;
        if (trials_only && !S_ISDIR(st.st_mode))
            continue;
        else if (S_ISLNK(st.st_mode))
            gone = unlinkat(dir, entry.c_str(), 0) == 0;
        else if (S_ISREG(st.st_mode))
            gone = remove_dead_file(sw, dir, entry, st);
        else if (S_ISDIR(st.st_mode))
            gone = remove_dead_trial(sw, entry);
        sw.removed += gone;
    }
    return sw.removed;
}

} // namespace

namespace
{

int sweep_folder(const std::string& folder, int min_age_s, bool trials_only)
{
    const std::string path = app_path + folder;
    // The listing the scan's letter-case repair shares; the folder is
    // opened only when it holds a temporary name.
    const std::vector<std::string>* listed = folder_names(path);
    if (!listed) return 0;
    std::vector<std::string> names;
    for (const std::string& entry : *listed)
        if (zip_is_temp_name(entry)) names.push_back(entry);
    if (names.empty()) return 0;
    const int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    const int removed = sweep_names(dir, names, min_age_s, trials_only);
    close(dir);
    if (removed) folder_memo_forget(path);
    return removed;
}

} // namespace

int zip_remove_stale_temps(const std::string& folder, int min_age_s)
{
    return sweep_folder(folder, min_age_s, false);
}

int zip_remove_dead_trial_folders(const std::string& folder)
{
    return sweep_folder(folder, 0, true);
}

int zip_remove_stale_temps_at(int dir, int min_age_s)
{
    std::vector<std::string> names;
    names_in(dir, &names, false); // what was listed, when not all
    return sweep_names(dir, names, min_age_s);
}

int zip_make_trial_folder(const std::string& p, std::string* folder, int* err)
{
    for (int i = 0; i < kZipTempTries; ++i) {
        *folder = zip_temp_name_near(p);
        if (mkdir(folder->c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            *err = errno;
            return -1;
        }
        const std::string mark = *folder + "/" + kZipTrialMark;
        const int fd =
            open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            *err = errno;
            rmdir(folder->c_str());
            if (*err == ENOENT) continue; // a sweep took the folder, empty, first
            return -1;
        }
        at_moment(zip_temp_moment::made, AT_FDCWD, mark);
        if (!lock_new_temp(fd, AT_FDCWD, mark)) {
            close(fd); // the sweep that holds it removes it, and the folder
            continue;
        }
        // Written: a mark with bytes in it that a sweep can lock is a dead
        // run's (an empty one may be one made this instant).
        static const char kText[] = "The installer checks here how this disk renames folders.\n";
        if (const int e = zip_write_all(fd, kText, sizeof kText - 1)) {
            *err = e;
            zip_remove_trial_folder(*folder, fd);
            return -1;
        }
        at_moment(zip_temp_moment::held, AT_FDCWD, mark);
        return fd;
    }
    *err = EEXIST;
    return -1;
}

void zip_remove_trial_folder(const std::string& folder, int mark)
{
    unlink((folder + "/" + kZipTrialMark).c_str());
    rmdir(folder.c_str());
    close(mark);
}

zip_temp_hook_fn zip_set_temp_hook(zip_temp_hook_fn fn)
{
    return zip_temps.hook.exchange(fn, std::memory_order_acq_rel);
}
