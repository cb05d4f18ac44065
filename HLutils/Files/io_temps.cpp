// Every name of ours on the user's disk (the rule: io_temps.h).
//
// Index of this file
//   [SECTION] Names
//   [SECTION] Making a temporary file
//   [SECTION] The sweep
//   [SECTION] The rename check's trial folder
//   [SECTION] The letter-case check's folder
//   [SECTION] Renames that replace nothing, and through names of ours
#include "Files/io_temps.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "Files/case_desens.h"
#include "Files/io_map.h"
#include "Files/io_shortage.h"
#include "GenH/hl_types.h"
#include "UTL/UTL_time.h"

// ---------------------------------------------------------------------------
// [SECTION] Names

namespace
{

// Letters of the random part of a temporary name.
constexpr const char kTempLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
// The digits of its time, in base 36.
constexpr const char kStampDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::int64_t kStampBase = sizeof(kStampDigits) - 1;

// Seconds of the time of day: the sweep's time, and the one a name of ours
// is stamped with. Both are held against files' dates, and another run's
// (another computer's too, on a shared disk) read them, so never the clock
// that counts from this machine's start.
std::int64_t clock_seconds()
{
    return static_cast<std::int64_t>(UTL_wall_clock_now() / 1000000u);
}

// A name of prefix, random letters and the minute it is taken in the
// folder of path. The random letters come first: FAT makes a short name of
// each long one from its first letters, and fusefat fails to make a file
// whose short name another one beside it has taken (as it fails to make
// many of the names longer than thirteen letters).
std::string name_near(const std::string& path, const char* prefix)
{
    // Per thread: a name may be asked for on any thread, and one generator
    // is not safe to share.
    static thread_local std::mt19937 rng(std::random_device{}());
    std::string folder;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) folder = path.substr(0, slash + 1);
    std::string name = folder + prefix;
    for (int i = 0; i < kZipTempRandom - kZipNameStamp; ++i)
        name += kTempLetters[rng() % (sizeof(kTempLetters) - 1)];
    std::string stamp(kZipNameStamp, kStampDigits[0]);
    std::int64_t m = std::max<std::int64_t>(clock_seconds(), 0) / 60;
    for (int i = kZipNameStamp - 1; i >= 0 && m > 0; --i, m /= kStampBase)
        stamp[i] = kStampDigits[m % kStampBase];
    return name + stamp;
}

bool is_name_of(const std::string& name, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (name.size() != n + kZipTempRandom || name.compare(0, n, prefix) != 0) return false;
    for (size_t i = n; i < name.size(); ++i)
        if (name[i] == '\0' || !std::strchr(kTempLetters, name[i])) return false;
    return true;
}

// When the name of ours entry (a temporary or a birth name) was taken, in
// the time of day's seconds (the start of its minute), as its last letters
// tell; -1 where they tell a time more than a day ahead of now: random
// letters, of a run before names carried their time.
std::int64_t taken_at(const std::string& entry, std::int64_t now_s)
{
    if (entry.size() < static_cast<size_t>(kZipNameStamp)) return -1;
    std::int64_t m = 0;
    for (size_t i = entry.size() - kZipNameStamp; i < entry.size(); ++i) {
        const char* digit = entry[i] ? std::strchr(kStampDigits, entry[i]) : nullptr;
        if (!digit) return -1;
        m = m * kStampBase + (digit - kStampDigits);
    }
    return m * 60 <= now_s + 24 * 3600 ? m * 60 : -1;
}

