// The directory list: parsing "DIR"/"FILE" lines into sim_info, and reading
// a list file into it.
//
// Index: [SECTION] Parsing; Reading a list; Too new a format.
#include "installer/directory.h"

#include <algorithm>
#include <cstdint>

#include "Files/case_fold.h"
#include "Files/io_shortage.h"
#include "Files/io_zip.h"
#include "GenC/hl_alert.h"
#include "GenH/hl_string.h"
#include "GenH/hl_types.h"
#include "OOPS_cpp/http.h"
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
// What the list module keeps between lists.
struct list_state {
    // "FILE" lines read over every list of the run: the progress box is
    // told of every 500th.
    int file_lines = 0;
    // The errno of the last list that did not open for the program's own want.
    int short_err = 0;
};
list_state dir_list;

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

dir_parse_result
parse_directory_body(const char* body, const char* end, std::vector<file_history_struct>& out,
                     const std::function<void(long done, const std::string& text)>& progress)
{
    dir_parse_result res;
    text_scan s{body, end};
    std::string prefix;
    // A path listed again, next to its earlier line or not, is one file
    // (installed and counted once), and its last line is its current version.
    path_index history(static_cast<std::size_t>(end - body));
    s.skip_white();
    while (!s.at_end()) {
        s.skip_blanks();
        if (line_word(s, "DIR")) {
            s.skip_blanks();
            prefix = s.rest_of_line();
        } else if (line_word(s, "FILE")) {
            file_version_struct v;
            v.kind = clamp_int(scan_number(s), 0, 4);
            v.os = clamp_int(scan_number(s), 0, 6);
            v.aux = clamp_int(scan_number(s), INT32_MIN, INT32_MAX);
            v.down_kb = static_cast<float>(scan_number(s));
            v.disk_kb = static_cast<float>(scan_number(s));
            s.skip_blanks();
            v.sig_want = s.word();
            s.skip_blanks();
            std::string text = s.rest_of_line();
            s.skip_white();
            bool dropped = text.find("900 red terrain") != std::string::npos ||
                           text.find("Earth Orbit Textures") != std::string::npos;
            if (!dropped) {
                v.path = prefix + text;
                const std::size_t hash = std::hash<std::string>()(v.path);
                history.prefetch(hash);
                // The path becomes a file on the user's disk: refuse the
                // whole list rather than write or delete outside the folder.
                if (!is_safe_release_path(v.path)) {
                    res.ok = 0;
                    res.bad_path = v.path;
                    return res;
                }
                const std::size_t at = history.file_of(out, v.path, hash);
                if (at == out.size()) out.emplace_back();
                if (v.path.back() == '/') {
                    res.no_file_path = 1;
                    res.bad_path = v.path;
                    return res;
                }
                out[at].versions.push_back(v);
            }
            if (progress) progress(static_cast<long>(s.cur - body), text);
            continue;
        } else {
            s.skip_to_line_end();
        }
        s.skip_white();
    }
    return res;
}

// ---------------------------------------------------------------------------
// [SECTION] Reading a list

int read_directory_list(const std::string& path, const std::string& title)
{
    deleted_files.clear();
    stg.total_down_kb = 0;
    stg.total_disk_kb = 0;
    sim_info.clear();

    xmap_class map(path);
    dir_list.short_err = io_own_shortage(map.error) ? map.error : 0;
    if (dir_list.short_err) return kDirListShort;
    if (!map.start) {
        __VOVARU_alert(kWinMain, "I tried to read a directory file that does not exist!",
                       "The file is:", path, "", t_exit, "utils", kLineNoDirFile);
        return kDirBadFormat;
    }
    const list_head head = read_list_head(map.start, map.end, kDirListFormat);
    if (head.kind == kListNewer) {
        new_format(path);
        return kDirBadFormat;
    }
    // The fetch looks at it (directory_reply_fault), unless it could not
    // look into the archive: no list here is a bad reply too.
    if (head.kind != kListOurs) {
        xer << "Directory list " << path << ": not read, as it " << head.why
            << ". Asking for it again.\n";
        refuse_directory_list();
        return kDirListNone;
    }

    const char* body = head.body;
    float header_bytes = static_cast<float>(body - map.start);
    float file_bytes = static_cast<float>(map.end - map.start);
    dir_parse_result res =
        parse_directory_body(body, map.end, sim_info, [&](long done, const std::string& text) {
            if (dir_list.file_lines % 500 == 0)
                engine_windows.progress(0, header_bytes + done, file_bytes, 0, title, text);
            ++dir_list.file_lines;
        });
    // The list comes from the network: a bad record refuses the list, it
    // never ends the program.
    if (!res.ok) {
        xer << "Directory list " << path << ": refusing it for the unsafe path '"
            << http_visible(res.bad_path) << "'.\n";
        return refuse_directory_list();
    }
    if (res.no_file_path) {
        xer << "Directory list " << path << ": refusing it for the path without a file '"
            << res.bad_path << "'.\n";
        return refuse_directory_list();
    }
    return kDirScan;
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
    sim_info.clear();
    stg.total_down_kb = 0;
    stg.total_disk_kb = 0;
    xer.flush();
    return kDirBadFormat;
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
