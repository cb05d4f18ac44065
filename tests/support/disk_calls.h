// File systems without the no-replace rename, hard links or symbolic links,
// as the kernel calls answer there, put in place through the file layer's
// seam (io_set_disk_calls_hook): each answer below is one such disk's, and
// kDisks is a table of the kinds the installer meets. RenumberingDisk is a
// disk whose files' numbers do not last (io_set_numbering_hook).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "Files/io_map.h"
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

struct Disk {
    const char* name;
    io_disk_calls calls; // rename_noreplace, link, rename, symlink; null: the kernel's
};
// exFAT and FAT: exfat-fuse and fusefat, the kernel's vfat; FUSE: a file
// system without a link call; "renames over nothing": fusefat's folders.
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
};

} // namespace disk_calls
