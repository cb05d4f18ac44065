// The command-line option table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "GenH/hl_types.h"
#include "OOPS_cpp/cmnd.h"
#include "UTL/UTL_cmdline.h"
#include "support/alert_probe.h"
#include "support/cmnd_fixture.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace
{

// Runs fn with the log going to a private file; returns the log text.
template <typename Fn> std::string logged(Fn fn)
{
    // The log stream is closed and its error state cleared before it is reopened, so a stream left
    // open or failed by an earlier test cannot stop the new file from opening. Closing it again
    // after fn flushes the text before the file is read back.
    TempDir dir;
    if (xer.is_open()) xer.close();
    xer.clear();
    xer.open(dir / "Log.txt");
    fn();
    xer.close();
    xer.clear();
    return TempDir::read(dir / "Log.txt");
}

// Parses args into a fresh table; returns the log text.
std::string parse(UTL_cmdline& c, std::vector<const char*> args)
{
    // init_unix expects argv with the program name first, and the test lists leave it out.
    // EchoAndRepeats shows that this first argument is never echoed to the log as an option.
    args.insert(args.begin(), "zudezud");
    return logged([&] { c.init_unix((int)args.size(), args.data()); });
}

// Each argument splits at its first '=' only: "a=b=c" becomes name "a" with value "b=c", and "=x"
// keeps an empty name with value "x". A separate argument is never taken as a value when no
// leading option is set, so "-path" and "/data/sim/" are two bare options. Lookup is exact and
// case-sensitive: "--fps" does not find "--fps_test", and "--HELP" neither finds "--help" nor ends
// the run. get_option gives "" both for a bare option and for an absent one; only has_option tells
// them apart.
TEST(Cmdline, NamesAndValues)
{
    UTL_cmdline c;
    parse(c,
          {"a=b=c", "=x", "--fps_test=3", "--flag", "-path", "/data/sim/", "--empty=", "--HELP"});
    const struct {
        const char* name;
        bool has;
        const char* value;
    } cases[] = {
        {"a", true, "b=c"},    {"", true, "x"},      {"--fps_test", true, "3"},
        {"--flag", true, ""},  {"-path", true, ""},  {"/data/sim/", true, ""},
        {"--empty", true, ""}, {"--HELP", true, ""}, {"--help", false, ""},
        {"--fps", false, ""},  {"a=b", false, ""},
    };
    for (auto& k : cases) {
        EXPECT_EQ(c.has_option(k.name), k.has) << k.name;
        EXPECT_EQ(c.get_option(k.name), k.value) << k.name;
    }
}

// Each option is echoed on its own log line as five spaces and the quoted name, followed by
// ='value' only when a value was given. A repeated name logs the warning before its echo, and the
// later value replaces the earlier one, so "--x" reads "2". "--help_me" is echoed like any other
// option and is not taken as --help.
TEST(Cmdline, EchoAndRepeats)
{
    UTL_cmdline c;
    std::string log = parse(c, {"--help_me", "--pref:_log_actions=1", "--x=1", "--x=2"});
    EXPECT_EQ(log, "     '--help_me'\n"
                   "     '--pref:_log_actions'='1'\n"
                   "     '--x'='1'\n"
                   "WARNING: command line option --x=2included twice.\n"
                   "     '--x'='2'\n");
    EXPECT_EQ(c.get_option("--x"), "2");
}

// The same for one command-line string.
std::string parse_line(UTL_cmdline& c, const char* line)
{
    // init_win gets the whole command line as one string and splits it itself, with no program
    // name to skip.
    return logged([&] { c.init_win(line); });
}

// Blanks, tabs and newlines all separate options, and a line of nothing but those leaves the table
// and the log empty. The table is compared in name order, while the log follows the order on the
// line: "--no_vbos" is echoed first but sorts after "--fps_test". "--e=" is stored with an empty
// value and echoed without the ='' part.
TEST(Cmdline, OneStringOptions)
{
    const struct {
        const char* line;
        std::vector<std::pair<std::string, std::string>> want; // the whole table
        const char* log;
    } cases[] = {
        {"", {}, ""},
        {" \t\n ", {}, ""},
        {"--no_vbos --fps_test=3",
         {{"--fps_test", "3"}, {"--no_vbos", ""}},
         "     '--no_vbos'\n     '--fps_test'='3'\n"},
        {"  --a=1\t--b  ", {{"--a", "1"}, {"--b", ""}}, "     '--a'='1'\n     '--b'\n"},
        {"--x=1 --x=2",
         {{"--x", "2"}},
         "     '--x'='1'\nWARNING: command line option --x=2included twice.\n     '--x'='2'\n"},
        {"--v=a=b --e=", {{"--e", ""}, {"--v", "a=b"}}, "     '--v'='a=b'\n     '--e'\n"},
        // No quoting: a blank ends a value; an option without a name is dropped.
        {"--p=\"a b\" =lost", {{"--p", "\"a"}, {"b\"", ""}}, "     '--p'='\"a'\n     'b\"'\n"},
    };
    for (const auto& k : cases) {
        UTL_cmdline c;
        std::string log = parse_line(c, k.line);
        // Iterating options yields the pairs in the table's own order, sorted by name, which is
        // why each want list is written in that order.
        std::vector<std::pair<std::string, std::string>> got(c.options.begin(), c.options.end());
        EXPECT_EQ(got, k.want) << k.line;
        EXPECT_EQ(log, k.log) << k.line;
    }
    UTL_cmdline c;
    // A null line is accepted and leaves the table empty.
    parse_line(c, nullptr);
    EXPECT_TRUE(c.options.empty());

    // The string form ends in the same handling of the printing options.
    TempCwd cwd;
    // The child reopens the log in the private working folder because it ends without running
    // destructors. Exit code 0 rather than 42 shows that "--help" printed the usage and ended the
    // process inside init_win, after echoing the option to the log.
    ChildResult r = run_in_child([] {
        xer.close();
        xer.clear();
        xer.open("Log.txt");
        UTL_cmdline c;
        c.init_win("  --help ");
        _exit(42);
    });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, std::string(kUsageText) + "\n");
    EXPECT_EQ(TempDir::read(cwd.path() + "Log.txt"), "     '--help'\n");
}

