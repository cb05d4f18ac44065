// Two installations that link one folder of the user's ("Custom Scenery"),
// each installed by the engine in a process of its own against a real nginx
// on loopback: the second's scan sweeps that folder while the first writes
// there. The first's temporary file stays while it lives, and goes once it
// is killed; a check of folder renames killed midway leaves a folder the
// next run sweeps; the user's own ".zdz_" names stay. Both installing the
// same release at once (the folder on the test's disk or on a real exFAT
// drive) complete: a file the other put there with the listed bytes is
// installed.
#include "served_release.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Files/io_temps.h"
#include "OOPS_cpp/pref.h"
#include "UTL/UTL_cmdline.h"
#include "UTL/UTL_time.h"
#include "support/file_fixtures.h"
#include "support/fuse_disk.h"
#include "support/release_maker.h"

namespace
{

// A pause the writer in the other process takes at one moment of a
// temporary file's life: it tells the test the file's name and waits for a
// word (or its end).
struct Pause {
    zip_temp_moment moment = zip_temp_moment::sealed;
    std::string where;   // a part of the name that the file's path holds
    int tell = -1;       // the pipe the name goes to
    int wait = -1;       // the pipe the word comes from
    bool paused = false; // once only
};
Pause& pause_at()
{
    static Pause p;
    return p;
}
void pause_here(zip_temp_moment moment, int, const std::string& name)
{
    Pause& p = pause_at();
    if (p.paused || moment != p.moment || name.find(p.where) == std::string::npos) return;
    p.paused = true;
    const std::string line = name + "\n";
    if (::write(p.tell, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(90);
    char c;
    if (::read(p.wait, &c, 1) != 1) _exit(91);
}

class SharedFolder : public ServedRelease
{
  protected:
    std::string shared;
    const std::string big = std::string(3 << 20, 'S');

    void SetUp() override
    {
        ServedRelease::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        shared = tmp / "Custom Scenery/";
        ::mkdir(shared.c_str(), 0755);
        plan.servers = {{"files.test", "/files/", "Main server"}};
        write_src("readme.txt", "readme\n");
        write_src("bin/zudezud", "program\n", 0755);
        write_src("Custom Scenery/big.dat", big);
        plan.platform["bin/zudezud"] = kOsLinux;
        publish();
    }

    // An installation at tmp/name/Zudezud/ whose "Custom Scenery" is the
    // user's link to the shared folder.
    std::string installation(const std::string& name)
    {
        const std::string parent = tmp / (name + "/"), d = parent + "Zudezud/";
        ::mkdir(parent.c_str(), 0755);
        ::mkdir(d.c_str(), 0755);
        EXPECT_EQ(::symlink(shared.c_str(), (d + "Custom Scenery").c_str()), 0);
        return d;
    }

    // Options every run takes besides the proxy and the action log.
    std::vector<std::string> extra;

    // A fresh program run on destination d.
    bool start_run(const std::string& d)
    {
        std::vector<std::string> args = via_loopback_proxy(nginx.port());
        args.push_back("--pref:_log_actions=1");
        args.insert(args.end(), extra.begin(), extra.end());
        begin_program_run(home, args);
        dest_dir_path = d;
        return make_private_temp(tmp.path()) == 0;
    }

    // Frames until the installation ends, or with install false until the
    // scan is done. Bounded in real time.
    static bool run_frames(bool install)
    {
        const run_end end = frames_to_the_end(install, 90, false);
        return end == run_end::ready || end == run_end::finished;
    }

    // In a child process: installs d, its log in tmp/<log>, and ends with
    // 0 when the installation completed.
    [[noreturn]] void install_and_end(const std::string& d, const std::string& log)
    {
        xer.close();
        xer.clear();
        xer.open(tmp / log);
        const bool done = start_run(d) && run_frames(true);
        xer.flush();
        _exit(done && stg.extract_error == 0 && next.all_done == 1 ? 0 : 1);
    }

    // Installs d in a child process (install_and_end); returns its pid.
    pid_t start_installing(const std::string& d, const std::string& log)
    {
        xer.flush();
        const pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            install_and_end(d, log);
        }
        return child;
    }

    // Installs d in a child process (install_and_end) that pauses at the
    // moment of a temporary file whose path holds where; returns its pid,
    // the file's name in *name once it paused ("" when it did not within a
    // minute), and the pipe that lets it go on in *go.
    pid_t install_in_child(const std::string& d, zip_temp_moment moment, const std::string& where,
                           const std::string& log, std::string* name, int* go)
    {
        int told[2], word[2];
        EXPECT_EQ(::pipe(told), 0);
        EXPECT_EQ(::pipe(word), 0);
        xer.flush();
        const pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(told[0]);
            ::close(word[1]);
            pause_at() = Pause{moment, where, told[1], word[0]};
            zip_set_temp_hook(pause_here);
            install_and_end(d, log);
        }
        ::close(told[1]);
        ::close(word[0]);
        *go = word[1];
        name->clear();
        pollfd p = {told[0], POLLIN, 0};
        char c;
        while (::poll(&p, 1, 60000) == 1 && ::read(told[0], &c, 1) == 1 && c != '\n')
            *name += c;
        ::close(told[0]);
        return child;
    }

    // How a child ended: its exit code, or 128 + its signal.
    static int ended(pid_t child)
    {
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The shared folder's tiles, each with bytes of that version.
    std::map<std::string, std::string> tiles(const std::string& version, int n)
    {
        std::map<std::string, std::string> files;
        for (int k = 0; k < n; ++k)
            files["Custom Scenery/tile" + std::to_string(k) + ".dsf"] =
                version + " tile " + std::to_string(k) + "\n";
        return files;
    }

    // What an installer that met the other's files says of them: nothing.
    void expect_every_file_installed(const std::string& log)
    {
        EXPECT_EQ(log.find("could not be handled"), std::string::npos) << log;
        EXPECT_EQ(log.find("changed after the installer looked"), std::string::npos) << log;
        EXPECT_EQ(log.find("a file stands there now"), std::string::npos) << log;
    }

    // The same release installed into a and b at once. With in_turn, b's
    // installer, its decisions made, waits at its first file written into
    // the shared folder while a's installs the whole release; then b's goes
    // on and meets there each file a's put in place. Else both simply run.
    // Both complete. fresh: b's found no file there when it looked, and
    // tells each one it found in place (on exFAT, where a file's change time
    // is its modification time, one replaced by a file of the same size and
    // date is taken for the one it looked at, and replaced alike).
    void install_both_at_once(const std::string& a, const std::string& b, bool in_turn, bool fresh)
    {
        std::string name;
        int go = -1;
        const pid_t second = in_turn ? install_in_child(b, zip_temp_moment::sealed,
                                                        "/Custom Scenery/", "LogB.txt", &name, &go)
                                     : start_installing(b, "LogB.txt");
        if (in_turn) {
            ASSERT_FALSE(name.empty()) << "the second installer did not reach its write";
        }
        const pid_t first = start_installing(a, "LogA.txt");
        if (in_turn) {
            EXPECT_EQ(ended(first), 0) << TempDir::read(tmp / "LogA.txt");
            ASSERT_EQ(::write(go, "g", 1), 1);
            ::close(go);
        }
        EXPECT_EQ(ended(second), 0) << TempDir::read(tmp / "LogB.txt");
        if (!in_turn) {
            EXPECT_EQ(ended(first), 0) << TempDir::read(tmp / "LogA.txt");
        }
        expect_every_file_installed(TempDir::read(tmp / "LogA.txt"));
        const std::string log = TempDir::read(tmp / "LogB.txt");
        expect_every_file_installed(log);
        if (in_turn && fresh) {
            EXPECT_NE(log.find("Found " + b +
                               "Custom Scenery/big.dat in place with the listed "
                               "bytes, put there since the installer looked at "
                               "it: installed.\n"),
                      std::string::npos)
                << log;
        }
        if (in_turn) {
            EXPECT_NE(log.find(": " + std::to_string(kTiles + 2) + " file(s) installed, 0 deleted"),
                      std::string::npos)
                << log;
        }
    }

    // The release "9.00r<version>" in the shared folder is tiles of that
    // version; both installations, fresh (previous "") or updated from the
    // previous version by their installers at once, hold it.
    void shared_release_at_once(const std::string& version, const std::string& previous,
                                const std::string& a, const std::string& b, bool in_turn = true)
    {
        std::map<std::string, std::string> files = tiles(version, kTiles);
        files["readme.txt"] = "readme " + version + "\n";
        files["Custom Scenery/big.dat"] = version + big;
        // An update's files replace the last release's without a question.
        std::map<std::string, std::vector<std::string>> older;
        if (!previous.empty()) {
            for (const auto& f : tiles(previous, kTiles))
                older[f.first] = {f.second};
            older["readme.txt"] = {"readme " + previous + "\n"};
            older["Custom Scenery/big.dat"] = {previous + big};
        }
        ASSERT_NO_FATAL_FAILURE(release("9.00r" + version, files, {}, older));
        install_both_at_once(a, b, in_turn, previous.empty());
        for (const auto& f : files)
            EXPECT_EQ(TempDir::read(a + f.first), f.second) << f.first;
        for (const auto& f : files)
            EXPECT_EQ(TempDir::read(b + f.first), f.second) << f.first;
        EXPECT_EQ(zip_temps_in(shared), 0);
    }
    static constexpr int kTiles = 150;

    // The user's own names that look like ours.
    void users_own_names()
    {
        std::ofstream(shared + ".zdz_x") << "the user's";
        ::mkdir((shared + ".zdz_y").c_str(), 0700);
        ::mkdir((shared + ".zdz_0users00").c_str(), 0700);
        std::ofstream(shared + ".zdz_0users00/notes.txt") << "the user's";
    }
    void expect_users_own_names()
    {
        EXPECT_EQ(TempDir::read(shared + ".zdz_x"), "the user's");
        EXPECT_TRUE(TempDir::exists(shared + ".zdz_y"));
        EXPECT_EQ(TempDir::read(shared + ".zdz_0users00/notes.txt"), "the user's");
    }
};

// The second installer's scan while the first writes a
// large file into the folder both link. The first completes.
TEST_F(SharedFolder, TheOtherInstallersScanLeavesAFileBeingWritten)
{
    users_own_names();
    const std::string a = installation("first"), b = installation("second");
    std::string name;
    int go = -1;
    const pid_t first =
        install_in_child(a, zip_temp_moment::sealed, "/Custom Scenery/", "LogA.txt", &name, &go);
    ASSERT_FALSE(name.empty()) << "the first installer did not reach its write";
    EXPECT_EQ(TempDir::read(name), big); // written whole, not yet renamed

    ASSERT_TRUE(start_run(b));
    ASSERT_TRUE(run_frames(false)) << log_text();
    EXPECT_EQ(TempDir::read(name), big) << log_text();
    EXPECT_EQ(log_text().find("temporary file(s)"), std::string::npos) << log_text();

    ASSERT_EQ(::write(go, "g", 1), 1);
    ::close(go);
    EXPECT_EQ(ended(first), 0) << TempDir::read(tmp / "LogA.txt");
    EXPECT_EQ(TempDir::read(shared + "big.dat"), big);
    EXPECT_FALSE(TempDir::exists(name));
    EXPECT_EQ(zip_temps_in(shared), 1); // the user's folder
    expect_users_own_names();
}

// A writer killed mid-file: the next scan of the folder takes its file.
TEST_F(SharedFolder, AKilledWritersFileGoesWithTheNextScan)
{
    users_own_names();
    const std::string a = installation("first"), b = installation("second");
    std::string name;
    int go = -1;
    const pid_t first =
        install_in_child(a, zip_temp_moment::sealed, "/Custom Scenery/", "LogA.txt", &name, &go);
    ASSERT_FALSE(name.empty()) << "the first installer did not reach its write";
    ::kill(first, SIGKILL);
    EXPECT_EQ(ended(first), 128 + SIGKILL);
    ::close(go);
    EXPECT_TRUE(TempDir::exists(name));

    ASSERT_TRUE(start_run(b));
    ASSERT_TRUE(run_frames(false)) << log_text();
    EXPECT_FALSE(TempDir::exists(name));
    EXPECT_NE(log_text().find("Removed 1 temporary file(s) an earlier run left in " + b +
                              "Custom Scenery/."),
              std::string::npos)
        << log_text();
    expect_users_own_names();
}

// Killed while it checks how the disk renames folders: its trial folder
// stays, and the next run's scan of the installation removes it; that run,
// which brings a program file again, then gives the installation the
// release's name.
TEST_F(SharedFolder, AKilledRenameChecksFolderGoesWithTheNextRun)
{
    const std::string a = installation("first");
    std::string mark;
    int go = -1;
    const pid_t first =
        install_in_child(a, zip_temp_moment::held, kZipTrialMark, "LogA.txt", &mark, &go);
    ASSERT_FALSE(mark.empty()) << "the installer did not reach its rename check";
    ::kill(first, SIGKILL);
    EXPECT_EQ(ended(first), 128 + SIGKILL);
    ::close(go);
    const std::string trial = mark.substr(0, mark.rfind('/'));
    EXPECT_EQ(trial.substr(0, a.size()), a);
    EXPECT_TRUE(TempDir::exists(mark));
    ASSERT_EQ(::unlink((a + "bin/zudezud").c_str()), 0);

    ASSERT_TRUE(start_run(a));
    ASSERT_TRUE(run_frames(false)) << log_text();
    EXPECT_FALSE(TempDir::exists(trial)) << log_text();
    EXPECT_NE(log_text().find("Removed 1 temporary file(s) an earlier run left in " + a + "."),
              std::string::npos)
        << log_text();
    ASSERT_TRUE(run_frames(true)) << log_text();
    EXPECT_EQ(dest_dir_path, tmp / "first/9.00r1/") << log_text();
    for (const std::string& entry : list_dir(dest_dir_path))
        EXPECT_FALSE(zip_is_temp_name(entry)) << entry;
    EXPECT_EQ(TempDir::read(dest_dir_path + "Custom Scenery/big.dat"), big);
}

// Both installers of one release at once, a fresh installation and then an
// update, the shared folder on the test's own disk: each file the first put
// in place with the listed bytes is installed for the second too; and the
// same when both simply run at once.
TEST_F(SharedFolder, BothInstallersOfOneReleaseComplete)
{
    extra = {"--pref:_rename_folder=0"};
    for (const bool in_turn : {true, false}) {
        SCOPED_TRACE(in_turn ? "the second meets every file of the first" : "running freely");
        if (!in_turn) {
            shared = tmp / "Other Scenery/";
            ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
        }
        const std::string a = installation(in_turn ? "first" : "third"),
                          b = installation(in_turn ? "second" : "fourth");
        {
            SCOPED_TRACE("fresh");
            shared_release_at_once(in_turn ? "1" : "3", "", a, b, in_turn);
        }
        SCOPED_TRACE("update");
        shared_release_at_once(in_turn ? "2" : "4", in_turn ? "1" : "3", a, b, in_turn);
    }
}

// The same with the shared folder on an exFAT drive (through exfat-fuse),
// which numbers a file anew and has no no-replace rename.
TEST_F(SharedFolder, BothInstallersOfOneReleaseCompleteOnExfat)
{
    NEEDS_FUSE_DISK(FatKind::exfat);
    FuseDisk disk(tmp / "exfat/");
    ASSERT_TRUE(disk.ok()) << disk.why();
    shared = disk.path() + "Custom Scenery/";
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    extra = {"--pref:_rename_folder=0"};
    const std::string a = installation("first"), b = installation("second");
    {
        SCOPED_TRACE("fresh");
        shared_release_at_once("1", "", a, b);
    }
    SCOPED_TRACE("update");
    shared_release_at_once("2", "1", a, b);
}

} // namespace
