// The rules every act on the user's disk goes through: which files are for
// this platform, where a listed path lies on the disk, which paths from the
// server may become files at all, and what may be deleted or replaced at
// the moment of acting.
//
// The decisions are made once, at INSTALL; a stream reaches a file minutes
// later. Meanwhile the user (or the simulator, left running) may have
// written it. So a deletion and a replacement each take the file's stamp
// again (one lstat: a link is judged by itself, never by the file it leads
// to, which this installation may have replaced already) and act only
// while it is still the file the scan or INSTALL's look again signed
// (`seen`: its name, device and inode, size, times and count of names);
// one written or put there since is the user's and stays. Where nothing
// stood, the file is put only while nothing stands. On a disk that gives a
// file a new inode number once the kernel forgets it, or one per name
// (FAT, exFAT, FUSE ones, vboxsf: Files/io_map.h), the number is left out:
// a file the user left alone is still acted on, one written since still
// stays.
//
// A file the list names twice or more (the release's own hard links) loses
// a name, and its change time moves, each time the installation deletes or
// replaces one of those names. The decisions note the names they act on
// (note_acted_on); an act on one takes the stamp of the file's other names
// again, under one lock with its check, whatever thread it runs on (the
// pump, the extractions on the workers), and their checks compare with
// that. Any other change of the change time, such as a name of the file
// the user removed, counts as a change.
//
// On a disk that folds letter case (exFAT, FAT, SMB shares, casefold
// folders: io_folder_folds_case, Files/case_fold.h), two spellings of a name
// are one entry, and lstat finds it under either; which letters such a disk
// folds is its own (exFAT's and NTFS's tables go far beyond ASCII), so
// whether two names are one entry is asked of the disk (io_one_entry), in a
// folder of ours, never of a file's number or stamp (exfat-fuse numbers
// each spelling anew, and a release's files share sizes and times). There a
// dropped name that is one entry with a name the release keeps
// (note_kept_spellings) is that file, holding the release's bytes or about
// to: it is neither deleted nor called changed, whichever of the two the
// streams reach first; unchanged, it takes the kept name's spelling
// (take_listed_spelling). One the disk cannot tell from a kept name (it
// could not be asked) is kept all the same, and named at the end. A file is named
// as its folders list it (found_name), in the question, the log and the
// acts, and looked at under that spelling, the one a write of the user's
// goes through.
//
// State: one record (disk_rules_state in disk_rules.cpp): the files the
// decisions act on under several names (Files/io_map.h's io_name_book), the
// dropped names alike but for letter case to names kept, the files
// fetched with their signatures (set while no extraction runs), and whether
// the disk was told gone; the destination is dest_dir_path
// (GenH/hl_types.h).
#pragma once

#include <cerrno>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Files/io_map.h"

struct zip_expected;

// Platform codes of a "FILE" line.
enum {
    kOsAny = 0,
    kOsMac = 1,
    kOsWindows = 2,
    kOsLinux = 3,
    kOsNever4 = 4,
    kOsNever5 = 5,
    kOsLinuxData = 6, // Linux only, not a program file
};

// Platform rule: 1 when code os is wanted for the target platform.
int os_wanted(int os, int target_platform);

// A joined path the engine may turn into a local file: relative, one
// spelling (no "." or ".." component, no empty one: "a//b"; a final '/'
// names no file and is refused as such), no '\' or ':', not longer than the
// file layer takes.
int is_safe_release_path(const std::string& path);
// 1 when name may be used as a folder name (no '/', not "." or "..", not empty).
int is_safe_folder_name(const std::string& name);

// Removes everything up to and including the first '/'.
void trim_dest_folder(std::string& path);
// dest_dir_path + the path without its first component.
std::string local_path_of(const std::string& release_path);
// The same into out, whose room is kept from file to file.
void local_path_into(std::string& out, const std::string& release_path);

// Once the decisions are made: the local paths they delete or replace,
// each with the stamp it was decided on. Those that name one file with
// another are kept until the next decisions.
void note_acted_on(const std::vector<std::pair<std::string, io_file_stamp>>& names);

// Once the decisions are made: the files the installation fetches, and
// those the user keeps as their own (a changed file kept at the question),
// by their path below the destination, with their listed signatures, until
// the next decisions. A link of the release that leads to one of them is
// judged by that signature (listed_file), not by the file there before it
// comes, nor by the user's bytes kept in its place.
void note_coming(std::map<std::string, std::string> fetched);

