// The directory list: parsing "DIR"/"FILE" lines into sim_info, reading a
// list file into it in slices, and unpacking its archive.
//
// Index: [SECTION] Parsing; Reading a list; Unpacking the archive; Too new a
// format.
#include "installer/directory.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <sstream>

#include "Files/case_fold.h"
#include "Files/io_shortage.h"
#include "Files/io_zip.h"
#include "GenC/hl_alert.h"
#include "GenH/hl_string.h"
#include "GenH/hl_types.h"
#include "OOPS_cpp/http.h"
#include "Thread/hl_thread.h"
#include "installer/globals.h"
#include "installer/list_head.h"
#include "installer/sub_wins.h"
#include "installer/text_scan.h"

// Source lines the alerts of this file report.
constexpr int kLineNewFormat = 141;
constexpr int kLineNoDirFile = 628;

std::vector<file_history_struct> sim_info;
std::set<std::string> deleted_files;
int this_install_has_exes = 0;

namespace
{
const int kDirListVersions[] = {kDirListVersionOld, kDirListVersionNew, 0};
const list_format kDirListFormat = {"directory list", kDirListVersions, kDirListType};
} // namespace

int want_this_f(int file, int version, int kind)
{
    const file_version_struct& v = sim_info[file].versions[version];
    return v.kind == kind && os_wanted(v.os, stg.target_platform);
}

int kept_file_in_entry_of(int file)
{
    const std::string& path = sim_info[file].versions.back().path;
    const std::string::size_type slash = path.rfind('/');
    const std::string local = local_path_of(path);
    for (std::size_t j = 0; j < sim_info.size(); ++j) {
        const int vj = static_cast<int>(sim_info[j].versions.size()) - 1;
        const file_version_struct& o = sim_info[j].versions[vj];
        const std::string::size_type cut = o.path.rfind('/');
        if (static_cast<int>(j) == file || o.sig_want == kSigGone || o.path == path ||
            !want_this_f(static_cast<int>(j), vj, o.kind) ||
            std::count(o.path.begin(), o.path.end(), '/') !=
                std::count(path.begin(), path.end(), '/'))
            continue;
        // Another name in its folder, or its name in a folder of another name.
        const bool same_folder = o.path.compare(0, cut, path, 0, slash) == 0 && cut == slash;
        const bool same_name = o.path.compare(cut, std::string::npos, path, slash) == 0;
        if ((same_folder || same_name) && one_entry_folded(local_path_of(o.path), local))
            return static_cast<int>(j);
    }
    return -1;
}

std::string kept_name_beside(int kept, const std::string& local)
{
    const std::string own = local_path_of(sim_info[kept].versions.back().path);
    const std::string listed = io_listed_spelling(own, dest_dir_path.size());
    return listed == io_listed_spelling(local, dest_dir_path.size()) ? own : listed;
}

// ---------------------------------------------------------------------------
// [SECTION] Parsing

namespace
{

// A decimal field: optional '-' then '+', every character up to the next
// blank or line end taken as a digit. Saturates rather than overflowing.
int64_t scan_number(text_scan& s)
{
    s.skip_blanks();
    bool neg = false;
    if (s.cur < s.end && *s.cur == '-') {
        neg = true;
        ++s.cur;
    }
    if (s.cur < s.end && *s.cur == '+') {
        neg = false;
        ++s.cur;
    }
    int64_t v = 0;
    while (s.cur < s.end && !xmap_is_white(*s.cur)) {
        v = v * 10 + (static_cast<unsigned char>(*s.cur) - '0');
        if (v > INT32_MAX) v = INT32_MAX;
        if (v < INT32_MIN) v = INT32_MIN;
        ++s.cur;
    }
    return neg ? -v : v;
}

int clamp_int(int64_t v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : static_cast<int>(v));
}

// The word at the cursor followed directly by a blank.
bool line_word(text_scan& s, const char* word)
{
    const char* p = s.cur;
    for (; *word; ++word, ++p)
        if (p >= s.end || *p != *word) return false;
    if (p >= s.end || !xmap_is_blank(*p)) return false;
    s.cur = p;
    return true;
}

