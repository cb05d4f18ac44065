// Whether a folder folds letter case, asked of the folder itself, and a
// path as such a folder's listing spells it.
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
// the names after its first `from` characters as findPath_spellings finds
// them (Files/case_desens.h). Elsewhere, or where no such entry is listed,
// path itself (a stat of the folder, where the answer is kept).
std::string io_listed_spelling(const std::string& path, size_t from = 0);

// A test's disk, as the letter-case question above asks it; a null member
// is the kernel's own call.
struct io_case_probe {
    long (*fs_type)(const char* folder);              // statfs's f_type; -1 when it fails
    int (*flags)(const char* folder, unsigned* out);  // FS_IOC_GETFLAGS: 0, or an errno
    int (*status)(const char* path, struct stat* st); // lstat: 0, or -1 with errno set
};
// Test hook: the letter-case question asks through probe (the listing goes
// through folder_set_open_hook, Files/case_desens.h). Returns the previous
// one.
io_case_probe io_set_case_probe_hook(const io_case_probe& probe);
