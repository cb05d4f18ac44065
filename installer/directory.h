// The directory list "directory.txt": its archive unpacked, its records, the
// parsing of its "DIR"/"FILE" lines into sim_info with the index that makes
// a path listed again one file, and the platform filter over it. The disk
// scan signs the files it lists (installer/disk_scan.h); the rules for
// acting on them are installer/disk_rules.h.
//
// A list is read in slices between frames, as its files are signed: a list
// of millions of lines takes seconds, and the window answers meanwhile. The
// archive unpacks on a worker. The list is mapped, and the pages read are
// given back as the reading goes, so what stays is the records: one file's
// costs about 350 bytes (its record, its signature and path texts, its place
// in sim_info and in the index). A list beyond kDirListMaxFiles or
// kDirListMaxBytes is refused as a bad reply of its server. The bound in
// bytes holds while the archive is unpacked too: only kDirListName is
// written from it (every other entry passed over), and not at all where it
// declares more than the bound, so a server's archive that declares, or
// inflates to, gigabytes never fills the temporary folder.
//
// Test hook: directory_set_max_bytes_hook lowers the bound in bytes, so a
// test unpacks and refuses lists of a few MiB.
//
// State: the list itself (sim_info, deleted_files, program-wide; and
// this_install_has_exes, which the streams keep for each installation), and
// one record (list_state in directory.cpp) with the count of "FILE" lines
// read over every list of the run, which paces the progress box, the list
// being read and the archive being unpacked.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Files/io_map.h"
#include "installer/disk_rules.h"

constexpr int kDirListVersionOld = 840;
constexpr int kDirListVersionNew = 900;
constexpr const char* kDirListType = "INSTALLER";
// The list's name in the archive, and in the temporary folder once unpacked.
constexpr const char* kDirListName = "directory.txt";

// Signature markers of the directory list.
constexpr const char* kSigNone = "NONE"; // the local file is missing or unreadable
constexpr const char* kSigGone = "GONE"; // the release no longer ships the file

// One version of one file: one kept "FILE" line. A list holds millions of
// them: the stamp, the one member aligned to 8 bytes besides the texts, comes
// last, so no member leaves a gap.
struct file_version_struct {
    int kind = 0;         // 0..4
    int os = 0;           // platform code 0..6
    int aux = 0;          // stored, not used
    float down_kb = 0;    // kilobytes to download
    float disk_kb = 0;    // kilobytes on disk
    std::string sig_want; // release's signature, or "GONE"
    std::string sig_have; // local signature, or "NONE"; current version only
    std::string path;     // prefix + path text
    int have = 0;         // sig_want == sig_have, or fetched
    int download = 0;     // fetch and unpack this version
    int nuke = 0;         // delete the user's file
    // The file replaced was found under another letter case than the list's:
    // once the download is in place under the list's, that name goes too.
    int other_spelling = 0;
    // Where the disk folds letter case: the file listed before this one whose
    // name is one entry with this one's there (sim_info's index), and that
    // holds other bytes. This one is neither fetched nor deleted, and is
    // named at the end. -1: none.
    int one_entry_with = -1;
    // Where the disk folds letter case: the file, the release's and neither
    // fetched nor deleted, is the entry of a dropped spelling of its name,
    // and takes its own spelling.
    int respell = 0;
    // A link found on the disk that the decisions take for the release's
    // own: it leads to this listed file (sim_info's index), and differs from
    // the release only as that file does. Neither fetched nor deleted. -1: none.
    int leads_to_listed = -1;
    io_file_stamp seen; // the local file as it was signed (or would not open); current only
};

// One file of the release: the lines with its joined path, in list order,
// whether they follow each other or not (the file keeps its first line's
// place). The last version is the current one.
struct file_history_struct {
    std::vector<file_version_struct> versions;
};

extern std::vector<file_history_struct> sim_info; // the parsed list, in list order
extern std::set<std::string> deleted_files;       // folders where a file was deleted
// The release's program files (platform codes kOsMac to kOsLinux) for this
// platform all hold its current bytes as this installation leaves them,
// found so or put in place (installer/folder_rename.h: why_programs_not_current):
// cleared when an installation begins (the streams' reset), set at the end
// of one that completes. The rename to the release name goes by it.
extern int this_install_has_exes;

// The bounds of a directory list, well above a release of 1 000 000 files
// (some 60 MB of list): a list with more "FILE" lines (dropped ones too) or
// more bytes is refused as a bad reply of its server, the bound named ("is
// larger than 512 MiB, the most a directory list may be"), as the memory
// and time it would take are no release's.
constexpr long kDirListMaxFiles = 4000000;
constexpr long long kDirListMaxBytes = 512ll << 20;
// Test hook: the bound in bytes becomes bytes, a whole number of MiB (0
// restores kDirListMaxBytes); returns the previous one.
long long directory_set_max_bytes_hook(long long bytes);