// Each path's file in the parsed list, found by the path's hash: open
// addressing in one array of 8-byte slots, so a list of 100 000 files costs
// no allocation per file and mostly stays in the processor's cache. The
// list is parsed into an empty vector.
class path_index
{
  public:
    // Room for about one file per kLineBytes of a list of list_bytes.
    explicit path_index(std::size_t list_bytes) { make_room(list_bytes / kLineBytes); }
    // The index in out of the file listed under path; out.size() when there
    // is none yet, which is then the index of the file the caller adds.
    // hash is the path's std::hash, taken first so its slot is fetched while
    // the caller checks the path.
    std::size_t file_of(const std::vector<file_history_struct>& out, const std::string& path,
                        std::size_t hash)
    {
        std::size_t at = hash & mask_;
        for (; slots_[at].file != 0; at = (at + 1) & mask_)
            if (slots_[at].tag == tag_of(hash) &&
                out[slots_[at].file - 1].versions.front().path == path)
                return slots_[at].file - 1;
        slots_[at] = {tag_of(hash), static_cast<std::uint32_t>(out.size() + 1)};
        if (++used_ * 2 > slots_.size()) {
            make_room(used_); // every file placed again
            for (std::size_t i = 0; i < out.size(); ++i)
                place(std::hash<std::string>()(out[i].versions.front().path), i);
            place(hash, out.size());
        }
        return out.size();
    }

    void prefetch(std::size_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }

  private:
    static constexpr std::size_t kLineBytes = 64;
    struct slot {
        std::uint32_t tag = 0;  // the hash's upper half
        std::uint32_t file = 0; // index + 1; 0: empty
    };
    static std::uint32_t tag_of(std::size_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
    // Empty slots for at least twice `files`.
    void make_room(std::size_t files)
    {
        std::size_t n = 64;
        while (n < files * 2)
            n *= 2;
        slots_.assign(n, slot{});
        mask_ = n - 1;
    }
    void place(std::size_t hash, std::size_t file)
    {
        std::size_t at = hash & mask_;
        while (slots_[at].file != 0)
            at = (at + 1) & mask_;
        slots_[at] = {tag_of(hash), static_cast<std::uint32_t>(file + 1)};
    }
    std::vector<slot> slots_;
    std::size_t mask_ = 0, used_ = 0;
};

} // namespace

namespace
{

using progress_fn = std::function<void(long done, std::string_view text)>;

// A body's parse, line after line: what it keeps from one line to the next.
struct body_parse {
    std::string prefix; // the last "DIR" line's
    // A path listed again, next to its earlier line or not, is one file
    // (installed and counted once), and its last line is its current version.
    path_index history;
    long file_lines = 0;   // "FILE" lines, dropped ones too
    bool relisted = false; // a path came again after its file was made
    dir_parse_result res;
    explicit body_parse(std::size_t bytes) : history(bytes) {}
};

// Parses the lines at s into out until the body ends or `files` "FILE"
// lines are read; base is where the body's byte count starts. Answers
// whether lines remain and nothing refused the list (p.res says what did).
bool parse_lines(body_parse& p, text_scan& s, std::vector<file_history_struct>& out, long files,
                 const progress_fn* progress, const char* base)
{
    s.skip_white();
    while (!s.at_end()) {
        s.skip_blanks();
        if (line_word(s, "DIR")) {
            s.skip_blanks();
            p.prefix = s.rest_of_line();
        } else if (line_word(s, "FILE")) {
            if (++p.file_lines > kDirListMaxFiles) {
                p.res.too_many_files = 1;
                return false;
            }
            file_version_struct v;
            v.kind = clamp_int(scan_number(s), 0, 4);
            v.os = clamp_int(scan_number(s), 0, 6);
            v.aux = clamp_int(scan_number(s), INT32_MIN, INT32_MAX);
            v.down_kb = static_cast<float>(scan_number(s));
            v.disk_kb = static_cast<float>(scan_number(s));
            s.skip_blanks();
            v.sig_want = s.word();
            s.skip_blanks();
            const std::string_view text = s.rest_of_line_view();
            s.skip_white();
            const bool dropped = text.find("900 red terrain") != std::string_view::npos ||
                                 text.find("Earth Orbit Textures") != std::string_view::npos;
            if (!dropped) {
                v.path.reserve(p.prefix.size() + text.size());
                v.path.append(p.prefix).append(text);
                const std::size_t hash = std::hash<std::string>()(v.path);
                p.history.prefetch(hash);
                // The path becomes a file on the user's disk: refuse the
                // whole list rather than write or delete outside the folder.
                if (!is_safe_release_path(v.path)) {
                    p.res.ok = 0;
                    p.res.bad_path = v.path;
                    return false;
                }
                const std::size_t at = p.history.file_of(out, v.path, hash);
                if (at == out.size()) out.emplace_back();
                if (v.path.back() == '/') {
                    p.res.no_file_path = 1;
                    p.res.bad_path = v.path;
                    return false;
                }
                std::vector<file_version_struct>& versions = out[at].versions;
                if (!versions.empty()) {
                    // What was found of the file belongs to its current version.
                    file_version_struct& was = versions.back();
                    v.sig_have = std::move(was.sig_have);
                    was.sig_have.clear();
                    v.seen = was.seen;
                    v.have = was.have;
                    p.relisted = true;
                }
                versions.push_back(std::move(v));
            }
            if (progress) (*progress)(static_cast<long>(s.cur - base), text);
            if (--files <= 0) return !s.at_end();
            continue;
        } else {
            s.skip_to_line_end();
        }
        s.skip_white();
    }
    return false;
}

} // namespace