// With app_leading_option set, "-path" is taken only as the very first argument followed by its
// folder, and it consumes that folder. Anywhere else it gets one "ignoring" line, and its folder
// is not reported again. "-path=/data/sim" is not that form, so the following "/x" is reported as
// unknown. Known options, including any "--pref:" name, print nothing. Each unknown option gets
// one line in argument order, naming only the part before '='.
TEST(Cmdline, OptionsNobodyReadsAreNamedOnStderr)
{
    const std::string path_line =
        "Zudezud: ignoring \"-path\": it must be the first argument, followed by the folder.\n";
    auto unknown = [](const std::string& name) {
        return "Zudezud: ignoring the unknown option \"" + name + "\"; --help lists the options.\n";
    };
    const struct {
        std::vector<const char*> args;
        std::string err;
    } cases[] = {
        {{}, ""},
        {{"--no_vbos", "--fps_test=3", "--pref:_anything=1", "--no_sound", "--require_fps=30"}, ""},
        {{"-path", "/data/sim", "--no_dds"}, ""},
        {{"--hlep", "x=1", "--help_me", "-"},
         unknown("--hlep") + unknown("x") + unknown("--help_me") + unknown("-")},
        {{"--no_dds", "-path", "/data/sim"}, path_line}, // not first: nor its folder
        {{"-path"}, path_line},                          // no folder
        {{"-path=/data/sim", "/x"}, path_line + unknown("/x")},
    };
    for (const auto& c : cases) {
        // Each case runs in a child so that its stderr is captured alone; exit code 0 means the
        // option handling returned and did not end the run.
        ChildResult r = run_in_child([&] {
            UTL_cmdline line;
            line.app_leading_option = "-path";
            parse(line, c.args);
        });
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, c.err) << (c.args.empty() ? "" : c.args[0]);
    }
    // The one-string form, and a program without an option of its own.
    ChildResult r = run_in_child([] {
        UTL_cmdline line;
        logged([&] { line.init_win("-path /a --x=1 --no_fbos"); });
    });
    EXPECT_EQ(r.err, unknown("-path") + unknown("/a") + unknown("--x"));
}

