// The private temporary folder.
#include "engine_fixture.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "support/text.h"

namespace
{

using TempFolderTest = EngineTest;

// A folder of parent as mkdtemp names it, made by no installer: the one a
// killed run leaves, whose lock died with it.
std::string unlocked_temp(const std::string& parent)
{
    std::string name = parent + "zudezud-XXXXXX";
    return mkdtemp(&name[0]) ? name : "";
}

// A run of the installer in another process: its private folder under
// parent, with an archive of `bytes`, until it is killed.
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

// The folder the hook saw, taken by a sweep before its maker's lock.
std::string swept_before_lock;
void sweep_the_first(const std::string& folder)
{
    if (!swept_before_lock.empty()) return;
    swept_before_lock = folder;
    remove_ended_temps(folder.substr(0, folder.rfind('/') + 1));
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
// user's, and whatever else bears a like name stay.
TEST_F(TempFolderTest, EndedRunsFoldersGoAndRunningOnesStay)
{
    tmp.mkdir("parent");
    const std::string parent = tmp / "parent/";
    tmp.write("outside.txt", "keep");

    // Left by runs that were killed: one that had an archive and an
    // extracted folder with a link out of it, one empty.
    const std::string dead = unlocked_temp(parent), empty = unlocked_temp(parent);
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
    // This process's own, made a moment ago.
    ASSERT_EQ(make_private_temp(parent), 0);
    const std::string mine = temp_path.substr(0, temp_path.size() - 1);

    // Names that are not the installer's, a file and a link under its
    // names, and (as root) another user's folder.
    enum Kind { folder, file, link, other_user };
    std::vector<std::pair<std::string, Kind>> kept = {
        {"zudezud-demo.Ab12Cd", folder}, {"zudezud-abc12", folder},  {"zudezud-abc1234", folder},
        {"Zudezud-abcdef", folder},      {"zudezud-ab.def", folder}, {"xzudezud-abcdef", folder},
        {"zudezud-test-Ab12Cd", folder}, {"zudezud-fILe01", file},   {"zudezud-LiNk01", link},
    };
    if (::geteuid() == 0) kept.push_back({"zudezud-other1", other_user});
    tmp.mkdir("linked");
    tmp.write("linked/inside.txt", "keep");
    for (const auto& k : kept) {
        const std::string p = parent + k.first;
        if (k.second == file) {
            std::ofstream(p) << "a file";
        } else if (k.second == link) {
            ASSERT_EQ(::symlink((tmp / "linked").c_str(), p.c_str()), 0);
        } else {
            ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
            std::ofstream(p + "/f") << "f";
            if (k.second == other_user) {
                ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
            }
        }
    }

    remove_ended_temps(parent);
    EXPECT_FALSE(TempDir::exists(dead));
    EXPECT_FALSE(TempDir::exists(empty));
    EXPECT_TRUE(TempDir::exists(other.folder() + "/0.zip"));
    EXPECT_TRUE(TempDir::exists(mine));
    for (const auto& k : kept)
        EXPECT_TRUE(
            TempDir::exists(parent + k.first + (k.second == file || k.second == link ? "" : "/f")))
            << k.first;
    EXPECT_EQ(TempDir::read(tmp / "outside.txt"), "keep");
    EXPECT_EQ(TempDir::read(tmp / "linked/inside.txt"), "keep");
    std::string log = log_text();
    // The links count as files, their targets not at all.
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

// A folder a sweep takes for a dead run's between its making and its lock
// is not used: the maker makes another, which stays locked.
TEST_F(TempFolderTest, AFolderSweptBeforeItsLockIsNotUsed)
{
    tmp.mkdir("parent");
    const std::string parent = tmp / "parent/";
    swept_before_lock.clear();
    const temp_made_fn old = temp_folder_set_made_hook(sweep_the_first);
    const int r = make_private_temp(parent);
    temp_folder_set_made_hook(old);
    ASSERT_EQ(r, 0);
    ASSERT_FALSE(swept_before_lock.empty());
    EXPECT_FALSE(TempDir::exists(swept_before_lock));
    EXPECT_NE(temp_path, swept_before_lock + "/");
    struct stat st;
    ASSERT_EQ(stat(temp_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    remove_ended_temps(parent);
    EXPECT_TRUE(TempDir::exists(temp_path));
    remove_private_temp();
}

} // namespace
