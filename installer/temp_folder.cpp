// The private temporary folder, its locks and mark, and the folders of runs
// that ended without removing theirs.
#include "installer/temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Files/io_utils.h"
#include "GenH/hl_types.h"
#include "installer/globals.h"

namespace
{
constexpr const char* kTempPrefix = "zudezud-";
constexpr std::size_t kTempPrefixSize = 8;
constexpr std::size_t kMkdtempLetters = 6;
// Folders made in a row that an earlier build's sweep took before their
// lock: more means something else is wrong.
constexpr int kMakeTries = 8;

// What this process holds.
struct temp_folder_state {
    int fd = -1;   // the private folder's descriptor, locked while it lives
    int mark = -1; // its mark's descriptor, locked while it lives
    temp_made_fn made_hook = nullptr;
    bool mount_ids = true; // off: folders told apart by their device alone
};
temp_folder_state temp_folder;

void release_lock()
{
    for (int* fd : {&temp_folder.mark, &temp_folder.fd}) {
        if (*fd < 0) continue;
        close(*fd);
        *fd = -1;
    }
}

// A name mkdtemp gives for "zudezud-XXXXXX", and no other: the demo's
// "zudezud-demo.*" and the like are someone else's.
bool is_temp_name(const char* name)
{
    if (std::strncmp(name, kTempPrefix, kTempPrefixSize) != 0) return false;
    const char* rest = name + kTempPrefixSize;
    if (std::strlen(rest) != kMkdtempLetters) return false;
    for (const char* c = rest; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')))
            return false;
    return true;
}

// Whether the folder open as fd is still the entry name in the folder open
// as at (AT_FDCWD: the current one), not removed by a sweep since.
bool still_named(int fd, int at, const char* name)
{
    struct stat mine, there;
    return fstat(fd, &mine) == 0 && mine.st_nlink > 0 &&
           fstatat(at, name, &there, AT_SYMLINK_NOFOLLOW) == 0 && mine.st_dev == there.st_dev &&
           mine.st_ino == there.st_ino;
}

// The names in the folder open as fd, "." and ".." left out; false when it
// could not be read whole. A descriptor of its own, so that fd's offset is
// not moved.
bool names_in(int fd, std::vector<std::string>& names)
{
    const int own = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return false;
    DIR* dir = fdopendir(own);
    if (!dir) {
        close(own);
        return false;
    }
    errno = 0;
    while (const dirent* e = readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    const int err = errno;
    closedir(dir);
    errno = err;
    return err == 0;
}

// An entry as the removal sees it, its link not followed.
struct entry_seen {
    bool folder = false;
    long long bytes = 0; // a plain file's size
    dev_t dev = 0;
    bool has_mount = false; // the kernel named its mount
    unsigned long long mount = 0;
};

// The entry name in the folder open as at, or at itself for "".
bool see(int at, const char* name, entry_seen& e)
{
    // glibc answers from fstatat where the kernel has no statx: no mount id.
    struct statx sx;
    if (statx(at, name, AT_SYMLINK_NOFOLLOW | (*name ? 0 : AT_EMPTY_PATH),
              STATX_TYPE | STATX_SIZE | STATX_MNT_ID, &sx) != 0)
        return false;
    e.folder = S_ISDIR(sx.stx_mode);
    e.bytes = S_ISREG(sx.stx_mode) ? static_cast<long long>(sx.stx_size) : 0;
    e.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    e.has_mount = temp_folder.mount_ids && (sx.stx_mask & STATX_MNT_ID);
    e.mount = sx.stx_mnt_id;
    return true;
}

// Whether a folder lies on the disk of the folder being removed. Its mount
// tells what its device cannot: a folder bound there from the same disk
// reports the same device. The device is the rule where the kernel names no
// mounts, and a folder that reports another one within a mount (a btrfs
// subvolume) is left as `rm --one-file-system` leaves it. Only folders are
// judged: a mount point is a folder but for a bound file, whose unlinking
// leaves what it shows alone; and on an overlay without xino a folder
// reports the overlay's device but a file its layer's.
bool same_disk(const entry_seen& folder, const entry_seen& top)
{
    if (folder.dev != top.dev) return false;
    return !(folder.has_mount && top.has_mount) || folder.mount == top.mount;
}

struct removed_count {
    long files = 0;
    long long bytes = 0;
};

// Removes what the folder open as fd holds, deepest first, through the
// descriptors: a link is removed, never followed, a name changed meanwhile
// leads nowhere outside, and a folder of another disk than top (a disk
// mounted inside) is neither entered nor removed. keep: a name at this level
// left in place. 0 when all else went, or the first error met (a folder of
// another disk: ENOTEMPTY, as the folder holding it will answer).
int remove_inside(int fd, const entry_seen& top, removed_count& count, const char* keep = nullptr)
{
    std::vector<std::string> names;
    int err = names_in(fd, names) ? 0 : errno;
    const auto failed = [&err](int e) {
        if (!err && e != ENOENT) err = e; // gone meanwhile is gone
    };
    for (const std::string& name : names) {
        if (keep && name == keep) continue;
        entry_seen e;
        if (!see(fd, name.c_str(), e)) {
            failed(errno);
        } else if (!e.folder) {
            if (unlinkat(fd, name.c_str(), 0) != 0) {
                failed(errno);
                continue;
            }
            ++count.files;
            count.bytes += e.bytes;
        } else {
            // Judged again once open: the name may have changed meanwhile.
            const int sub =
                openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                failed(errno);
                continue;
            }
            entry_seen in;
            const bool ours = see(sub, "", in) && same_disk(in, top);
            const int inner = ours ? remove_inside(sub, top, count) : ENOTEMPTY;
            close(sub);
            if (inner)
                failed(inner);
            else if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0)
                failed(errno);
        }
    }
    return err;
}

// Removes the folder open as fd, named name in the folder open as at
// (AT_FDCWD: a path). The mark goes only with the folder, once nothing else
// is left: one that stays keeps it, so the next sweep takes it up again, as
// it does a removal that is itself cut short. 0 or the error that kept the
// folder.
int remove_folder(int at, const char* name, int fd, removed_count& count)
{
    entry_seen top;
    if (!see(fd, "", top)) return errno;
    if (const int err = remove_inside(fd, top, count, kTempMark)) return err;
    unlinkat(fd, kTempMark, 0);
    return unlinkat(at, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

// The mark of the folder open as fd, locked, when it is a plain file of the
// user's whose run has ended; -1 when there is none, another file stands at
// its name, or its run still holds it.
int take_ended_mark(int fd)
{
    // Only a plain file is opened: opening a device or a pipe may act or wait.
    struct stat st;
    if (fstatat(fd, kTempMark, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return -1;
    const int mark = openat(fd, kTempMark, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (mark < 0) return -1;
    if (fstat(mark, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        flock(mark, LOCK_EX | LOCK_NB) != 0) {
        close(mark);
        return -1;
    }
    return mark;
}
} // namespace

int make_private_temp(const std::string& parent)
{
    release_lock(); // a folder made before is no longer temp_path
    const std::string pattern = parent + kTempPrefix + "XXXXXX";
    for (int tries = 0; tries < kMakeTries; ++tries) {
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) return errno; // mkdtemp makes it with mode 0700
        const std::string folder = buf.data();
        // Closed on exec: no program started from here keeps the folder.
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) continue; // an earlier build's sweep took it
            const int err = errno;
            rmdir(folder.c_str());
            return err;
        }
        if (temp_folder.made_hook) temp_folder.made_hook(folder);
        // An earlier build's sweep, which went by the name and this lock
        // alone, may hold it now or have removed it: another name. Ours
        // never takes a folder without the mark. A disk without flock is
        // used unlocked (no sweep can take that lock either).
        if ((flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) ||
            !still_named(fd, AT_FDCWD, folder.c_str())) {
            close(fd);
            continue;
        }
        // The mark, before anything else is written. Its lock cannot fail
        // but on such a disk: no one else has opened a file this new.
        const int mark =
            openat(fd, kTempMark, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (mark < 0) {
            const int err = errno;
            close(fd);
            rmdir(folder.c_str());
            return err;
        }
        flock(mark, LOCK_EX | LOCK_NB);
        temp_folder.fd = fd;
        temp_folder.mark = mark;
        temp_path = folder + "/";
        return 0;
    }
    return EAGAIN;
}

void remove_private_temp()
{
    if (temp_path.empty() || temp_path == "/tmp/") {
        release_lock();
        return;
    }
    const std::string dir = temp_path.substr(0, temp_path.size() - 1);
    // Best effort: the folder is ours alone. An archive may have made
    // folders or links in here.
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        removed_count count;
        remove_folder(AT_FDCWD, dir.c_str(), fd, count);
        close(fd);
    }
    // The locks last: a sweep meanwhile finds the folder in use.
    release_lock();
    temp_path.clear();
}

void remove_ended_temps(const std::string& parent)
{
    const int at = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) return;
    std::vector<std::string> names;
    names_in(at, names);
    for (const std::string& name : names) {
        if (!is_temp_name(name.c_str())) continue;
        const int fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // Only the user's own folders: another user's installer is not ours
        // to judge (and its mode 0700 keeps all but root out).
        struct stat st;
        const int mark = fstat(fd, &st) == 0 && st.st_uid == geteuid() ? take_ended_mark(fd) : -1;
        // Without the mark, or locked: not a folder of ours, or its installer
        // runs. Any other failure tells nothing either.
        if (mark < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || !still_named(fd, at, name.c_str())) {
            if (mark >= 0) close(mark);
            close(fd);
            continue;
        }
        removed_count count;
        const int r = remove_folder(at, name.c_str(), fd, count);
        close(mark);
        close(fd);
        const std::string folder = parent + name;
        if (r == 0)
            xer << "Removed " << folder << ", left by an installer that has ended: " << count.files
                << " file(s), " << (count.bytes + 1023) / 1024 << " KB.\n";
        else
            xer << "Could not remove all of " << folder
                << ", left by an installer that has ended: " << error_str(r) << ".\n";
        xer.flush();
    }
    close(at);
}

std::string temp_parent(const std::string& system_temp)
{
    const char* hook = std::getenv("ZUDEZUD_TEST_TEMP_PARENT");
    if (!hook || !*hook) return system_temp;
    std::string parent = hook;
    if (parent.back() != '/') parent += '/';
    return parent;
}

temp_made_fn temp_folder_set_made_hook(temp_made_fn fn)
{
    const temp_made_fn old = temp_folder.made_hook;
    temp_folder.made_hook = fn;
    return old;
}

bool temp_folder_set_mount_ids(bool use)
{
    const bool old = temp_folder.mount_ids;
    temp_folder.mount_ids = use;
    return old;
}
