#include "Files/io_utils.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <minizip/unzip.h>

#include "Files/case_desens.h"
#include "Files/case_fold.h"
#include "Files/disk_kind.h"
#include "Files/io_map.h"
#include "Files/io_temps.h"
#include "GenH/hl_report.h"
#include "GenH/hl_types.h"

thread_local const char* sErrFile = "";
thread_local int sErrLine = -1;

// Searched top to bottom; the texts are shown to users as they stand.
const err_msg_row kErrMsgs[] = {
    {kErrZipOpen, "We were unable to open a zip file. It may be missing or damaged"},
    {kErrZipRead, "We were unable to read from a zip file. It may be missing or damaged"},
    {kErrZipCreate, "We were unable to create a zip file"},
    {kErrZipWrite, "We were unable to write to a zip file. It may be missing or damaged"},
    {kErrZipForkTooBig, "We cannot compress a zip file because its source file resource fork is "
                        "more than 2 GB. The source file is probably damaged"},
    {kErrFileOpenRead, "We could not open a file to read from it"},
    {kErrNetReconnect,
     "We were unable to connct to the network due to an internal reconnect error"},
    {kErrNetBadState, "We wre unable to connect to the network due to a bad state error"},
    {kErrNetAlloc, "We could not allocate a connection to the network"},
    {kErrNetWriteFile, "We could not write the incoming file from the web to disk"},
    {kErrNetNoServer, "We could not find the server over the network"},
    {kErrZipCorrupt,
     "Part of the downloaded zip file is corrupted (the resource fork header is bad)"},
    {kErrZipStopped, "The extraction was stopped before its end"},
    {kErrZipTargetChanged, "The file there was changed after the installer looked at it"},
    {kErrDiskNoSymlinks, "The destination's file system cannot hold symbolic links (FAT and "
                         "exFAT disks have none), and the release has one there"},
    {kErrDiskBadName, "The destination's file system cannot hold this name (it refuses some "
                      "characters or names)"},
    {kErrDiskBadNameFat, "The destination's file system cannot hold this name (FAT disks refuse "
                         "some characters, such as ? * : \" < > |, and FAT through FUSE any "
                         "letter beyond plain ASCII)"},
    {kErrDiskBadNameExfat, "The destination's file system cannot hold this name (exFAT disks "
                           "refuse some characters, such as ? * : \" < > |)"},
    {kErrDiskBadNameNtfs, "The destination's file system cannot hold this name (NTFS disks with "
                          "Windows' rules refuse some characters, such as ? * : \" < > |, and "
                          "names such as CON, AUX or NUL)"},
    {kErrNameLost, "The file was lost while the installer gave it the release's spelling of its "
                   "name: it is under neither spelling"},
    {EAGAIN, "Resource temporarily unavailable"},
    {EDEADLK, "Resource deadlock avoided"},
    {ENAMETOOLONG, "File name too long"},
    {ENOSYS, "Function not implemented"},
    {ENOTEMPTY, "Directory not empty"},
    {EILSEQ, "Wide character encoding error"},
    {E2BIG, "Argument list too long"},
    {EACCES, "Permission denied. Perhaps you do not have access to a directory or file system"},
    {EBADF, "Bad file descriptor"},
    {EBUSY, "Device busy"},
    {ECHILD, "No child processes"},
    {EDOM, "Numerical argument out of domain"},
    {EEXIST, "File exists"},
    {EFAULT, "Bad address"},
    {EFBIG, "File too large"},
    {EINTR, "Interrupted system call"},
    {EINVAL, "Invalid argument"},
    {EIO, "Input/output error"},
    {EISDIR, "Is a directory"},
    {EMFILE, "Too many open files"},
    {EMLINK, "Too many links"},
    {ENFILE, "Too many open files in system"},
    {ENODEV, "Operation not supported by device"},
    {ENOENT, "No such file or directory"},
    {ENOEXEC, "Exec format error"},
    {ENOLCK, "No locks available"},
    {ENOMEM, "Out of memory"},
    {ENOSPC, "No space left on device. Perhaps your hard drive is full"},
    {ENOTDIR, "Not a directory"},
    {ENOTTY, "Inappropriate ioctl for device"},
    {ENXIO, "Device not configured"},
    {EPERM,
     "Operation not permitted. Perhaps you do not have access to a directory or file system"},
    {EPIPE, "Broken pipe"},
    {ERANGE, "Result too large"},
    {EROFS, "The destination file system is read-only"},
    {ESPIPE, "Illegal seek"},
    {ESRCH, "No such process"},
    {EXDEV, "Cross-device link"},
    // minizip's own codes that an extraction passes on. UNZ_ERRNO (-1) is
    // also the extraction's kErrZipLinkOrTime; UNZ_EOF is 0, no failure.
    {UNZ_ERRNO, "A zip archive could not be read, or a link or a file's date could not be set"},
    {UNZ_PARAMERROR, "The zip reader was called wrongly (an internal error)"},
    {UNZ_BADZIPFILE, "A damaged archive, or no zip archive: its headers do not agree"},
    {UNZ_INTERNALERROR, "The zip reader failed (an internal error, or no memory)"},
    {UNZ_CRCERROR, "A damaged archive: the CRC does not match"},
    {0, nullptr},
};

