// Every name of ours on the user's disk: the temporary files an extraction,
// the zip writer and the preferences' save write before renaming them into
// place, the trial folders of the rename check and of the letter-case
// check (which names the disk takes for one), the names a file passes through
// when it is renamed (the renames that replace nothing, on disks without the
// kernel's own, and a file given the release's spelling of its name), and
// the sweep of those a dead run left behind. Nothing else makes, moves a
// file through, or removes a name of ours.
// May call: POSIX files, the folder listings (case_desens), file stamps
// (io_map), the time of day (UTL_time). Called by: the zip extraction (io_zip,
// zip_pipeline), the zip writer (io_zip_write), the preferences' save
// (xmap's ouf_save_text, pref), the letter-case questions' probes
// (case_fold), the renames of the file layer (io_utils: rename_no_replace,
// io_take_spelling, io_make_symlink), the disk scan's sweep, the rename
// check and the installation folder's respelling (installer).
//
// The rule: no file of anyone's ever stands under a name the sweep may take
// (kZipTempPrefix) without the lock of a live run. A folder may be written by
// two installers at once: the README lets two installations link one folder
// of the user's ("Custom Scenery"), which no destination lock covers, so a
// temporary file tells itself whether it is in use: its writer holds an
// exclusive flock on it from before it takes the name until it is renamed
// into place or removed (zip_create_temp, zip_seal_temp), and the lock dies
// with the writer however that ends. The sweep removes a file only while it
// holds that lock itself, and only while the name still leads to the file it
// locked. Never is a lock waited for.
//
// A file is made under a birth name (kZipBirthPrefix), which no sweep takes
// from a live run, locked there and only then renamed to its temporary name:
// a temporary name never stands for an unlocked file of a live run, and the
// sweep removes every one it can lock, whatever its size (a run killed in
// the middle of a write leaves an empty one as often as not). A birth name
// goes only as an empty regular file the sweep can lock, kZipTempStaleSeconds
// untouched and named: a run killed in the instant between its making and
// its rename.
// Where the sweep goes by age (below), the file is made at its temporary
// name at once, the age covering that instant: a FUSE disk is spared a
// rename per file (fusefat, under two extractions at once, then answers
// ENOENT to a file's making now and then).
//
// A file moved through a name of ours (zip_move_through_ours, the
// respelling's way; zip_rename_no_replace to a temporary name) is locked
// before it moves and stays locked until it stands under its own name again;
// what cannot be locked (a link, a file this process may not open, one
// another program holds a lock of) moves through a birth name instead, which
// no sweep takes, and so does every file where the sweep goes by age (a
// FUSE disk: fusefat loses the bytes of a file renamed while open now and
// then). So a respelling a sweep meets never loses the file. It is the
// respelling's only way: an entry is never renamed straight onto another
// spelling of itself, which lowntfs-3g mounted with uid=, gid= or umask=
// takes for a removal where the kernel, which keeps each spelling's entry a
// second there, still holds the other spelling for a file since replaced.
//
// Where a lock cannot be judged, the sweep goes by age alone: a file goes
// once kZipTempStaleSeconds untouched (neither written nor its status
// changed: the later of its modification and change times), as every writer
// touches its file as it goes and keeps it for a moment after its last write,
// and named as long: every name of ours carries the time the run took it (by
// the time of day, the sweep's own), never judged by the file's times alone. A
// file moved through one keeps its own times, and an archive may have dated
// it years back, which exfat-fuse gives as its change time too: an empty
// one, respelt through a birth name, or the extraction's, dated before its
// rename into place, is no dead run's while it moves. A name of a run before
// names carried their time is judged by the file's times.
// That is so where the disk has no flock, where the file cannot be opened to
// lock it (another user's, no read permission), and on a disk another
// machine may write at the same time, whose locks the kernel may keep to this
// machine: NFS, CIFS and SMB, every FUSE disk (exfat-fuse, fusefat, sshfs:
// the kernel keeps their locks to itself unless the server takes them, which
// cannot be known), 9p, Ceph, AFS and the like (zip_disk_judges_locks). A
// lock held on this machine keeps a file there too. A file that cannot be
// opened for the program's own want of descriptors or memory is left for
// the next sweep.
//
// A link under a temporary name (an entry that is a link, made and renamed
// at once) cannot be locked: the sweep takes it at any age, and its maker
// makes it again under a fresh name when the rename finds it gone.
//
// The rename check at the end of an installation (installer/folders) renames
// a trial folder of ours on the destination's disk. That folder has a
// temporary name and mode 0700 and holds one file, its mark kZipTrialMark,
// made, locked and written as a temporary file is; both go when the check
// ends (zip_make_trial_folder, zip_remove_trial_folder: the mark is closed
// before it is removed, as a FUSE disk keeps a removed file that is still
// open under a hidden name, which would keep the folder). The sweep removes
// a folder of a temporary name only when it holds nothing but that mark (or
// the mark's birth name), judged as a temporary file is (a killed check's),
// or when it is empty, kZipTempStaleSeconds untouched and of mode 0700, or
// of its folder's mode on a disk that keeps no modes (exFAT, FAT): a check
// killed right after its mkdir, or right before its rmdir. Any other folder
// is the user's. The letter-case check (zip_ask_one_entry: whether the disk
// takes two names for one entry) asks in a trial folder of its own, whose
// mark is kZipCaseMark, beside which it makes an empty file under a name
// asked about: a killed check's folder goes as a dead trial folder does,
// with the empty files beside its mark, and one holding anything else stays.
//
// A rename that must not replace anything (rename_no_replace) works wherever
// a plain rename works. Not every file system Linux mounts has the kernel's
// no-replace rename (renameat2's RENAME_NOREPLACE: FAT, exFAT, NFS, CIFS,
// vboxsf and VMware shared folders, most FUSE ones answer EINVAL), nor hard
// links (FAT, exFAT, vboxsf, VMware shared folders and CIFS without Unix
// extensions answer EPERM or EOPNOTSUPP). Each way is tried in turn, the
// safest first, and the next only where the disk answered that it lacks the
// feature:
//   1. the no-replace rename: the kernel looks and renames in one step;
//   2. a file: a second name, made only where none is (link), then the old
//      name removed. On NFS a link whose reply was lost and sent again
//      answers EEXIST though it was made: a name that is the same file is
//      taken for the link made, where the folder lists both names (where it
//      folds letter case, another spelling of the name is the entry itself,
//      which removing the old name would remove). A run killed in between
//      leaves the file under both names;
//   3. a file on a disk without hard links: an empty file of ours made at the
//      name only where none is (O_EXCL), then the file renamed over it, once
//      a look shows it still there (its stamp, Files/io_map.h: where the
//      disk numbers a file anew, an empty file of its times). Left open: a
//      file put at the name in place of ours between that look and the
//      rename is replaced, and a run killed in between leaves the empty file
//      at the name;
//   4. a folder, a file where the disk refuses to rename over our empty
//      file, or anything renamed to a name of ours (random letters: no one
//      else puts anything there): a look at the name, then the rename. Left
//      open: what is put at the name between the two is replaced where the
//      disk replaces it (a folder replaces only an empty folder, never a file
//      or a folder with anything in it).
// A symbolic link made by io_make_symlink answers kErrDiskNoSymlinks where
// the file system has none (FAT, exFAT, some shared folders), so the user
// hears of the disk's limit rather than of access.
//
// Test hooks: zip_set_temp_hook calls a test's function at the moments of a
// temporary file's life (zip_temp_moment), so a test can sweep, remove or
// pause there, or kill the writer; io_set_disk_calls_hook makes the calls
// some file systems lack (each answers as the kernel: 0, or -1 with errno),
// so a test makes them answer as those disks do; rename_no_replace,
// io_take_spelling and io_make_symlink call them.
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
// into place: the prefix and then kZipTempRandom of [a-z0-9], random but for
// the last kZipNameStamp, the minute the name is taken (the time of day's
// minutes since 1970 in base 36, digits [0-9a-z], the first the most
// significant). No longer: fusefat fails to make many names of more than
// thirteen letters. Where the last letters tell a time more than a day
// ahead, the name is of a run before names carried their time.
constexpr const char* kZipTempPrefix = ".zdz_";
constexpr int kZipTempRandom = 8;
constexpr int kZipNameStamp = 6;
// A free-looking name of that form in the folder of path, taken now (not
// yet created: make it only where none is and try again on EEXIST). Only a
// file locked before it takes the name, a trial folder or a link goes there.
std::string zip_temp_name_near(const std::string& path);
// True for exactly such a name.
bool zip_is_temp_name(const std::string& name);
// A birth name: the same with this prefix. Where a temporary file is made
// and locked, and what cannot be locked passes through (see above).
constexpr const char* kZipBirthPrefix = ".zdz-";
// True for exactly such a name.
bool zip_is_birth_name(const std::string& name);

