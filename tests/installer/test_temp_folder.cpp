// The private temporary folder.
#include "engine_fixture.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <utility>
#include <vector>

#include "Files/io_utils.h"
#include "overlay_disk.h"
#include "support/text.h"

namespace
{

using TempFolderTest = EngineTest;

// A run of the installer in another process: its private folder under
// parent, with an archive of `bytes` (none for 0), until it is killed.
class OtherRun
{
  public:
    OtherRun(const std::string& parent, std::size_t bytes)
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            if (make_private_temp(parent) != 0) _exit(1);
            if (bytes)
                std::ofstream(temp_path + "0.zip", std::ios::binary) << std::string(bytes, 'a');
            const std::string folder = temp_path.substr(0, temp_path.size() - 1) + "\n";
            if (write(fds[1], folder.data(), folder.size()) < 0) _exit(2);
            for (;;)
                pause();
        }
        close(fds[1]);
        char buf[4096];
        ssize_t n = 0, got;
        while (n < static_cast<ssize_t>(sizeof buf) &&
               (got = read(fds[0], buf + n, sizeof buf - n)) > 0 && buf[n + got - 1] != '\n')
            n += got;
        if (got > 0) folder_.assign(buf, n + got - 1);
        close(fds[0]);
    }
    ~OtherRun() { kill_it(); }
    // SIGKILL: nothing of the installer runs after it.
    void kill_it()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    const std::string& folder() const { return folder_; } // without the final '/'

  private:
    pid_t pid_ = -1;
    std::string folder_;
};

// The folder a run left when it was killed: its mark stays, its locks died
// with it.
std::string ended_temp(const std::string& parent)
{
    OtherRun run(parent, 0);
    run.kill_it();
    return run.folder();
}

// What happens to the first folder make_private_temp makes, in the hook,
// before it is locked and marked.
enum class WhileMade { our_sweep, earlier_sweep_holds, earlier_sweep_removes };
struct made_hook_state {
    WhileMade what = WhileMade::our_sweep;
    std::string folder; // the first folder the hook saw
    int held = -1;      // the earlier build's sweep's descriptor
};
made_hook_state made_hook;
void while_made(const std::string& folder)
{
    if (!made_hook.folder.empty()) return;
    made_hook.folder = folder;
    switch (made_hook.what) {
    case WhileMade::our_sweep:
        remove_ended_temps(folder.substr(0, folder.rfind('/') + 1));
        break;
    case WhileMade::earlier_sweep_holds:
        // As a build before the mark swept: by the name and the folder's lock.
        made_hook.held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        ::flock(made_hook.held, LOCK_EX | LOCK_NB);
        break;
    case WhileMade::earlier_sweep_removes:
        ::rmdir(folder.c_str());
        break;
    }
}

