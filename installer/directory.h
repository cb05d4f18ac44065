// The directory list "directory.txt": its records, the parsing of its
// "DIR"/"FILE" lines into sim_info with the index that makes a path listed
// again one file, and the platform filter over it. The disk scan signs the
// files it lists (installer/disk_scan.h); the rules for acting on them are
// installer/disk_rules.h.
//
// State: the list itself (sim_info, deleted_files, program-wide; and
// this_install_has_exes, which the streams keep for each installation), and
// one record (list_state in directory.cpp) with the count of "FILE" lines
// read over every list of the run, which paces the progress box.
#pragma once

#include <functional>
#include <set>
#include <string>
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

// One version of one file: one kept "FILE" line.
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
    io_file_stamp seen;   // the local file as it was signed (or would not open); current only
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
// found so or put in place (installer/folders.h: why_programs_not_current):
// cleared when an installation begins (the streams' reset), set at the end
// of one that completes. The rename to the release name goes by it.
extern int this_install_has_exes;

// Result of parsing a body.
struct dir_parse_result {
    int ok = 1; // 0: an unsafe path was found (bad_path names it)
    std::string bad_path;
    int no_file_path = 0; // 1: a joined path ends in '/' (bad_path names it)
};

// Parses the body of a directory list into out. progress, when set, is
// called for every "FILE" line with the bytes read so far and the path text.
dir_parse_result parse_directory_body(
    const char* body, const char* end, std::vector<file_history_struct>& out,
    const std::function<void(long done, const std::string& text)>& progress = nullptr);

// Reads the list at path into sim_info (emptied first, with deleted_files
// and the totals), its "FILE" lines told to the progress box under title.
// Answers kDirScan when the list is read and its files are to be signed, or
// kDirBadFormat: the file is missing (a fatal alert), it is a list newer
// than this installer (new_format), or a path is unsafe or names no file
// (the list is refused and sim_info left empty); or kDirListNone: it is no
// directory list (installer/list_head.h; the fetch could not look into its
// archive), told in the log, and the caller fetches it again; or
// kDirListShort: the program itself had no
// descriptor or memory left to open or map the list with (io_own_shortage;
// directory_list_short_of says which errno), which tells nothing of the
// file: nothing is read, nothing alerted, and the caller tries again.
constexpr int kDirListShort = -1;
constexpr int kDirListNone = -2;
int read_directory_list(const std::string& path, const std::string& title);
int directory_list_short_of();
// Refuses the list: sim_info and the totals are emptied. Answers kDirBadFormat.
int refuse_directory_list();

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
