// File operations and the error codes every file and network call returns.
// A code is 0 for success, a Linux errno value, one of the own codes below,
// or (from a zip extraction) one of minizip's negative UNZ_ codes.
//
// Also here: the existence tests, launch_app (which ends this program through
// the shell's shutdown hook once the other one runs) and the large-address
// patch of Windows executables. A code is returned, never shown: what the user
// must see goes through __VOVARU_alert, once, where the failure is found.
//
// A rename that must not replace anything (rename_no_replace) works wherever
// a plain rename works, with fallbacks for disks without the kernel's
// no-replace rename or hard links; those, and the names of ours a file
// passes through when it is given another spelling (io_take_spelling), are
// the temporary names' module's (Files/io_temps.h), which keeps the rule
// that no file stands under a name its sweep takes without a live run's lock.
// A file is never renamed straight onto another spelling of its own name,
// and after every respelling a look tells that it still stands, with its
// bytes, under one of its names, or that it is lost (kErrNameLost).
// A symbolic link made by io_make_symlink answers kErrDiskNoSymlinks where
// the file system has none (FAT, exFAT, some shared folders), so the user
// hears of the disk's limit rather than of access. Likewise a name the disk
// refuses (a '?' on exFAT, an 'é' on FAT through fusefat) is told as such
// (kErrDiskBadName, io_refused_name), not as a missing folder or the user's
// access, and by the rules of the disk's own kind where it is known
// (Files/disk_kind.h).
//
// The calls some file systems lack go through a test hook of the temporary
// names' module (io_set_disk_calls_hook, Files/io_temps.h), so a test makes
// them answer as those disks do.
#pragma once

#include <string>

// The program's own error codes.
enum {
    kErrZipOpen = 20001,       // a zip archive cannot be opened
    kErrZipRead = 20002,       // a zip archive cannot be read
    kErrZipCreate = 20003,     // a zip archive cannot be created
    kErrZipWrite = 20004,      // a zip archive cannot be written
    kErrZipForkTooBig = 20005, // a source resource fork of more than 2 GB
    kErrFileOpenRead = 20006,  // a file cannot be opened for reading
    kErrNetReconnect = 20007,  // network: internal reconnect error
    kErrNetBadState = 20008,   // network: bad state
    kErrNetAlloc = 20009,      // network: no connection could be allocated
    kErrNetWriteFile = 20010,  // network: the incoming file cannot be written
    kErrNetNoServer = 20011,   // network: the server cannot be found
    kErrZipCorrupt = 20012,    // a downloaded archive has a bad header
    // Large-address patch of a Windows executable; these two have no user
    // text (error_str gives its fallback).
    kErrNotExeMZ = 20013, // the file does not start with "MZ"
    kErrNotExePE = 20014, // no "PE\0\0" where the DOS header points
    // What an extraction checked against the directory list; no user text
    // either: the installer tells what they mean.
    kErrZipEntryMissing = 20015, // the archive does not hold the file it was asked for
    kErrZipEntryDiffers = 20016, // the file's bytes are not the ones asked for
    // An extraction stopped by its caller (zip_stop_when) before its end.
    kErrZipStopped = 20017,
    // The file under the name an extraction was to replace is no longer the
    // one its caller decided about (zip_expected's replaces): it stays.
    kErrZipTargetChanged = 20018,
    // The destination's file system cannot hold a symbolic link.
    kErrDiskNoSymlinks = 20019,
    // The destination's file system cannot hold a name: one whose kind is
    // not known (io_bad_name_code names the kind where it is).
    kErrDiskBadName = 20020,
    kErrDiskBadNameFat = 20021,   // FAT: some characters, and through fusefat any byte beyond ASCII
    kErrDiskBadNameExfat = 20022, // exFAT: some characters
    kErrDiskBadNameNtfs = 20023,  // NTFS with Windows' rules: some characters, names such as CON
    // A file given another spelling of its name through a temporary one
    // stands under neither spelling afterwards.
    kErrNameLost = 20024,
    // The file an extraction was asked for declares more bytes than its
    // caller's bound (zip_expected's most): not written. No user text: the
    // caller tells what the bound is.
    kErrZipEntryTooLarge = 20025,
};

// Whether code is one of the kErrDiskBadName codes above.
bool io_bad_name(int code);
// The kErrDiskBadName code naming the kind of the disk path lies on
// (Files/disk_kind.h).
int io_bad_name_code(const std::string& path);

struct err_msg_row {
    int code;
    const char* text;
};

// The user texts of the codes, ended by the row {0, nullptr}.
extern const err_msg_row kErrMsgs[];

// Where the last failing file step was: this module's path and the line.
// Set by the file operations here and by the zip writer, read by the zip
// writer's log line; each thread has its own (an extraction may run off the
// main thread). The zip extraction keeps its own place instead, under the
// same module path.
extern thread_local const char* sErrFile;
extern thread_local int sErrLine;