// How long a temporary file or trial folder stays untouched before the sweep
// takes it where no lock tells (see above): far longer than any writer keeps
// one between two writes.
constexpr int kZipTempStaleSeconds = 3600;

// Removes the temporary files and links a dead run left in app_path + folder
// (ends in '/'), its trial folders and its empty files under a birth name
// (see above); never another name, and never a file a running writer holds. With min_age_s > 0 a
// file goes only when it was also last written at least that many seconds before the time of
// day (UTL_wall_clock_now; a link goes at any age). Returns how many went.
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

// The letter-case check's mark.
constexpr const char* kZipCaseMark = "zudezud-case-check.lock";
// Whether the disk takes the names x and y (one name each, no '/') for one
// entry in a folder like dir (ending in '/'), asked in a trial folder of
// ours made in dir (of mode 0700, holding its mark kZipCaseMark; a casefold
// folder's new folders fold as it does): an empty file is made there under x
// (where the disk refuses x, under y) and looked up under the other. The
// file, the mark and the folder go before the answer. 1: one entry; 0: two
// (or names the disk holds neither of); -1 with *err set where the disk
// could not be asked (a folder this process may not write in, a full disk,
// a disk gone).
int zip_ask_one_entry(const std::string& dir, const std::string& x, const std::string& y, int* err);