dir_parse_result parse_directory_body(const char* body, const char* end,
                                      std::vector<file_history_struct>& out,
                                      const progress_fn& progress)
{
    body_parse p(static_cast<std::size_t>(end - body));
    text_scan s{body, end};
    while (parse_lines(p, s, out, kDirListMaxFiles + 1, progress ? &progress : nullptr, body))
        ;
    return p.res;
}

// ---------------------------------------------------------------------------
// [SECTION] Reading a list

namespace
{
// A list being read in slices.
struct list_reader {
    xmap_class map;
    std::string path, title;
    text_scan s{nullptr, nullptr};    // the next line
    const char* given_back = nullptr; // the pages before it are given back
    std::unique_ptr<body_parse> parse;
};

// The directory archive being unpacked on a worker.
struct list_unpack {
    std::string archive, folder;
    std::ostringstream lines; // the extraction's log lines
    std::atomic<bool> stop{false};
    unsigned long long max_bytes = 0; // the list's bound
    int result = 0;
    THREAD_call* call = nullptr; // null: done in the calling thread
};

// What the list module keeps between lists.
struct list_state {
    // "FILE" lines read over every list of the run: the progress box is
    // told of every 500th.
    int file_lines = 0;
    // The errno of the last list that did not open for the program's own want.
    int short_err = 0;
    std::unique_ptr<list_reader> reader; // the list being read
    bool relisted = false;               // the last list read listed a path again
    std::string refused;                 // why it was refused as a bad reply
    std::unique_ptr<list_unpack> unpack; // the archive being unpacked
    // The list's bound in bytes (a test lowers it).
    long long max_bytes = kDirListMaxBytes;
};
list_state dir_list;

// A release's lines are this long on average, or longer: the room made for
// its files at the start (a list of shorter lines makes more as it goes).
constexpr std::size_t kListLineBytes = 56;
// The pages read are given back once this many bytes are read past them.
constexpr std::ptrdiff_t kGiveBackBytes = 1 << 20;

// Why a list is refused: told in the log, and kept for the screen.
int refuse_as_bad_reply(std::string path, const std::string& why)
{
    xer << "Directory list " << path << ": not read, as it " << why << ". Asking for it again.\n";
    refuse_directory_list();
    dir_list.refused = why;
    return kDirListNone;
}

// Why a list beyond its bound in bytes is refused.
std::string larger_than_a_list()
{
    return "is larger than " + std::to_string(dir_list.max_bytes >> 20) +
           " MiB, the most a directory list may be";
}
} // namespace

long long directory_set_max_bytes_hook(long long bytes)
{
    const long long was = dir_list.max_bytes;
    dir_list.max_bytes = bytes > 0 ? bytes : kDirListMaxBytes;
    return was;
}

