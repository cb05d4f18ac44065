// Mapped-file reader and versioned header.
//
// Index: scanning steps; retry (open and map); check_file; ouf_open.
#include "OOPS_cpp/xmap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "Files/io_map.h"
#include "Files/io_shortage.h"
#include "Files/io_temps.h"
#include "Files/io_utils.h"
#include "GenH/hl_report.h"
#include "GenH/hl_string.h"
#include "GenH/hl_types.h"

const char* const kNoNotice = "no-copyright-string";

namespace
{

constexpr const char* kXmapSource = "HLutils/OOPS_cpp/xmap";

} // namespace

// ---------------------------------------------------------------------------
// [SECTION] Construction and release

xmap_class::xmap_class(const std::string& path, size_t user_part)
    : swap(0), io_dir(0), start(nullptr), cursor(nullptr), end(nullptr), fd(0)
{
    if (!path.empty()) retry(path, user_part);
}

xmap_class::~xmap_class()
{
    release();
}

void xmap_class::release()
{
    io_mapping m{start, end, fd, {}};
    io_map_close(&m);
    fd = 0;
    start = cursor = end = nullptr;
}

void xmap_class::give_back(const char* from, const char* to)
{
    if (!start || from < start) from = start;
    if (to > end) to = end;
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // Whole pages only: the ones at the ends may hold bytes still to read.
    const std::uintptr_t lo = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
    const std::uintptr_t hi = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
    // A private mapping of a file that is only read: its pages come back
    // from the file if they are read after all. A refusal changes nothing.
    if (lo < hi) (void)madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_DONTNEED);
}

const char* xmap_class::retry(const std::string& path, size_t user_part)
{
    io_mapping m{start, end, fd, {}};
    io_map_open(&m, path, user_part);
    start = cursor = m.start;
    end = m.end;
    fd = m.fd;
    error = m.start ? 0 : m.error;
    return start;
}

// ---------------------------------------------------------------------------
// [SECTION] Scanning steps

void xmap_class::skip_blanks()
{
    while (cursor < end && xmap_is_blank(*cursor))
        ++cursor;
}

void xmap_class::skip_to_line_end()
{
    while (cursor < end && !xmap_is_line_end(*cursor))
        ++cursor;
}

void xmap_class::skip_white()
{
    while (cursor < end && xmap_is_white(*cursor))
        ++cursor;
}