// The module path recorded in sErrFile and named by the zip extraction.
constexpr const char* kIoUtilsSource = "HLutils/Files/io_utils";

// Records a failure at line in sErrFile/sErrLine; pass __LINE__.
inline void io_note_failure(int line)
{
    sErrFile = kIoUtilsSource;
    sErrLine = line;
}

// Text of any code; unknown codes get "Unknown error occurred (%d)". EFBIG
// names the file-size limit this process runs under, where it has one.
std::string error_str(int code);

// Whether a failure is worth an alert to the user.
int show_del_err(int err);      // never: always 0
int show_make_dir_err(int err); // any failure except "exists already"

// Creates one folder (mode 0755); one trailing '/' is dropped first.
// 0, or the errno (17 when it exists, 2 when the parent is missing or no
// name is left), or a kErrDiskBadName code where the parent is there and
// the disk refuses the name (io_refused_name).
int make_folder(const std::string& path);

// Whether a failure err to put a file or folder at path, whose folder is
// there, is the disk refusing the name itself: exfat-fuse answers ENOENT,
// fusefat EPERM, the kernel's FAT and ntfs-3g's Windows rules EINVAL,
// others EILSEQ, where nothing stands at path. EINVAL and EILSEQ speak of
// the name; ENOENT and EPERM are also a folder's answer that takes no new
// name at all (one made immutable or append-only, chattr +i or +a), so
// there a probe must show that a plain name of ours goes in where this one
// does not: made, a file made beside it in the same folder just before (a
// temporary one, its lock held), renamed to a plain name and back; without
// made, a temporary file made there and removed.
bool io_refused_name(int err, const std::string& path, const std::string& made = std::string());

// Removes app_path + path: an empty folder when it ends in '/', else the
// file or link. 0, 2 for an empty path, or the errno.
int delete_file(std::string path);

// Renames folder + from to folder + to (plain concatenation), replacing an
// existing target. 0 or the errno.
int rename_file(const std::string& folder, const std::string& from, const std::string& to);
// Renames from to to (full paths, a file or a folder) only while nothing
// stands at to: EEXIST when something does, whatever it is. 0 or the errno
// of the way that failed (the ways on disks without the kernel's own:
// zip_rename_no_replace, Files/io_temps.h).
int rename_no_replace(const std::string& from, const std::string& to);

// On a folder that folds letter case (io_folder_folds_case, Files/case_fold.h),
// gives the entry at path the spelling of path's last name, where the
// folder's listing holds it under another: never by a rename straight from
// one spelling onto the other (lowntfs-3g with uid= removes an entry renamed
// onto itself, and the kernel on ext4's casefold folders takes it for
// nothing), but by a rename to a name of ours and from it to the spelling,
// the entry locked or under a name no sweep takes meanwhile
// (zip_move_through_ours, Files/io_temps.h). Looked at and moved under
// path's spelling where that finds it (the caller's, just acted through:
// where the kernel keeps each spelling's entry a while, another may still
// lead to a file a replacement put aside), else under the listed one. Then
// looked at again: the folder's listing, read anew, holds a spelling of the
// name, and it or one the entry was moved by leads to the same file (its
// number, or on a disk that numbers anew, its kind and size). 0 (also where
// there is nothing to do, and where the disk keeps a spelling of its own, as
// lowntfs-3g with ignore_case lists every name in lower case), or the errno
// of the rename that failed: the entry then keeps its old spelling, never
// the temporary one; or kErrNameLost where it stands under none of its
// spellings with its bytes afterwards, whatever the renames answered, which
// its caller names as a failure.
int io_take_spelling(const std::string& path);

// Makes the symbolic link path leading to target. 0, kErrDiskNoSymlinks
// where the file system has no symbolic links, or the errno.
int io_make_symlink(const std::string& target, const std::string& path);
// The text of the symbolic link at path; "" where no link reads there, or
// its text is longer than a path may be.
std::string io_link_text(const std::string& path);

// 1 when app_path + path (one trailing '/' dropped, letter case repaired)
// is an existing folder.
bool dir_exists(std::string path);
// 1 when app_path + path (letter case repaired) exists and is not a folder.
bool file_exists(std::string path);

// Starts app_path + app (one trailing '/' dropped) with the arguments
// "-path" arg (none when arg is empty) and, once the program is running,
// shuts this one down and exits with status 1. Returns only when the start
// failed: the errno of fork, pipe or execv.
int launch_app(const std::string& app, const std::string& arg);

// Sets the large-address-aware bit of a Windows (PE) executable at path (no
// app_path prefix). 0, an errno, 5 for a short read or write, kErrNotExeMZ
// or kErrNotExePE.
int make_file_large_address_aware(std::string path);
