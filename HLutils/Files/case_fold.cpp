// Asking a folder whether it folds letter case.
#include "Files/case_fold.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "Files/case_desens.h"
#include "Files/io_map.h"
#include "Files/io_temps.h"

namespace
{
long kernel_fs_type(const char* folder)
{
    struct statfs fs;
    return statfs(folder, &fs) == 0 ? static_cast<long>(fs.f_type) : -1;
}

int kernel_flags(const char* folder, unsigned* out)
{
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    int flags = 0; // the kernel writes an int
    const int err = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? 0 : errno;
    close(fd);
    *out = static_cast<unsigned>(flags);
    return err;
}

// The disk's own answer whether two names are one entry there, asked in a
// folder of ours (Files/io_temps.h).
int kernel_one_entry(const char* dir, const char* x, const char* y)
{
    int err = 0;
    const int answer = zip_ask_one_entry(dir, x, y, &err);
    if (answer < 0) errno = err;
    return answer;
}

// What is known of the folders asked about, and how they are asked.
struct case_folding_state {
    std::mutex lock; // held through a question: two threads ask a folder once
    io_case_probe calls{kernel_fs_type, kernel_flags, ::lstat, kernel_one_entry};
    struct answer {
        std::uint64_t dev = 0;
        bool folds = false;
    };
    std::map<std::string, answer> folders; // by the folder's path, no '/' at its end
    // Whether two names are one entry, by the disk and the names (the lesser
    // first): the disk's own letters, the same in every folder of it that
    // folds.
    std::map<std::tuple<std::uint64_t, std::string, std::string>, bool> pairs;
};
case_folding_state& case_folding()
{
    // Never destroyed: a worker may ask while the process ends.
    static case_folding_state* const state = new case_folding_state;
    return *state;
}

// File systems whose folders fold only with the casefold flag, which the
// folder's flags show; btrfs has no such folders at all.
bool flags_tell(long type)
{
    return type == EXT4_SUPER_MAGIC || type == TMPFS_MAGIC || type == F2FS_SUPER_MAGIC ||
           type == BTRFS_SUPER_MAGIC;
}

// name with every ASCII letter in the other case.
std::string other_case(const std::string& name)
{
    std::string out = name;
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80 && std::isupper(u))
            c = static_cast<char>(std::tolower(u));
        else if (u < 0x80 && std::islower(u))
            c = static_cast<char>(std::toupper(u));
    }
    return out;
}

// What the entry name of dir (ending in '/'), listed with the names of
// listed, tells: 1 the folder folds, 0 it does not, -1 nothing (no letter
// in the name, or the folder changed under the look).
int ask_by_name(const io_case_probe& calls, const std::string& dir, const std::string& name,
                const std::set<std::string>& listed)
{
    const std::string other = other_case(name);
    if (other == name) return -1;
    if (listed.count(other)) return 0; // two entries: the folder tells the spellings apart
    struct stat as_listed, as_other;
    if (calls.status((dir + other).c_str(), &as_other) != 0) {
        const int err = errno;
        if (err != ENOENT && err != ENOTDIR) return -1;
        // Missing under the other spelling while there under its own.
        return calls.status((dir + name).c_str(), &as_listed) == 0 ? 0 : -1;
    }
    if (calls.status((dir + name).c_str(), &as_listed) != 0) return -1;
    // Found under a spelling the listing does not hold: the same file, by its
    // number, or where each spelling gets one of its own, by its kind, size
    // and time of change; else a file made there meanwhile.
    const bool same =
        as_listed.st_dev == as_other.st_dev &&
        (as_listed.st_ino == as_other.st_ino ||
         (as_listed.st_mode == as_other.st_mode && as_listed.st_size == as_other.st_size &&
          as_listed.st_mtim.tv_sec == as_other.st_mtim.tv_sec &&
          as_listed.st_mtim.tv_nsec == as_other.st_mtim.tv_nsec));
    return same ? 1 : -1;
}

