// File systems without the no-replace rename, hard links or symbolic links,
// as the kernel calls answer there, put in place through the file layer's
// seam (io_set_disk_calls_hook): each answer below is one such disk's, and
// kDisks is a table of the kinds the installer meets. RenumberingDisk is a
// disk whose files' numbers do not last (io_set_numbering_hook); FoldingDisk
// one whose folders fold letter case, as far as the question whether they
// do sees it (io_set_case_probe_hook).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "Files/case_fold.h"
#include "Files/io_map.h"
#include "Files/io_temps.h"
#include "Files/io_utils.h"

namespace disk_calls
{

inline int answer_einval(const char*, const char*)
{
    errno = EINVAL;
    return -1;
}
inline int answer_enosys(const char*, const char*)
{
    errno = ENOSYS;
    return -1;
}
inline int answer_eperm(const char*, const char*)
{
    errno = EPERM;
    return -1;
}
inline int answer_eopnotsupp(const char*, const char*)
{
    errno = EOPNOTSUPP;
    return -1;
}
// NFS: the link is made, its reply lost; the call sent again finds the name
// taken.
inline int link_made_reply_lost(const char* from, const char* to)
{
    if (::link(from, to) != 0) return -1;
    errno = EEXIST;
    return -1;
}
// A rename that answers err where the name is taken, and renames otherwise.
template <int err> int rename_over_nothing(const char* from, const char* to)
{
    struct stat st;
    if (::lstat(to, &st) == 0) {
        errno = err;
        return -1;
    }
    return std::rename(from, to);
}

// The disk's calls while it lives.
class DiskCalls
{
  public:
    explicit DiskCalls(const io_disk_calls& calls) : old_(io_set_disk_calls_hook(calls)) {}
    ~DiskCalls() { io_set_disk_calls_hook(old_); }
    DiskCalls(const DiskCalls&) = delete;
    DiskCalls& operator=(const DiskCalls&) = delete;

  private:
    io_disk_calls old_;
};

// While it lives, every disk numbers its files as exFAT through FUSE does
// once the kernel forgets them, and as it does for each name a file is
// looked up by: every look a stamp is made of finds a number no look had
// before.
class RenumberingDisk
{
  public:
    RenumberingDisk() : old_(io_set_numbering_hook({renumber, renumbers})) {}
    ~RenumberingDisk() { io_set_numbering_hook(old_); }
    RenumberingDisk(const RenumberingDisk&) = delete;
    RenumberingDisk& operator=(const RenumberingDisk&) = delete;

  private:
    static void renumber(struct stat* st)
    {
        static std::atomic<std::uint64_t> next{std::uint64_t(1) << 40};
        st->st_ino = static_cast<ino_t>(next.fetch_add(1));
    }
    static bool renumbers(std::uint64_t) { return true; }
    io_numbering old_;
};

// lstat on a disk that folds letter case as same takes two names for one: a
// name not there as spelt is found under the spelling its folder lists.
inline int folding_lstat_by(const char* path, struct stat* st,
                            bool (*same)(const char* listed, const char* asked))
{
    if (::lstat(path, st) == 0) return 0;
    if (errno != ENOENT) return -1;
    const std::string p = path;
    const std::string::size_type slash = p.rfind('/');
    const std::string dir = p.substr(0, slash + 1), name = p.substr(slash + 1);
    if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            if (!same(e->d_name, name.c_str())) continue;
            const std::string listed = dir + e->d_name;
            ::closedir(d);
            return ::lstat(listed.c_str(), st);
        }
        ::closedir(d);
    }
    errno = ENOENT;
    return -1;
}
// The same where letters of plain ASCII fold.
inline int folding_lstat(const char* path, struct stat* st)
{
    return folding_lstat_by(path, st,
                            [](const char* a, const char* b) { return ::strcasecmp(a, b) == 0; });
}
// The same as exfat-fuse answers: every look finds a number of its own.
inline int folding_renumbering_lstat(const char* path, struct stat* st)
{
    static std::atomic<ino_t> next{ino_t(1) << 40};
    if (folding_lstat(path, st) != 0) return -1;
    st->st_ino = next++;
    return 0;
}
inline long fuse_type(const char*)
{
    return FUSE_SUPER_MAGIC;
}

