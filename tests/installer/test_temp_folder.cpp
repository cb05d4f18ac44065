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
#include <utility>
#include <vector>

#include "Files/io_utils.h"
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

// The removal stays on the folder's own file system: a disk mounted on a
// folder inside a killed run's is neither entered nor removed, and the log
// says the folder could not be removed whole. Needs a mount namespace of
// its own.
TEST_F(TempFolderTest, AnEndedRunsFolderIsRemovedOnItsOwnDiskOnly)
{
    tmp.mkdir("parent");
    const std::string parent = tmp / "parent/";
    const std::string dead = ended_temp(parent);
    ASSERT_FALSE(dead.empty());
    std::ofstream(dead + "/1.zip") << "z";
    ::mkdir((dead + "/disk").c_str(), 0700);
    log_text(); // flushed: the child's log lines follow
    const ChildResult r = run_in_child([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", (dead + "/disk").c_str(), "tmpfs", 0, "size=1m") != 0)
            _exit(77);
        std::ofstream(dead + "/disk/keep.txt") << "keep";
        remove_ended_temps(parent);
        xer.flush();
        const bool ok = TempDir::read(dead + "/disk/keep.txt") == "keep" &&
                        !TempDir::exists(dead + "/1.zip") &&
                        !TempDir::exists(dead + "/" + kTempMark);
        _exit(ok ? 0 : 1);
    });
    if (r.exit_code == 77) GTEST_SKIP() << "no private mount here";
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string log = log_text();
    EXPECT_NE(log.find("Could not remove all of " + dead +
                       ", left by an installer that has ended: " + error_str(ENOTEMPTY) + ".\n"),
              std::string::npos)
        << log;
    // Outside the namespace the folder is empty: the next start takes
    // nothing, having no mark to go by.
    remove_ended_temps(parent);
    EXPECT_TRUE(TempDir::exists(dead + "/disk"));
    EXPECT_EQ(count_of(log_text(), "Removed "), 0);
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