// EFBIG's text, with the file-size limit where this process has one: the
// shell's `ulimit -f` gives no other sign.
static std::string too_large_text(const char* text)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return text;
    return std::string(text) + ": this run may write files of at most " +
           std::to_string(static_cast<unsigned long long>(limit.rlim_cur)) +
           " bytes (its file-size limit, ulimit -f)";
}

std::string error_str(int code)
{
    for (const err_msg_row* row = kErrMsgs; row->text != nullptr; row++)
        if (row->code == code) return code == EFBIG ? too_large_text(row->text) : row->text;
    char fallback[256];
    std::snprintf(fallback, sizeof fallback, "Unknown error occurred (%d)", code);
    return fallback;
}

int show_del_err(int err)
{
    return 0;
}

int show_make_dir_err(int err)
{
    return err != 0 && err != EEXIST;
}

bool io_bad_name(int code)
{
    return code >= kErrDiskBadName && code <= kErrDiskBadNameNtfs;
}

int io_bad_name_code(const std::string& path)
{
    switch (io_disk_kind_of(path)) {
    case io_disk_kind::fat:
        return kErrDiskBadNameFat;
    case io_disk_kind::exfat:
        return kErrDiskBadNameExfat;
    case io_disk_kind::ntfs:
        return kErrDiskBadNameNtfs;
    case io_disk_kind::none:
        break;
    }
    return kErrDiskBadName;
}

namespace
{
// made renamed to a plain name of ours beside it and back: 1 where both
// renames went (the folder takes names), 0 where the first failed, -1 where
// the second failed and the file is left at *plain.
int renames_to_plain_name(const std::string& made, std::string* plain)
{
    *plain = zip_temp_name_near(made);
    struct stat st;
    if (lstat(plain->c_str(), &st) == 0 || std::rename(made.c_str(), plain->c_str()) != 0) return 0;
    return std::rename(plain->c_str(), made.c_str()) == 0 ? 1 : -1;
}

// A temporary file of ours made in folder (and removed): the folder takes
// new names.
bool takes_new_names(const std::string& folder)
{
    std::string tmp;
    int err = 0;
    const int fd = zip_create_temp(folder + "/x", &tmp, &err);
    if (fd < 0) return false;
    unlink(tmp.c_str());
    close(fd);
    return true;
}
} // namespace

bool io_refused_name(int err, const std::string& path, const std::string& made)
{
    if (err != ENOENT && err != EPERM && err != EINVAL && err != EILSEQ) return false;
    std::string name = path;
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    if (name.empty()) return false; // no name at all
    struct stat st;
    if (!made.empty() && lstat(made.c_str(), &st) != 0) return false;
    // Nothing there, or a name the disk cannot even look up.
    if (lstat(name.c_str(), &st) == 0 ||
        (errno != ENOENT && errno != EINVAL && errno != EILSEQ && errno != EPERM))
        return false;
    const std::string::size_type slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : name.substr(0, slash);
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (err == EINVAL || err == EILSEQ) return true;
    if (made.empty()) return takes_new_names(folder);
    std::string plain;
    const int renamed = renames_to_plain_name(made, &plain);
    // The caller removes made; a file stuck at the plain name is ours too.
    if (renamed < 0) unlink(plain.c_str());
    return renamed > 0;
}

int make_folder(const std::string& path)
{
    std::string p = path;
    if (!p.empty() && p.back() == '/') p.pop_back();
    if (mkdir(p.c_str(), 0755) != 0) {
        int err = errno;
        // EPERM from mkdir is no matter of access (that is EACCES), but of the
        // name or of the folder's flags.
        if (io_refused_name(err, p)) err = io_bad_name_code(p);
        io_note_failure(__LINE__);
        return err;
    }
    return 0;
}

int delete_file(std::string path)
{
    std::string p = app_path + path;
    if (p.empty()) return ENOENT;
    int rc;
    if (p.back() == '/') {
        p.pop_back();
        rc = rmdir(p.c_str());
    } else {
        rc = unlink(p.c_str());
    }
    if (rc != 0) {
        const int err = errno;
        io_note_failure(__LINE__);
        return err;
    }
    return 0;
}

