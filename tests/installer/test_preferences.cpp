// The installer's preferences file: exact writing, reading rules, option
// overrides.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <string>

#include "GenC/hl_alert.h"
#include "GenC/hl_shutdown.h"
#include "GenH/hl_types.h"
#include "OOPS_cpp/http.h"
#include "OOPS_cpp/pref.h"
#include "UTL/UTL_cmdline.h"
#include "support/alert_probe.h"
#include "support/temp_dir.h"

namespace
{

// HOME points at a private folder; settings and options start from the
// defaults that main sets.
class Pref : public ::testing::Test
{
  protected:
    // Tests that the installer's preferences are written in one fixed order, read back under set
    // rules, overridden by "--pref:" options, and saved so that a failed save leaves the old file
    // whole. Every test works on the file under a private HOME, and SetUp and TearDown clear
    // cmdline.options and put the globals in stg, dest_dir_path and http back to their starting
    // values, so no test sees another's settings. Tests that exit, print to stderr, open a log or
    // lower a resource limit do so in a child from run_in_child, and check its exit code and
    // output from outside.
    void SetUp() override
    {
        file_ = home_ / ".zudezud/Zudezud Installer.prf";
        cmdline.options.clear();
        defaults();
    }
    void TearDown() override
    {
        cmdline.options.clear();
        defaults();
    }
    // Also called in the middle of tests to wipe the globals between a write and a read, so that
    // only the file can bring the values back.
    static void defaults()
    {
        stg._use_max_cpu = 0;
        stg._rename_folder = 1;
        stg._stream_count = 0;
        stg._log_actions = 0;
        stg._always_ask_dir = 0;
        dest_dir_path = "/Zudezud/";
        http._proxy_host.clear();
        http._proxy_port.clear();
        http._proxy_port_int = 0;
    }
    // The folder is made only on first use, so a test can call this again to replace the file's
    // text.
    void write_file(const std::string& text)
    {
        if (!TempDir::exists(home_ / ".zudezud")) home_.mkdir(".zudezud");
        home_.write(".zudezud/Zudezud Installer.prf", text);
    }