int xmap_class::scan_int()
{
    skip_blanks();
    bool negative = false;
    if (cursor < end && *cursor == '-') {
        negative = true;
        ++cursor;
        if (cursor >= end) return 0;
    }
    if (cursor < end && *cursor == '+') {
        negative = false;
        ++cursor;
    }
    // Every character up to the next blank or line end counts as a digit,
    // whatever it is. The value saturates so a long digit run cannot overflow.
    // The magnitude is held below 2^31 + 1, so -2147483648 still reads exactly.
    constexpr long long kBound = (long long)INT_MAX + 1;
    long long value = 0;
    bool saturated = false;
    while (cursor < end && !xmap_is_white(*cursor)) {
        if (!saturated) {
            value = value * 10 + ((unsigned char)*cursor - '0');
            if (value >= kBound || value <= -kBound) {
                value = value > 0 ? kBound : -kBound;
                saturated = true;
            }
        }
        ++cursor;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return (int)value;
}

bool xmap_class::match_word(const char* word)
{
    skip_blanks();
    const char* mark = cursor;
    size_t n = std::strlen(word);
    if ((size_t)(end - cursor) >= n && std::memcmp(cursor, word, n) == 0 &&
        (cursor + n == end || xmap_is_white(cursor[n]))) {
        cursor += n;
        return true;
    }
    cursor = mark;
    return false;
}

std::string xmap_class::scan_word()
{
    const char* from = cursor;
    while (cursor < end && !xmap_is_white(*cursor))
        ++cursor;
    return std::string(from, (size_t)(cursor - from));
}

std::string xmap_class::scan_to_line_end()
{
    const char* from = cursor;
    skip_to_line_end();
    return std::string(from, (size_t)(cursor - from));
}

// ---------------------------------------------------------------------------
// [SECTION] Versioned header

int xmap_class::check_file(int mode, const int* versions, const char* type_word, std::string* rest)
{
    if (mode != kFileBinary && mode != kFileText) {
        __VOVARU_alert(0, "Bad check_file type!", name, "", "", t_exit, kXmapSource, __LINE__);
        return 0;
    }
    if (!start || start == end) return 0;
    cursor = start;

    int version = 0;
    if (mode == kFileBinary) {
        char letter = *cursor++;
        if (letter == 'a')
            swap = 1;
        else if (letter == 'i')
            swap = 0;
        else
            return 0;
        unsigned char b[4] = {0, 0, 0, 0};
        size_t have = (size_t)(end - cursor);
        if (have > 4) have = 4;
        std::memcpy(b, cursor, have);
        uint32_t v;
        std::memcpy(&v, b, 4);
        if (swap) v = __builtin_bswap32(v);
        version = (int)v;
        cursor += have;
    } else {
        char letter = *cursor;
        skip_to_line_end();
        skip_white();
        if (letter != 'A' && letter != 'I') return 0;
        version = scan_int();
        skip_blanks();
        std::string tail = scan_to_line_end();
        if (rest) *rest = tail;
        skip_white();
    }

    bool known = false;
    for (const int* v = versions; v && *v != 0; ++v)
        if (*v == version) known = true;
    if (!known) return 0;

    if (type_word) {
        if (!match_word(type_word)) return 0;
        skip_blanks();
        skip_to_line_end();
        skip_white();
    }
    return version;
}

// ---------------------------------------------------------------------------
// [SECTION] Either direction, word reads, line report

int xmap_class::io_file_open(int io, std::string path, int* versions, int type)
{
    io_dir = io;
    if (io == kXmapWrite) return ouf_open(path, type, versions ? versions[0] : 0, kNoNotice);
    if (io != kXmapRead || !retry(path)) return 0;
    return check_file(type, versions, nullptr, nullptr) != 0;
}

void xmap_class::io_file_close()
{
    if (io_dir == kXmapWrite) ouf.close();
}

void xmap_class::read_n_rev(long dst, long len)
{
    // Compared as lengths, never as pointers: cursor + len could wrap.
    if (len < 0 || len > end - cursor) {
        __VOVARU_alert(0, "Invalid read_n_rev read!", "", "", "", t_exit, kXmapSource, __LINE__);
        return;
    }
    if (len == 0) return;
    unsigned char* out = reinterpret_cast<unsigned char*>(dst);
    std::memcpy(out, cursor, (size_t)len);
    cursor += len;
    if (!swap) return;
    for (long w = 0; w + 4 <= len; w += 4) {
        std::swap(out[w], out[w + 3]);
        std::swap(out[w + 1], out[w + 2]);
    }
}

void xmap_class::TXT_xer_line()
{
    // CR, LF and CR LF files all number from 1: each kind of line end is
    // counted on its own and the greater count wins.
    long cr = 1, lf = 1;
    const char* from = start;
    for (const char* p = start; p < cursor; ++p) {
        if (*p == '\r') ++cr;
        if (*p == '\n') ++lf;
        if (*p == '\r' || *p == '\n') from = p + 1;
    }
    const char* to = cursor;
    while (to < end && *to != '\r' && *to != '\n')
        ++to;
    xer << (cr > lf ? cr : lf) << " \"" << std::string(from, to) << "\"\n";
    xer.flush();
}

// ---------------------------------------------------------------------------
// [SECTION] Writing side

namespace
{
std::string ouf_full_path(const std::string& path)
{
    std::string full = app_path + path;
    // Data files carry lower-case extensions: the last three letters are
    // lowered whether or not they follow a dot.
    if (full.size() > 3)
        for (size_t i = full.size() - 3; i < full.size(); ++i)
            if (full[i] >= 'A' && full[i] <= 'Z') full[i] = (char)(full[i] - 'A' + 'a');
    return full;
}

// err: why, when known. The program's own want of descriptors or memory is
// told as such, in the words every such want is told in.
void alert_not_saved(const std::string& full, int line, int err = 0)
{
    if (io_own_shortage(err)) {
        __VOVARU_alert(0, io_shortage_words("saving " + full, "it was not saved"),
                       "Error: " + error_str(err), std::string(kShortageCure) + ".", "", t_alert,
                       kXmapSource, line);
        return;
    }
    __VOVARU_alert(0,
                   "I could not save the file! Could the directory that the file sits in be "
                   "missing? Or flagged as READ-ONLY by the operating system? (Windows machines "
                   "typically do this).",
                   full,
                   "Could the file be flagged as read-only? This happens in Windows if you copy "
                   "it from a CD!",
                   "Try putting this app in the background and then flag the file as NOT "
                   "read-only, or creating the folder listed in the path above.",
                   t_alert, kXmapSource, line);
}

// The first lines of a versioned text file.
std::string text_header(int version, const std::string& notice)
{
    return "I\n" + std::to_string(version) + " version" + (notice != kNoNotice ? notice : "") +
           "\n";
}

// Links followed before a save gives up, as open(2) does (MAXSYMLINKS).
constexpr int kMaxLinkHops = 40;

// A link is followed only when the user running the program or root made
// it: the rule of the kernel's protected_symlinks, held on every link.
bool link_may_be_followed(uid_t owner)
{
    return owner == ::geteuid() || owner == 0;
}

// Puts the parts of path between its '/'s in front of todo, in order.
void push_parts(std::deque<std::string>& todo, const std::string& path)
{
    std::vector<std::string> parts;
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end > at) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    for (auto p = parts.rbegin(); p != parts.rend(); ++p)
        todo.push_front(*p);
}

// The walk of ouf_find_place: 0, or the errno that stopped it.
int walk_to_place(const std::string& full, ouf_place* place)
{
    std::deque<std::string> todo;
    push_parts(todo, full);
    if (todo.empty()) return EISDIR;
    size_t own = todo.size(); // the path's own parts still to walk: todo's last ones
    int dir = -1;             // the folder reached, opened O_PATH
    std::string at;           // its path, for messages
    const auto start_at = [&](bool absolute) {
        if (dir >= 0) ::close(dir);
        dir = ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        at = absolute ? "/" : "";
        return dir >= 0 ? 0 : errno;
    };
    int err = start_at(full[0] == '/');
    int hops = 0;
    bool made = false;
    std::string file; // the name the walk ends at
    while (err == 0) {
        const std::string part = todo.front();
        todo.pop_front();
        const bool own_part = todo.size() < own;
        if (own_part) own = todo.size();
        const bool last = todo.empty();
        if (last && own_part) {
            place->named_dir = ::dup(dir);
            place->named = part;
            if (place->named_dir < 0) {
                err = errno;
                break;
            }
        }
        const int fd = ::openat(dir, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            err = errno;
            if (fd >= 0) ::close(fd);
            if (err == ENOENT && last) { // the file to make
                err = 0;
                file = part;
                break;
            }
            // The folder of the file's own name is made; one a link names
            // is the user's to make, as an open through the link would not
            // make it.
            if (err == ENOENT && own_part && own == 1 && !made) {
                made = true;
                if (::mkdirat(dir, part.c_str(), 0755) == 0 || errno == EEXIST) {
                    todo.push_front(part);
                    own = todo.size();
                    err = 0;
                    continue;
                }
            }
            break;
        }
        if (S_ISLNK(st.st_mode) && !link_may_be_followed(st.st_uid)) {
            ::close(fd);
            xer << "Saving " << full << ": not following the link " << at << part << " of user "
                << st.st_uid << (last ? "; the file replaces it.\n" : "; nothing is saved.\n");
            xer.flush();
            if (last)
                file = part;
            else
                err = EPERM;
            break;
        }
        if (S_ISLNK(st.st_mode)) {
            // Read from the link opened above: the target is that link's,
            // whatever was put at its name since.
            char target[PATH_MAX];
            const ssize_t n = ::readlinkat(fd, "", target, sizeof target);
            err = n < 0 ? errno : 0;
            ::close(fd);
            if (err == 0 && n == 0) err = ENOENT;
            if (err == 0 && n == (ssize_t)sizeof target) err = ENAMETOOLONG;
            if (err == 0 && ++hops > kMaxLinkHops) err = ELOOP;
            if (err != 0) break;
            push_parts(todo, std::string(target, (size_t)n));
            if (target[0] == '/') err = start_at(true);
            if (err == 0 && todo.empty()) err = EISDIR; // a link to "/"
            continue;
        }
        if (last) { // a file, or anything else the rename will meet
            ::close(fd);
            file = part;
            break;
        }
        if (!S_ISDIR(st.st_mode)) {
            ::close(fd);
            err = ENOTDIR;
            break;
        }
        ::close(dir);
        dir = fd;
        at += part + "/";
    }
    if (err == 0) {
        place->dir = dir;
        place->name = file;
        place->shown = at + file;
        return 0;
    }
    if (dir >= 0) ::close(dir);
    return err;
}

// The written bytes on the disk before the name points at them.
int sync_file(const std::string& full)
{
    const int fd = ::open(full.c_str(), O_RDONLY);
    if (fd < 0) return errno;
    const int err = ::fsync(fd) != 0 ? errno : 0;
    ::close(fd);
    return err;
}
} // namespace