int directory_read_begin(const std::string& path, const std::string& title)
{
    directory_read_cancel();
    dir_list.refused.clear();
    dir_list.relisted = false;
    deleted_files.clear();
    stg.total_down_kb = 0;
    stg.total_disk_kb = 0;
    // The last list's room goes too: a list of millions of files holds much.
    std::vector<file_history_struct>().swap(sim_info);

    auto r = std::make_unique<list_reader>();
    r->map.retry(path);
    dir_list.short_err = io_own_shortage(r->map.error) ? r->map.error : 0;
    if (dir_list.short_err) return kDirListShort;
    if (!r->map.start) {
        __VOVARU_alert(kWinMain, "I tried to read a directory file that does not exist!",
                       "The file is:", path, "", t_exit, "utils", kLineNoDirFile);
        return kDirBadFormat;
    }
    const list_head head = read_list_head(r->map.start, r->map.end, kDirListFormat);
    if (head.kind == kListNewer) {
        new_format(path);
        return kDirBadFormat;
    }
    // The fetch looks at it (directory_reply_fault), unless it could not
    // look into the archive: no list here is a bad reply too.
    if (head.kind != kListOurs) return refuse_as_bad_reply(path, head.why);
    const std::size_t bytes = static_cast<std::size_t>(r->map.end - r->map.start);
    if (bytes > static_cast<std::size_t>(dir_list.max_bytes))
        return refuse_as_bad_reply(path, larger_than_a_list());
    // The mapping stays without its descriptor: a list read over many frames
    // holds none meanwhile, which the signing may need.
    if (r->map.fd > 0) {
        ::close(r->map.fd);
        r->map.fd = 0;
    }
    r->path = path;
    r->title = title;
    r->s = text_scan{head.body, r->map.end};
    r->given_back = r->map.start;
    r->parse = std::make_unique<body_parse>(bytes);
    sim_info.reserve(std::min(bytes / kListLineBytes, static_cast<std::size_t>(kDirListMaxFiles)));
    dir_list.reader = std::move(r);
    return kDirScan;
}

int directory_read_slice(long files)
{
    if (!dir_list.reader) return kDirListRead;
    list_reader& r = *dir_list.reader;
    // The box hears of every 500th "FILE" line of the run, with the bytes
    // read so far (up to the start of the next line) out of the file's.
    const float file_bytes = static_cast<float>(r.map.end - r.map.start);
    const progress_fn progress = [&r, file_bytes](long done, std::string_view text) {
        if (dir_list.file_lines % 500 == 0)
            engine_windows.progress(0, static_cast<float>(done), file_bytes, 0, r.title,
                                    std::string(text));
        ++dir_list.file_lines;
    };
    const bool more = parse_lines(*r.parse, r.s, sim_info, files, &progress, r.map.start);
    if (r.s.cur - r.given_back >= kGiveBackBytes) {
        r.map.give_back(r.given_back, r.s.cur);
        r.given_back = r.s.cur;
    }
    if (more) return kDirScan;
    const body_parse& p = *r.parse;
    // The list comes from the network: a bad record refuses the list, it
    // never ends the program.
    if (!p.res.ok) {
        xer << "Directory list " << r.path << ": refusing it for the unsafe path '"
            << http_visible(p.res.bad_path) << "'.\n";
        return refuse_directory_list();
    }
    if (p.res.no_file_path) {
        xer << "Directory list " << r.path << ": refusing it for the path without a file '"
            << p.res.bad_path << "'.\n";
        return refuse_directory_list();
    }
    if (p.res.too_many_files)
        return refuse_as_bad_reply(r.path, "lists more than " + std::to_string(kDirListMaxFiles) +
                                               " files, the most a directory list may hold");
    dir_list.relisted = p.relisted;
    xer << "Directory list " << r.path << ": " << sim_info.size() << " files read.\n";
    dir_list.reader.reset();
    return kDirListRead;
}

bool directory_reading()
{
    return dir_list.reader != nullptr;
}

void directory_read_cancel()
{
    dir_list.reader.reset();
}

bool directory_read_relisted()
{
    return dir_list.relisted;
}

const std::string& directory_list_refused()
{
    return dir_list.refused;
}