// The last name of path.
std::string last_name(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string zip_temp_name_near(const std::string& path)
{
    return name_near(path, kZipTempPrefix);
}

bool zip_is_temp_name(const std::string& name)
{
    return is_name_of(name, kZipTempPrefix);
}

bool zip_is_birth_name(const std::string& name)
{
    return is_name_of(name, kZipBirthPrefix);
}

// ---------------------------------------------------------------------------
// [SECTION] Making a temporary file

namespace
{

// What the module keeps: the test hook.
struct io_temps_state {
    std::atomic<zip_temp_hook_fn> hook{nullptr};
};
io_temps_state io_temps;

void at_moment(zip_temp_moment moment, int dir, const std::string& name)
{
    if (zip_temp_hook_fn fn = io_temps.hook.load(std::memory_order_acquire)) fn(moment, dir, name);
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

// Locks the file just made as fd, named name in dir: false when someone
// took it first (holds its lock, or the name is gone or leads to another
// file: a sweep whose clock runs an hour ahead), and the file is no longer
// the writer's. A disk without flock is written unlocked: no sweep locks
// there. On a disk that numbers its files anew (io_disk_renumbers) another
// number at the name tells nothing.
bool lock_new_temp(int fd, int dir, const std::string& name)
{
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
    struct stat mine, there;
    if (fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) return errno != ENOENT;
    return fstat(fd, &mine) != 0 ||
           (mine.st_dev == there.st_dev &&
            (mine.st_ino == there.st_ino || io_disk_renumbers(mine.st_dev)));
}

bool lacks_noreplace_rename(int err);

// Renames from to to in dir, where nothing is expected at to: the kernel's
// no-replace rename, or where the disk lacks it, a look and the rename. 0
// or the errno (EEXIST: something stands at to).
int rename_at_free_name(int dir, const std::string& from, const std::string& to)
{
    if (renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (!lacks_noreplace_rename(errno)) return errno;
    struct stat st;
    if (fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return renameat(dir, from.c_str(), dir, to.c_str()) == 0 ? 0 : errno;
}

// A new file of a name of prefix beside p in dir, locked (where the disk
// has flock), opened for writing with mode; its name in *name. -1 with
// errno set when none could be made.
int make_locked_near(const std::string& p, int dir, mode_t mode, const char* prefix,
                     std::string* name)
{
    for (int i = 0; i < kZipTempTries; ++i) {
        *name = name_near(p, prefix);
        if (const int fault = io_open_fault(kOpenTemp, *name)) {
            errno = fault;
            return -1;
        }
        const int fd =
            openat(dir, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) return -1;
        if (fd < 0) continue;
        at_moment(zip_temp_moment::made, dir, *name);
        if (lock_new_temp(fd, dir, *name)) return fd;
        // Whoever holds it removes it; an empty birth name goes by its age.
        close(fd);
    }
    errno = EEXIST;
    return -1;
}

bool type_judges_locks(unsigned long type);

// Whether the sweep judges the files in the folder of p (in dir) by their
// locks: where it does not, it goes by age, and a file is made at its
// temporary name at once (a FUSE disk is spared a rename per file).
bool folder_judges_locks(const std::string& p, int dir)
{
    const size_t slash = p.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : p.substr(0, slash + 1);
    struct statfs fs;
    const int got =
        dir == AT_FDCWD || folder != "." ? statfs(folder.c_str(), &fs) : fstatfs(dir, &fs);
    return got != 0 || type_judges_locks(static_cast<unsigned long>(fs.f_type));
}

} // namespace

int zip_create_temp(const std::string& p, std::string* tmp, int* err, int dir)
{
    if (!folder_judges_locks(p, dir)) {
        const int fd = make_locked_near(p, dir, 0666, kZipTempPrefix, tmp);
        if (fd < 0) {
            *err = errno;
            return -1;
        }
        at_moment(zip_temp_moment::held, dir, *tmp);
        return fd;
    }
    std::string birth;
    int fd = make_locked_near(p, dir, 0666, kZipBirthPrefix, &birth);
    int e = fd < 0 ? errno : EEXIST;
    // Locked before it takes a name the sweep takes.
    for (int i = 0; i < kZipTempTries && fd >= 0 && e == EEXIST; ++i) {
        *tmp = zip_temp_name_near(p);
        e = rename_at_free_name(dir, birth, *tmp);
    }
    if (fd >= 0 && e != 0) {
        unlinkat(dir, birth.c_str(), 0); // still under the birth name, ours
        close(fd);
        fd = -1;
    }
    if (fd < 0) {
        if (tmp->empty()) *tmp = birth; // the name tried, for a message
        *err = e;
        return -1;
    }
    at_moment(zip_temp_moment::held, dir, *tmp);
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

// ---------------------------------------------------------------------------
// [SECTION] The sweep

namespace
{

bool type_judges_locks(unsigned long type)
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
    const unsigned long t = type & 0xffffffffUL;
    return std::find(std::begin(kShared), std::end(kShared), t) == std::end(kShared);
}

} // namespace

bool zip_disk_judges_locks(int dir)
{
    struct statfs fs;
    return fstatfs(dir, &fs) == 0 && type_judges_locks(static_cast<unsigned long>(fs.f_type));
}

namespace
{

// The sweep of one folder.
struct sweep {
    int dir;            // the folder, open
    int min_age_s;      // the caller's age for a file, by its modification time
    bool judges_locks;  // zip_disk_judges_locks(dir)
    std::int64_t now_s; // the time of day, seconds: file dates are on it
    int removed = 0;
};

// Whether the entry name, of status st, was neither written nor changed
// for kZipTempStaleSeconds, nor took its name within them: a file moved
// through a name of ours keeps its own times, which an archive may have
// dated years ago, and some disks give as its change time too (exfat-fuse).
bool untouched_long(const sweep& sw, const struct stat& st, const std::string& name)
{
    const std::int64_t last =
        std::max<std::int64_t>({st.st_mtime, st.st_ctime, taken_at(name, sw.now_s)});
    return sw.now_s - last >= kZipTempStaleSeconds;
}

// Whether the regular file name in `in`, whose status was seen, is a dead
// writer's; removes it then (true when it went). Under a birth name, only an
// empty one long untouched: a run killed before its file took its
// temporary name (anything else there is moving, or the user's).
bool remove_dead_file(const sweep& sw, int in, const std::string& name, const struct stat& seen)
{
    if (sw.min_age_s > 0 && sw.now_s - static_cast<std::int64_t>(seen.st_mtime) < sw.min_age_s)
        return false;
    const bool birth = zip_is_birth_name(name);
    if (birth && (seen.st_size != 0 || !untouched_long(sw, seen, name))) return false;
    // Opened to be locked; never a device or pipe put at the name since.
    const int fd =
        openat(in, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Nothing learnt for the program's own want (io_short_of_resources)
        // and the like; a file this process may not open (another user's)
        // is judged by age alone.
        if (io_short_of_resources(errno) || (errno != EACCES && errno != EPERM) || birth)
            return false;
        return untouched_long(sw, seen, name) && unlinkat(in, name.c_str(), 0) == 0;
    }
    struct stat st;
    bool dead = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == seen.st_dev &&
                st.st_ino == seen.st_ino;
    // Every file takes its temporary name locked: one the sweep can lock is
    // no live run's, whatever its size.
    dead = dead && (!birth || (st.st_size == 0 && untouched_long(sw, st, name)));
    if (dead) {
        const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!locked && errno == EWOULDBLOCK) {
            dead = false; // its writer holds it
        } else if (!locked || !sw.judges_locks) {
            dead = untouched_long(sw, st, name); // the lock tells nothing here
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
        if (all || zip_is_temp_name(e->d_name) || zip_is_birth_name(e->d_name))
            names->push_back(e->d_name);
    }
    const bool whole = errno == 0;
    closedir(d);
    return whole;
}

// Whether the folder st, in the folder open as dir, has the mode every
// folder there has, on a disk that keeps no modes of its own (exFAT and FAT,
// the kernel's or through FUSE): a folder made 0700 shows that mode there.
bool of_the_disks_mode(int dir, const struct stat& st)
{
    struct statfs fs;
    struct stat parent;
    if (fstatfs(dir, &fs) != 0 || fstat(dir, &parent) != 0) return false;
    const unsigned long type = static_cast<unsigned long>(fs.f_type) & 0xffffffffUL;
    const bool modeless =
        type == MSDOS_SUPER_MAGIC || type == EXFAT_SUPER_MAGIC || type == FUSE_SUPER_MAGIC;
    return modeless && (parent.st_mode & 07777) == (st.st_mode & 07777);
}

// Where inside (the names in the folder open as sub) holds the letter-case
// check's mark, moves the empty regular files beside it, the names a check
// asks with, to asked: those go with the mark, once it is judged dead.
void take_case_check_files(int sub, std::vector<std::string>* inside,
                           std::vector<std::string>* asked)
{
    if (std::find(inside->begin(), inside->end(), kZipCaseMark) == inside->end()) return;
    std::vector<std::string> rest;
    for (const std::string& name : *inside) {
        struct stat st;
        const bool empty_file = name != kZipCaseMark &&
                                fstatat(sub, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                S_ISREG(st.st_mode) && st.st_size == 0;
        (empty_file ? asked : &rest)->push_back(name);
    }
    *inside = rest;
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
        ours = ((st.st_mode & 0777) == 0700 || of_the_disks_mode(sw.dir, st)) &&
               untouched_long(sw, st, name);
    } else if (ours) {
        // The mark, or before it took its name, its birth name; beside the
        // letter-case check's, the empty files it asks with.
        std::vector<std::string> asked;
        take_case_check_files(sub, &inside, &asked);
        struct stat mark;
        ours = inside.size() == 1 &&
               (inside[0] == kZipTrialMark || inside[0] == kZipCaseMark ||
                zip_is_birth_name(inside[0])) &&
               fstatat(sub, inside[0].c_str(), &mark, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISREG(mark.st_mode) && remove_dead_file(sw, sub, inside[0], mark);
        for (const std::string& name : asked)
            ours = ours && unlinkat(sub, name.c_str(), 0) == 0;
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
    sweep sw{dir, min_age_s, zip_disk_judges_locks(dir), clock_seconds()};
    for (const std::string& entry : names) {
        struct stat st;
        if (fstatat(dir, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        bool gone = false;
        // A birth name is only ever a file of ours or something moving.
        const bool temp = zip_is_temp_name(entry);
        if (trials_only && (!S_ISDIR(st.st_mode) || !temp))
            continue;
        else if (S_ISLNK(st.st_mode) && temp)
            gone = unlinkat(dir, entry.c_str(), 0) == 0;
        else if (S_ISREG(st.st_mode))
            gone = remove_dead_file(sw, dir, entry, st);
        else if (S_ISDIR(st.st_mode) && temp)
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
        if (zip_is_temp_name(entry) || zip_is_birth_name(entry)) names.push_back(entry);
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

// ---------------------------------------------------------------------------
// [SECTION] The rename check's trial folder

namespace
{
// A trial folder beside p whose mark, named mark and holding text, is made,
// locked and written as a temporary file is.
int make_marked_folder(const std::string& p, const char* mark_name, const char* text,
                       std::string* folder, int* err)
{
    for (int i = 0; i < kZipTempTries; ++i) {
        *folder = zip_temp_name_near(p);
        if (mkdir(folder->c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            *err = errno;
            return -1;
        }
        const std::string mark = *folder + "/" + mark_name;
        std::string birth;
        const int fd = make_locked_near(*folder + "/x", AT_FDCWD, 0600, kZipBirthPrefix, &birth);
        if (fd < 0) {
            *err = errno;
            rmdir(folder->c_str());
            if (*err == ENOENT) continue; // a sweep took the folder, empty, first
            return -1;
        }
        // Written before it takes its name: a mark with bytes in it that a
        // sweep can lock is a dead run's.
        int e = zip_write_all(fd, text, std::strlen(text));
        if (e == 0) e = rename_at_free_name(AT_FDCWD, birth, mark);
        if (e != 0) {
            *err = e;
            close(fd);
            unlink(birth.c_str());
            rmdir(folder->c_str());
            if (e == ENOENT) continue; // a sweep took the folder, empty, first
            return -1;
        }
        at_moment(zip_temp_moment::held, AT_FDCWD, mark);
        return fd;
    }
    *err = EEXIST;
    return -1;
}

void remove_marked_folder(const std::string& folder, int mark, const char* mark_name)
{
    // Closed first: a FUSE disk keeps a removed file that is still open
    // under a hidden name, and the folder with it. A sweep that takes the
    // mark meanwhile takes the folder too.
    close(mark);
    unlink((folder + "/" + mark_name).c_str());
    rmdir(folder.c_str());
}
} // namespace

int zip_make_trial_folder(const std::string& p, std::string* folder, int* err)
{
    return make_marked_folder(p, kZipTrialMark,
                              "The installer checks here how this disk renames folders.\n", folder,
                              err);
}

void zip_remove_trial_folder(const std::string& folder, int mark)
{
    remove_marked_folder(folder, mark, kZipTrialMark);
}

// ---------------------------------------------------------------------------
// [SECTION] The letter-case check's folder

namespace
{
// Whether err, from making or looking up a name in a folder that is there,
// is the disk refusing that name itself (exfat-fuse answers ENOENT, fusefat
// EPERM, the kernel's FAT EINVAL, others EILSEQ): no entry has it there.
bool name_refused(int err)
{
    return err == ENOENT || err == EINVAL || err == EILSEQ || err == EPERM || err == ENAMETOOLONG;
}
} // namespace

int zip_ask_one_entry(const std::string& dir, const std::string& x, const std::string& y, int* err)
{
    std::string folder;
    const int mark = make_marked_folder(
        dir + "x", kZipCaseMark, "The installer asks here which names this disk takes for one.\n",
        &folder, err);
    if (mark < 0) return -1;
    const std::string in = folder + "/";
    int answer = -1;
    std::string made;
    *err = 0;
    for (const std::string* name : {&x, &y}) {
        const int fd =
            open((in + *name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            made = *name;
            break;
        }
        *err = errno;
        if (!name_refused(*err)) break;
    }
    if (!made.empty()) {
        struct stat st;
        if (lstat((in + (made == x ? y : x)).c_str(), &st) == 0)
            answer = 1;
        else if (name_refused(errno))
            answer = 0;
        else
            *err = errno;
        unlink((in + made).c_str());
    } else if (name_refused(*err)) {
        answer = 0; // the disk holds neither name
    }
    remove_marked_folder(folder, mark, kZipCaseMark);
    return answer;
}

zip_temp_hook_fn zip_set_temp_hook(zip_temp_hook_fn fn)
{
    return io_temps.hook.exchange(fn, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------------------
// [SECTION] Renames that replace nothing, and through names of ours

namespace
{

int kernel_rename_noreplace(const char* from, const char* to)
{
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// The calls in force; a test swaps them (io_set_disk_calls_hook). Several
// extractions may put files at once, on other threads.
struct disk_calls_state {
    std::atomic<int (*)(const char*, const char*)> rename_noreplace{kernel_rename_noreplace};
    std::atomic<int (*)(const char*, const char*)> link{::link};
    std::atomic<int (*)(const char*, const char*)> rename{std::rename};
    std::atomic<int (*)(const char*, const char*)> symlink{::symlink};
};
disk_calls_state disk_calls;

// A call's answer: 0, or its errno.
int answer(std::atomic<int (*)(const char*, const char*)>& call, const std::string& a,
           const std::string& b)
{
    return call.load(std::memory_order_acquire)(a.c_str(), b.c_str()) == 0 ? 0 : errno;
}

// What a file system without a call answers.
bool lacks_call(int err)
{
    return err == ENOSYS || err == EOPNOTSUPP; // EOPNOTSUPP is ENOTSUP too
}
bool lacks_noreplace_rename(int err)
{
    return err == EINVAL || lacks_call(err);
}
// EPERM is the kernel's own answer where a file system has no link call;
// EMLINK, where a file may have one name only.
bool lacks_hard_links(int err)
{
    return err == EPERM || err == EMLINK || lacks_call(err);
}
// A rename over a file the disk refuses outright.
bool refuses_rename_over(int err)
{
    return err == EPERM || err == EEXIST || lacks_call(err);
}

// A look at the name, then the rename.
int rename_after_look(const std::string& from, const std::string& to)
{
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return answer(disk_calls.rename, from, to);
}

// The empty file of ours at to, as mine stamps it: still there.
bool still_ours(const std::string& to, const io_file_stamp& mine)
{
    const io_file_stamp st = io_file_stamp_at(to);
    return st.same_file(mine) && st.size == 0;
}

// Removes the empty file of ours at to, only while it is still ours.
void remove_placeholder(const std::string& to, const io_file_stamp& mine)
{
    if (still_ours(to, mine)) unlink(to.c_str());
}

// A file on a disk without hard links: an empty file of ours at the name,
// then the file renamed over it.
int rename_over_placeholder(const std::string& from, const std::string& to)
{
    const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    errno = 0;
    const io_file_stamp mine = io_file_stamp_fd(fd);
    const int got = errno;
    // Closed before the rename: a FUSE disk would keep a file still open
    // under a hidden name of its own.
    close(fd);
    if (!mine.present) {
        unlink(to.c_str()); // made this very moment by O_EXCL: ours
        return got ? got : EIO;
    }
    if (!still_ours(to, mine)) return EEXIST; // someone else's now: it stays
    const int err = answer(disk_calls.rename, from, to);
    if (err == 0) return 0;
    remove_placeholder(to, mine);
    // A disk that never renames over a file cannot replace one by a rename:
    // a look and the rename are all it takes.
    return refuses_rename_over(err) ? rename_after_look(from, to) : err;
}

// Whether path's folder lists its last name, read now.
bool listed_now(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::vector<std::string>* names =
        folder_names_afresh(slash == std::string::npos ? "." : path.substr(0, slash + 1));
    return names && std::find(names->begin(), names->end(), last_name(path)) != names->end();
}

// A file: a second name where none is, then the first one removed.
int rename_by_link(const std::string& from, const std::string& to)
{
    int err = answer(disk_calls.link, from, to);
    // NFS: a link whose reply was lost is sent again, and answers EEXIST
    // though the first one made it. No other file is our fresh one, and
    // only as a second entry: where the folder folds letter case, another
    // spelling of the name is the one entry itself, which goes with it.
    if (err == EEXIST && io_file_stamp_at(from).same_file(io_file_stamp_at(to)) &&
        listed_now(from) && listed_now(to))
        err = 0;
    if (err == 0) {
        unlink(from.c_str());
        return 0;
    }
    return lacks_hard_links(err) ? rename_over_placeholder(from, to) : err;
}

// The lock of the file at path (when take), where this process can take
// it, held while this lives: what moves through a temporary name moves
// locked.
class move_lock
{
  public:
    move_lock(const std::string& path, bool take)
    {
        // Only a regular file is opened: opening a device may act on it.
        struct stat seen;
        if (!take || lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) return;
        const int how = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        fd_ = open(path.c_str(), O_RDONLY | how);
        // A file the user may write but not read is locked all the same.
        if (fd_ < 0 && errno == EACCES) fd_ = open(path.c_str(), O_WRONLY | how);
        struct stat st;
        held_ = fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) &&
                flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~move_lock()
    {
        if (fd_ >= 0) close(fd_);
    }
    move_lock(const move_lock&) = delete;
    move_lock& operator=(const move_lock&) = delete;
    bool held() const { return held_; }

  private:
    int fd_ = -1;
    bool held_ = false;
};

// A rename to a name of ours, random: no one else puts anything there, so a
// look and the rename do where the disk lacks the no-replace rename; never
// an empty file of ours at the name first, which would stand there
// unlocked.
int rename_to_our_name(const std::string& from, const std::string& to)
{
    const int err = answer(disk_calls.rename_noreplace, from, to);
    return lacks_noreplace_rename(err) ? rename_after_look(from, to) : err;
}

} // namespace

io_disk_calls io_set_disk_calls_hook(const io_disk_calls& calls)
{
    const auto swap = [](std::atomic<int (*)(const char*, const char*)>& slot,
                         int (*fn)(const char*, const char*),
                         int (*kernel)(const char*, const char*)) {
        return slot.exchange(fn ? fn : kernel, std::memory_order_acq_rel);
    };
    io_disk_calls old;
    old.rename_noreplace =
        swap(disk_calls.rename_noreplace, calls.rename_noreplace, kernel_rename_noreplace);
    old.link = swap(disk_calls.link, calls.link, ::link);
    old.rename = swap(disk_calls.rename, calls.rename, std::rename);
    old.symlink = swap(disk_calls.symlink, calls.symlink, ::symlink);
    return old;
}

int io_disk_rename(const std::string& from, const std::string& to)
{
    return answer(disk_calls.rename, from, to);
}

int io_disk_symlink(const std::string& target, const std::string& path)
{
    return answer(disk_calls.symlink, target, path);
}

int zip_rename_no_replace(const std::string& from, const std::string& to)
{
    if (zip_is_temp_name(last_name(to))) {
        const move_lock lock(from, true);
        return rename_to_our_name(from, to);
    }
    int err = answer(disk_calls.rename_noreplace, from, to);
    if (lacks_noreplace_rename(err)) {
        struct stat st;
        if (lstat(from.c_str(), &st) != 0)
            err = errno;
        else if (S_ISDIR(st.st_mode)) // a folder takes no second name
            err = rename_after_look(from, to);
        else
            err = rename_by_link(from, to);
    }
    return err;
}

int zip_move_through_ours(const std::string& from, const std::string& to, const std::string& back)
{
    // Where the sweep goes by age, a file of ours held open tells it
    // nothing more, and the file is not opened at all: fusefat loses the
    // bytes of a file renamed while open now and then.
    const move_lock lock(from, folder_judges_locks(to, AT_FDCWD));
    const char* prefix = lock.held() ? kZipTempPrefix : kZipBirthPrefix;
    int err = EEXIST;
    for (int i = 0; i < kZipTempTries && err == EEXIST; ++i) {
        const std::string mid = name_near(to, prefix);
        err = rename_to_our_name(from, mid);
        if (err != 0) continue;
        err = zip_rename_no_replace(mid, to);
        if (err != 0) answer(disk_calls.rename, mid, back.empty() ? from : back); // back
        return err;
    }
    return err;
}
