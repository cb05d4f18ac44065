// A file opened and mapped for reading under the program's path rules: the
// path is relative to app_path, a '\\' or ':' in it is fatal (except in the
// part the user chose), the whole path takes at most kMaxFilePath characters,
// and the letter case is repaired on a case-sensitive disk (only when the path
// as spelt does not open). Only a regular
// file opens (non-blocking, so a FIFO cannot hang it); an empty one maps to a
// non-null start equal to its end.
//
// The data files' reader (OOPS_cpp/xmap) maps its files through this, and
// the file signer (io_md5) opens the files it signs through it. A file's
// stamp is taken again (io_file_stamp_at) by the extraction before it
// replaces a file and by the installer before it deletes one. A symbolic
// link is read through, but stamped as itself (lstat): what it leads to may
// be a file the same installation has just replaced, and a link is never
// the file it leads to (a file behind it has a name, and a stamp, of its
// own). The open tries the name without following a link first, so a
// regular file costs no more calls than before.
//
// Only an error that belongs to the file says something about it: a name
// that does not open for want of descriptors or memory, or an interrupted
// open (io_short_of_resources), is neither missing nor unreadable; the
// caller learns the error, no stamp and no letter-case repair, and may try
// again. A regular file another program holds (a lease: the open, which
// may not wait, answers EAGAIN; io_held_by_another) is there and is the
// file's own matter: the caller learns the error and the file's stamp (one
// stat, which no lease holds up), and may try again once the holder lets go.
//
// io_name_book keeps what an installation's own acts did to a file it lists
// under several names (the release's hard links), so that every other change
// still counts as a change.
//
// Not every disk keeps a file's number (st_ino) while the file lives. The
// kernel's FAT and exFAT make one up each time they read a file's entry
// anew, once the kernel has dropped the file from its cache (memory runs
// short, a big update); exfat-fuse and fusefat give a new one then too, and
// exfat-fuse one per spelling a file is looked up by ("Readme.txt" and
// "README.txt" are two numbers for one file); vboxsf and CIFS without the
// server's numbers make them up as well. On such a disk (io_disk_renumbers)
// a stamp marks a file by all it holds but the number, and two stamps alike
// in that are taken for one file. Left open there: a file put in the place
// of another with the same size and times is taken for it. Those disks keep
// times coarsely (FAT the modification time to 2 s, exfat-fuse to the
// second, which it gives as the change time too), so a file rewritten to
// its size within that time is taken for itself there, numbers or not.
//
// Some disks fold letter case (Files/case_fold.h): "Readme.txt" and
// "README.txt" are one entry there, and the name its folder's listing holds
// is the one the user sees.
//
// Test hooks: io_set_numbering_hook passes every status a stamp is made of
// through a test's function and tells which disks number their files anew,
// so a test disk numbers its files as such a disk does.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Longest full path the reader and writer take (the path buffer is 500 bytes).
constexpr int kMaxFilePath = 499;

// Whether the file system on device dev may give a file another number
// while the file lives (see above): the kernel's FAT and exFAT, every FUSE
// one (a FUSE server numbers as it likes, and which one serves the disk
// cannot be known), vboxsf and VMware's shared folders, and CIFS without
// the server's numbers (noserverino). Read from this process's mount table
// once per device until the table changes (a mount or an unmount); a
// device it does not list (a btrfs subvolume), or a table that cannot be
// read, keeps its numbers.
bool io_disk_renumbers(std::uint64_t dev);

// One mount of this process's mount table (/proc/self/mountinfo).
struct io_mount {
    std::string id;                // the mount's id
    unsigned major = 0, minor = 0; // its device, as the kernel numbers it there
    std::string type;              // its file system ("ext4", "fuse.fusefat", ...)
    std::string options;           // the file system's own options ("rw,noserverino,...")
    std::string source; // what is mounted ("/dev/sdb1", an image), as the table escapes it
};
// The mounts, in the table's order; none when it cannot be read.
std::vector<io_mount> io_mount_table();

// What the status of a regular file or of a symbolic link (its own, not
// its target's) said: one lstat later tells whether it may have changed
// since. A write moves the change time, even when the size and the
// modification time are put back; so does a name of the file removed or
// added, which only io_name_book excuses, for the acts it was told of.
// Empty: neither was there. The number counts only on a disk that keeps it.
struct io_file_stamp {
    bool present = false;
    bool link = false; // a symbolic link's own status
    std::uint64_t dev = 0, ino = 0, size = 0;
    std::int64_t mtime_ns = 0, ctime_ns = 0;
    std::uint64_t links = 0; // its names (hard links)
    bool operator==(const io_file_stamp& o) const
    {
        // The disk is asked last, and only about another number.
        return present == o.present && link == o.link && dev == o.dev && size == o.size &&
               mtime_ns == o.mtime_ns && ctime_ns == o.ctime_ns && links == o.links &&
               (ino == o.ino || io_disk_renumbers(dev));
    }
    bool operator!=(const io_file_stamp& o) const { return !(*this == o); }
    // Both name the same file on the disk: its number, or where the disk
    // numbers anew, the whole stamp.
    bool same_file(const io_file_stamp& o) const
    {
        return present && o.present && dev == o.dev && (ino == o.ino || *this == o);
    }
};