std::string directory_reply_fault(const std::string& local)
{
    std::string list;
    const int err = zip_entry_start(local, kDirListName, kListHeadLook, &list);
    if (err == kErrZipEntryMissing) return std::string("the archive holds no ") + kDirListName;
    if (err == kErrZipOpen) {
        // A zip cut short or damaged is the extraction's to tell; anything
        // else minizip cannot open is no zip at all.
        xmap_class map(local);
        if (!map.start) return "";
        const std::size_t size = static_cast<std::size_t>(map.end - map.start);
        if (size == 0) return "the reply is empty, not a zip archive";
        if (size >= 2 && map.start[0] == 'P' && map.start[1] == 'K') return "";
        return "the reply is not a zip archive (it begins " + list_shown_start(map.start, map.end) +
               ")";
    }
    if (err != 0) return "";
    const list_head head = read_list_head(list.data(), list.data() + list.size(), kDirListFormat);
    return head.kind == kListNone ? "the archive's " + std::string(kDirListName) + " " + head.why
                                  : "";
}

int directory_list_short_of()
{
    return dir_list.short_err;
}

int refuse_directory_list()
{
    dir_list.reader.reset();
    std::vector<file_history_struct>().swap(sim_info);
    stg.total_down_kb = 0;
    stg.total_disk_kb = 0;
    xer.flush();
    return kDirBadFormat;
}

// ---------------------------------------------------------------------------
// [SECTION] Unpacking the archive

namespace
{
void* unpack_task(void* arg)
{
    list_unpack& u = *static_cast<list_unpack*>(arg);
    zip_log_to(&u.lines);
    zip_stop_when(&u.stop);
    // The list alone, within its bound: the archive is the server's, and
    // whatever else it holds, or declares, is never written.
    const zip_expected list = zip_expected::by_name(kDirListName, u.max_bytes);
    u.result = zip_to_file(u.archive, u.folder, nullptr, 0, std::string(), &list);
    zip_stop_when(nullptr);
    zip_log_to(nullptr);
    return nullptr;
}
} // namespace

void directory_unpack_begin(const std::string& archive, const std::string& folder)
{
    directory_unpack_stop();
    dir_list.unpack = std::make_unique<list_unpack>();
    list_unpack& u = *dir_list.unpack;
    u.archive = archive;
    u.folder = folder;
    u.max_bytes = static_cast<unsigned long long>(dir_list.max_bytes);
    // Only the process that made the workers hands them work.
    if (THREAD_worker_count() > 0 && THREAD_is_main_thread())
        u.call = THREAD_run_async(unpack_task, &u);
    else
        unpack_task(&u);
}

bool directory_unpacking()
{
    return dir_list.unpack != nullptr;
}

bool directory_unpack_done(int* result, std::string* log_lines)
{
    if (!dir_list.unpack) return false;
    list_unpack& u = *dir_list.unpack;
    if (u.call) {
        if (!THREAD_is_done(u.call, 0)) return false;
        THREAD_cleanup(u.call);
    }
    *result = u.result;
    *log_lines = u.lines.str();
    dir_list.refused.clear();
    // Beyond its bound: a bad reply, told as a list read is.
    if (u.result == kErrZipEntryTooLarge)
        refuse_as_bad_reply(u.folder + kDirListName, larger_than_a_list());
    dir_list.unpack.reset();
    return true;
}

void directory_unpack_stop()
{
    if (!dir_list.unpack) return;
    list_unpack& u = *dir_list.unpack;
    if (u.call) {
        u.stop.store(true);
        THREAD_is_done(u.call, -1);
        THREAD_cleanup(u.call);
    }
    dir_list.unpack.reset();
}

// ---------------------------------------------------------------------------
// [SECTION] Too new a format

void new_format(std::string path)
{
    __VOVARU_alert(kWinMain,
                   "OK I am checking the Rererud servers and I am finding file formats that are "
                   "newer than I can understand!",
                   "In other words, you need to get a new installer!",
                   std::string("No problem... grab it at the download section of ") +
                       kMakerWebSite + ".",
                   path, t_alert, "utils", kLineNewFormat);
    go_to_URL(kMakerDownloadPage);
    stg.install_state = kInstallFinished;
    app_done = 1;
}
