// The real program installing onto an exFAT drive mounted through FUSE
// (exfat-fuse over a loop device), as a user's drive is: a file system
// without hard links, symbolic links or the kernel's no-replace rename; and
// onto a FAT drive through fusefat, whose renamed folders lose what they
// hold. The tests run where a private mount namespace, /dev/fuse, a loop
// device and the mount can be had, and are skipped, saying why, elsewhere.
#include "window_run.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iostream>

#include "GenH/hl_mnw.h"

#include "Files/io_utils.h"
#include "Files/zip_temps.h"
#include "support/alert_probe.h"
#include "support/file_fixtures.h"

namespace
{

constexpr off_t kImageBytes = 64 << 20;

// The program's full path, found where Debian puts them; "" when missing.
std::string program_path(const char* name)
{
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
    const int file = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    int fd = -1;
    // Another test may take the free device first: the next one then.
    for (int tries = 0; tries < 20 && fd < 0 && file >= 0; ++tries) {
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
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(fd, LOOP_CONFIGURE, &config) == 0) break;
        const int err = errno;
        ::close(fd);
        fd = -1;
        *why = *device + " cannot be set up: " + strerror(err);
        if (err != EBUSY) break;
    }
    if (file >= 0) ::close(file);
    ::close(ctl);
    return fd;
}

// The FAT drives users plug in, as FUSE mounts them.
enum class FatKind {
    exfat, // exfat-fuse over a loop device
    fat,   // fusefat over the image itself
};