    PrivateHome home_;
    std::string file_;
};

// The expected text is a header line "I", then "9001 version", then every key in a fixed order; -2
// shows that a negative value is written as it is.
TEST_F(Pref, WritesEveryKeyInOrder)
{
    stg._use_max_cpu = 1;
    stg._rename_folder = 0;
    stg._stream_count = 3;
    stg._log_actions = 1;
    stg._always_ask_dir = -2;
    dest_dir_path = "/data/my sim/";
    http._proxy_host = "proxy.local";
    http._proxy_port = "8080";
    http._proxy_port_int = 8080;
    pref.IO_set(kPrefSetInstaller, kPrefWrite);
    EXPECT_EQ(TempDir::read(file_),
              "I\n9001 version\n"
              "_use_max_cpu 1\n_rename_folder 0\n_stream_count 3\n_log_actions 1\n"
              "_always_ask_dir -2\n_dest_dir_path /data/my sim/\n_proxy_host proxy.local\n"
              "_proxy_port 8080\n_proxy_port_int 8080\n");
}

// With dest_dir_path emptied and both proxy strings already empty, their three lines are missing,
// while each integer key is still written even when it is 0.
TEST_F(Pref, EmptyStringsAreNotWritten)
{
    dest_dir_path.clear();
    pref.IO_set(kPrefSetInstaller, kPrefWrite);
    EXPECT_EQ(TempDir::read(file_),
              "I\n9001 version\n"
              "_use_max_cpu 0\n_rename_folder 1\n_stream_count 0\n_log_actions 0\n"
              "_always_ask_dir 0\n_proxy_port_int 0\n");
}

// After the wipe, only the file can restore these; _proxy_port was empty, so it was not written
// and reads back as "", while _proxy_port_int returns 3128.
TEST_F(Pref, ReadsBackWhatItWrote)
{
    stg._stream_count = 4;
    dest_dir_path = "/a b/";
    http._proxy_host = "h";
    http._proxy_port_int = 3128;
    pref.IO_set(kPrefSetInstaller, kPrefWrite);
    defaults();
    pref.IO_set(kPrefSetInstaller, kPrefRead);
    EXPECT_EQ(stg._stream_count, 4);
    EXPECT_EQ(dest_dir_path, "/a b/");
    EXPECT_EQ(http._proxy_host, "h");
    EXPECT_EQ(http._proxy_port, "");
    EXPECT_EQ(http._proxy_port_int, 3128);
}

// Traced from the file: "12abc" gives 12, "abc" gives 0, 99999999999999 clamps to INT_MAX and
// -99999999999999 to INT_MIN; a key with no value empties or zeroes its setting; a tab separator
// and a trailing "\r" are accepted.
TEST_F(Pref, ReadingRules)
{
    write_file("I\n9001 version\n"
               "_log_actions 1\n"
               "_log_actions 0\n"                   // the later line wins
               "\n   _dest_dir_path    /x y/ z  \n" // leading blanks go, the rest stays
               "_stream_count 12abc\n"
               "_use_max_cpu abc\n"
               "_rename_folder 99999999999999\n"
               "_always_ask_dir\n" // no value
               "_proxy_host\n"
               "_Proxy_Port 81\n" // other letter case: unknown
               "_unknown_key kept only in memory\n"
               "_proxy_port_int\t-99999999999999\r\n");
    // Nonzero starting values show that a key with no value overwrites the setting instead of
    // leaving it alone.
    stg._always_ask_dir = 5;
    http._proxy_host = "before";
    pref.IO_set(kPrefSetInstaller, kPrefRead);
    EXPECT_EQ(stg._log_actions, 0);
    EXPECT_EQ(dest_dir_path, "/x y/ z  /"); // a folder: the final '/' is added
    EXPECT_EQ(stg._stream_count, 12);
    EXPECT_EQ(stg._use_max_cpu, 0);
    EXPECT_EQ(stg._rename_folder, INT_MAX);
    EXPECT_EQ(stg._always_ask_dir, 0);
    EXPECT_EQ(http._proxy_host, "");
    EXPECT_EQ(http._proxy_port, "");
    EXPECT_EQ(http._proxy_port_int, INT_MIN);

    // Saving drops the unknown keys.
    pref.IO_set(kPrefSetInstaller, kPrefWrite);
    std::string saved = TempDir::read(file_);
    EXPECT_EQ(saved.find("_unknown_key"), std::string::npos);
    EXPECT_EQ(saved.find("_Proxy_Port"), std::string::npos);
}

// Rejected files: a wrong version, a header not on the first line, an empty file, and one with no
// header; each keeps _stream_count at 0 and the destination at "/Zudezud/".
TEST_F(Pref, BadFilesKeepTheDefaults)
{
    const char* files[] = {
        "I\n9000 version\n_stream_count 3\n", // other version
        "\nI\n9001 version\n_stream_count 3\n",
        "",
        "_stream_count 3\n",
    };
    for (const char* f : files) {
        write_file(f);
        pref.IO_set(kPrefSetInstaller, kPrefRead);
        EXPECT_EQ(stg._stream_count, 0) << f;
        EXPECT_EQ(dest_dir_path, "/Zudezud/") << f;
    }
    // No file at all.
    std::remove(file_.c_str());
    // With no file at all, reading keeps _rename_folder at its starting value of 1.
    pref.IO_set(kPrefSetInstaller, kPrefRead);
    EXPECT_EQ(stg._rename_folder, 1);
}

// Options win over the file; an option with an empty value empties the string rather than being
// skipped; after a save, a read with no options still gives the overridden values, so they reached
// the file.
TEST_F(Pref, OptionsOverrideTheFileAndAreSaved)
{
    write_file("I\n9001 version\n_stream_count 2\n_proxy_host file.host\n");
    cmdline.options["--pref:_stream_count"] = "4";
    cmdline.options["--pref:_proxy_host"] = ""; // given without '='
    cmdline.options["--pref:_dest_dir_path"] = "/opt/z z/";
    pref.IO_set(kPrefSetInstaller, kPrefRead);
    EXPECT_EQ(stg._stream_count, 4);
    EXPECT_EQ(http._proxy_host, "");
    EXPECT_EQ(dest_dir_path, "/opt/z z/");

    pref.IO_set(kPrefSetInstaller, kPrefWrite);
    cmdline.options.clear();
    defaults();
    pref.IO_set(kPrefSetInstaller, kPrefRead);
    EXPECT_EQ(stg._stream_count, 4);
    EXPECT_EQ(http._proxy_host, "");
    EXPECT_EQ(dest_dir_path, "/opt/z z/");
}

// Run in a child so that stderr can be captured and the exit code carries _stream_count: 3 shows
// that the valid option still applied next to the bad ones.
TEST_F(Pref, AnOptionForNoKeyIsNamedOnStderr)
{
    ChildResult r = run_in_child([] {
        cmdline.options["--pref:_stream_count"] = "3";
        cmdline.options["--pref:_log_action"] = "1"; // one letter short
        cmdline.options["--pref:"] = "x";
        cmdline.options["--no_dds"] = "";
        // "--no_dds" lacks the "--pref:" prefix, so the expected stderr does not name it; the
        // empty key and the misspelt key are each named once.
        pref.IO_set(kPrefSetInstaller, kPrefRead);
        _exit(stg._stream_count);
    });
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "Zudezud: ignoring \"--pref:\": there is no preference \"\".\n"
                     "Zudezud: ignoring \"--pref:_log_action\": there is no preference "
                     "\"_log_action\".\n");
}