// The leading option's value, empty or refused by the application, ends the
// run before anything else, saying why on stderr and in the log; the same
// value elsewhere, or one the application takes, goes on.
TEST(Cmdline, ALeadingValueTheApplicationRefusesEndsTheRun)
{
    // Returns "" to accept a value, otherwise a reason that is placed into the refusal line. For
    // example, "/data/x/" gives "refusing \"-path\": it holds an x." and exit code 2.
    const auto refuse_x = [](const std::string& value) {
        return value.find('x') == std::string::npos ? std::string() : "it holds an x";
    };
    const struct {
        std::vector<const char*> args;
        std::string err; // "" when the run goes on
    } cases[] = {
        {{"-path", "/data/x/", "-h"}, "Zudezud: refusing \"-path\": it holds an x.\n"},
        {{"-path", "", "-h"},
         "Zudezud: refusing \"-path\" with an empty folder; give the folder to install into.\n"},
        {{"-path", "/data/sim/", "-h"}, ""},
        {{"--no_dds", "-path", "/data/x/", "-h"},
         "Zudezud: ignoring \"-path\": it must be the first argument, followed by the folder.\n"},
    };
    for (const auto& c : cases) {
        TempCwd cwd;
        ChildResult r = run_in_child([&] {
            xer.close();
            xer.clear();
            xer.open("Log.txt");
            UTL_cmdline line;
            line.app_leading_option = "-path";
            line.app_leading_refusal = refuse_x;
            std::vector<const char*> args = c.args;
            args.insert(args.begin(), "zudezud");
            line.init_unix((int)args.size(), args.data());
        });
        // Only a refusal line starts with "Zudezud: refusing". The not-first case prints an
        // "ignoring" line and goes on, so its "-h" prints the usage and exits 0. Every case has at
        // least two arguments, so c.args[1] is always there.
        const bool refused = c.err.rfind("Zudezud: refusing", 0) == 0;
        EXPECT_EQ(r.exit_code, refused ? 2 : 0) << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
        // A refusal ends the run before "-h" is handled, so stdout stays empty. Every other case
        // reaches "-h" and prints the usage.
        EXPECT_EQ(r.out.empty(), refused) << c.args[1]; // the usage text comes only after
        const std::string log = TempDir::read(cwd.path() + "Log.txt");
        if (refused) {
            EXPECT_NE(log.find(c.err), std::string::npos) << log;
        }
    }
}

// The application's usage text replaces the first paragraph of kUsageText. It is followed by the
// rest of kUsageText and one more newline.
TEST(Cmdline, TheApplicationsUsageComesFirst)
{
    TempCwd cwd;
    ChildResult r = run_in_child([] {
        xer.close();
        xer.clear();
        xer.open("Log.txt");
        UTL_cmdline c;
        c.app_usage = "Usage: tool [-x]\n\nTOOL OPTIONS\n-x\n    Does x.\n\n";
        const char* args[] = {"tool", "-h"};
        c.init_unix(2, args);
    });
    EXPECT_EQ(r.exit_code, 0);
    // kUsageText opens with the "Usage: Zudezud [options...]" paragraph (checked in
    // UsageTextShape). Cutting after the first blank line therefore leaves the text that begins
    // with "Flags take the form".
    const std::string body =
        std::string(kUsageText).substr(std::string(kUsageText).find("\n\n") + 2);
    EXPECT_EQ(r.out, "Usage: tool [-x]\n\nTOOL OPTIONS\n-x\n    Does x.\n\n" + body + "\n");
    EXPECT_EQ(body.rfind("Flags take the form", 0), 0u);
}