// The same asked through an empty file of ours, made under a temporary name
// (whose ".zdz_" has letters) and removed at once. Its lock is held while it
// stands where the sweep judges by locks; elsewhere it is closed first, as a
// FUSE disk hides a removed file that is still open.
int ask_by_mark(const io_case_probe& calls, const std::string& dir)
{
    std::string mark;
    int err = 0;
    int fd = zip_create_temp(dir + "x", &mark, &err);
    if (fd < 0) return -1; // a folder we may not write in: nothing to put there either
    if (!zip_disk_judges_locks(fd)) {
        close(fd);
        fd = -1;
    }
    const std::string name = mark.substr(dir.size());
    const int folds = ask_by_name(calls, dir, name, {name});
    unlink(mark.c_str());
    if (fd >= 0) close(fd);
    return folds;
}

// The question itself, of the folder at key (no '/' at its end).
int ask_folder(const io_case_probe& calls, const std::string& key)
{
    const long type = calls.fs_type(key.c_str());
    if (flags_tell(type)) {
        unsigned flags = 0;
        const int err = calls.flags(key.c_str(), &flags);
        if (io_short_of_resources(err)) return -1; // the program's own want: asked again
        return err == 0 && (flags & FS_CASEFOLD_FL) ? 1 : 0;
    }
    const std::string dir = key == "/" ? key : key + "/";
    std::set<std::string> listed;
    if (const std::vector<std::string>* names = folder_names_afresh(dir))
        listed.insert(names->begin(), names->end());
    // The first names with a letter tell; a few more where one changed meanwhile.
    constexpr int kNamesAsked = 8;
    int asked = 0;
    for (const std::string& name : listed) {
        if (name == "." || name == ".." || other_case(name) == name) continue;
        const int folds = ask_by_name(calls, dir, name, listed);
        if (folds >= 0) return folds;
        if (++asked == kNamesAsked) break;
    }
    return ask_by_mark(calls, dir);
}
} // namespace

bool io_folder_folds_case(const std::string& folder)
{
    std::string key = folder.empty() ? "." : folder;
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    struct stat st;
    if (stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    case_folding_state& cf = case_folding();
    std::lock_guard<std::mutex> hold(cf.lock);
    const auto known = cf.folders.find(key);
    if (known != cf.folders.end() && known->second.dev == static_cast<std::uint64_t>(st.st_dev))
        return known->second.folds;
    const int folds = ask_folder(cf.calls, key);
    // A folder that told nothing (empty, and ours to write in no longer) is
    // asked again next time.
    if (folds >= 0) cf.folders[key] = {static_cast<std::uint64_t>(st.st_dev), folds == 1};
    return folds == 1;
}

std::string io_listed_spelling(const std::string& path, size_t from)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (!io_folder_folds_case(folder)) return path;
    const std::string found = io_entry_path(path, from);
    return found.empty() ? path : found;
}