int ouf_open(std::string path, int type, int version, std::string notice)
{
    if (type != kFileBinary && type != kFileText) {
        __VOVARU_alert(0, "Bad ouf_open type!", path, "", "", t_exit, kXmapSource, __LINE__);
        return 0;
    }
    const std::string full = ouf_full_path(path);
    if ((int)full.size() > kMaxFilePath)
        __VOVARU_alert(0, "String too long!", full, "", "", t_exit, kXmapSource, __LINE__);

    for (int attempt = 0; attempt < 2; ++attempt) {
        ouf.clear();
        ouf.close();
        ouf.clear();
        if (type == kFileBinary) {
            ouf.open(full, std::ios::out | std::ios::binary | std::ios::trunc);
            unsigned char head[5] = {'i', 0, 0, 0, 0};
            uint32_t v = (uint32_t)version;
            for (int i = 0; i < 4; ++i)
                head[1 + i] = (unsigned char)(v >> (8 * i));
            ouf.write(reinterpret_cast<const char*>(head), 5);
        } else {
            ouf.open(full, std::ios::out | std::ios::trunc);
            ouf.setf(std::ios::fixed, std::ios::floatfield);
            ouf << text_header(version, notice);
        }
        if (ouf.good()) return 1;
        if (attempt == 0) {
            std::string folder;
            get_path_with_path(folder, full);
            make_folder(folder);
        }
    }
    ouf.close();
    alert_not_saved(full, __LINE__);
    return 0;
}

