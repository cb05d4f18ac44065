// The FAT drives users plug in, mounted as FUSE mounts them, for tests that
// need a real one: exFAT through exfat-fuse over a loop device (no hard
// links, symbolic links or no-replace rename; letter case folded; a number
// per spelling of a name) and FAT through fusefat (letter case folded;
// renamed folders lose what they hold; no name beyond ASCII). Mounting needs
// a private mount namespace (root, or CAP_SYS_ADMIN), /dev/fuse and, for
// exFAT, a loop device; a test skips, saying why, where one is missing. And
// NTFS through lowntfs-3g with ignore_case over a loop device, as a Windows
// drive is mounted to fold letter case (it lists every name in lower case),
// or with windows_names, as a desktop mounts one it should keep readable on
// Windows (it refuses the names Windows cannot open: CON, a name with '?'),
// or with ignore_case and the owner's uid and gid, as a user mounts one to
// write it: with any such option lowntfs-3g lets the kernel keep each
// spelling's entry a second, so a spelling looked up before may lead to a
// file since replaced.
//
//   TEST(Disk, Folds) {
//       NEEDS_FUSE_DISK(FatKind::exfat); // runs the test again in a private mount namespace
//       FuseDisk disk(tmp / "disk/");
//       ASSERT_TRUE(disk.ok()) << disk.why();
//       ... disk.path() ...
//   }
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <functional>
#include <string>

enum class FatKind {
    exfat,              // exfat-fuse over a loop device
    fat,                // fusefat over the image itself
    ntfs,               // lowntfs-3g -o ignore_case over a loop device
    ntfs_windows_names, // lowntfs-3g -o windows_names over a loop device
    ntfs_owned,         // lowntfs-3g -o ignore_case,uid=<this uid>,gid=<this gid>, the same
};

// A file system of that kind made in a fresh 64 MiB image in folder and
// mounted at folder + "mnt/" while it lives, in this process's mount
// namespace. Its FUSE server runs in the foreground as a child that the
// kernel ends with this process, so a test that dies leaves no server, and
// then no loop device either.
class FuseDisk
{
  public:
    explicit FuseDisk(const std::string& folder, FatKind kind = FatKind::exfat);
    ~FuseDisk();
    FuseDisk(const FuseDisk&) = delete;
    FuseDisk& operator=(const FuseDisk&) = delete;
    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    std::string path() const { return mnt_; } // ends in '/'
    // Ends the disk's FUSE server at once, as a crash of it does: every
    // path below the mount then answers ENOTCONN ("Transport endpoint is
    // not connected") until the mount goes with this object.
    void kill_server();

  private:
    std::string mnt_, why_;
    pid_t server_ = -1;
    int loop_ = -1;
    bool ok_ = false;
};

// Makes the kernel forget the files it holds no one uses (their dentries and
// inodes, on every disk: the same as a memory shortage does), the disk at
// mnt (unless "") written out first. On exFAT through FUSE each file then
// gets a new number at its next look. "" when done, else why not.
std::string forget_cached_files(const std::string& mnt);

// Whether a disk of kind mounts here: tried once in a child with a mount
// namespace of its own. "" when it does, else why not.
std::string why_no_fuse_disk(FatKind kind = FatKind::exfat);

// The same, and whether the kernel can be made to forget the files it
// holds (root, a writable /proc/sys).
std::string why_no_forgetful_exfat_disk();

// Whether an ext4 image can be mounted and its folders flagged (chattr)
// here: "" when they can, else why not.
std::string why_no_ext4_image();

// A fresh 16 MiB ext4 image made at image and mounted at mnt (an existing
// folder) in this process's mount namespace. "" when mounted, else what
// the tools said.
std::string mount_ext4_image(const std::string& image, const std::string& mnt);

// Where a test body runs that mounts disks of its own.
enum class PrivateMounts {
    kRanThere,   // the test ran again inside the namespace: its result is this test's
    kInside,     // this is that run: go on with the body
    kUnavailable // no such namespace here (why_not tells why)
};
// Runs the current test again alone inside `unshare --mount` (its network
// and /tmp stay shared) where why_not, asked outside it, is ""; else says
// why not in *why. A test skipped there is unavailable here, for its reason.
PrivateMounts run_with_private_mounts(const std::function<std::string()>& why_not,
                                      std::string* why);
// The same where a disk of kind mounts (why_no_fuse_disk).
PrivateMounts run_with_private_mounts(FatKind kind, std::string* why_not);

// In a test body: the rest runs in a private mount namespace where
// why_not_expr (asked outside it) is "", else the test is skipped with it.
#define NEEDS_PRIVATE_MOUNTS(why_not_expr)                                                         \
    do {                                                                                           \
        std::string why_no_mounts_;                                                                \
        switch (                                                                                   \
            run_with_private_mounts([&] { return std::string(why_not_expr); }, &why_no_mounts_)) { \
        case PrivateMounts::kRanThere:                                                             \
            return;                                                                                \
        case PrivateMounts::kUnavailable:                                                          \
            GTEST_SKIP() << why_no_mounts_;                                                        \
        case PrivateMounts::kInside:                                                               \
            break;                                                                                 \
        }                                                                                          \
    } while (0)

// In a test body: the rest runs where a disk of kind can be mounted, in a
// private mount namespace, or the test is skipped, saying why.
#define NEEDS_FUSE_DISK(kind)                                                                      \
    do {                                                                                           \
        std::string why_no_disk_;                                                                  \
        switch (run_with_private_mounts(kind, &why_no_disk_)) {                                    \
        case PrivateMounts::kRanThere:                                                             \
            return;                                                                                \
        case PrivateMounts::kUnavailable:                                                          \
            GTEST_SKIP() << why_no_disk_;                                                          \
        case PrivateMounts::kInside:                                                               \
            break;                                                                                 \
        }                                                                                          \
    } while (0)