TEST(Cmdline, UsageTextShape)
{
    std::string text = kUsageText;
    // The exact size and newline count pin the text, so any edit to the usage must update both
    // numbers.
    EXPECT_EQ(text.size(), 4148u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 87);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.rfind("Usage: Zudezud [options...]\n\n", 0), 0u);
    int long_lines = 0;
    size_t from = 0;
    // This walk relies on the text ending in '\n', so each find lands on a newline. nl - from is a
    // line's length without its newline, and lines longer than 82 characters are counted.
    while (from < text.size()) {
        size_t nl = text.find('\n', from);
        if (nl - from > 82) ++long_lines;
        from = nl + 1;
    }
    EXPECT_EQ(long_lines, 2);
    for (const char* s :
         {"--no_vbos", "--no_threaded_ogl", "--force_run", "--fps_test=n", "--require_fps=n",
          "GL_SGIS_generate_mipmap", "OPTIONS TO DISABLE HARDWARE ACCELERATION", "FRAMERATE TEST"})
        EXPECT_NE(text.find(s), std::string::npos) << s;
    // What an unknown option does, as the program does it (OptionsNobodyReadsAreNamedOnStderr).
    EXPECT_NE(text.find("An option that the program does not know changes nothing: one line on\n"
                        "standard error names it, and the program goes on."),
              std::string::npos);
}

// Help is recognised with a value ("--help=1") and after other arguments. When "--cmnds" appears
// in either order with "-h", only the listing is printed. Each case must exit normally with code 0
// from the option handling, never reaching _exit(42).
TEST(Cmdline, PrintingOptionsExit)
{
    TempCwd cwd;
    struct {
        std::vector<const char*> args;
        bool usage;
    } cases[] = {
        {{"-h"}, true},
        {{"--help=1"}, true},
        {{"x", "--help"}, true},
        {{"--cmnds", "-h"}, false}, // the listing wins
        {{"-h", "--cmnds=all"}, false},
    };
    for (auto& k : cases) {
        ChildResult r = run_in_child([&] {
            // The log goes to the parent's private folder: the child exits
            // without running destructors.
            xer.close();
            xer.clear();
            xer.open("Log.txt");
            std::vector<const char*> args = k.args;
            args.insert(args.begin(), "zudezud");
            UTL_cmdline c;
            c.init_unix((int)args.size(), args.data());
            _exit(42); // not reached when an option printed
        });
        ASSERT_TRUE(r.exited());
        EXPECT_EQ(r.exit_code, 0);
        if (k.usage) {
            EXPECT_EQ(r.out, std::string(kUsageText) + "\n");
        } else {
            EXPECT_EQ(r.out.find("Usage:"), std::string::npos);
        }
    }
    // Names that only resemble printing options ("--HELP", "--cmnd") print nothing, and the child
    // reaches its own _exit(42).
    ChildResult r = run_in_child([] {
        UTL_cmdline c;
        parse(c, {"--HELP", "--cmnd"});
        _exit(42);
    });
    EXPECT_EQ(r.exit_code, 42);
    EXPECT_EQ(r.out, "");
    // The options are echoed to the log before the program ends.
    r = run_in_child([] {
        xer.close();
        xer.clear();
        xer.open("Log.txt");
        const char* args[] = {"zudezud", "--cmnds=sim/", "-h"};
        UTL_cmdline c;
        c.init_unix(3, args);
    });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(TempDir::read(cwd.path() + "Log.txt"), "     '--cmnds'='sim/'\n     '-h'\n");
}