TEST_F(TempFolderTest, PrivateTemporaryFolder)
{
    ASSERT_EQ(make_private_temp(tmp.path()), 0);
    std::string made = temp_path;
    ASSERT_EQ(made.rfind(tmp.path(), 0), 0u);
    ASSERT_EQ(made.back(), '/');
    struct stat st;
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The mark: an empty file only its maker may touch.
    ASSERT_EQ(lstat((made + kTempMark).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    // What the installer leaves there goes with it; a link is removed, not followed.
    std::ofstream(made + "serverlist.txt") << "x";
    tmp.write("outside.txt", "keep");
    ::mkdir((made + "sub").c_str(), 0755);
    ::symlink((tmp / "outside.txt").c_str(), (made + "sub/link").c_str());
    remove_private_temp();
    EXPECT_FALSE(TempDir::exists(made));
    EXPECT_EQ(TempDir::read(tmp / "outside.txt"), "keep");
    EXPECT_TRUE(temp_path.empty());
    EXPECT_NE(make_private_temp(tmp / "no/such/"), 0);
}

// The folders that runs which have ended left in the temporary parent go at
// the next start, each named in the log; a running installer's, another
// user's, and whatever else bears a like name without the mark of a run
// whose lock is free stay, the user's own "zudezud-backup" too.
TEST_F(TempFolderTest, EndedRunsFoldersGoAndRunningOnesStay)
{
    tmp.mkdir("parent");
    const std::string parent = tmp / "parent/";
    tmp.write("outside.txt", "keep");

    // Left by runs that were killed: one that had an archive and an
    // extracted folder with a link out of it, one empty.
    const std::string dead = ended_temp(parent), empty = ended_temp(parent);
    ASSERT_FALSE(dead.empty());
    ASSERT_FALSE(empty.empty());
    std::ofstream(dead + "/1.zip", std::ios::binary) << std::string(3000, 'z');
    ::mkdir((dead + "/sub").c_str(), 0755);
    std::ofstream(dead + "/sub/x", std::ios::binary) << std::string(1000, 'x');
    ::symlink((tmp / "outside.txt").c_str(), (dead + "/sub/link").c_str());
    ::symlink(tmp.path().c_str(), (dead + "/up").c_str());

    // A run in another process, live until it is killed.
    OtherRun other(parent, 2048);
    ASSERT_FALSE(other.folder().empty());
    // A live run whose mark a file unpacked under its name replaced: the
    // folder's own lock still holds.
    OtherRun replaced(parent, 0);
    ASSERT_FALSE(replaced.folder().empty());
    std::ofstream(replaced.folder() + "/unpacked") << "";
    ASSERT_EQ(::rename((replaced.folder() + "/unpacked").c_str(),
                       (replaced.folder() + "/" + kTempMark).c_str()),
              0);
    // This process's own, made a moment ago.
    ASSERT_EQ(make_private_temp(parent), 0);
    const std::string mine = temp_path.substr(0, temp_path.size() - 1);
    EXPECT_TRUE(TempDir::exists(temp_path + kTempMark));

    // The user's folders of the very names mkdtemp gives, names that are not
    // the installer's, a file and a link under its names, folders whose mark
    // is no plain file of the user's, and (as root) another user's folder.
    enum Kind { folder, file, link, other_user, mark_link, mark_folder, mark_fifo, mark_not_mine };
    std::vector<std::pair<std::string, Kind>> kept = {
        {"zudezud-backup", folder},    {"zudezud-mods01", folder},
        {"zudezud-v12ab3", folder},    {"zudezud-demo.Ab12Cd", folder},
        {"zudezud-abc12", folder},     {"zudezud-abc1234", folder},
        {"Zudezud-abcdef", folder},    {"zudezud-ab.def", folder},
        {"xzudezud-abcdef", folder},   {"zudezud-test-Ab12Cd", folder},
        {"zudezud-fILe01", file},      {"zudezud-LiNk01", link},
        {"zudezud-mkLink", mark_link}, {"zudezud-mkDir0", mark_folder},
        {"zudezud-mkFifo", mark_fifo},
    };
    if (::geteuid() == 0) {
        kept.push_back({"zudezud-other1", other_user});
        kept.push_back({"zudezud-mkUser", mark_not_mine});
    }
    tmp.mkdir("linked");
    tmp.write("linked/inside.txt", "keep");
    tmp.write("a-mark", "");
    for (const auto& k : kept) {
        const std::string p = parent + k.first;
        if (k.second == file) {
            std::ofstream(p) << "a file";
            continue;
        }
        if (k.second == link) {
            ASSERT_EQ(::symlink((tmp / "linked").c_str(), p.c_str()), 0);
            continue;
        }
        ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
        std::ofstream(p + "/f") << "f";
        const std::string mark = p + "/" + kTempMark;
        int made = 0;
        switch (k.second) {
        case other_user:
            made = ::chown(p.c_str(), 65534, 65534);
            break;
        case mark_link:
            made = ::symlink((tmp / "a-mark").c_str(), mark.c_str());
            break;
        case mark_folder:
            made = ::mkdir(mark.c_str(), 0700);
            break;
        case mark_fifo:
            made = ::mkfifo(mark.c_str(), 0600);
            break;
        case mark_not_mine:
            std::ofstream(mark).close();
            made = ::chown(mark.c_str(), 65534, 65534);
            break;
        default:
            break;
        }
        ASSERT_EQ(made, 0) << k.first;
    }

    remove_ended_temps(parent);
    EXPECT_FALSE(TempDir::exists(dead));
    EXPECT_FALSE(TempDir::exists(empty));
    EXPECT_TRUE(TempDir::exists(other.folder() + "/0.zip"));
    EXPECT_TRUE(TempDir::exists(replaced.folder() + "/" + kTempMark));
    EXPECT_TRUE(TempDir::exists(mine));
    for (const auto& k : kept)
        EXPECT_TRUE(
            TempDir::exists(parent + k.first + (k.second == file || k.second == link ? "" : "/f")))
            << k.first;
    EXPECT_EQ(TempDir::read(tmp / "outside.txt"), "keep");
    EXPECT_EQ(TempDir::read(tmp / "linked/inside.txt"), "keep");
    EXPECT_TRUE(TempDir::exists(tmp / "a-mark"));
    std::string log = log_text();
    // The links count as files, their targets not at all; the mark is not
    // counted.
    EXPECT_NE(
        log.find("Removed " + dead + ", left by an installer that has ended: 4 file(s), 4 KB.\n"),
        std::string::npos)
        << log;
    EXPECT_NE(
        log.find("Removed " + empty + ", left by an installer that has ended: 0 file(s), 0 KB.\n"),
        std::string::npos)
        << log;
    EXPECT_EQ(count_of(log, "Removed "), 2) << log;

    // Killed, the other run's folder goes at the next start; this run's
    // stays until its end.
    other.kill_it();
    remove_ended_temps(parent);
    EXPECT_FALSE(TempDir::exists(other.folder()));
    EXPECT_TRUE(TempDir::exists(mine));
    log = log_text();
    EXPECT_NE(log.find("Removed " + other.folder() +
                       ", left by an installer that has ended: 1 file(s), 2 KB.\n"),
              std::string::npos)
        << log;
    remove_private_temp();
    EXPECT_FALSE(TempDir::exists(mine));
}

// The checks of a child with mounts of its own: what was wrong goes to its
// output, a line each, and its exit code says whether anything was; 77 when
// it could not mount what it needs.
struct ChildChecks {
    bool failed = false;
    void expect(bool ok, const std::string& wrong)
    {
        if (ok) return;
        std::cout << wrong << "\n";
        failed = true;
    }
    [[noreturn]] void end()
    {
        std::cout.flush();
        _exit(failed ? 1 : 0);
    }
};
std::string child_verdict(const ChildResult& r)
{
    return r.exit_code == 0 && r.signal == 0 ? ""
                                             : "exit " + std::to_string(r.exit_code) + ", signal " +
                                                   std::to_string(r.signal) + ":\n" + r.out + r.err;
}

// On an overlay without xino, a live system's /tmp, a folder reports the
// overlay's device and a file its layer's: every file still goes, at the
// run's own end as at the sweep after a kill, and no folder is left. So
// also where folders are told apart by their device alone.
TEST_F(TempFolderTest, OnAnOverlayEveryFileGoes)
{
    const std::string parent = tmp / "tmp/";
    log_text(); // flushed: the child's log lines follow
    const ChildResult r = run_in_child([&] {
        if (!own_mount_namespace()) {
            std::cout << "no mount namespace of its own here" << std::flush;
            _exit(77);
        }
        OverlayDisk over(tmp / "tmp");
        if (!over.ok() || !over.shows_two_devices()) {
            std::cout << (over.ok() ? "the overlay here shows one device" : over.why())
                      << std::flush;
            _exit(77);
        }
        ChildChecks check;
        for (bool mount_ids : {true, false}) {
            temp_folder_set_mount_ids(mount_ids);
            const std::string tag = mount_ids ? " (mount ids)" : " (devices)";
            // A run that quits with the lists it fetched.
            check.expect(make_private_temp(parent) == 0, "no folder made" + tag);
            const std::string own = temp_path;
            std::ofstream(own + "serverlist.txt") << "servers";
            std::ofstream(own + "directory.txt") << "list";
            remove_private_temp();
            check.expect(!TempDir::exists(own), own + " stays" + tag);
            // A run killed while it fetched an archive: the next start's sweep.
            const std::string dead = ended_temp(parent);
            std::ofstream(dead + "/serverlist.txt") << "servers";
            std::ofstream(dead + "/0.zip", std::ios::binary) << std::string(2048, 'z');
            ::mkdir((dead + "/sub").c_str(), 0700);
            std::ofstream(dead + "/sub/x") << "x";
            remove_ended_temps(parent);
            xer.flush();
            check.expect(!TempDir::exists(dead), dead + " stays" + tag);
        }
        check.expect(temps_in(parent) == "", "left in " + parent + ": " + temps_in(parent));
        check.end();
    });
    if (r.exit_code == 77) GTEST_SKIP() << r.out;
    ASSERT_EQ(child_verdict(r), "");
    const std::string log = log_text();
    EXPECT_EQ(count_of(log, "left by an installer that has ended: 3 file(s), 3 KB.\n"), 2) << log;
    EXPECT_EQ(count_of(log, "Removed " + parent + "zudezud-"), 2) << log;
    EXPECT_EQ(count_of(log, "Could not remove"), 0) << log;
}

// The removal stays on the folder's own disk: a disk mounted on a folder
// inside a killed run's, or a folder of the same disk bound there, is
// neither entered nor removed, and the log says the folder could not be
// removed whole. The folder keeps its mark, so each start tries again, and
// it goes at the first start after the unmount (here: outside the mount
// namespace the child made). Without the mount ids the kernel gives, only a
// folder of another device is told apart.
TEST_F(TempFolderTest, AnEndedRunsFolderIsRemovedOnItsOwnDiskOnly)
{
    struct statx sx;
    const bool kernel_names_mounts =
        ::statx(AT_FDCWD, "/", 0, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID);
    tmp.mkdir("parent");
    const std::string parent = tmp / "parent/";
    tmp.mkdir("bound");
    tmp.write("bound/keep.txt", "keep");
    for (bool mount_ids : {true, false}) {
        SCOPED_TRACE(mount_ids);
        const bool bind = mount_ids && kernel_names_mounts;
        const std::string dead = ended_temp(parent);
        ASSERT_FALSE(dead.empty());
        std::ofstream(dead + "/1.zip") << "z";
        ::mkdir((dead + "/disk").c_str(), 0700);
        ::mkdir((dead + "/bound").c_str(), 0700);
        const std::size_t before = log_text().size(); // the child's log lines follow
        const ChildResult r = run_in_child([&] {
            if (!own_mount_namespace() ||
                ::mount("tmpfs", (dead + "/disk").c_str(), "tmpfs", 0, "size=1m") != 0 ||
                (bind && ::mount((tmp / "bound").c_str(), (dead + "/bound").c_str(), nullptr,
                                 MS_BIND, nullptr) != 0))
                _exit(77);
            temp_folder_set_mount_ids(mount_ids);
            std::ofstream(dead + "/disk/keep.txt") << "keep";
            ChildChecks check;
            for (int start = 0; start < 2; ++start) {
                remove_ended_temps(parent);
                xer.flush();
                check.expect(TempDir::read(dead + "/disk/keep.txt") == "keep", "disk crossed");
                check.expect(TempDir::read(tmp / "bound/keep.txt") == "keep", "bind crossed");
                check.expect(!TempDir::exists(dead + "/1.zip"), "1.zip stays");
                check.expect(TempDir::exists(dead + "/" + kTempMark), "the mark went");
            }
            check.end();
        });
        if (r.exit_code == 77) GTEST_SKIP() << "no private mount here";
        ASSERT_EQ(child_verdict(r), "");
        const std::string log = log_text().substr(before);
        EXPECT_EQ(count_of(log, "Could not remove all of " + dead +
                                    ", left by an installer that has ended: " +
                                    error_str(ENOTEMPTY) + ".\n"),
                  2)
            << log;
        EXPECT_EQ(count_of(log, "Removed "), 0) << log;
        // The disks are gone with the namespace: the next start takes the
        // folder, now holding only empty folders.
        remove_ended_temps(parent);
        EXPECT_FALSE(TempDir::exists(dead));
        EXPECT_NE(log_text().find("Removed " + dead +
                                  ", left by an installer that has ended: 0 file(s), 0 KB.\n"),
                  std::string::npos)
            << log_text();
        EXPECT_EQ(TempDir::read(tmp / "bound/keep.txt"), "keep");
    }
    if (!kernel_names_mounts) std::cout << "no mount ids here: a bound folder was not tried\n";
}

// A folder caught by a sweep while it is being made, before its mark, is
// not taken: the maker goes on with it. A build before the mark, which swept
// by the name and the folder's lock alone, may hold it or have removed it:
// the maker then makes another, which stays.
TEST_F(TempFolderTest, AFolderCaughtWhileBeingMadeIsNotSwept)
{
    tmp.mkdir("parent");
    const std::string parent = tmp / "parent/";
    for (WhileMade what :
         {WhileMade::our_sweep, WhileMade::earlier_sweep_holds, WhileMade::earlier_sweep_removes}) {
        SCOPED_TRACE(static_cast<int>(what));
        made_hook = made_hook_state();
        made_hook.what = what;
        const temp_made_fn old = temp_folder_set_made_hook(while_made);
        const int r = make_private_temp(parent);
        temp_folder_set_made_hook(old);
        ASSERT_EQ(r, 0);
        ASSERT_FALSE(made_hook.folder.empty());
        if (what == WhileMade::our_sweep) {
            EXPECT_EQ(temp_path, made_hook.folder + "/");
        } else {
            EXPECT_NE(temp_path, made_hook.folder + "/");
            EXPECT_EQ(TempDir::exists(made_hook.folder), what == WhileMade::earlier_sweep_holds);
        }
        EXPECT_TRUE(TempDir::exists(temp_path + kTempMark));
        remove_ended_temps(parent);
        EXPECT_TRUE(TempDir::exists(temp_path + kTempMark));
        EXPECT_EQ(count_of(log_text(), "Removed "), 0);
        remove_private_temp();
        if (made_hook.held >= 0) ::close(made_hook.held);
        ::rmdir(made_hook.folder.c_str());
    }
}

} // namespace
