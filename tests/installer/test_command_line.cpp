// The real program's command line as a user meets it: the usage text, the
// lines for options nobody reads, the log it cannot write and the
// destination it really uses. Each run is a copy of the program in a private
// folder that is also its HOME.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OOPS_cpp/pref.h"
#include "support/nginx.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "support/xvfb.h"

namespace
{
struct Outcome {
    int status = -1;
    std::string out, err, log;
};

// The program copied into `dir` (a folder that ends in '/'), run there with
// `args` through the shell, without a display unless `display` is set; the
// command `before` runs first in the same shell (`as` prefixes the program).
class Program
{
  public:
    explicit Program(const std::string& dir) : dir_(dir)
    {
        EXPECT_EQ(run_capture("cp " + shell_quote(ZUDEZUD_INSTALLER_EXE) + " " +
                              shell_quote(dir_ + "zudezud_installer"))
                      .status,
                  0);
    }
    Outcome run(const std::string& args, const std::string& as = "") const
    {
        std::string home = dir_;
        home.pop_back();
        const XvfbResult r = run_capture(
            "cd " + shell_quote(dir_) + " && (env -u DISPLAY HOME=" + shell_quote(home) + " " + as +
            " ./zudezud_installer " + args + " >out.txt 2>err.txt)");
        return {r.status, TempDir::read(dir_ + "out.txt"), TempDir::read(dir_ + "err.txt"),
                TempDir::read(dir_ + "Log.txt")};
    }

  private:
    std::string dir_;
};

size_t line_of(const std::string& text, const std::string& line)
{
    const size_t at = ("\n" + text).find("\n" + line + "\n");
    return at == std::string::npos
               ? std::string::npos
               : static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
}

// Runs the program copied into dir under a private X server, with HOME set
// to home and the arguments args, and ends it by SIGTERM (which saves the
// preferences as QUIT does) once the log names the destination.
XvfbResult run_to_destination(const std::string& dir, const std::string& home,
                              const std::string& args)
{
    return xvfb_run("cd " + shell_quote(dir) + " || exit 1; rm -f Log.txt; HOME=" +
                    shell_quote(home) + " ./zudezud_installer " + args +
                    " >out.txt 2>err.txt & pid=$!; for i in $(seq 1200); do grep -q "
                    "'^Destination folder' Log.txt 2>/dev/null && break; sleep 0.05; done; "
                    "kill -TERM $pid; wait $pid");
}

std::string unknown(const std::string& name)
{
    return "Zudezud: ignoring the unknown option \"" + name + "\"; --help lists the options.\n";
}
} // namespace

TEST(CommandLine, HelpStartsWithTheInstallersOwnOptions)
{
    TempDir dir;
    Program app(dir.path());
    const Outcome r = app.run("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: zudezud_installer [-path <folder>] [--pref:<key>=<value> ...] "
                          "[options...]\n\n",
                          0),
              0u)
        << r.out;
    // One usage line only, and the installer's options before the library's.
    EXPECT_EQ(r.out.find("Usage: Zudezud"), std::string::npos);
    const size_t library = line_of(r.out, "OPTIONS TO DISABLE HARDWARE ACCELERATION");
    for (const char* own : {"-path <folder>", "--pref:<key>=<value>", "--cmnds[=<path>]"}) {
        const size_t at = line_of(r.out, own);
        EXPECT_LT(at, 20u) << own << "\n" << r.out;
        EXPECT_LT(at, library) << own;
    }
    for (const char* kept : {"--no_vbos", "--force_run", "--fps_test=n"})
        EXPECT_NE(line_of(r.out, kept), std::string::npos) << kept;
    // What an unknown option does, as EveryOptionNobodyReadsIsNamedOnce shows.
    EXPECT_NE(r.out.find("one line on\nstandard error names it, and the program goes on."),
              std::string::npos);
}

TEST(CommandLine, EveryOptionNobodyReadsIsNamedOnce)
{
    TempDir dir;
    Program app(dir.path());
    const std::string folder = "-path " + shell_quote(dir / "dest");
    const struct {
        std::string args, err;
    } cases[] = {
        {folder + " --no_dds --pref:_log_actions=1 --fps_test=3 --no_sound -h", ""},
        {"--hlep --force_run -h", unknown("--hlep")},
        {folder + " junk --pth=/x --NO_DDS -h",
         unknown("junk") + unknown("--pth") + unknown("--NO_DDS")},
        // Not first: the installer does not read it, nor the folder after it.
        {"--no_dds -path /x -h",
         "Zudezud: ignoring \"-path\": it must be the first argument, followed by the folder.\n"},
        {"--cmnds --bogus", unknown("--bogus")},
    };
    for (const auto& c : cases) {
        const Outcome r = app.run(c.args);
        EXPECT_EQ(r.status, 0) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
        EXPECT_NE(r.out, "") << c.args; // and the usage text or listing still comes
    }
}

