// An NTFS drive as Linux users mount one from a desktop that should keep it
// readable on Windows: lowntfs-3g with `-o windows_names`, which refuses the
// names Windows cannot open (CON, a name with '?'), over an image made by
// mkntfs. Mounting needs a private mount namespace (NEEDS_PRIVATE_MOUNTS
// with why_no_ntfs_disk()) and /dev/fuse.
//
//   NEEDS_PRIVATE_MOUNTS(why_no_ntfs_disk());
//   NtfsDisk disk(tmp / "ntfs/");
//   ASSERT_TRUE(disk.ok()) << disk.why();
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

#include "support/xvfb.h"

constexpr const char* kNtfsServer = "/usr/bin/lowntfs-3g";
constexpr const char* kNtfsMkfs = "/usr/sbin/mkntfs";

// "" where an NTFS disk can be mounted here (in a private namespace).
inline std::string why_no_ntfs_disk()
{
    if (::access(kNtfsServer, X_OK) != 0 || ::access(kNtfsMkfs, X_OK) != 0)
        return "lowntfs-3g or mkntfs is not installed (ntfs-3g)";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse cannot be opened here";
    return "";
}

// A 16 MiB NTFS image in folder, mounted at folder + "mnt/" while it lives.
// Its server stays in the foreground (no_detach) as a child the kernel ends
// with this process.
class NtfsDisk
{
  public:
    explicit NtfsDisk(const std::string& folder) : mnt_(folder + "mnt/")
    {
        ::mkdir(folder.c_str(), 0755);
        ::mkdir(mnt_.c_str(), 0755);
        const std::string image = folder + "disk.img";
        const XvfbResult made = run_capture("truncate -s 16M " + shell_quote(image) + " && " +
                                            kNtfsMkfs + " -F -Q " + shell_quote(image) + " 2>&1");
        if (made.status != 0) {
            why_ = std::string("mkntfs failed: ") + made.output;
            return;
        }
        const pid_t parent = ::getpid();
        server_ = ::fork();
        if (server_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) _exit(126);
            const int null = ::open("/dev/null", O_RDWR);
            for (int fd = 0; fd < 3; ++fd)
                ::dup2(null, fd);
            ::execl(kNtfsServer, kNtfsServer, "-o", "windows_names,no_detach", image.c_str(),
                    mnt_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        struct stat above, at;
        while (server_ > 0 && std::chrono::steady_clock::now() < end) {
            if (::waitpid(server_, nullptr, WNOHANG) == server_) {
                server_ = -1;
                why_ = "lowntfs-3g could not mount " + image;
                return;
            }
            if (::stat(folder.c_str(), &above) == 0 && ::stat(mnt_.c_str(), &at) == 0 &&
                above.st_dev != at.st_dev) {
                ok_ = true;
                return;
            }
            ::usleep(20000);
        }
        why_ = "lowntfs-3g did not mount " + image + " in 20 s";
    }
    ~NtfsDisk()
    {
        if (ok_ && ::umount2(mnt_.c_str(), 0) != 0) ::umount2(mnt_.c_str(), MNT_DETACH);
        if (server_ > 0) {
            // Unmounted, the server ends by itself.
            bool ended = false;
            for (int i = 0; i < 500 && !ended; ++i) {
                ended = ::waitpid(server_, nullptr, WNOHANG) == server_;
                if (!ended) ::usleep(20000);
            }
            if (!ended) {
                ::kill(server_, SIGKILL);
                ::waitpid(server_, nullptr, 0);
            }
        }
    }
    NtfsDisk(const NtfsDisk&) = delete;
    NtfsDisk& operator=(const NtfsDisk&) = delete;
    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    std::string path() const { return mnt_; } // ends in '/'

  private:
    std::string mnt_, why_;
    pid_t server_ = -1;
    bool ok_ = false;
};