// The moments of a temporary file's life the test hook is called at.
enum class zip_temp_moment {
    made,   // created under its birth name, not yet locked
    held,   // locked, and under its temporary name (a trial's mark: written too)
    sealed, // written and closed, its lock held, not yet renamed
};
// Test hook: fn is called at each of those moments with the moment, the
// folder the name is taken in (dir, or AT_FDCWD) and the name as its writer
// has it. nullptr: none; returns the previous hook.
using zip_temp_hook_fn = void (*)(zip_temp_moment moment, int dir, const std::string& name);
zip_temp_hook_fn zip_set_temp_hook(zip_temp_hook_fn fn);

// ---------------------------------------------------------------------------
// Renames through names of ours

// Renames from to to (full paths, a file or a folder) only while nothing
// stands at to, by the ways above: EEXIST when something does, whatever it
// is. 0 or the errno of the way that failed. A file renamed to a temporary
// name is locked while it moves (the lock its writer holds keeps it too).
// rename_no_replace (Files/io_utils.h) is this, its failure noted.
int zip_rename_no_replace(const std::string& from, const std::string& to);

// Moves the entry at from to to, beside it, through a name of ours (never a
// spelling of either): a regular file this process can lock, on a disk
// whose locks the sweep judges, under a temporary name, locked until it
// stands at to or back; anything else (a link, a file another holds a lock
// of or this process may not open, any file on a FUSE disk) under a birth
// name, which no sweep takes. The letter-case repair's way from one
// spelling of an entry to another, never renamed onto each other
// (io_take_spelling, Files/io_utils.h; the installation folder's rename to
// the release's spelling of its name). 0, or the errno of the rename that
// failed, the entry then back at back (from, unless given: the spelling it
// had, where from is another that finds it) as far as a plain rename takes
// it there.
int zip_move_through_ours(const std::string& from, const std::string& to,
                          const std::string& back = std::string());

// The kernel calls some file systems lack, as the renames above and the
// file layer's links (io_make_symlink) make them: each answers 0, or -1 with
// errno set.
struct io_disk_calls {
    int (*rename_noreplace)(const char* from, const char* to); // renameat2, RENAME_NOREPLACE
    int (*link)(const char* from, const char* to);
    int (*rename)(const char* from, const char* to); // a plain rename, which may replace
    int (*symlink)(const char* target, const char* path);
};
// Test hook: the calls above go through calls; a nullptr member is the
// kernel's own call. Returns the previous set.
io_disk_calls io_set_disk_calls_hook(const io_disk_calls& calls);
// The plain rename and the symbolic link in force: 0, or the errno.
int io_disk_rename(const std::string& from, const std::string& to);
int io_disk_symlink(const std::string& target, const std::string& path);