// An empty folder after "-path" (a script's unset variable) would be the
// folder the program was started from: refused before the window opens,
// on stderr and in the log. A relative folder is not refused.
TEST(CommandLine, AnEmptyPathIsRefused)
{
    TempDir dir;
    Program app(dir.path());
    const std::string refused =
        "Zudezud: refusing \"-path\" with an empty folder; give the folder to install into.\n";
    const struct {
        std::string args;
        bool refuse;
    } cases[] = {
        {"-path ''", true},
        {"-path '' --pref:_log_actions=1", true},
        {"-path '' -h", true},
        {"-path sims -h", false},
    };
    for (const auto& c : cases) {
        const Outcome r = app.run(c.args);
        if (c.refuse) {
            EXPECT_EQ(r.status, 2) << c.args;
            EXPECT_EQ(r.err, refused) << c.args;
            EXPECT_NE(line_of(r.log, refused.substr(0, refused.size() - 1)), std::string::npos)
                << c.args << "\n"
                << r.log;
            EXPECT_EQ(r.out, "") << c.args; // no usage, no window's error
        } else {
            EXPECT_EQ(r.status, 0) << c.args;
            EXPECT_EQ(r.err, "") << c.args;
        }
        EXPECT_EQ(r.log.find("Destination folder"), std::string::npos) << c.args;
    }
    EXPECT_FALSE(TempDir::exists(dir / "Resources"));
}

// A destination whose name holds a line end would write preferences of its
// own at exit: "-path" with one ends the run before the window opens, saying
// why on stderr and in the log, and the preferences file stays as it was.
TEST(CommandLine, APathWithALineEndIsRefused)
{
    TempDir dir;
    Program app(dir.path());
    dir.mkdir(".zudezud");
    const std::string prefs = "I\n9001 version\n_dest_dir_path /srv/sim\n";
    dir.write(".zudezud/Zudezud Installer.prf", prefs);
    const std::string folder = dir / "Zu\n_always_ask_dir 1\nx/";
    const std::string refused = "Zudezud: refusing \"-path\": the folder \"" + dir.path() +
                                "Zu\\x0A_always_ask_dir 1\\x0Ax/\" holds a control character "
                                "(\\x0A), which no destination may hold.\n";
    for (const std::string& more : {std::string(), std::string(" -h")}) {
        const Outcome r = app.run("-path " + shell_quote(folder) + more);
        EXPECT_EQ(r.status, 2) << more;
        EXPECT_EQ(r.err, refused) << more;
        EXPECT_EQ(r.out, "") << more; // no usage, no window's error
        EXPECT_NE(line_of(r.log, refused.substr(0, refused.size() - 1)), std::string::npos)
            << r.log;
        EXPECT_EQ(r.log.find("Destination folder"), std::string::npos) << more;
    }
    EXPECT_EQ(TempDir::read(dir / ".zudezud/Zudezud Installer.prf"), prefs);
}

TEST(CommandLine, ALogThatCannotBeWrittenIsNamedWithItsReason)
{
    {
        // A folder where the log file should be.
        TempDir dir;
        dir.mkdir("Log.txt");
        const Outcome r = Program(dir.path()).run("-h");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "Zudezud: cannot write the log file " + dir / "Log.txt" +
                             " (Is a directory); going on without it.\n");
        EXPECT_EQ(r.out.rfind("Usage: ", 0), 0u);
    }
    if (geteuid() != 0) GTEST_SKIP() << "another user's program needs root to set up";
    // Another user's program in a folder only its owner may write.
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const Outcome r =
        Program(dir.path()).run("-h", "setpriv --reuid=65534 --regid=65534 --clear-groups");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Zudezud: cannot write the log file " + dir / "Log.txt" +
                         " (Permission denied); going on without it.\n");
    EXPECT_FALSE(TempDir::exists(dir / "Log.txt"));
}