// Result of parsing a body.
struct dir_parse_result {
    int ok = 1; // 0: an unsafe path was found (bad_path names it)
    std::string bad_path;
    int no_file_path = 0;   // 1: a joined path ends in '/' (bad_path names it)
    int too_many_files = 0; // 1: more "FILE" lines than kDirListMaxFiles
};

// Parses the body of a directory list into out (empty). progress, when set,
// is called for every "FILE" line with the bytes read so far and the path
// text.
dir_parse_result parse_directory_body(
    const char* body, const char* end, std::vector<file_history_struct>& out,
    const std::function<void(long done, std::string_view text)>& progress = nullptr);

// Reading the list at path into sim_info, in slices the caller runs between
// frames. directory_read_begin empties sim_info (with deleted_files and the
// totals), opens the list and checks its head and size; it answers kDirScan
// when the body is to be read, or
// - kDirBadFormat: the file is missing (a fatal alert), or it is a list
//   newer than this installer (new_format);
// - kDirListNone: it is no directory list to read (installer/list_head.h; the
//   fetch could not look into its archive), or one larger than
//   kDirListMaxBytes: a bad reply of its server, told in the log
//   (directory_list_refused says why), and the caller fetches it again;
// - kDirListShort: the program itself had no descriptor or memory left to
//   open or map the list with (io_own_shortage; directory_list_short_of says
//   which errno), which tells nothing of the file: nothing is read, nothing
//   alerted, and the caller tries again.
// directory_read_slice then reads up to `files` more "FILE" lines into
// sim_info, its lines told to the progress box under title (each 500th of
// the run), and gives the pages of the list it has read back to the system.
// It answers kDirScan while lines remain, kDirListRead once the list is
// read whole, kDirBadFormat when a path is unsafe or names no file, or
// kDirListNone when the list has more "FILE" lines than kDirListMaxFiles;
// a list refused either way leaves sim_info empty. A path listed again
// takes the signature found for its file so far with it (the current
// version's), so files may be signed while the list is still read.
constexpr int kDirListShort = -1;
constexpr int kDirListNone = -2;
constexpr int kDirListRead = -3;
int directory_read_begin(const std::string& path, const std::string& title);
int directory_read_slice(long files);
// Whether a list is being read in slices.
bool directory_reading();
// Stops reading the list (sim_info keeps what was read).
void directory_read_cancel();
// Whether the last list read listed a path again after its file was made
// (its current version may have changed since its file was signed).
bool directory_read_relisted();
int directory_list_short_of();
// Why the last list read was refused as a bad reply of its server, after
// its name ("is not a directory list (...)"); "" when it was not.
const std::string& directory_list_refused();
// Refuses the list: the reading stops, sim_info and the totals are emptied.
// Answers kDirBadFormat.
int refuse_directory_list();

// The directory archive unpacked into folder (the calls of one fetch, in
// this order): on one of the library's workers, so the frames go on while a
// long list unpacks, with the extraction's log lines kept for the caller;
// without workers (a forked child), at once in the calling thread. Only its
// kDirListName is written, of at most kDirListMaxBytes.
// directory_unpack_done answers false while it runs, then true once with
// zip_to_file's answer and its log lines: kErrZipEntryTooLarge for a list
// that declares more than the bound, nothing of it written, which is a bad
// reply of its server, told in the log as a list read beyond the bound is
// (directory_list_refused says why). directory_unpack_stop ends it at its
// next step (the entry's temporary file goes) and waits for it.
void directory_unpack_begin(const std::string& archive, const std::string& folder);
bool directory_unpacking();
bool directory_unpack_done(int* result, std::string* log_lines);
void directory_unpack_stop();

// The directory archive's reply, looked at before it counts as fetched (the
// check of net_check): why it is a bad reply of its server, to be asked of
// one again: no zip at all (a portal's page), no kDirListName in it, or no
// directory list there (a leading byte-order mark is read past). "" for a
// list this installer reads or a newer one (which asks for a new
// installer), and for an archive it cannot look into: one cut short or
// damaged, whose extraction tells that, or one that would not open.
std::string directory_reply_fault(const std::string& local);

// 1 when version `version` of file `file` has this kind and is for the target platform.
int want_this_f(int file, int version, int kind);
// The file the release keeps (its index) that the disk now takes file's
// name for where it folds letter case, found in the release's name's place
// where nothing stood: a name of another spelling in its folder, or its
// name in another spelling of its folder, that io_one_entry
// (Files/case_fold.h) finds one entry with it. No table of letters finds
// them: exFAT and NTFS fold letters beyond ASCII, each its own. -1: none.
int kept_file_in_entry_of(int file);
// The kept file's name as the end tells it beside local: as its folder
// lists it, or as the list spells it where the folder lists both alike
// (NTFS through lowntfs-3g lists every name in lower case).
std::string kept_name_beside(int kept, const std::string& local);

// A file from the server has a format too new for this installer: tells the
// user and ends the program after this frame.
void new_format(std::string path);
