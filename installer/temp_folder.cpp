// The private temporary folder, its lock, and the folders of runs that ended
// without removing theirs.
#include "installer/temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
// Folders made in a row that a sweep took before their lock: more means
// something else is wrong.
constexpr int kMakeTries = 8;

// What this process holds.
struct temp_folder_state {
    int fd = -1; // the private folder's descriptor, locked while it lives
    temp_made_fn made_hook = nullptr;
};
temp_folder_state temp_folder;

void release_lock()
{
    if (temp_folder.fd < 0) return;
    close(temp_folder.fd);
    temp_folder.fd = -1;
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

// The names in the folder open as fd, "." and ".." left out. A descriptor of
// its own, so that fd's offset is not moved.
std::vector<std::string> names_in(int fd)
{
    std::vector<std::string> names;
    const int own = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return names;
    DIR* dir = fdopendir(own);
    if (!dir) {
        close(own);
        return names;
    }
    while (const dirent* e = readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    closedir(dir);
    return names;
}

struct removed_count {
    long files = 0;
    long long bytes = 0;
};

// Removes what the folder open as fd holds, deepest first, through the
// descriptors: a link is removed, never followed, and a name changed
// meanwhile leads nowhere outside.
void remove_inside(int fd, removed_count& count)
{
    for (const std::string& name : names_in(fd)) {
        struct stat st;
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub =
                openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                remove_inside(sub, count);
                close(sub);
            }
            unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        } else if (unlinkat(fd, name.c_str(), 0) == 0) {
            ++count.files;
            if (S_ISREG(st.st_mode)) count.bytes += st.st_size;
        }
    }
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
            if (errno == ENOENT) continue; // a sweep took it before the lock
            const int err = errno;
            rmdir(folder.c_str());
            return err;
        }
        if (temp_folder.made_hook) temp_folder.made_hook(folder);
        // A sweep that opened it before the lock holds it now, or has
        // removed it: another name. A disk without flock is used unlocked
        // (no sweep can take that lock either).
        if ((flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) ||
            !still_named(fd, AT_FDCWD, folder.c_str())) {
            close(fd);
            continue;
        }
        temp_folder.fd = fd;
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
        remove_inside(fd, count);
        close(fd);
        rmdir(dir.c_str());
    }
    // The lock last: a sweep meanwhile finds the folder in use.
    release_lock();
    temp_path.clear();
}

void remove_ended_temps(const std::string& parent)
{
    const int at = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) return;
    for (const std::string& name : names_in(at)) {
        if (!is_temp_name(name.c_str())) continue;
        // Only the user's own folders: another user's installer is not ours
        // to judge (and its mode 0700 keeps all but root out).
        struct stat st;
        if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != geteuid())
            continue;
        const int fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // Locked: its installer runs. Any other failure tells nothing either.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !still_named(fd, at, name.c_str())) {
            close(fd);
            continue;
        }
        removed_count count;
        remove_inside(fd, count);
        const int r = unlinkat(at, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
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

temp_made_fn temp_folder_set_made_hook(temp_made_fn fn)
{
    const temp_made_fn old = temp_folder.made_hook;
    temp_folder.made_hook = fn;
    return old;
}