int rename_file(const std::string& folder, const std::string& from, const std::string& to)
{
    const std::string a = folder + from;
    const std::string b = folder + to;
    if (std::rename(a.c_str(), b.c_str()) != 0) {
        const int err = errno;
        io_note_failure(__LINE__);
        return err;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// [SECTION] Renames that replace nothing, spellings, links

int rename_no_replace(const std::string& from, const std::string& to)
{
    const int err = zip_rename_no_replace(from, to);
    if (err != 0) io_note_failure(__LINE__);
    return err;
}

namespace
{
// The spelling of name that dir's listing holds, read now: name itself
// where listed, else the first alike but for the case of its ASCII letters;
// "" when none is, or (*listed false) when the folder cannot be listed.
std::string spelling_listed_now(const std::string& dir, const std::string& name,
                                bool* listed = nullptr)
{
    const std::vector<std::string>* names = folder_names_afresh(dir.empty() ? "." : dir);
    if (listed) *listed = names != nullptr;
    if (!names) return "";
    const std::string folded = fold_case(name);
    std::string other;
    for (const std::string& n : *names) {
        if (n == name) return n;
        if (other.empty() && n.size() == name.size() && fold_case(n) == folded) other = n;
    }
    return other;
}

// The entry stamped before, moved since: the same number (a rename moves
// the file the kernel holds, number and all), else, on a disk that numbers
// its files anew (io_disk_renumbers), the same kind and size; never its
// date, which fusefat sets anew at a rename.
bool moved_file(const io_file_stamp& before, const io_file_stamp& now)
{
    return now.present && now.link == before.link && now.dev == before.dev &&
           (now.ino == before.ino || (io_disk_renumbers(now.dev) && now.size == before.size));
}

// Whether the entry stamped before stands in dir under a spelling of name
// after a respelling that moved it by the paths tried: its folder's listing,
// read now, holds one (name itself, or one the disk keeps of its own, as
// lowntfs-3g with ignore_case lists every name in lower case), and that
// spelling, or one the file was moved by, leads to it. Each is looked at:
// where the kernel keeps a spelling's entry a while (lowntfs-3g with uid=,
// gid= or umask=), one may lead to a file put aside a moment ago, or to
// nothing.
bool stands_after(const std::string& dir, const std::string& name,
                  const std::vector<std::string>& tried, const io_file_stamp& before)
{
    std::vector<std::string> looks = tried;
    bool listed = false;
    const std::string spelt = spelling_listed_now(dir, name, &listed);
    if (listed && spelt.empty()) return false;
    if (listed) looks.insert(looks.begin(), dir + spelt);
    for (const std::string& p : looks)
        if (moved_file(before, io_file_stamp_at(p))) return true;
    return false;
}
} // namespace

int io_take_spelling(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = path.substr(dir.size());
    if (name.empty() || !io_folder_folds_case(dir.empty() ? "." : dir)) return 0;
    const std::string listed = spelling_listed_now(dir, name);
    if (listed.empty() || listed == name) return 0;
    // Looked at, and moved, under the spelling the caller acted through,
    // where it finds the entry: where the kernel keeps each spelling's entry
    // a while (lowntfs-3g with uid=), the listed one may still lead to the
    // file a replacement under the caller's spelling put aside, or, once the
    // disk numbers another file so, to that one.
    std::string from = path;
    io_file_stamp before = io_file_stamp_at(from);
    if (!before.present) {
        from = dir + listed;
        before = io_file_stamp_at(from);
    }
    if (!before.present) {
        io_note_failure(__LINE__);
        return ENOENT;
    }
    // Never renamed straight onto another spelling of itself: lowntfs-3g
    // with uid= removes an entry renamed onto itself, which the kernel asks
    // of it where it still keeps the other spelling's entry for the file a
    // replacement put aside. Through a name of ours, which is no spelling of
    // the entry's, whatever the disk does with spellings.
    int err = zip_move_through_ours(from, path, dir + listed);
    if (!stands_after(dir, name, {path, dir + listed}, before)) err = kErrNameLost;
    if (err != 0) io_note_failure(__LINE__);
    return err;
}

int io_make_symlink(const std::string& target, const std::string& path)
{
    int err = io_disk_symlink(target, path);
    // EPERM: the kernel's answer where a file system has no symbolic links.
    if (err == EPERM || err == ENOSYS || err == EOPNOTSUPP) err = kErrDiskNoSymlinks;
    if (err != 0) io_note_failure(__LINE__);
    return err;
}

std::string io_link_text(const std::string& path)
{
    char buf[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n <= 0 || static_cast<std::size_t>(n) == sizeof buf
               ? std::string()
               : std::string(buf, static_cast<std::size_t>(n));
}

// ---------------------------------------------------------------------------
// [SECTION] Existence tests

namespace
{

// Paths are repaired in a buffer of this many bytes, the final 0 included.
constexpr int kPathBuffer = 500;
// Origin named by the too-long alert: the string routines.
constexpr const char* kStringSource = "HLutils/GenH/hl_string";

// full as the file system spells it. A path that does not fit the repair
// buffer is fatal.
std::string repaired(const std::string& full)
{
    if (!g_case_sensitive) return full;
    if ((int)full.size() >= kPathBuffer) {
        __VOVARU_alert(0, "String too long!", full, "", "", t_exit, kStringSource, __LINE__);
        return full;
    }
    char buf[kPathBuffer];
    std::memcpy(buf, full.c_str(), full.size() + 1);
    findPath(buf);
    return buf;
}

} // namespace

bool dir_exists(std::string path)
{
    std::string full = app_path + path;
    // "/" itself keeps its slash: dropping it would leave no path at all.
    if (full.size() > 1 && full.back() == '/') full.pop_back();
    struct stat st;
    return stat(repaired(full).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool file_exists(std::string path)
{
    struct stat st;
    return stat(repaired(app_path + path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// ---------------------------------------------------------------------------
// [SECTION] Starting another program

int launch_app(const std::string& app, const std::string& arg)
{
    std::string full = app;
    if (!full.empty() && full.back() == '/') full.pop_back();
    full = app_path + full;
    xer << "Launching: " << full << " with " << arg << "\n";

    // Everything the child needs is made before the fork: between fork and
    // exec a threaded program may only make async-signal-safe calls.
    std::string path_flag = "-path";
    std::string arg_copy = arg;
    std::vector<char*> argv = {&full[0]};
    if (!arg.empty()) {
        argv.push_back(&path_flag[0]);
        argv.push_back(&arg_copy[0]);
    }
    argv.push_back(nullptr);

    // The child reports a failed exec through this pipe; a successful exec
    // closes it (close-on-exec), and the parent reads end of file.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        const int err = errno;
        io_note_failure(__LINE__);
        return err;
    }
    xer.flush();
    const pid_t pid = fork();
    if (pid < 0) {
        const int err = errno;
        close(report[0]);
        close(report[1]);
        io_note_failure(__LINE__);
        return err;
    }
    if (pid == 0) {
        close(report[0]);
        execv(argv[0], argv.data());
        int err = errno;
        ssize_t sent = write(report[1], &err, sizeof err);
        (void)sent;
        _exit(err);
    }
    close(report[1]);
    int child_err = 0;
    ssize_t got;
    do {
        got = read(report[0], &child_err, sizeof child_err);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == (ssize_t)sizeof child_err) {
        waitpid(pid, nullptr, 0);
        io_note_failure(__LINE__);
        return child_err;
    }
    if (VOVARU_shell().finish) VOVARU_shell().finish(1);
    std::exit(1);
}

// ---------------------------------------------------------------------------
// [SECTION] Windows executables

namespace
{

// Layout of a PE file (Microsoft PE/COFF format): the DOS header,
// the offset of the PE signature at byte 60 of it, and the file header after
// the signature, with the characteristics word 22 bytes after its start.
constexpr size_t kDosHeaderSize = 64;
constexpr size_t kPeOffsetAt = 60;
constexpr size_t kPeHeadSize = 24; // signature and file header
constexpr size_t kCharacteristicsAt = 22;
constexpr unsigned kLargeAddressAware = 0x0020;
// A read or write that came short.
constexpr int kShortIo = EIO;

unsigned get_le16(const unsigned char* p)
{
    return p[0] | (unsigned)p[1] << 8;
}
uint32_t get_le32(const unsigned char* p)
{
    return get_le16(p) | (uint32_t)get_le16(p + 2) << 16;
}

// Everything but the final close; f stays open for the caller.
int patch_large_address(FILE* f)
{
    unsigned char dos[kDosHeaderSize];
    if (std::fread(dos, 1, sizeof dos, f) != sizeof dos) return kShortIo;
    if (get_le16(dos) != 0x5A4D) return kErrNotExeMZ;
    const long pe_at = (long)get_le32(dos + kPeOffsetAt);
    if (std::fseek(f, pe_at, SEEK_SET) != 0) return errno;
    unsigned char pe[kPeHeadSize];
    if (std::fread(pe, 1, sizeof pe, f) != sizeof pe) return kShortIo;
    if (std::memcmp(pe, "PE\0\0", 4) != 0) return kErrNotExePE;
    pe[kCharacteristicsAt] |= (unsigned char)kLargeAddressAware;
    if (std::fseek(f, pe_at, SEEK_SET) != 0) return errno;
    if (std::fwrite(pe, 1, sizeof pe, f) != sizeof pe) return kShortIo;
    return 0;
}

} // namespace

int make_file_large_address_aware(std::string path)
{
    FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f) return errno;
    int err = patch_large_address(f);
    // The write is buffered: only the close shows whether it reached the file.
    if (std::fclose(f) != 0 && err == 0) err = errno;
    return err;
}
