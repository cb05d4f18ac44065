/*
 * Builds a file system of the chosen kind in a 64 MiB image and mounts it through its FUSE server
 * for one test, then lends the mount to the test and takes it down again. The constructor makes
 * the image, attaches a loop device where the server needs a block device, forks the server in the
 * foreground and waits until the mount point lies on another device than its folder. The
 * destructor unmounts, waits for the server to end and closes the loop descriptor.
 * why_no_fuse_disk tries such a mount once in a child. run_with_private_mounts reruns the current
 * test under unshare, marked by an environment variable, and turns that run's output into a
 * PrivateMounts value.
 */
#include "support/fuse_disk.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <vector>

#include "support/alert_probe.h"
#include "support/mount_namespace.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace
{

// 64 << 20 is 67,108,864 bytes, 64 MiB; ftruncate makes it a sparse file.
constexpr off_t kImageBytes = 64 << 20;
// Set in the run of a test inside its private mount namespace.
constexpr const char* kMountsMark = "ZUDEZUD_PRIVATE_MOUNTS";

// Looks at cond every 20 ms. cond is looked at before the clock, so a last look follows the
// deadline: 20 s gives about a thousand looks.
bool poll_for(const std::function<bool()>& cond, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (cond()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        usleep(20000);
    }
}

// The program's full path, found where Debian puts them; "" when missing.
std::string program_path(const char* name)
{
    // The sbin folders come first, and the first executable match wins.
    for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string p = std::string(dir) + name;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

// A loop device over image that the kernel clears once nothing holds it
// open; its descriptor, or -1 with why said.
int attach_loop(const std::string& image, std::string* device, std::string* why)
{
    const int ctl = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (ctl < 0) {
        *why = std::string("no loop device can be had: /dev/loop-control: ") + strerror(errno);
        return -1;
    }
    // The image is opened once for every try; LOOP_CONFIGURE keeps its own reference to it, so
    // closing it at the end does not detach the device.
    const int file = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    int fd = -1;
    // Another test may take the free device first: the next one then.
    for (int tries = 0; tries < 20 && fd < 0 && file >= 0; ++tries) {
        // The kernel names a free device number, for example 3 for /dev/loop3, but does not
        // reserve it.
        const int n = ::ioctl(ctl, LOOP_CTL_GET_FREE);
        if (n < 0) {
            *why = std::string("no free loop device: ") + strerror(errno);
            break;
        }
        *device = "/dev/loop" + std::to_string(n);
        fd = ::open(device->c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            *why = *device + ": " + strerror(errno);
            break;
        }
        loop_config config = {};
        config.fd = static_cast<__u32>(file);
        // With autoclear the kernel detaches the device once its last opener closes it: here the
        // server and loop_.
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        // On success fd stays open and is returned.
        if (::ioctl(fd, LOOP_CONFIGURE, &config) == 0) break;
        const int err = errno;
        ::close(fd);
        fd = -1;
        *why = *device + " cannot be set up: " + strerror(err);
        // Only EBUSY, a device taken since it was named, leads to another try, up to 20 in all;
        // any other error ends the search with why set.
        if (err != EBUSY) break;
    }
    if (file >= 0) ::close(file);
    ::close(ctl);
    return fd;
}

} // namespace

// folder is expected to end in '/': "/tmp/a/disk/" gives the mount point "/tmp/a/disk/mnt/" and
// the image "/tmp/a/disk/disk.img".
FuseDisk::FuseDisk(const std::string& folder, FatKind kind) : mnt_(folder + "mnt/")
{
    ::mkdir(folder.c_str(), 0755);
    ::mkdir(mnt_.c_str(), 0755);
    const std::string image = folder + "disk.img";
    const bool exfat = kind == FatKind::exfat;
    // All three NTFS kinds share mkntfs and lowntfs-3g and differ only in mount options.
    const bool ntfs =
        kind == FatKind::ntfs || kind == FatKind::ntfs_windows_names || kind == FatKind::ntfs_owned;
    const std::string mkfs = program_path(exfat ? "mkfs.exfat" : ntfs ? "mkntfs" : "mkfs.vfat");
    const std::string server = program_path(exfat  ? "mount.exfat-fuse"
                                            : ntfs ? "lowntfs-3g"
                                                   : "fusefat");
    // The bare program name, used in messages whatever path was found.
    const std::string name = exfat ? "mount.exfat-fuse" : ntfs ? "lowntfs-3g" : "fusefat";
    // Without both tools ok_ stays false and why_ names the packages.
    if (mkfs.empty() || server.empty()) {
        why_ = exfat  ? "mkfs.exfat or mount.exfat-fuse is not installed (exfatprogs, exfat-fuse)"
               : ntfs ? "mkntfs or lowntfs-3g is not installed (ntfs-3g)"
                      : "mkfs.vfat or fusefat is not installed (dosfstools, fusefat)";
        return;
    }
    const int img = ::open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const bool sized = img >= 0 && ::ftruncate(img, kImageBytes) == 0;
    if (img >= 0) ::close(img);
    if (!sized) {
        why_ = "cannot make the image " + image;
        return;
    }
    // mkntfs: -F an image, not a device; -Q no zeroing of the whole image.
    const XvfbResult made =
        run_capture(shell_quote(mkfs) + (ntfs ? " -F -Q " : " ") + shell_quote(image) + " 2>&1");
    // 2>&1 folds the tool's error output into the text given in why_.
    if (made.status != 0) {
        why_ = mkfs + " failed: " + made.output;
        return;
    }
    std::vector<std::string> args;
    // For fusefat, device stays the image path; it is used only in messages.
    std::string device = image;
    if (exfat || ntfs) {
        // The servers mount a block device only.
        loop_ = attach_loop(image, &device, &why_);
        // attach_loop has already written why_.
        if (loop_ < 0) return;
        // In the foreground: -d for exfat-fuse, no_detach for lowntfs-3g.
        if (exfat)
            args = {server, "-d", device, mnt_};
        else
            args = {server, "-o",
                    kind == FatKind::ntfs ? "ignore_case,no_detach"
                    : kind == FatKind::ntfs_owned
                        ? "ignore_case,no_detach,uid=" + std::to_string(::getuid()) +
                              ",gid=" + std::to_string(::getgid())
                        : "windows_names,no_detach",
                    device, mnt_};
    } else {
        // fusefat mounts the image file itself, in the foreground (-f).
        args = {server, "-f", "-o", "rw+", image, mnt_};
    }
    // The pointers reach into the strings in args, so args must stay unchanged until execv.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // Taken before fork so the child can tell whether its parent is still the one that started it.
    const pid_t parent = ::getpid();
    server_ = ::fork();
    if (server_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) _exit(126);
        // The server's stdin, stdout and stderr all go to /dev/null.
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd)
            ::dup2(null, fd);
        ::execv(argv[0], argv.data());
        // Reached only when execv fails.
        _exit(127);
    }
    if (server_ < 0) {
        why_ = "cannot start " + server;
        return;
    }
    struct stat above, at;
    ok_ = poll_for(
        [&] {
            int status;
            // The server ending before the mount shows means it failed. Returning true stops the
            // wait at once, with why_ holding its wait status.
            if (::waitpid(server_, &status, WNOHANG) == server_) {
                server_ = -1;
                why_ = name + " could not mount " + device + " (wait status " +
                       std::to_string(status) + ")";
                return true;
            }
            // A mount is seen once the mount point's st_dev differs from that of the folder above
            // it.
            return ::stat(folder.c_str(), &above) == 0 && ::stat(mnt_.c_str(), &at) == 0 &&
                   above.st_dev != at.st_dev;
        },
        20);
    // poll_for gives false only when 20 s pass.
    if (!ok_) why_ = name + " did not mount " + device + " in 20 s";
    // A server that ended makes ok_ false even though the wait returned true.
    ok_ = ok_ && server_ > 0;
}