// Whether from and to are two spellings of one name in one folder.
inline bool spellings_of_one_name(const char* from, const char* to)
{
    const char* a = std::strrchr(from, '/');
    const char* b = std::strrchr(to, '/');
    const std::size_t fa = a ? static_cast<std::size_t>(a - from) + 1 : 0;
    const std::size_t fb = b ? static_cast<std::size_t>(b - to) + 1 : 0;
    return fa == fb && std::strncmp(from, to, fa) == 0 && std::strcmp(from + fa, to + fb) != 0 &&
           ::strcasecmp(from + fa, to + fb) == 0;
}
// A rename between two spellings of one name answers 0 and changes nothing,
// as the kernel's does where a folder folds letter case (ext4's casefold
// folders: it finds one entry under both names); any other renames.
inline int rename_keeping_spelling(const char* from, const char* to)
{
    return spellings_of_one_name(from, to) ? 0 : std::rename(from, to);
}
// A rename between two spellings of one name refused with err.
template <int err> int rename_refusing_spelling(const char* from, const char* to)
{
    if (!spellings_of_one_name(from, to)) return std::rename(from, to);
    errno = err;
    return -1;
}

// A folding disk that can rename nothing away from a name of ours (a
// temporary or a birth name): a respelling through one leaves the file
// there, under neither spelling.
inline bool from_our_name(const char* from)
{
    const char* slash = std::strrchr(from, '/');
    const std::string name = slash ? slash + 1 : from;
    return zip_is_temp_name(name) || zip_is_birth_name(name);
}
inline int noreplace_stuck_in_ours(const char* from, const char* to)
{
    if (from_our_name(from)) {
        errno = EIO;
        return -1;
    }
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
inline int rename_stuck_in_ours(const char* from, const char* to)
{
    if (from_our_name(from)) {
        errno = EIO;
        return -1;
    }
    return rename_keeping_spelling(from, to);
}

// While it lives, every folder folds letter case as the question whether it
// does (io_folder_folds_case) sees it: a FUSE disk whose every spelling of a
// listed name is found, under a number of its own (exfat-fuse). Only the
// question's looks fold; every other call sees the disk as it is.
class FoldingDisk
{
  public:
    FoldingDisk()
        : old_(io_set_case_probe_hook({fuse_type, nullptr, folding_renumbering_lstat, nullptr}))
    {
    }
    ~FoldingDisk() { io_set_case_probe_hook(old_); }
    FoldingDisk(const FoldingDisk&) = delete;
    FoldingDisk& operator=(const FoldingDisk&) = delete;

  private:
    io_case_probe old_;
};

struct Disk {
    const char* name;
    io_disk_calls calls; // rename_noreplace, link, rename, symlink; null: the kernel's
};
// exFAT and FAT: exfat-fuse and fusefat, the kernel's vfat; FUSE: a file
// system without a link call; "renames over nothing": fusefat's folders;
// the casefold folders of ext4 and tmpfs.
constexpr Disk kDisks[] = {
    {"a local disk", {}},
    {"a kernel without renameat2", {answer_enosys, nullptr, nullptr, nullptr}},
    {"exFAT or FAT, vboxsf, VMware shared folders",
     {answer_einval, answer_eperm, nullptr, answer_enosys}},
    {"a FUSE disk without the link call", {answer_einval, answer_enosys, nullptr, nullptr}},
    {"CIFS without Unix extensions",
     {answer_einval, answer_eopnotsupp, nullptr, answer_eopnotsupp}},
    {"NFS, a link's reply lost and sent again",
     {answer_einval, link_made_reply_lost, nullptr, nullptr}},
    {"a disk that renames over nothing",
     {answer_einval, answer_eperm, rename_over_nothing<EPERM>, nullptr}},
    {"a casefold folder, where a rename between spellings does nothing",
     {nullptr, nullptr, rename_keeping_spelling, nullptr}},
};

} // namespace disk_calls
