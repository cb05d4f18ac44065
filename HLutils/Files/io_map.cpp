// Opening and mapping a file under the path rules.
#include "Files/io_map.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Files/case_desens.h"
#include "Files/io_shortage.h"
#include "GenH/hl_report.h"
#include "GenH/hl_types.h"

namespace
{

constexpr const char* kIoMapSource = "HLutils/Files/io_map";

// An empty file opens with start == end; this gives start a non-null home.
const char kEmptyData[1] = {0};

void check_path_or_die(const std::string& path, size_t user_part, const std::string& full)
{
    for (size_t i = user_part; i < path.size(); ++i) {
        char c = path[i];
        if (c == '\\' || c == ':') {
            __VOVARU_alert(0, "OOPS!", "I got a bad dirchar! I only want '/'!",
                           "The path in question is:", path, t_exit, kIoMapSource, __LINE__);
            return;
        }
    }
    if ((int)full.size() > kMaxFilePath)
        __VOVARU_alert(0, "String too long!", full, "", "", t_exit, kIoMapSource, __LINE__);
}

// The test's disk, when one is set.
std::atomic<void (*)(struct stat*)> numbering_status{nullptr};
std::atomic<bool (*)(std::uint64_t)> numbering_renumbers{nullptr};

// Whether the option name is among the comma-separated options.
bool has_option(const std::string& options, const char* name)
{
    std::istringstream in(options);
    std::string one;
    while (std::getline(in, one, ','))
        if (one == name) return true;
    return false;
}

// A file system of this type, with these options as the mount table
// shows them, that may number a file anew while it lives.
bool renumbering_type(const std::string& type, const std::string& options)
{
    if (type == "vfat" || type == "msdos" || type == "exfat" || type == "vboxsf" ||
        type == "vmhgfs" || type == "fuse" || type == "fuseblk" || type.rfind("fuse.", 0) == 0)
        return true;
    // CIFS makes its numbers up where the server gives none it trusts, and
    // then shows this option (also where it turned the server's off itself).
    return (type == "cifs" || type == "smb3") && has_option(options, "noserverino");
}

// The mount table's judgement of device dev.
bool renumbering_mount(std::uint64_t dev)
{
    const unsigned ma = major(static_cast<dev_t>(dev)), mi = minor(static_cast<dev_t>(dev));
    for (const io_mount& m : io_mount_table())
        if (m.major == ma && m.minor == mi) return renumbering_type(m.type, m.options);
    return false;
}

io_file_stamp stamp_of(struct stat st)
{
    if (auto hook = numbering_status.load(std::memory_order_acquire)) hook(&st);
    io_file_stamp s;
    s.present = true;
    s.link = S_ISLNK(st.st_mode);
    s.dev = static_cast<std::uint64_t>(st.st_dev);
    s.ino = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    s.links = static_cast<std::uint64_t>(st.st_nlink);
    return s;
}

} // namespace

namespace
{
// The letter case of a path that failed with err repaired in place; true
// when it changed. A path known missing repairs its folder once per memo.
bool repair_case(char* buf, int err)
{
    return err == ENOENT || err == ENOTDIR ? findPath_missing(buf) : findPath_changed(buf);
}

// The status of the name at path (of a link, its own), its letter case
// repaired as io_map_open repairs it. Empty when nothing is there.
bool status_of(const std::string& path, struct stat* st)
{
    const std::string full = app_path + path;
    if (lstat(full.c_str(), st) == 0) return true;
    if (!g_case_sensitive || full.size() > static_cast<std::string::size_type>(kMaxFilePath))
        return false;
    char buf[kMaxFilePath + 1];
    std::memcpy(buf, full.c_str(), full.size() + 1);
    if (!repair_case(buf, errno)) return false;
    return lstat(buf, st) == 0;
}

// A name a stamp is kept for: a regular file or a link.
bool stamped(const struct stat& st)
{
    return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
}
} // namespace

std::vector<io_mount> io_mount_table()
{
    // Lines: "id parent major:minor root point options [tags] - type source
    // superblock-options".
    std::vector<io_mount> table;
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        io_mount m;
        std::string parent, device, field;
        if (!(fields >> m.id >> parent >> device)) continue;
        char colon = 0;
        std::istringstream numbers(device);
        if (!(numbers >> m.major >> colon >> m.minor) || colon != ':') continue;
        while (fields >> field && field != "-") {
        }
        fields >> m.type >> m.source >> m.options;
        table.push_back(std::move(m));
    }
    return table;
}

bool io_short_of_resources(int err)
{
    return io_own_shortage(err) || err == EINTR;
}

bool io_held_by_another(int err)
{
    return err == EAGAIN; // EWOULDBLOCK too, on Linux
}

io_file_stamp io_file_stamp_of(const std::string& path)
{
    struct stat st;
    return status_of(path, &st) && stamped(st) ? stamp_of(st) : io_file_stamp{};
}