FuseDisk::~FuseDisk()
{
    // A busy mount gets a lazy detach, so the destructor never fails to take it away.
    if (ok_ && ::umount2(mnt_.c_str(), 0) != 0) ::umount2(mnt_.c_str(), MNT_DETACH);
    // Unmounted, the server ends by itself.
    if (server_ > 0 &&
        !poll_for([&] { return ::waitpid(server_, nullptr, WNOHANG) == server_; }, 10)) {
        ::kill(server_, SIGKILL);
        ::waitpid(server_, nullptr, 0);
    }
    // Once the server is gone too, closing loop_ lets autoclear free the device.
    if (loop_ >= 0) ::close(loop_);
}

void FuseDisk::kill_server()
{
    if (server_ <= 0) return;
    ::kill(server_, SIGKILL);
    ::waitpid(server_, nullptr, 0);
    // With server_ at -1 the destructor neither waits for the server nor kills it, but still
    // unmounts.
    server_ = -1;
}

std::string forget_cached_files(const std::string& mnt)
{
    // syncfs writes out the disk's dirty data before the caches are dropped; "" skips this step.
    const int disk = mnt.empty() ? -1 : ::open(mnt.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (disk >= 0) {
        ::syncfs(disk);
        ::close(disk);
    }
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return std::string("/proc/sys/vm/drop_caches: ") + strerror(errno);
    // Writing "2" to drop_caches frees unused dentries and inodes; it needs root.
    const bool done = ::write(fd, "2", 1) == 1;
    // errno is saved because close may change it.
    const int err = errno;
    ::close(fd);
    return done ? "" : std::string("/proc/sys/vm/drop_caches: ") + strerror(err);
}

std::string why_no_fuse_disk(FatKind kind)
{
    TempDir t;
    // The child exits 77 with a reason on stdout where mounting is impossible, and 0 where a trial
    // disk mounted.
    const ChildResult r = run_in_child([&] {
        if (!own_mount_namespace()) {
            std::cout << "no private mount namespace here (not root, or no CAP_SYS_ADMIN)"
                      << std::flush;
            _exit(77);
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            std::cout << "no /dev/fuse here" << std::flush;
            _exit(77);
        }
        // The inner block makes the disk unmount before _exit, which runs no destructors.
        bool ok;
        {
            FuseDisk disk(t / "trial/", kind);
            ok = disk.ok();
            if (!ok) std::cout << "no such disk can be mounted here: " << disk.why() << std::flush;
        }
        _exit(ok ? 0 : 77);
    });
    // Only a clean exit with code 0 counts as able.
    if (r.exited() && r.exit_code == 0) return "";
    // Where the child printed no reason, its error output is given instead.
    return r.out.empty() ? "the trial mount of a FUSE disk did not end: " + r.err : r.out;
}

std::string why_no_forgetful_exfat_disk()
{
    const std::string why = why_no_fuse_disk();
    // This drops the caches now, as the test of whether that is allowed.
    return why.empty() ? forget_cached_files("") : why;
}

std::string why_no_ext4_image()
{
    if (::geteuid() != 0) return "mounting an ext4 image and chattr +i need root";
    for (const char* p : {"/usr/sbin/mkfs.ext4", "/usr/bin/chattr"})
        if (::access(p, X_OK) != 0) return std::string(p) + " is not installed (e2fsprogs)";
    // A trial unshare shows whether a private mount namespace can be had.
    if (run_capture("unshare --mount true").status != 0)
        return "no private mount namespace here (unshare --mount)";
    return "";
}

std::string mount_ext4_image(const std::string& image, const std::string& mnt)
{
    const XvfbResult made = run_capture(
        "truncate -s 16M " + shell_quote(image) + " && mkfs.ext4 -q " + shell_quote(image) +
        " && mount -o loop " + shell_quote(image) + " " + shell_quote(mnt) + " 2>&1");
    // An empty output still yields a nonempty message, since "" means success.
    return made.status == 0 ? "" : made.output.empty() ? "mount failed" : made.output;
}

PrivateMounts run_with_private_mounts(FatKind kind, std::string* why_not)
{
    return run_with_private_mounts([kind] { return why_no_fuse_disk(kind); }, why_not);
}

PrivateMounts run_with_private_mounts(const std::function<std::string()>& why_not, std::string* why)
{
    // The mark shows this is the rerun inside the namespace, so why_not is not asked again.
    if (std::getenv(kMountsMark)) return PrivateMounts::kInside;
    *why = why_not();
    if (!why->empty()) return PrivateMounts::kUnavailable;
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    char self[4096];
    // readlink does not end the text with a NUL, so one byte is kept for it at 471.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        ADD_FAILURE() << "cannot read /proc/self/exe";
        // kRanThere after a failure makes the macros return from the test body.
        return PrivateMounts::kRanThere;
    }
    self[n] = 0;
    // For a test Disk.Folds this runs the same binary with --gtest_filter=Disk.Folds in a fresh
    // mount namespace whose mounts do not reach this one.
    const XvfbResult r = run_capture(
        std::string("env ") + kMountsMark + "=1 unshare --mount --propagation private " +
        shell_quote(self) + " " +
        shell_quote(std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name()));
    // A test skipped there is skipped here, for its reason.
    const std::string::size_type skipped = r.output.find(": Skipped\n");
    // Both gtest markers must appear, and the run must exit 0.
    if (r.status == 0 && skipped != std::string::npos &&
        r.output.find("[  SKIPPED ] 1 test") != std::string::npos) {
        // 10 is the length of ": Skipped\n". The reason runs up to the next line that starts with
        // '['.
        const std::string::size_type from = skipped + 10;
        *why = r.output.substr(from, r.output.find("\n[", from) - from);
        return PrivateMounts::kUnavailable;
    }
    // Any other outcome fails here, with the run's whole output attached.
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test."), std::string::npos) << r.output;
    return PrivateMounts::kRanThere;
}