// A file system of that kind made in a fresh image in folder and mounted at
// folder + "mnt/" while it lives, in this process's mount namespace. Its
// FUSE server runs in the foreground (its "-d" or "-f") as a child that the
// kernel ends with this process (PR_SET_PDEATHSIG), so a test that dies
// leaves no server, and then no loop device either.
class FuseDisk
{
  public:
    explicit FuseDisk(const std::string& folder, FatKind kind = FatKind::exfat)
        : mnt_(folder + "mnt/")
    {
        ::mkdir(folder.c_str(), 0755);
        ::mkdir(mnt_.c_str(), 0755);
        const std::string image = folder + "disk.img";
        const bool exfat = kind == FatKind::exfat;
        const std::string mkfs = program_path(exfat ? "mkfs.exfat" : "mkfs.vfat");
        const std::string server = program_path(exfat ? "mount.exfat-fuse" : "fusefat");
        const std::string name = exfat ? "mount.exfat-fuse" : "fusefat";
        if (mkfs.empty() || server.empty()) {
            why_ = exfat
                       ? "mkfs.exfat or mount.exfat-fuse is not installed (exfatprogs, exfat-fuse)"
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
        const XvfbResult made = run_capture(shell_quote(mkfs) + " " + shell_quote(image) + " 2>&1");
        if (made.status != 0) {
            why_ = mkfs + " failed: " + made.output;
            return;
        }
        std::vector<std::string> args;
        std::string device = image;
        if (exfat) {
            // The server mounts a block device only.
            loop_ = attach_loop(image, &device, &why_);
            if (loop_ < 0) return;
            args = {server, "-d", device, mnt_};
        } else {
            args = {server, "-f", "-o", "rw+", image, mnt_};
        }
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        server_ = ::fork();
        if (server_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) _exit(126);
            const int null = ::open("/dev/null", O_RDWR);
            for (int fd = 0; fd < 3; ++fd)
                ::dup2(null, fd);
            ::execv(argv[0], argv.data());
            _exit(127);
        }
        if (server_ < 0) {
            why_ = "cannot start " + server;
            return;
        }
        struct stat above, at;
        ok_ = poll_until(
            [&] {
                int status;
                if (::waitpid(server_, &status, WNOHANG) == server_) {
                    server_ = -1;
                    why_ = name + " could not mount " + device + " (wait status " +
                           std::to_string(status) + ")";
                    return true;
                }
                return ::stat(folder.c_str(), &above) == 0 && ::stat(mnt_.c_str(), &at) == 0 &&
                       above.st_dev != at.st_dev;
            },
            20);
        if (!ok_) why_ = name + " did not mount " + device + " in 20 s";
        ok_ = ok_ && server_ > 0;
    }
    ~FuseDisk()
    {
        if (ok_ && ::umount2(mnt_.c_str(), 0) != 0) ::umount2(mnt_.c_str(), MNT_DETACH);
        // Unmounted, the server ends by itself.
        if (server_ > 0 &&
            !poll_until([&] { return ::waitpid(server_, nullptr, WNOHANG) == server_; }, 10)) {
            ::kill(server_, SIGKILL);
            ::waitpid(server_, nullptr, 0);
        }
        if (loop_ >= 0) ::close(loop_);
    }
    FuseDisk(const FuseDisk&) = delete;
    FuseDisk& operator=(const FuseDisk&) = delete;
    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    std::string path() const { return mnt_; }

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
std::string forget_cached_files(const std::string& mnt)
{
    const int disk = mnt.empty() ? -1 : ::open(mnt.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (disk >= 0) {
        ::syncfs(disk);
        ::close(disk);
    }
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return std::string("/proc/sys/vm/drop_caches: ") + strerror(errno);
    const bool done = ::write(fd, "2", 1) == 1;
    const int err = errno;
    ::close(fd);
    return done ? "" : std::string("/proc/sys/vm/drop_caches: ") + strerror(err);
}

// Whether a disk of kind mounts here: tried once in a child with a mount
// namespace of its own. "" when it does, else why not.
std::string why_no_fuse_disk(FatKind kind = FatKind::exfat)
{
    TempDir t;
    const ChildResult r = run_in_child([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            std::cout << "no private mount namespace here (not root, or no CAP_SYS_ADMIN)"
                      << std::flush;
            _exit(77);
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            std::cout << "no /dev/fuse here" << std::flush;
            _exit(77);
        }
        bool ok;
        {
            FuseDisk disk(t / "trial/", kind);
            ok = disk.ok();
            if (!ok) std::cout << "no such disk can be mounted here: " << disk.why() << std::flush;
        }
        _exit(ok ? 0 : 77);
    });
    if (r.exited() && r.exit_code == 0) return "";
    return r.out.empty() ? "the trial mount of a FUSE disk did not end: " + r.err : r.out;
}

// The same, and whether the kernel can be made to forget the files it
// holds (root, a writable /proc/sys).
std::string why_no_forgetful_exfat_disk()
{
    const std::string why = why_no_fuse_disk();
    return why.empty() ? forget_cached_files("") : why;
}

// A test body's start: skipped, saying why, where why_not (asked once,
// outside the namespace) is not "" or there is no nginx; then in a private
// network and mount namespace, under its own Xvfb, nginx and the program
// ready.
#define EXFAT_DISK_BODY(why_not)                                                                   \
    do {                                                                                           \
        if (!testnet::nginx_installed()) GTEST_SKIP() << "nginx is not installed";                 \
        if (!xvfb_inside() && !std::getenv(kNsMark)) {                                             \
            const std::string why = why_not;                                                       \
            if (!why.empty()) GTEST_SKIP() << why;                                                 \
        }                                                                                          \
        NEEDS_PRIVATE_NET();                                                                       \
        XVFB_TEST_BODY(kXvfbScreen1024);                                                           \
        prepare();                                                                                 \
        if (HasFatalFailure()) return;                                                             \
    } while (0)

class ForeignDisk : public WindowRun
{
  protected:
    // The licence over the main screen: its window is wider than an
    // alert's, and a point near its left edge is not the backdrop.
    bool licence_shown()
    {
        if (!modal_shown()) return false;
        const ShownPixels p = screen();
        const unsigned char *ref = p.at(2, 740),
                            *in = p.at(window_at(kWinLicence).x + 20, kResY / 2);
        for (int c = 0; c < 3; ++c)
            if (std::abs(in[c] - ref[c]) > 2) return true;
        return false;
    }
    // A run of the program until its installation is told finished or
    // stopped in the log, or an alert shows: INSTALL, then AGREE.
    std::string install(const std::vector<std::string>& args)
    {
        start_program(args);
        if (HasFatalFailure()) return "";
        wait_for_lists();
        if (HasFatalFailure()) return "";
        click({}, 491, 89); // INSTALL
        EXPECT_TRUE(poll_until([&] { return licence_shown(); }, 20));
        click(window_at(kWinLicence), 429, 21); // AGREE
        // An alert may follow the licence at once: only one shown after the
        // licence has gone counts.
        EXPECT_TRUE(poll_until([&] { return !licence_shown(); }, 20));
        return until_told_ended();
    }
    // The log once the installation is told finished or stopped in it, or
    // an alert shows.
    std::string until_told_ended()
    {
        std::string log;
        EXPECT_TRUE(poll_until(
            [&] {
                log = app.log();
                return log.find("Installation finished") != std::string::npos ||
                       log.find("Installation stopped") != std::string::npos || alert_shown();
            },
            90))
            << log;
        return log;
    }
};

} // namespace