// The run goes on after the lines; the log's last word on the destination
// is the folder the installer uses, absolute (a relative one is taken from
// the working folder, here the program's), and where it came from. Under a
// private X server, with the proxy on a closed loopback port, ended by
// SIGTERM once the line is there.
TEST(CommandLine, TheLogNamesTheDestinationReallyUsed)
{
    TempDir dir;
    Program app(dir.path());
    dir.mkdir(".zudezud");
    std::string home = dir.path();
    home.pop_back();
    const std::string quiet = " --pref:_proxy_host=127.0.0.1 --pref:_proxy_port_int=" +
                              std::to_string(testnet::free_port());
    const struct {
        std::string args, prefs, line, err;
    } cases[] = {
        {"-path " + shell_quote(dir / "dest") + quiet + " --pref:_log_action=1 --bogus", "",
         "Destination folder: " + dir / "dest/" + " (-path)",
         unknown("--bogus") + "Zudezud: ignoring \"--pref:_log_action\": there is no "
                              "preference \"_log_action\".\n"},
        {quiet, "_dest_dir_path /srv/sim\n", "Destination folder: /srv/sim/ (the preferences)", ""},
        {quiet, "", "Destination folder: /Zudezud/ (the default)", ""},
        {"-path ./games/./a" + quiet, "", "Destination folder: " + dir / "games/a/" + " (-path)",
         ""},
        {quiet, "_dest_dir_path sims/one\n",
         "Destination folder: " + dir / "sims/one/" + " (the preferences)", ""},
        {"--pref:_dest_dir_path=opt" + quiet, "_dest_dir_path /srv/sim\n",
         "Destination folder: " + dir / "opt/" + " (--pref:)", ""},
        {"--pref:_dest_dir_path=/srv/opt" + quiet, "", "Destination folder: /srv/opt/ (--pref:)",
         ""},
    };
    for (const auto& c : cases) {
        dir.write(".zudezud/Zudezud Installer.prf", "I\n9001 version\n" + c.prefs);
        const XvfbResult r = run_to_destination(dir.path(), home, c.args);
        EXPECT_EQ(r.status, 0) << c.args << "\n" << r.output;
        const std::string log = TempDir::read(dir / "Log.txt");
        EXPECT_NE(line_of(log, c.line), std::string::npos) << c.args << "\n" << log;
        // The default before the preferences and -path stays as it was.
        EXPECT_NE(line_of(log, "dest_dir_path=/Zudezud/"), std::string::npos) << log;
        EXPECT_EQ(TempDir::read(dir / "err.txt"), c.err) << c.args;
    }
}