// A mapped file; all null and fd 0 while none is open.
struct io_mapping {
    const char* start = nullptr; // first mapped byte
    const char* end = nullptr;   // one past the last byte
    int fd = 0;                  // open descriptor, 0 for none
    io_file_stamp stamp;         // the status of the name opened (of a link, its own)
    std::uint64_t size = 0;      // the file's size in bytes
    int error = 0;               // why the last open or mapping failed (an errno)
};

// The error is the program's own, not the file's: no descriptor or memory
// left to it (io_own_shortage of Files/io_shortage.h), or a call interrupted
// (EINTR), which a signer simply makes again.
bool io_short_of_resources(int err);
// The error is that of a regular file another program holds for itself:
// an open that may not wait met a lease on it (F_SETLEASE; Samba's oplocks
// and the NFS server's delegations are leases) and answered EAGAIN. The
// file opens once the holder lets go, or once the kernel breaks the lease:
// at the first open after /proc/sys/fs/lease-break-time seconds (45 by
// default) from the open that first met it.
bool io_held_by_another(int err);

// Checks path, lets go of what m held, then opens and maps app_path + path;
// returns m->start (null when the file cannot be opened or mapped, with
// m->error set: a mapping's ENOMEM is the program's own want, not the file's). The first
// user_part characters of path are a folder the user chose (the
// destination), where Linux allows '\\' and ':'.
const char* io_map_open(io_mapping* m, const std::string& path, size_t user_part);
// The same rules and checks without the mapping (a reader through the
// descriptor): fills m->fd and m->size, start and end stay null. Returns the
// descriptor, or -1 when the file cannot be opened, with m->error set; m->stamp
// then still holds the status of a regular file that is there but may not be
// read (no permission), or of a link that leads to no file that opens, so a
// later lstat tells whether it changed, or of a file another program holds
// (io_held_by_another). When the error is the program's own
// (io_short_of_resources) m->stamp stays empty: nothing is known of the file.
// as_spelt: no letter-case repair (which lists folders, best kept on one
// thread): a name that is not there as spelt fails with ENOENT or ENOTDIR.
int io_open_read(io_mapping* m, const std::string& path, size_t user_part, bool as_spelt = false);
// Unmaps and closes; m is then empty.
void io_map_close(io_mapping* m);

// The stamp of the regular file or link that io_map_open would open at path
// (the letter case repaired the same way): one lstat when the path is
// spelled as on the disk. Empty when there is none.
io_file_stamp io_file_stamp_of(const std::string& path);
// The stamp of the regular file or link at full, a path taken as it is (no
// app_path, no letter-case repair): one lstat. Empty when there is none;
// *there, when given, tells whether anything stands at full (a folder too).
io_file_stamp io_file_stamp_at(const std::string& full, bool* there = nullptr);
// The stamp of the regular file open as fd (one fstat). Empty when that
// fails or fd is no regular file.
io_file_stamp io_file_stamp_fd(int fd);

// A test's disk, as the stamps see it.
struct io_numbering {
    // Every status a stamp is made of passes through it (a test's disk that
    // numbers its files anew changes st_ino); null: as the kernel answered.
    void (*status)(struct stat* st);
    // Whether the disk of device dev numbers its files anew; null: as the
    // mount table tells.
    bool (*renumbers)(std::uint64_t dev);
};
// Test hook: the stamps take their status through hook. Returns the
// previous one.
io_numbering io_set_numbering_hook(const io_numbering& hook);

// The files a caller lists under two names or more (hard links) and acts on
// name by name, each act only while the file there is the one decided about.
// (A disk that numbers a file anew may give its names numbers of their own:
// its names are then each a file of one name, and after an act on one the
// others, whose change time moved, stay as changed.)
// Removing one name of a file, or putting another file under it, moves the
// file's change time and lowers its count of names: to the next check of
// another of its names, that would look like a change. So each act on such
// a name runs in an io_name_turn: the check, the act and a new stamp of the
// file through its other names are one step under the book's lock, and the
// next check of those names compares with that stamp. Nothing else is
// excused: a name the user removed, or a write, is a change. Shared by the
// threads that act (the pump, the extractions on the workers).
class io_name_book
{
  public:
    // Forgets every file, then keeps those that two of names (each with the
    // stamp it was decided on, one file's names with one stamp) name.
    void set(const std::vector<std::pair<std::string, io_file_stamp>>& names);

  private:
    friend class io_name_turn;
    struct file {
        io_file_stamp decided, now; // now: after the last act on one of its names
        bool acted = false;
        std::vector<std::string> names;
    };
    std::mutex lock;
    std::map<std::pair<std::uint64_t, std::uint64_t>, file> files; // by device and inode
};

// One act on a name of a file decided about as `decided`: while the turn
// lives, no other act on a name of that file runs. Cheap for a file of one
// name (no lock).
class io_name_turn
{
  public:
    io_name_turn(io_name_book* book, const io_file_stamp& decided);
    io_name_turn(const io_name_turn&) = delete;
    io_name_turn& operator=(const io_name_turn&) = delete;
    // What the file there must still be: `decided`, or the stamp the last
    // act on another of its names left.
    const io_file_stamp& expected() const { return want; }
    // The caller has removed the name or put another file under it, after a
    // check that found there the file `found` stamps: when that was the
    // expected one, the file is stamped again through its other names.
    void acted(const io_file_stamp& found);

  private:
    std::unique_lock<std::mutex> hold;
    io_name_book::file* f = nullptr;
    io_file_stamp want;
};
