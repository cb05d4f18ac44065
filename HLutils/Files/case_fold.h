// Whether a folder folds letter case, asked of the folder itself, a path as
// such a folder's listing spells it, and whether two names are one entry
// there, asked of the disk itself in a folder of ours, never of a table of
// letters, a file's number or its stamp.
//
// Test hook: io_set_case_probe_hook answers the question's calls as a
// test's disk does.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

// Whether folder folds letter case: two spellings of a name ("Readme.txt",
// "README.txt") are one entry there, found by lstat under either while the
// folder's listing holds one. exFAT and FAT (the kernel's or through FUSE),
// SMB shares, and the folders of ext4, f2fs and tmpfs made with the casefold
// flag (chattr +F), beside folders of the same disk that lack it: so it is
// asked of the folder, not of the mount table. On ext4, f2fs, tmpfs and
// btrfs the folder's flags tell (FS_IOC_GETFLAGS, FS_CASEFOLD_FL), with no
// listing. Elsewhere a listed name is looked up in another spelling that the
// listing does not hold: the folder folds where that finds the same file
// (by the listing, not the number alone: exfat-fuse numbers each spelling
// of a name anew). A folder with no name that has a letter is asked through
// an empty file of ours under a temporary name (Files/io_temps.h), made and
// removed within the call. The answer is kept per folder and device until
// io_folder_case_forget; a folder that is not there folds nothing, which is
// not kept, nor is a question that told nothing (the program short of
// descriptors, an empty folder it may not write in). Any thread.
bool io_folder_folds_case(const std::string& folder);
// Forgets the answers kept: each installation asks its folders again.
void io_folder_case_forget();
// path as its folders' listings spell it, where its folder folds letter case:
// the names after its first `from` characters as io_entry_path finds them.
// Elsewhere, or where its last name is found in no listing, path itself (a
// stat of the folder, where the answer is kept).
std::string io_listed_spelling(const std::string& path, size_t from = 0);

// Whether two names differ in nothing a disk may fold is not a table's to
// say: exFAT keeps its own upcase table on the disk, NTFS its $UpCase file,
// and both take letters far beyond ASCII for one (Ü and ü; Ⱥ and ⱥ, of
// other lengths in UTF-8; σ and ς), each its own set of them. Nor is a
// file's number or stamp: exfat-fuse numbers each spelling of a name anew,
// and a release's files are of one size and time as often as not. So the
// disk is asked, in a folder of ours (zip_ask_one_entry, Files/io_temps.h).

// Whether the names x and y (one name each) are one entry in the folder dir
// (ending in '/', "" for the current folder): 1, 0, or -1 where the disk
// cannot tell (a folder this process may not write in, a disk gone). Two
// entries where the folder does not fold letter case (or is not there);
// one where it does and they differ in the case of ASCII letters alone
// (which is what it was asked); else the disk's answer, asked once per
// disk and pair of names until io_folder_case_forget.
int io_names_one_entry(const std::string& dir, const std::string& x, const std::string& y);

// The name dir's listing holds for the entry name is (dir ending in '/', ""
// for the current folder): name itself, else one alike but for the case of
// its ASCII letters (folder_listed_name of Files/case_desens.h), else, where
// lstat finds name, the listed name of its kind the disk takes it for
// (io_names_one_entry), asked about those that look like it (its number, or
// its size and time) first. "" when none is, or the disk cannot tell.
std::string io_entry_name(const std::string& dir, const std::string& name);
// path with each name after its first `from` characters as io_entry_name
// finds it in the folder found so far; a folder's name found in no listing
// stays as spelt. "" when the last name is found in none. Through the
// memo while one lives (Files/case_desens.h).
std::string io_entry_path(const std::string& path, size_t from = 0);

// Whether the paths a and b, alike in their first `from` characters and of
// as many names after them, are one entry on the disk: each name in which
// they differ is asked of the folder the names before it lead to
// (io_names_one_entry), whether or not either is made yet. 1, 0, or -1
// where the disk cannot tell one of them and none tells two entries.
int io_one_entry_answer(const std::string& a, const std::string& b, size_t from = 0);
// The same, true only where the disk says one entry.
bool io_one_entry(const std::string& a, const std::string& b, size_t from = 0);

// A test's disk, as the letter-case question above asks it; a null member
// is the kernel's own call.
struct io_case_probe {
    long (*fs_type)(const char* folder);              // statfs's f_type; -1 when it fails
    int (*flags)(const char* folder, unsigned* out);  // FS_IOC_GETFLAGS: 0, or an errno
    int (*status)(const char* path, struct stat* st); // lstat: 0, or -1 with errno set
    // Whether the disk takes names x and y for one entry in the folder dir
    // (ending in '/'): 1, 0, or -1 with errno set (zip_ask_one_entry).
    int (*one_entry)(const char* dir, const char* x, const char* y);
};
// Test hook: the letter-case question asks through probe (the listing goes
// through folder_set_open_hook, Files/case_desens.h). Returns the previous
// one.
io_case_probe io_set_case_probe_hook(const io_case_probe& probe);