// However the values come, the file saved at the end holds only lines the
// program wrote, one per key: a --pref: destination with a line end is
// refused (the saved one stands) and a text setting with one is left out of
// the save. Under a private X server, ended by SIGTERM (which saves as QUIT
// does) once the destination is logged.
TEST(CommandLine, NoValueWritesALineOfItsOwnIntoThePreferences)
{
    TempDir dir;
    Program app(dir.path());
    dir.mkdir(".zudezud");
    dir.write(".zudezud/Zudezud Installer.prf", "I\n9001 version\n_dest_dir_path /srv/sim\n");
    std::string home = dir.path();
    home.pop_back();
    const std::string args =
        "--pref:_dest_dir_path=" + shell_quote("/home/u/Zu\n_always_ask_dir 1\nx/") +
        " --pref:_proxy_port=" + shell_quote("1\r\n_use_max_cpu 1\ny") +
        " --pref:_proxy_host=127.0.0.1 --pref:_proxy_port_int=" +
        std::to_string(testnet::free_port());
    const XvfbResult r = run_to_destination(dir.path(), home, args);
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string log = TempDir::read(dir / "Log.txt");
    EXPECT_NE(line_of(log, "Destination folder: /srv/sim/ (the preferences)"), std::string::npos)
        << log;
    EXPECT_NE(line_of(log, "Preferences: not saving _proxy_port: its value holds a line end."),
              std::string::npos)
        << log;
    EXPECT_EQ(TempDir::read(dir / "err.txt"),
              "Zudezud: ignoring \"--pref:_dest_dir_path\": the folder "
              "\"/home/u/Zu\\x0A_always_ask_dir 1\\x0Ax/\" holds a control character (\\x0A), "
              "which no destination may hold.\n");

    // Every line after the header is one of the program's keys, each once,
    // in the program's order.
    const std::string saved = TempDir::read(dir / ".zudezud/Zudezud Installer.prf");
    const std::vector<std::string> keys = {"_use_max_cpu", "_rename_folder",  "_stream_count",
                                           "_log_actions", "_always_ask_dir", "_dest_dir_path",
                                           "_proxy_host",  "_proxy_port",     "_proxy_port_int"};
    ASSERT_EQ(saved.rfind("I\n9001 version\n", 0), 0u) << saved;
    size_t next_key = 0;
    for (size_t at = std::string("I\n9001 version\n").size(); at < saved.size();) {
        const size_t end = saved.find('\n', at);
        ASSERT_NE(end, std::string::npos) << saved;
        const std::string line = saved.substr(at, end - at);
        const std::string key = line.substr(0, line.find(' '));
        while (next_key < keys.size() && keys[next_key] != key)
            ++next_key;
        ASSERT_LT(next_key, keys.size()) << "a line the program did not write: " << line << "\n"
                                         << saved;
        ++next_key;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        at = end + 1;
    }
    EXPECT_NE(saved.find("\n_always_ask_dir 0\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\n_use_max_cpu 0\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\n_dest_dir_path /srv/sim/\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("_proxy_port "), std::string::npos) << saved;
}

// Root with a HOME another user controls (sudo -E): that user's link at the
// preferences file's name, to a file only root may read and write, is
// replaced by the file at the save, and root's file stays as it was; the log
// names the link. The program runs as root, its HOME nobody's.
TEST(CommandLine, AsRootTheSaveNeverWritesThroughAnotherUsersLink)
{
    if (geteuid() != 0) GTEST_SKIP() << "another user's home folder needs root to set up";
    TempDir dir, root_only;
    Program app(dir.path());
    ASSERT_EQ(chmod(root_only.path().c_str(), 0700), 0);
    const std::string secret = root_only / "secret";
    root_only.write("secret", "root's own\n");
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    TempDir homes;
    ASSERT_EQ(chmod(homes.path().c_str(), 0755), 0);
    homes.mkdir("nobody");
    homes.mkdir("nobody/.zudezud");
    const std::string home = homes / "nobody", file = home + "/.zudezud/Zudezud Installer.prf";
    ASSERT_EQ(symlink(secret.c_str(), file.c_str()), 0);
    ASSERT_EQ(run_capture("chown -hR 65534:65534 " + shell_quote(home)).status, 0);

    const XvfbResult r = run_to_destination(dir.path(), home,
                                            "--pref:_proxy_host=127.0.0.1 --pref:_proxy_port_int=" +
                                                std::to_string(testnet::free_port()));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(TempDir::read(secret), "root's own\n");
    struct stat st;
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(TempDir::read(file).rfind("I\n9001 version\n_use_max_cpu 0\n", 0), 0u);
    const std::string log = TempDir::read(dir / "Log.txt");
    EXPECT_NE(log.find("Saving " + file + ": not following the link " + file +
                       " of user 65534; the file replaces it.\n"),
              std::string::npos)
        << log;
}

// Without a home folder nothing is read or saved, but --pref: options still
// hold for the run: the proxy they name is asked for the server list, and
// the user is told once, on stderr and in the log, that nothing is saved.
TEST(CommandLine, PrefOptionsHoldWithoutAHomeFolder)
{
    if (!testnet::nginx_installed()) GTEST_SKIP() << "nginx is not installed";
    TempDir dir;
    Program app(dir.path());
    testnet::Nginx proxy;
    ASSERT_TRUE(proxy.Start(dir.path())) << proxy.failure();
    const std::string script =
        "cd " + shell_quote(dir.path()) +
        " || exit 1; env -u HOME ./zudezud_installer --pref:_proxy_host=127.0.0.1 "
        "--pref:_proxy_port_int=" +
        std::to_string(proxy.port()) +
        " >out.txt 2>err.txt & pid=$!; for i in $(seq 400); do "
        "grep -q serverlist " +
        shell_quote(proxy.access_log()) +
        " 2>/dev/null && break; sleep 0.05; done; kill -TERM $pid; wait $pid";
    const XvfbResult r = xvfb_run(script);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(proxy.ReadAccessLog().find("serverlist"), std::string::npos)
        << TempDir::read(dir / "Log.txt");
    const std::string said = std::string(kPrefNoHomeLine) + "\n";
    EXPECT_EQ(TempDir::read(dir / "err.txt"), "Zudezud: " + said);
    EXPECT_EQ(count_of(TempDir::read(dir / "Log.txt"), said), 1);
    EXPECT_FALSE(TempDir::exists(dir / "Resources"));
}