// Once the decisions are made: the local paths of the names the release
// drops that are alike but for letter case to a name it keeps, or that the
// disk lists as one entry with one (Übungen/ and übungen/), each with that
// name, until the next decisions. Where the disk answers, at the moment of
// acting, that the two are one entry, the dropped one is the kept one's file
// and is never deleted (delete_dropped).
void note_kept_spellings(const std::vector<std::pair<std::string, std::string>>& dropped_kept);

// Whether the local paths a and b are one entry on the disk now, as the
// disk answers it (io_one_entry_answer, Files/case_fold.h), the destination
// taken as spelt: no table of letters, number or stamp decides what may be
// deleted. 1, 0, or -1 where the disk cannot tell.
int one_entry_answer(const std::string& a, const std::string& b);
// The same, true only where the disk says one entry.
bool one_entry_folded(const std::string& a, const std::string& b);

// The name on the disk the listed file at local was found as, while it
// is still the one the scan signed (seen, by its own lstat): local itself, else a name
// the letter-case repair finds in its folder (findPath_spellings of
// Files/case_desens.h), else one in another spelling of a folder of its path
// (findPath_every_spelling: the release's Plugins/, made beside the plugins/
// the file was found in, does not hide it). On a disk that numbers a file anew
// (io_disk_renumbers), where a file changed has nothing left to be known
// by but its name, local also when no name holds the file unchanged and
// local holds one of its kind. Where the folder folds letter case, the name
// is spelt as the folders' listings spell it (io_listed_spelling). "" when
// none does; *there then tells whether local or a name the repair finds in
// its folder is on the disk at all (not one in another folder's spelling).
std::string found_name(const std::string& local, const io_file_stamp& seen, bool* there = nullptr);
// What deleting a file the release drops did.
struct dropped_deletion {
    std::string name;      // the name it went under (found_name's), else local
    int result = ENOENT;   // delete_file's code; ENOENT: gone under every spelling
    bool replaced = false; // another file stands there since the scan: kept
    bool changed = false;  // the file was written since it was signed: kept
    bool kept = false;     // one entry with a name the release keeps (one_entry_folded)
    // A name the release keeps that the disk could not tell apart from it:
    // kept, and named at the end. "" for none.
    std::string unsure;
};
// Deletes the dropped file at local under the name it was found as, only
// while that is still the file the scan signed (seen), unchanged (its whole
// stamp, one lstat; after an act on another of its names, the stamp that
// act left): one put in its place since, or written since, is the user's,
// is kept, and the log says so. A name that is one entry with a name the
// release keeps (note_kept_spellings) is that file: kept, neither deleted nor
// called changed; one the disk cannot tell from such a name is kept too.
dropped_deletion delete_dropped(const std::string& local, const io_file_stamp& seen);
// Once the release's file is in place at local, deletes the file it
// replaces where that was found under another spelling (seen), by the same
// rule; the new file at local is never touched, nor the entry it went into
// where the disk folds letter case. replaced is never set: a name that no
// longer leads to seen needs nothing.
dropped_deletion delete_other_spelling(const std::string& local, const io_file_stamp& seen);

// Gives the file at local, found on a disk that folds letter case under
// another spelling of its name, the list's spelling (io_take_spelling of
// Files/io_utils.h), only while it is still the file decided about (seen,
// or what an act on another of its names left). 0, also where nothing was
// to be done or the file changed since (it stays as it is), or the errno
// of the rename that failed.
int take_listed_spelling(const std::string& local, const io_file_stamp& seen);

// Whether err, met acting on path during an installation, says the disk
// there has gone away: its FUSE server ended (exfat-fuse, ntfs-3g, fusefat:
// ENOTCONN, "Transport endpoint is not connected", for every path), the
// drive pulled out (ENODEV), or EIO or ECONNABORTED (the call the FUSE
// server was serving as it ended) where the destination itself no longer
// answers. The first such failure of an installation is told once, with
// its path (one alert, one line in the log), and stops the installation
// (the extraction-error flag); true for it and every later one, which are
// not told again. The streams' reset forgets it (disk_gone_forget).
bool tell_disk_gone(int err, const std::string& path);
// Whether this installation has told its disk gone.
bool disk_gone_told();
void disk_gone_forget();

// What the extraction of the file at local, in folder, must deliver: the
// listed signature; and it replaces only what seen stamps, when given (the
// extraction takes the stamp again right before its rename, in a turn of
// the names noted); a link is signed by the file it leads to, or by the
// listed signature of one the installation fetches or the user keeps
// (note_coming).
zip_expected listed_file(const std::string& local, const std::string& folder,
                         const std::string& signature, const io_file_stamp* seen);