io_file_stamp io_file_stamp_at(const std::string& full, bool* there)
{
    struct stat st;
    const bool any = lstat(full.c_str(), &st) == 0;
    if (there) *there = any;
    return any && stamped(st) ? stamp_of(st) : io_file_stamp{};
}

io_file_stamp io_file_stamp_fd(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? stamp_of(st) : io_file_stamp{};
}

io_numbering io_set_numbering_hook(const io_numbering& hook)
{
    io_numbering old;
    old.status = numbering_status.exchange(hook.status, std::memory_order_acq_rel);
    old.renumbers = numbering_renumbers.exchange(hook.renumbers, std::memory_order_acq_rel);
    return old;
}

namespace
{
// The mount table's judgement of each device met, kept until the table
// changes: the table open, polled, tells of every mount and unmount since.
struct renumbering_memo {
    std::mutex lock;
    int watch = -1;  // the table, open
    pid_t owner = 0; // the process that opened it: a forked child has a table of its own
    std::map<std::uint64_t, bool> devices;
};

bool remembered_judgement(std::uint64_t dev)
{
    // Never destroyed: a thread may ask while the process ends.
    static renumbering_memo* const memo = new renumbering_memo;
    std::lock_guard<std::mutex> hold(memo->lock);
    const pid_t me = getpid();
    if (memo->owner != me) {
        if (memo->watch >= 0) close(memo->watch);
        memo->watch = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        memo->owner = me;
        memo->devices.clear();
    } else if (memo->watch >= 0) {
        struct pollfd changed = {memo->watch, POLLPRI, 0};
        if (poll(&changed, 1, 0) > 0) memo->devices.clear();
    }
    const auto known = memo->devices.find(dev);
    if (known != memo->devices.end()) return known->second;
    const bool renumbers = renumbering_mount(dev);
    // Without the table open, no change would be heard of.
    if (memo->watch >= 0) memo->devices[dev] = renumbers;
    return renumbers;
}
} // namespace

bool io_disk_renumbers(std::uint64_t dev)
{
    if (auto hook = numbering_renumbers.load(std::memory_order_acquire)) return hook(dev);
    return remembered_judgement(dev);
}

namespace
{
// Opens buf, a link only through a second open, so that its own status is
// known (in *own, with *link set). -1 and errno when it does not open.
int open_name(const char* buf, int flags, struct stat* own, bool* link)
{
    if (const int fault = io_open_fault(kOpenMapped, buf)) {
        errno = fault;
        return -1;
    }
    const int f = open(buf, flags | O_NOFOLLOW);
    if (f >= 0 || errno != ELOOP) return f;
    // The last name is a link (or the path loops): looked at, then followed.
    if (lstat(buf, own) != 0 || !S_ISLNK(own->st_mode)) {
        errno = ELOOP;
        return -1;
    }
    *link = true;
    return open(buf, flags);
}

// Opens app_path + path, a regular file only, under the path rules; st gets
// its status, name_st that of the name (of a link, its own; else st). The
// exact spelling is tried first: the letter-case repair (a walk through the
// folders) runs only for a path that does not open. *there tells whether a
// regular file that does not open, or a link, stands there (name_st then
// holds its status); a missing one costs no more calls. *error gets the
// errno of a failure; one of the program's own tells nothing of the name:
// no repair, nothing there. Without repair the name is tried as spelt only.
int open_checked(const std::string& path, size_t user_part, struct stat* st, struct stat* name_st,
                 bool* there = nullptr, int* error = nullptr, bool repair = true)
{
    int unused_error;
    if (!error) error = &unused_error;
    *error = 0;
    if (there) *there = false;
    if (!app_path.empty() && path.find(app_path) != std::string::npos)
        __VOVARU_alert(0, "retry: We are getting a file string that is not Didozuroz relative!",
                       "This is illegal! All paths must be Didozuroz relative!",
                       "The path in question is:", path, t_exit, kIoMapSource, __LINE__);
    std::string full = app_path + path;
    check_path_or_die(path, user_part, full);

    char buf[kMaxFilePath + 1];
    std::strncpy(buf, full.c_str(), sizeof(buf) - 1);
    buf[sizeof(buf) - 1] = 0;

    // Non-blocking so a FIFO cannot hang the open; only regular files are
    // read (a folder would map as a huge bogus size and raise an alert).
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    bool link = false;
    int f = open_name(buf, kFlags, name_st, &link);
    int err = f < 0 ? errno : 0;
    // A file held by another program is there as spelt: nothing to repair.
    if (f < 0 && !link && repair && !io_short_of_resources(err) && !io_held_by_another(err) &&
        g_case_sensitive && repair_case(buf, err)) {
        f = open_name(buf, kFlags, name_st, &link);
        err = f < 0 ? errno : 0;
    }
    if (f < 0) {
        *error = err;
        if (there && !io_short_of_resources(err))
            *there = link || (err != ENOENT && err != ENOTDIR && stat(buf, name_st) == 0 &&
                              S_ISREG(name_st->st_mode));
        return -1;
    }
    if (fstat(f, st) != 0) {
        *error = errno;
        close(f);
        if (there && !io_short_of_resources(*error)) *there = link;
        return -1;
    }
    if (!S_ISREG(st->st_mode)) {
        *error = EINVAL; // no regular file: nothing the reader would read
        close(f);
        if (there) *there = link;
        return -1;
    }
    if (!link) *name_st = *st;
    return f;
}
} // namespace