// A fresh install takes the release's name, an update replaces, deletes and
// adds files, and a release with a symbolic link stops with an alert that
// names the disk's limit, not the user's access.
TEST_F(ForeignDisk, InstallsThenUpdatesOnExfat)
{
    EXFAT_DISK_BODY(why_no_fuse_disk());
    FuseDisk disk(tmp / "disk/");
    ASSERT_TRUE(disk.ok()) << disk.why();

    const std::vector<ReleaseServer> servers = {{"files.zudezud.test", "/files/", "Main server"}};
    const std::string src1 = tmp / "src1/", src2 = tmp / "src2/", src3 = tmp / "src3/";
    write_tree(src1, {{"Resources/readme.txt", "readme v1\n"},
                      {"Resources/settings.txt", "settings v1\n"},
                      {"Docs/notes.txt", "notes v1\n"},
                      {"bin/zudezud", std::string(200000, 'z')},
                      {"Aircraft/plane.bin", noise(300000)}});
    ReleasePlan plan1;
    plan1.source = src1;
    plan1.servers = servers;
    plan1.platform["bin/zudezud"] = 3; // a Linux program file: the folder is renamed
    std::string err;
    const std::vector<ReleaseEntry> r1 = make_release(plan1, web, &err);
    ASSERT_FALSE(r1.empty()) << err;

    // Run 1: a fresh install. Every file goes where none stood.
    const std::vector<std::string> prefs = {
        "--pref:_proxy_host=127.0.0.1", "--pref:_proxy_port_int=" + std::to_string(nginx.port()),
        "--pref:_log_actions=1"};
    const std::string inst = disk.path() + "Zudezud/", renamed = disk.path() + "9.00r1/";
    std::vector<std::string> args = {"-path", inst};
    args.insert(args.end(), prefs.begin(), prefs.end());
    std::string log = install(args);
    if (HasFatalFailure()) return;
    shot("installed");
    EXPECT_FALSE(alert_shown());
    EXPECT_NE(log.find("Installation finished in " + renamed + ": 5 file(s) installed"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Not renaming"), std::string::npos) << log;
    EXPECT_FALSE(TempDir::exists(inst));
    expect_release_installed(r1, renamed);
    // The release's files alone: no temporary name, no empty file of ours.
    EXPECT_EQ(list_dir(renamed + "Resources"),
              (std::vector<std::string>{"preferences", "readme.txt", "settings.txt"}));
    EXPECT_EQ(list_dir(renamed + "Docs"), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(list_dir(renamed + "bin"), std::vector<std::string>{"zudezud"});
    quit_and_expect_exit_0();

    // Run 2: an update, into the folder the preferences name now. One file
    // changed, one dropped, one new.
    write_tree(src2, {{"Resources/readme.txt", "readme v2\n"},
                      {"Resources/settings.txt", "settings v1\n"},
                      {"Docs/new.txt", "new in v2\n"},
                      {"bin/zudezud", std::string(200000, 'z')},
                      {"Aircraft/plane.bin", noise(300000)}});
    ReleasePlan plan2 = plan1;
    plan2.source = src2;
    plan2.name = "9.00r2";
    plan2.gone["Docs/notes.txt"] = "notes v1\n";
    plan2.older["Resources/readme.txt"] = {"readme v1\n"};
    const std::vector<ReleaseEntry> r2 = make_release(plan2, web, &err);
    ASSERT_FALSE(r2.empty()) << err;
    log = install(prefs);
    if (HasFatalFailure()) return;
    shot("updated");
    EXPECT_FALSE(alert_shown());
    EXPECT_NE(log.find("Installation finished in " + renamed + ": 2 file(s) installed, 1 deleted"),
              std::string::npos)
        << log;
    expect_release_installed(r2, renamed);
    EXPECT_EQ(list_dir(renamed + "Docs"), std::vector<std::string>{"new.txt"});
    EXPECT_EQ(requests_for("/files/9.00r2/Zudezud/Resources/settings.txt.zip"), 0);
    quit_and_expect_exit_0();

    // Run 3: a release that ships a symbolic link, which exFAT cannot hold.
    write_tree(src3, {{"Resources/readme.txt", "readme v2\n"}});
    ASSERT_EQ(::symlink("readme.txt", (src3 + "Resources/link.txt").c_str()), 0);
    ReleasePlan plan3;
    plan3.source = src3;
    plan3.servers = servers;
    plan3.name = "9.00r3";
    ASSERT_FALSE(make_release(plan3, web, &err).empty()) << err;
    log = install({"-path", disk.path() + "Linked/"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(alert_shown()) << log;
    shot("no-links-alert");
    keys("Return"); // OK; the alert is logged once it is closed
    const std::string why = "Error: " + error_str(kErrDiskNoSymlinks);
    ASSERT_TRUE(poll_until(
        [&] {
            log = app.log();
            return main_shown() && log.find(why) != std::string::npos;
        },
        20))
        << log;
    EXPECT_NE(log.find("The installer cannot extract a file.\n" + why + "\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("Perhaps you do not have access"), std::string::npos) << log;
    EXPECT_FALSE(TempDir::exists(disk.path() + "Linked/Resources/link.txt"));
    quit_and_expect_exit_0();
}

// The kernel forgets the files of an exFAT drive through FUSE (memory runs
// short, or a big update) between the scan and INSTALL, and again while a
// question is shown, and each file gets a new number at its next look. The
// update still acts on every file the user left alone (replaced, deleted,
// put in place), keeps a release's file whose name only changed its letter
// case, looks again only at the file the user wrote after the scan, asks
// about it and keeps it.
TEST_F(ForeignDisk, UpdatesWhileTheKernelForgetsTheFiles)
{
    EXFAT_DISK_BODY(why_no_forgetful_exfat_disk());
    FuseDisk disk(tmp / "disk/");
    ASSERT_TRUE(disk.ok()) << disk.why();

    const std::vector<ReleaseServer> servers = {{"files.zudezud.test", "/files/", "Main server"}};
    const std::string src1 = tmp / "src1/", src2 = tmp / "src2/";
    write_tree(src1, {{"Resources/readme.txt", "readme v1\n"},
                      {"Resources/settings.txt", "settings v1\n"},
                      {"Docs/notes.txt", "notes v1\n"},
                      {"Docs/Guide.txt", "guide\n"},
                      {"Aircraft/plane.bin", noise(300000)}});
    ReleasePlan plan1;
    plan1.source = src1;
    plan1.servers = servers;
    std::string err;
    const std::vector<ReleaseEntry> r1 = make_release(plan1, web, &err);
    ASSERT_FALSE(r1.empty()) << err;
    const std::string inst = disk.path() + "Zudezud/";
    const std::vector<std::string> args = {"-path",
                                           inst,
                                           "--pref:_rename_folder=0",
                                           "--pref:_proxy_host=127.0.0.1",
                                           "--pref:_proxy_port_int=" + std::to_string(nginx.port()),
                                           "--pref:_log_actions=1"};
    std::string log = install(args);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(alert_shown());
    ASSERT_NE(log.find("Installation finished in " + inst + ": 5 file(s) installed"),
              std::string::npos)
        << log;
    quit_and_expect_exit_0();

    // The update replaces readme.txt and settings.txt, drops notes.txt,
    // adds new.txt, and spells Guide.txt in capitals.
    write_tree(src2, {{"Resources/readme.txt", "readme v2\n"},
                      {"Resources/settings.txt", "settings v2\n"},
                      {"Docs/new.txt", "new in v2\n"},
                      {"Docs/GUIDE.txt", "guide\n"},
                      {"Aircraft/plane.bin", noise(300000)}});
    ReleasePlan plan2 = plan1;
    plan2.source = src2;
    plan2.name = "9.00r2";
    plan2.gone["Docs/notes.txt"] = "notes v1\n";
    plan2.gone["Docs/Guide.txt"] = "guide\n";
    plan2.older["Resources/readme.txt"] = {"readme v1\n"};
    plan2.older["Resources/settings.txt"] = {"settings v1\n"};
    const std::vector<ReleaseEntry> r2 = make_release(plan2, web, &err);
    ASSERT_FALSE(r2.empty()) << err;

    start_program(args);
    if (HasFatalFailure()) return;
    wait_for_lists();
    if (HasFatalFailure()) return;
    // After the scan: the user writes one file, the kernel forgets them all.
    write_tree(inst, {{"Resources/settings.txt", "my own settings\n"}});
    ASSERT_EQ(forget_cached_files(disk.path()), "");
    click({}, 491, 89); // INSTALL
    ASSERT_TRUE(poll_until([&] { return licence_shown(); }, 20));
    click(window_at(kWinLicence), 429, 21); // AGREE
    ASSERT_TRUE(poll_until(
        [&] {
            log = app.log();
            return log.find("File: ") != std::string::npos && modal_shown();
        },
        30))
        << log;
    EXPECT_NE(log.find("File: " + inst + "Resources/settings.txt"), std::string::npos) << log;
    shot("question");
    // The acts come after the answer: their files are forgotten again.
    ASSERT_EQ(forget_cached_files(disk.path()), "");
    click(window_at(kWinQuestion), 96, 28); // KEEP THE OLD FILE
    log = until_told_ended();
    // The question's window goes at the next frame.
    EXPECT_TRUE(poll_until([&] { return main_shown(); }, 20));
    shot("updated");
    EXPECT_NE(log.find("Looked again at " + inst +
                       " before installing: 1 file(s) changed since the scan"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Installation finished in " + inst + ": 2 file(s) installed, 1 deleted"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("after the installer looked at it"), std::string::npos) << log;
    EXPECT_EQ(count_of(log, "File: "), 1) << log;
    expect_release_installed(r2, inst, "Resources/settings.txt");
    EXPECT_EQ(testnet::read_file(inst + "Resources/settings.txt"), "my own settings\n");
    EXPECT_EQ(list_dir(inst + "Docs"), (std::vector<std::string>{"Guide.txt", "new.txt"}));
    EXPECT_EQ(requests_for("/files/9.00r2/Zudezud/Docs/GUIDE.txt.zip"), 0);
    quit_and_expect_exit_0();
}

// A FAT drive through fusefat, whose folders lose what they hold once
// renamed: the installation completes and keeps its name, with every file
// in it, and Log.txt says why it was not renamed.
TEST_F(ForeignDisk, AFatDiskThatLosesRenamedFoldersKeepsTheInstallationsName)
{
    EXFAT_DISK_BODY(why_no_fuse_disk(FatKind::fat));
    FuseDisk disk(tmp / "disk/", FatKind::fat);
    ASSERT_TRUE(disk.ok()) << disk.why();

    const std::string src = tmp / "src/";
    write_tree(src, {{"Resources/readme.txt", "readme v1\n"},
                     {"Docs/notes.txt", "notes v1\n"},
                     {"bin/zudezud", std::string(200000, 'z')}});
    ReleasePlan plan;
    plan.source = src;
    plan.servers = {{"files.zudezud.test", "/files/", "Main server"}};
    plan.platform["bin/zudezud"] = 3; // a Linux program file: the folder would be renamed
    std::string err;
    const std::vector<ReleaseEntry> r = make_release(plan, web, &err);
    ASSERT_FALSE(r.empty()) << err;

    const std::string inst = disk.path() + "Zudezud/";
    const std::string log = install({"-path", inst, "--pref:_proxy_host=127.0.0.1",
                                     "--pref:_proxy_port_int=" + std::to_string(nginx.port())});
    if (HasFatalFailure()) return;
    EXPECT_FALSE(alert_shown());
    EXPECT_NE(log.find("Not renaming the folder " + inst +
                       " to the release name '9.00r1': a folder renamed on this disk loses what it "
                       "holds (a fault of its file system).\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Installation finished in " + inst + ": 3 file(s) installed"),
              std::string::npos)
        << log;
    expect_release_installed(r, inst);
    EXPECT_FALSE(TempDir::exists(disk.path() + "9.00r1"));
    // The look at the disk left nothing in the installation.
    for (const std::string& name : list_dir(inst))
        EXPECT_FALSE(zip_is_temp_name(name)) << name;
    quit_and_expect_exit_0();
}