// Every path is appended to the destination: however it is given, it ends
// in '/'. An empty value names no folder and keeps the default.
TEST_F(Pref, DestinationEndsInASlash)
{
    struct {
        const char* value;
        const char* want;
    } cases[] = {
        {"/data/inst/Zudezud", "/data/inst/Zudezud/"},
        {"/data/inst/Zudezud/", "/data/inst/Zudezud/"},
        {"/my sim", "/my sim/"},
        {"/", "/"},
        {"", "/Zudezud/"},
    };
    // Each value is tried from the file and as an option; in the option case the file holds
    // "/from/the/file/", yet an empty option is still expected to give "/Zudezud/", not the file's
    // folder.
    for (const auto& c : cases) {
        for (bool by_option : {false, true}) {
            defaults();
            cmdline.options.clear();
            if (by_option) {
                write_file("I\n9001 version\n_dest_dir_path /from/the/file/\n");
                cmdline.options["--pref:_dest_dir_path"] = c.value;
            } else {
                write_file(std::string("I\n9001 version\n_dest_dir_path ") + c.value + "\n");
            }
            pref.IO_set(kPrefSetInstaller, kPrefRead);
            EXPECT_EQ(dest_dir_path, c.want) << c.value << (by_option ? " (option)" : " (file)");
        }
    }
}