int ouf_commit(std::string temp, std::string path)
{
    const std::string from = ouf_full_path(temp), to = ouf_full_path(path);
    // ouf_open has already told the user when the file could not be opened.
    const bool was_open = ouf.is_open();
    ouf.flush();
    bool ok = was_open && ouf.good();
    ouf.close();
    ok = ok && !ouf.fail() && sync_file(from) == 0 && std::rename(from.c_str(), to.c_str()) == 0;
    ouf.clear();
    if (ok) return 1;
    std::remove(from.c_str()); // the old file stays whole
    if (was_open) alert_not_saved(to, __LINE__);
    return 0;
}

ouf_place::~ouf_place()
{
    if (named_dir >= 0) ::close(named_dir);
    if (dir >= 0) ::close(dir);
}

int ouf_find_place(const std::string& path, ouf_place* place)
{
    const std::string full = ouf_full_path(path);
    const int err = walk_to_place(full, place);
    if (err == 0) return 1;
    alert_not_saved(full, __LINE__, err);
    return 0;
}

int ouf_save_text(const ouf_place& place, int version, const std::string& body)
{
    std::string temp;
    int err = 0;
    const int fd = zip_create_temp(place.name, &temp, &err, place.dir);
    if (fd < 0) {
        alert_not_saved(place.shown, __LINE__, err);
        return 0;
    }
    // The file replaced keeps its permissions: a dotfile the user keeps
    // private (0600) stays so. Never a set-id bit: the new file is the
    // running user's, root's perhaps, where the old one may be anyone's.
    struct stat old;
    if (::fstatat(place.dir, place.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 0777);
    const std::string text = text_header(version, kNoNotice) + body;
    bool ok = zip_write_all(fd, text.data(), text.size()) == 0 && ::fsync(fd) == 0;
    // Its lock is held until it is renamed or removed (io_temps.h).
    int held = -1;
    ok = zip_seal_temp(fd, &held, temp, place.dir) == 0 && ok;
    ok = ok && ::renameat(place.dir, temp.c_str(), place.dir, place.name.c_str()) == 0;
    if (!ok) ::unlinkat(place.dir, temp.c_str(), 0); // the old file stays whole
    ::close(held);
    if (ok) return 1;
    alert_not_saved(place.shown, __LINE__);
    return 0;
}