// CMND_print_commands with a prefix lists, once each and sorted, what follows the prefix in every
// matching command path, up to and including the next '/'. For example, "sim" gives "/" (from the
// sim/ paths) and "x" (from "simx"). A full command name leaves nothing after it and prints
// nothing. "ALL" is only a prefix that matches nothing. The table already holds
// "sim/operation/none" before anything is appended.
TEST(Cmdline, CommandListing)
{
    cmnd_class table;
    // The list holds a duplicate path and "simx", which shares "sim" without a slash. The
    // duplicate shows once in the level listings but twice under "all".
    const char* added[][2] = {{"sim/view/forward", "Look forward."},
                              {"sim/view/back", "Look back."},
                              {"sim/quit", "Quit."},
                              {"app/about", "About."},
                              {"sim/view/forward", "Again."},
                              {"simx", "X."}};
    for (auto& a : added)
        cmnd_append(table, a[0], a[1]);
    const struct {
        const char* value;
        std::string want;
    } cases[] = {
        {"", "app/\nsim/\nsimx\n"},
        {"sim/", "operation/\nquit\nview/\n"},
        {"sim/view/", "back\nforward\n"},
        {"sim", "/\nx\n"},
        {"sim/quit", ""},
        {"nothing/", ""},
        {"ALL", ""},
    };
    TempDir dir;
    for (auto& k : cases) {
        FILE* f = std::fopen((dir / "out").c_str(), "w");
        ASSERT_NE(f, nullptr);
        CMND_print_commands(f, table, k.value);
        std::fclose(f);
        EXPECT_EQ(TempDir::read(dir / "out"), k.want) << '"' << k.value << '"';
    }

    // "all": every command in number order, path padded to 50, description.
    FILE* f = std::fopen((dir / "out").c_str(), "w");
    ASSERT_NE(f, nullptr);
    CMND_print_commands(f, table, "all");
    std::fclose(f);
    // "sim/operation/none" is 18 characters, so 32 blanks pad it to the 50 that "%-50s" gives
    // every other line.
    std::string want =
        std::string("sim/operation/none") + std::string(32, ' ') + " Do nothing at all!\n";
    for (auto& a : added) {
        char line[120];
        std::snprintf(line, sizeof line, "%-50s %s\n", a[0], a[1]);
        want += line;
    }
    EXPECT_EQ(TempDir::read(dir / "out"), want);
}

// The real program lists the command table and ends before any window: it
// runs here without a display. It is copied into a private folder so that
// its "Log.txt" (written beside it) is its own.
TEST(Cmdline, ProgramListsTheCommandTable)
{
    TempDir dir;
    const std::string exe = dir / "zudezud_installer";
    ASSERT_EQ(run_capture(std::string("cp '") + ZUDEZUD_INSTALLER_EXE + "' '" + exe + "'").status,
              0);
    const struct {
        const char* args;
        std::string want;
    } cases[] = {
        {"--cmnds", "sim/\n"},
        {"--cmnds=", "sim/\n"},
        {"--cmnds=sim/", "operation/\n"},
        {"--cmnds=sim/operation/", "none\n"},
        {"--cmnds=sim/operation/none", ""},
        {"--cmnds=si", "m/\n"},
        {"-h --cmnds=all",
         std::string("sim/operation/none") + std::string(32, ' ') + " Do nothing at all!\n"},
    };
    for (auto& k : cases) {
        // DISPLAY is removed so that a listing needing a window would fail. HOME points into the
        // private folder, and stderr is dropped so that only the listing is compared. "--cmnds"
        // and "--cmnds=" both list the top level, and "--cmnds=si" prints the rest of a name
        // ("m/"), not whole names.
        const XvfbResult r = run_capture("env -u DISPLAY HOME='" + dir.path() + "' '" + exe + "' " +
                                         k.args + " 2>/dev/null");
        EXPECT_EQ(r.status, 0) << k.args;
        EXPECT_EQ(r.output, k.want) << k.args;
        EXPECT_NE(TempDir::read(dir / "Log.txt").find("     '--cmnds'"), std::string::npos)
            << k.args;
    }
}

} // namespace