// A folder with a control character is never the destination: the file's
// is told in the log, an option's on stderr too, and a refused option is
// as if not given.
TEST_F(Pref, ADestinationWithAControlCharacterIsRefused)
{
    TempDir logs;
    const std::string why_tab = "the folder \"/a\\x09b/\" holds a control character (\\x09), "
                                "which no destination may hold.";
    const std::string why_lf = "the folder \"/a\\x0Ab/\" holds a control character (\\x0A), "
                               "which no destination may hold.";
    // err must match stderr exactly; log need only appear somewhere in the log, so an empty log
    // string checks nothing.
    const struct {
        const char* file; // _dest_dir_path in the file, or null
        const char* option;
        const char* want;
        std::string err, log;
    } cases[] = {
        {"/a\tb/", nullptr, "/Zudezud/", "",
         "Preferences: ignoring _dest_dir_path of the preferences: " + why_tab},
        {"/a\x1b/", nullptr, "/Zudezud/", "", "(\\x1B)"},
        {nullptr, "/a\nb/", "/Zudezud/",
         "Zudezud: ignoring \"--pref:_dest_dir_path\": " + why_lf + "\n",
         "Preferences: ignoring \"--pref:_dest_dir_path\": " + why_lf},
        {"/from/the/file/", "/a\nb/", "/from/the/file/",
         "Zudezud: ignoring \"--pref:_dest_dir_path\": " + why_lf + "\n", ""},
        {"/a\tb/", "/a\nb/", "/Zudezud/",
         "Zudezud: ignoring \"--pref:_dest_dir_path\": " + why_lf + "\n",
         "Preferences: ignoring _dest_dir_path of the preferences: " + why_tab},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file ? c.file : "-") + ", " + (c.option ? c.option : "-"));
        write_file(std::string("I\n9001 version\n") +
                   (c.file ? "_dest_dir_path " + std::string(c.file) + "\n" : ""));
        // The log is opened and closed inside the child, and the destination that results is
        // printed to stdout so the parent can compare it with want.
        ChildResult r = run_in_child([&] {
            if (!open_log_in(logs)) _exit(3);
            if (c.option) cmdline.options["--pref:_dest_dir_path"] = c.option;
            pref.IO_set(kPrefSetInstaller, kPrefRead);
            std::printf("%s", dest_dir_path.c_str());
            std::fflush(stdout);
            close_log();
            _exit(0);
        });
        // In the fourth case the file's folder survives because the refused option counts as not
        // given; in the fifth both are refused, stderr names only the option, and the log holds
        // the file's refusal.
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, c.want);
        EXPECT_EQ(r.err, c.err);
        EXPECT_NE(read_log_in(logs).find(c.log), std::string::npos) << read_log_in(logs);
    }
}

// int_io and fetch_or_get return 1 and fill the target when the key is present, and return 0 with
// the target left as it was when it is absent; the inner space in "text here" is kept.
TEST_F(Pref, ScanClassAnswers)
{
    write_file("I\n9001 version\n_a 7\n_s text here\n");
    scan_class s(file_, kPrefRead);
    int v = -1;
    std::string t = "untouched";
    EXPECT_EQ(s.int_io(&v, "_a"), 1);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(s.fetch_or_get("", t, "_s"), 1);
    EXPECT_EQ(t, "text here");
    EXPECT_EQ(s.fetch_or_get("", t, "_none"), 0);
    EXPECT_EQ(t, "text here");
    EXPECT_EQ(s.int_io(&v, "_none"), 0);
    EXPECT_EQ(v, 7);
}

TEST_F(Pref, UnwritableFileRaisesTheAlert)
{
    TempCwd cwd;
    home_.mkdir(".zudezud");
    home_.mkdir(".zudezud/Zudezud Installer.prf"); // a folder where the file goes
    AlertProbe probe;
    pref.IO_set(kPrefSetInstaller, kPrefWrite);
    ASSERT_EQ(probe.count(), 1u);
    EXPECT_EQ(probe.last().kind, t_alert);
    EXPECT_EQ(probe.last().lines[0].rfind("I could not save the file!", 0), 0u);
    ouf.clear();
}

// Without HOME, neither writing nor reading raises an alert, the value in memory stays 3, and the
// path checked under the working folder stays empty.
TEST_F(Pref, NoHomeMeansNoFile)
{
    TempCwd cwd;
    unsetenv("HOME");
    stg._stream_count = 3;
    AlertProbe probe;
    pref.IO_set(kPrefSetInstaller, kPrefWrite);
    pref.IO_set(kPrefSetInstaller, kPrefRead);
    EXPECT_EQ(probe.count(), 0u);
    EXPECT_EQ(stg._stream_count, 3);
    EXPECT_TRUE(
        TempDir::read(cwd.path() + "Resources/preferences/Set Zudezud.prfZudezud Installer.prf")
            .empty());
}

