// The temporary files the extraction writes an entry into before renaming it
// into place: free names beside the target, creating one, writing every byte,
// and the sweep of those a dead run left behind.
// May call: POSIX files, the folder listings (case_desens), the raw clock
// (UTL_time). Called by: the zip extraction (io_zip, zip_pipeline), the zip
// writer (io_zip_write), the preferences' save (xmap's ouf_save_text, pref),
// the disk scan's sweep and the rename check's trial folder (installer).
//
// A folder may be written by two installers at once: the README lets two
// installations link one folder of the user's ("Custom Scenery"), which no
// destination lock covers. So a temporary file says itself whether it is in
// use: its writer holds an exclusive flock on it from its making until it is
// renamed into place or removed (zip_create_temp, zip_seal_temp), and the
// lock dies with the writer however that ends. Whatever makes a file under
// such a name, even for a moment (a probe), makes it so. The sweep removes a
// file only while it holds that lock itself, and only while the name still
// leads to the file it locked.
//
// The making is an exclusive create, then the lock: for a moment the file is
// there unlocked. What a sweep sees then is an empty file just made, and an
// empty file goes only once it is kZipTempStaleSeconds untouched (neither
// written nor its status changed: the later of its modification and change
// times). A writer writes only once it holds the lock, so a file with bytes
// in it that a sweep can lock is no one's. Should a sweep take such a file
// all the same (a disk whose clock runs an hour apart from ours), the writer
// is not hurt: its lock then fails on the sweep's, or it finds its name gone
// or leading to another file, and it makes another under a fresh name.
// Never is a lock waited for.
//
// Where a lock cannot be judged, the sweep goes by age alone: a file goes
// once kZipTempStaleSeconds untouched, as every writer touches its file as
// it goes and keeps it for a moment after its last write. That is so where
// the disk has no flock, where the file cannot be opened to lock it (another
// user's, no read permission), and on a disk another machine may write at
// the same time, whose locks the kernel may keep to this machine: NFS, CIFS
// and SMB, every FUSE disk (exfat-fuse, fusefat, sshfs: the kernel keeps
// their locks to itself unless the server takes them, which cannot be
// known), 9p, Ceph, AFS and the like (zip_disk_judges_locks). A file that
// cannot be opened for the program's own want of descriptors or memory is
// left for the next sweep.
//
// A link under a temporary name (an entry that is a link, made and renamed
// at once) cannot be locked: the sweep takes it at any age, and its maker
// makes it again under a fresh name when the rename finds it gone.
//
// The rename check at the end of an installation (installer/folders) renames
// a trial folder of ours on the destination's disk. That folder has a
// temporary name and mode 0700 and holds one file, its mark kZipTrialMark,
// locked and written as a temporary file is; both go when the check ends
// (zip_make_trial_folder, zip_remove_trial_folder). The sweep removes a
// folder of a temporary name only when it holds nothing but that mark, the
// mark judged as a temporary file is (a killed check's), or when it is empty,
// mode 0700 and kZipTempStaleSeconds untouched (a check killed right after
// its mkdir, or right before its rmdir): any other folder is the user's.
//
// Test hook: zip_set_temp_hook calls a test's function at the moments of a
// temporary file's life (zip_temp_moment), so a test can sweep, remove or
// pause there, or kill the writer.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <string>

// Attempts at a free temporary name.
constexpr int kZipTempTries = 100;

// A new temporary file beside p, opened for writing, its name in tmp; -1 with
// *err set to the errno when none could be made. Created exclusively: never
// a name that exists, never through a link. With dir an open folder, p and
// tmp are taken inside it. The descriptor holds the file's lock (on a disk
// with flock): keep it open until the file is renamed into place or removed
// (or hand it to zip_seal_temp).
int zip_create_temp(const std::string& p, std::string* tmp, int* err, int dir = AT_FDCWD);

// Closes fd, a temporary file's from zip_create_temp that is written, and
// answers what the close answers (a network disk may tell a failed write
// only then), while the file's lock stays held by *held, a descriptor of the
// same open file: close *held once the file is renamed into place or
// removed. Where no second descriptor can be had, *held is fd itself, left
// open, and the answer is fsync's. tmp and dir: the file's name and folder,
// as zip_create_temp took them, for the test hook.
int zip_seal_temp(int fd, int* held, const std::string& tmp, int dir = AT_FDCWD);

// Writes all n bytes to fd: 0, or the errno (EIO when nothing is written).
int zip_write_all(int fd, const char* data, size_t n);

// Each entry is written under a temporary name in its own folder and renamed
// into place: the prefix and then kZipTempRandom of [a-z0-9].
constexpr const char* kZipTempPrefix = ".zdz_";
constexpr int kZipTempRandom = 8;
// A free-looking name of that form in the folder of path (not yet created:
// open it with O_EXCL and try again on EEXIST).
std::string zip_temp_name_near(const std::string& path);
// True for exactly such a name.
bool zip_is_temp_name(const std::string& name);

// How long a temporary file or trial folder stays untouched before the sweep
// takes it where no lock tells (see above): far longer than any writer keeps
// one between two writes.
constexpr int kZipTempStaleSeconds = 3600;

// Removes the temporary files and links a dead run left in app_path + folder
// (ends in '/'), and its trial folders (see above); never another name, and
// never a file a running writer holds. With min_age_s > 0 a file goes only
// when it was also last written at least that many seconds before the raw
// clock's time of day (a link goes at any age). Returns how many went.
int zip_remove_stale_temps(const std::string& folder, int min_age_s = 0);
// The same in the open folder dir, which no link swapped in meanwhile leaves.
int zip_remove_stale_temps_at(int dir, int min_age_s);
// Only the dead trial folders in app_path + folder (ends in '/').
int zip_remove_dead_trial_folders(const std::string& folder);

// Whether the flock of the disk of the open folder dir reaches every process
// that may write there, so that a lock the sweep can take tells that no one
// writes (see above).
bool zip_disk_judges_locks(int dir);

// The trial folder's mark.
constexpr const char* kZipTrialMark = "zudezud-rename-check.lock";
// A trial folder of a temporary name beside p (mode 0700), holding its mark,
// locked and written; its path in *folder. The mark's descriptor, or -1 with
// *err set.
int zip_make_trial_folder(const std::string& p, std::string* folder, int* err);
// Removes the trial folder, now at folder (renamed since, perhaps), whose
// mark is open as mark: the mark, then the folder; closes mark.
void zip_remove_trial_folder(const std::string& folder, int mark);

// The moments of a temporary file's life the test hook is called at.
enum class zip_temp_moment {
    made,   // created, not yet locked
    held,   // locked, and still under its name (a trial's mark: written too)
    sealed, // written and closed, its lock held, not yet renamed
};
// Test hook: fn is called at each of those moments with the moment, the
// folder the name is taken in (dir, or AT_FDCWD) and the name as its writer
// has it. nullptr: none; returns the previous hook.
using zip_temp_hook_fn = void (*)(zip_temp_moment moment, int dir, const std::string& name);
zip_temp_hook_fn zip_set_temp_hook(zip_temp_hook_fn fn);