namespace
{
io_case_probe current_calls()
{
    case_folding_state& cf = case_folding();
    std::lock_guard<std::mutex> hold(cf.lock);
    return cf.calls;
}

bool same_kind(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

// The names after the first `from` characters of path; false where one is empty.
bool names_of(const std::string& path, size_t from, std::vector<std::string>* names)
{
    for (size_t start = from; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end == start) return false;
        names->push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return !names->empty();
}

std::string listing_key(const std::string& dir)
{
    return dir.empty() ? "." : dir;
}

} // namespace

std::string io_entry_name(const std::string& dir, const std::string& name)
{
    const std::string key = listing_key(dir);
    const std::string alike = folder_listed_name(key, name);
    if (!alike.empty()) return alike;
    const io_case_probe calls = current_calls();
    struct stat st;
    if (calls.status((dir + name).c_str(), &st) != 0) return "";
    const std::vector<std::string>* listed = folder_names(key);
    if (listed == nullptr) return "";
    const std::vector<std::string> names = *listed; // the next listing may take its place
    // The disk is asked about the listed names of its kind, those that look
    // like it (its number, or its size and time) first; neither decides.
    std::vector<std::string> likely, others;
    for (const std::string& n : names) {
        struct stat o;
        if (n == "." || n == ".." || calls.status((dir + n).c_str(), &o) != 0 || !same_kind(o, st))
            continue;
        const bool looks = o.st_ino == st.st_ino ||
                           (o.st_size == st.st_size && o.st_mtim.tv_sec == st.st_mtim.tv_sec &&
                            o.st_mtim.tv_nsec == st.st_mtim.tv_nsec);
        (looks ? likely : others).push_back(n);
    }
    likely.insert(likely.end(), others.begin(), others.end());
    for (const std::string& n : likely)
        if (io_names_one_entry(dir, name, n) == 1) return n;
    return "";
}

std::string io_entry_path(const std::string& path, size_t from)
{
    if (from > path.size()) return "";
    if (from == 0 && !path.empty() && path[0] == '/') from = 1;
    std::vector<std::string> names;
    if (!names_of(path, from, &names)) return "";
    std::string out = path.substr(0, from);
    for (size_t k = 0; k < names.size(); ++k) {
        const std::string found = io_entry_name(out, names[k]);
        if (found.empty() && k + 1 == names.size()) return "";
        out += found.empty() ? names[k] : found;
        if (k + 1 < names.size()) out += '/';
    }
    return out;
}

int io_names_one_entry(const std::string& dir, const std::string& x, const std::string& y)
{
    if (x == y) return 1;
    const std::string key = listing_key(dir);
    if (!io_folder_folds_case(key)) return 0;
    // A folder that folds letter case folds ASCII's: that is what it was asked.
    if (fold_case(x) == fold_case(y)) return 1;
    struct stat st;
    if (stat(key.c_str(), &st) != 0) return 0;
    case_folding_state& cf = case_folding();
    const auto pair = x < y ? std::make_tuple(static_cast<std::uint64_t>(st.st_dev), x, y)
                            : std::make_tuple(static_cast<std::uint64_t>(st.st_dev), y, x);
    io_case_probe calls;
    {
        std::lock_guard<std::mutex> hold(cf.lock);
        const auto known = cf.pairs.find(pair);
        if (known != cf.pairs.end()) return known->second ? 1 : 0;
        calls = cf.calls;
    }
    const std::string in = key == "/" || key.back() == '/' ? key : key + "/";
    const int answer = calls.one_entry(in.c_str(), x.c_str(), y.c_str());
    if (answer < 0) return -1; // asked again next time: the disk may answer then
    std::lock_guard<std::mutex> hold(cf.lock);
    cf.pairs[pair] = answer == 1;
    return answer == 1 ? 1 : 0;
}

int io_one_entry_answer(const std::string& a, const std::string& b, size_t from)
{
    if (from > a.size() || from > b.size() || a.compare(0, from, b, 0, from) != 0) return 0;
    if (a == b) return 1;
    std::vector<std::string> na, nb;
    if (!names_of(a, from, &na) || !names_of(b, from, &nb) || na.size() != nb.size()) return 0;
    std::string dir = a.substr(0, from);
    int answer = 1;
    for (size_t k = 0; k < na.size(); ++k) {
        const int one = io_names_one_entry(dir, na[k], nb[k]);
        if (one == 0) return 0;
        if (one < 0) answer = -1; // a later name may still tell two entries
        // On through the spelling the folder lists, where it lists one.
        std::string listed = na[k];
        if (na[k] != nb[k]) {
            listed = folder_listed_name(listing_key(dir), na[k]);
            if (listed.empty()) listed = folder_listed_name(listing_key(dir), nb[k]);
            if (listed.empty()) listed = io_entry_name(dir, na[k]);
            if (listed.empty()) listed = na[k];
        }
        dir += listed + "/";
    }
    return answer;
}

bool io_one_entry(const std::string& a, const std::string& b, size_t from)
{
    return io_one_entry_answer(a, b, from) == 1;
}

void io_folder_case_forget()
{
    case_folding_state& cf = case_folding();
    std::lock_guard<std::mutex> hold(cf.lock);
    cf.folders.clear();
    cf.pairs.clear();
}

io_case_probe io_set_case_probe_hook(const io_case_probe& probe)
{
    case_folding_state& cf = case_folding();
    std::lock_guard<std::mutex> hold(cf.lock);
    const io_case_probe old = cf.calls;
    cf.calls.fs_type = probe.fs_type ? probe.fs_type : kernel_fs_type;
    cf.calls.flags = probe.flags ? probe.flags : kernel_flags;
    cf.calls.status = probe.status ? probe.status : ::lstat;
    cf.calls.one_entry = probe.one_entry ? probe.one_entry : kernel_one_entry;
    cf.folders.clear(); // another disk
    cf.pairs.clear();
    return old;
}