// VOVARU_finishup is called in a child because it ends the process; with "--fps_test" given, no
// file is expected afterwards.
TEST_F(Pref, SavedAtOrderlyExitUnlessFpsTest)
{
    TempCwd cwd;
    for (bool fps : {true, false}) {
        std::remove(file_.c_str());
        ChildResult r = run_in_child([&] {
            if (fps) cmdline.options["--fps_test"] = "";
            stg._stream_count = 2;
            VOVARU_finishup(1);
        });
        ASSERT_TRUE(r.exited()) << r.out << r.err;
        EXPECT_EQ(TempDir::exists(file_), !fps);
    }
    // The file checked here comes from the last pass, where fps was false and _stream_count was 2.
    EXPECT_NE(TempDir::read(file_).find("_stream_count 2\n"), std::string::npos);
}

// The file is written beside its place and renamed over it: a save that
// cannot be completed (here a disk that takes only 64 bytes more) leaves the
// old file whole and no temporary file behind, and tells the user once.
TEST_F(Pref, SaveThatCannotBeCompletedKeepsTheOldFile)
{
    TempCwd cwd;
    const std::string old_file = "I\n9001 version\n_stream_count 5\n";
    const std::string temp = file_ + kPrefTempSuffix;
    // 64 bytes is too few for a full save, while RLIM_INFINITY leaves room; a stale temporary file
    // is written beforehand, and neither pass may leave the temporary file behind.
    for (rlim_t limit : {rlim_t(64), RLIM_INFINITY}) {
        SCOPED_TRACE(limit == RLIM_INFINITY ? "room enough" : "disk full");
        write_file(old_file);
        home_.write(".zudezud/Zudezud Installer.prf.new", "half of a killed run's save");
        ChildResult r = run_in_child([&] {
            std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG
            struct rlimit lim;
            getrlimit(RLIMIT_FSIZE, &lim);
            lim.rlim_cur = limit;
            setrlimit(RLIMIT_FSIZE, &lim);
            // The 200-character folder makes its line alone longer than the 64-byte limit, so the
            // save cannot fit.
            dest_dir_path = "/" + std::string(200, 'd') + "/";
            stg._stream_count = 2;
            pref.IO_set(kPrefSetInstaller, kPrefWrite);
        });
        ASSERT_TRUE(r.exited()) << r.out << r.err;
        EXPECT_FALSE(TempDir::exists(temp));
        const std::string now = TempDir::read(file_);
        if (limit == RLIM_INFINITY) {
            // On success the new values are there, and "_stream_count 2" followed by
            // "_log_actions" confirms the key order.
            EXPECT_NE(now.find("_stream_count 2\n_log_actions"), std::string::npos) << now;
            EXPECT_NE(now.find("\n_proxy_port_int 0\n"), std::string::npos) << now;
            EXPECT_EQ(r.out.find("I could not save the file!"), std::string::npos) << r.out;
        } else {
            // On failure the old file is expected byte for byte, and the alert text reaches the
            // child's stdout.
            EXPECT_EQ(now, old_file);
            EXPECT_NE(r.out.find("I could not save the file!"), std::string::npos) << r.out;
        }
    }
}

} // namespace

// Any character is legal in a home folder's name on Linux; only the files the
// program names itself follow its own path rules.
TEST_F(Pref, HomeFolderMayHoldAColon)
{
    TempDir odd;
    odd.mkdir("games:2024");
    std::string home = odd / "games:2024";
    // HOME now names a folder with ':' in it; the write and, after the wipe, the read must use
    // that path as it is to get 3 back.
    setenv("HOME", home.c_str(), 1);
    stg._stream_count = 3;
    pref.IO_set(kPrefSetInstaller, kPrefWrite);
    defaults();
    pref.IO_set(kPrefSetInstaller, kPrefRead);
    EXPECT_EQ(stg._stream_count, 3);
}