int io_open_read(io_mapping* m, const std::string& path, size_t user_part, bool as_spelt)
{
    struct stat st, name_st;
    bool there = false;
    int err = 0;
    const int f = open_checked(path, user_part, &st, &name_st, &there, &err, !as_spelt);
    io_map_close(m);
    if (f < 0) {
        if (there) m->stamp = stamp_of(name_st);
        m->error = err;
        return -1;
    }
    m->fd = f;
    m->stamp = stamp_of(name_st);
    m->size = (std::uint64_t)st.st_size;
    return f;
}

const char* io_map_open(io_mapping* m, const std::string& path, size_t user_part)
{
    struct stat st, name_st;
    int open_err = 0;
    const int f = open_checked(path, user_part, &st, &name_st, nullptr, &open_err);
    io_map_close(m);
    if (f < 0) {
        m->error = open_err;
        return nullptr;
    }
    m->fd = f;
    m->stamp = stamp_of(name_st);
    m->size = (std::uint64_t)st.st_size;

    // A regular file's size is its end: no seeks needed.
    const off_t size = st.st_size;
    if (size == 0) {
        m->start = m->end = kEmptyData;
        return m->start;
    }
    void* p = mmap(nullptr, (size_t)size, PROT_READ, MAP_PRIVATE, m->fd, 0);
    const int err = errno;
    if (p == MAP_FAILED) {
        // The caller tells the user: a mapping without memory left
        // (io_own_shortage) is the program's want, not the file's.
        xer << "Mem file error.  Err=" << err << ", file=" << app_path + path << "\n";
        io_map_close(m);
        m->error = err;
        return nullptr;
    }
    if (p == nullptr) {
        __VOVARU_alert(0, "mmap() returned null", "", "", "", t_alert, kIoMapSource, __LINE__);
        return nullptr;
    }
    // Readers go front to back once: ask for aggressive read-ahead.
    madvise(p, (size_t)size, MADV_SEQUENTIAL);
    m->start = static_cast<const char*>(p);
    m->end = m->start + size;
    return m->start;
}

void io_map_close(io_mapping* m)
{
    if (m->start && m->end > m->start)
        munmap(const_cast<char*>(m->start), (size_t)(m->end - m->start));
    if (m->fd != 0) close(m->fd);
    *m = io_mapping{};
}

// ---------------------------------------------------------------------------
// The names of one file acted on in turn

void io_name_book::set(const std::vector<std::pair<std::string, io_file_stamp>>& names)
{
    std::map<std::pair<std::uint64_t, std::uint64_t>, file> by_file;
    for (const auto& n : names) {
        // A file of one name is never changed by an act on another.
        if (!n.second.present || n.second.links < 2) continue;
        file& f = by_file[{n.second.dev, n.second.ino}];
        if (f.names.empty()) f.decided = n.second;
        // Names decided about at different moments are judged each by its
        // own stamp.
        if (f.decided == n.second) f.names.push_back(n.first);
    }
    for (auto it = by_file.begin(); it != by_file.end();)
        it = it->second.names.size() < 2 ? by_file.erase(it) : std::next(it);
    std::lock_guard<std::mutex> hold(lock);
    files.swap(by_file);
}

io_name_turn::io_name_turn(io_name_book* book, const io_file_stamp& decided) : want(decided)
{
    if (!book || !decided.present || decided.links < 2) return;
    hold = std::unique_lock<std::mutex>(book->lock);
    const auto it = book->files.find({decided.dev, decided.ino});
    if (it == book->files.end() || it->second.decided != decided) {
        hold.unlock();
        return;
    }
    f = &it->second;
    if (f->acted) want = f->now;
}

void io_name_turn::acted(const io_file_stamp& found)
{
    // Only an act on the file as expected: one on a name the user removed
    // or changed first would pass that change off as ours.
    if (!f || found != want) return;
    // Under the lock held since the check: what moved since is this act.
    for (const std::string& name : f->names) {
        const io_file_stamp now = io_file_stamp_at(name);
        if (now.same_file(want)) {
            f->now = now;
            f->acted = true;
            return;
        }
    }
}
