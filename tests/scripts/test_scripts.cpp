// The set-up scripts as a newcomer runs them: the package step (with the
// package tools replaced by recorders, so nothing is installed or stopped)
// and the demo without a display.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "support/temp_dir.h"
#include "support/text.h"
#include "support/xvfb.h"

namespace
{

// A command in `bin` that appends its name and arguments to `calls` and
// runs `body` (sh).
void recorder(const TempDir& bin, const std::string& name, const std::string& calls,
              const std::string& body = "")
{
    bin.write(name, "#!/bin/sh\necho \"" + name + " $*\" >> " + shell_quote(calls) + "\n" + body);
    ASSERT_EQ(chmod((bin / name).c_str(), 0755), 0);
}
} // namespace

TEST(Scripts, PackagesAreAskedForOnceAndInstalledOnlyWhenMissing)
{
    // The services the set-up may stop: only one whose package it installed
    // (which started it); one installed before is the machine's own, running
    // or not.
    const struct {
        std::string missing, stopped;
    } cases[] = {
        {"", ""},
        {"xdotool", ""},
        {"nginx", "nginx"},
        {"squid", "squid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        TempDir bin;
        const std::string calls = bin / "calls.txt";
        // dpkg-query answers every package it is asked about as installed,
        // but for the missing one; apt-get and service only record.
        recorder(bin, "dpkg-query", calls,
                 "for a; do case \"$a\" in -*) ;; " +
                     (c.missing.empty() ? "" : c.missing + ") ;; ") +
                     "*) echo \"$a ii \" ;; esac; done\n");
        recorder(bin, "apt-get", calls);
        recorder(bin, "service", calls);
        const XvfbResult r =
            run_capture("PATH=" + shell_quote(bin.path()) + ":\"$PATH\" " +
                        shell_quote(std::string(ZUDEZUD_SOURCE_DIR) + "/scripts/deps.sh"));
        EXPECT_EQ(r.status, 0) << r.output;
        const std::string log = TempDir::read(calls);
        EXPECT_EQ(count_of(log, "dpkg-query "), 1) << log;
        if (c.missing.empty()) {
            EXPECT_EQ(count_of(log, "apt-get "), 0) << log;
        } else {
            EXPECT_NE(log.find("apt-get update\n"), std::string::npos) << log;
            EXPECT_NE(log.find("apt-get install -y --no-install-recommends " + c.missing + "\n"),
                      std::string::npos)
                << log;
        }
        // Whatever runs on the machine, nothing else is stopped.
        EXPECT_EQ(count_of(log, "service "), c.stopped.empty() ? 0 : 1) << log;
        if (!c.stopped.empty()) {
            EXPECT_NE(log.find("service " + c.stopped + " stop\n"), std::string::npos) << log;
        }
    }
}

// The real demo, as without a display, against the build this test belongs
// to (cmake is replaced by a no-op: everything is built already).
TEST(Scripts, TheDemoSaysWhatItInstalledAndCleansUp)
{
    const std::string src = ZUDEZUD_SOURCE_DIR, build = ZUDEZUD_BINARY_DIR;
    if (build != src + "/build") GTEST_SKIP() << "the demo uses the build in " << src << "/build";
    for (const char* p : {"zudezud_installer", "tests/make_demo_release"})
        if (!TempDir::exists(build + "/" + p)) GTEST_SKIP() << p << " is not built";
    TempDir bin;
    const std::string calls = bin / "calls.txt";
    recorder(bin, "cmake", calls);
    const XvfbResult r = run_capture("cd " + shell_quote(src) +
                                     " && env -u DISPLAY PATH=" + shell_quote(bin.path()) +
                                     ":\"$PATH\" ./scripts/demo.sh 90 --clean");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string& out = r.output;
    const size_t at = out.find("/tmp/zudezud-demo.");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string work = out.substr(at, out.find_first_of("/ \n", at + 5) - at);
    // The destination used, every file unpacked and the result, with paths
    // inside the demo's folder.
    for (const char* line :
         {"Destination folder: Zudezud/ (-path)\n",
          "EXPANDING file Zudezud/Aircraft/c172.acf, with result=0.\n",
          "EXPANDING file Zudezud/Zudezud-demo, with result=0.\n",
          "Installation finished in Zudezud 9.00 demo/: 4 file(s) installed, 0 deleted, ",
          "\n./Instructions/Readme.txt\n", "\nremoved "})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    // Not the default destination, nor the graphics lines of the log.
    EXPECT_EQ(out.find("dest_dir_path="), std::string::npos) << out;
    EXPECT_EQ(out.find("glsl_avail"), std::string::npos) << out;
    EXPECT_FALSE(TempDir::exists(work)) << work;
}

namespace
{

// The test script in a copy of the repository's scripts, with every tool it
// calls replaced by a recorder: dpkg-query answers that all is installed,
// git lists no file, and ctest writes `ctest_log` as the run's log and ends
// with `ctest_status`. Runs it with `env` before it; *calls is what was called.
XvfbResult run_test_script(const std::string& env, const std::string& ctest_log, int ctest_status,
                           std::string* calls)
{
    TempDir repo, bin;
    const std::string record = bin / "calls.txt";
    repo.mkdir("scripts");
    for (const char* script : {"test.sh", "deps.sh"}) {
        repo.write(std::string("scripts/") + script,
                   TempDir::read(std::string(ZUDEZUD_SOURCE_DIR) + "/scripts/" + script));
        EXPECT_EQ(chmod((repo / "scripts/" + script).c_str(), 0755), 0);
    }
    recorder(bin, "dpkg-query", record,
             "for a; do case \"$a\" in -*) ;; *) echo \"$a ii \" ;; esac; done\n");
    for (const char* tool : {"apt-get", "git", "clang-format", "cmake"})
        recorder(bin, tool, record);
    repo.write("log.txt", ctest_log);
    recorder(bin, "ctest", record,
             "mkdir -p Testing/Temporary && cp " + shell_quote(repo / "log.txt") +
                 " Testing/Temporary/LastTest.log\nexit " + std::to_string(ctest_status) + "\n");
    repo.mkdir("build");
    repo.mkdir("build-asan");
    repo.mkdir("build-asan/tests");
    for (const char* test : {"test_OOPS_cpp", "test_Files"}) {
        repo.write(std::string("build-asan/tests/") + test, "#!/bin/sh\necho \"" +
                                                                std::string(test) + " $*\" >> " +
                                                                shell_quote(record) + "\n");
        EXPECT_EQ(chmod((repo / "build-asan/tests/" + test).c_str(), 0755), 0);
    }
    // JOBS only as the case sets it, whatever run this test is part of.
    const XvfbResult r = run_capture("env -u JOBS " + env + " PATH=" + shell_quote(bin.path()) +
                                     ":\"$PATH\" " + shell_quote(repo / "scripts/test.sh"));
    *calls = TempDir::read(record);
    return r;
}

// One test's part of ctest's log of a run, as ctest writes it; a skipped one
// gives its reason after its "Skipped" line.
std::string log_part(const std::string& name, const std::string& output, bool skipped)
{
    return "3/9 Testing: " + name + "\n3/9 Test: " + name + "\nCommand: \"t\"\nOutput:\n" +
           std::string(58, '-') + "\n[ RUN      ] " + name + "\n" + output +
           "<end of output>\nTest time =   0.00 sec\n" + std::string(58, '-') + "\n" +
           (skipped ? "Test Pass Reason:\nSkip regular expression found in output. "
                      "Regex=[\\[  SKIPPED \\]]\n"
                    : "Test Passed.\n") +
           "\"" + name + "\" end time: Dec 13 13:30 UTC\n";
}

} // namespace

// JOBS sets how many builds and tests run at once; without it, one per
// processor. A JOBS that is no count stops the run before anything is built.
TEST(TestScript, JobsSetsTheBuildsAndTestsAtOnce)
{
    const std::string nproc = run_capture("nproc").output;
    const std::string all = nproc.substr(0, nproc.find('\n'));
    const struct {
        std::string env, jobs;
    } cases[] = {{"JOBS=3", "3"}, {"JOBS=12", "12"}, {"", all}, {"JOBS=", all}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env);
        std::string calls;
        const XvfbResult r = run_test_script(c.env, "", 0, &calls);
        EXPECT_EQ(r.status, 0) << r.output;
        const std::string j = " -j" + c.jobs;
        EXPECT_NE(calls.find("cmake --build build" + j + "\n"), std::string::npos) << calls;
        EXPECT_NE(calls.find("ctest --output-on-failure" + j + " --timeout 600\n"),
                  std::string::npos)
            << calls;
        EXPECT_NE(
            calls.find("cmake --build build-asan --target test_OOPS_cpp test_Files" + j + "\n"),
            std::string::npos)
            << calls;
        EXPECT_EQ(count_of(calls, "test_OOPS_cpp --gtest_filter"), 1) << calls;
    }
    for (const char* bad : {"JOBS=0", "JOBS=x", "JOBS=-2", "JOBS=2.5", "JOBS=03"}) {
        SCOPED_TRACE(bad);
        std::string calls;
        const XvfbResult r = run_test_script(bad, "", 0, &calls);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.output.find("JOBS must be a whole number from 1 up, not \""), std::string::npos)
            << r.output;
        EXPECT_EQ(calls, "");
    }
}

// Each skipped test is named with its reason after the tests, also when some
// failed (and then the run ends there, with ctest's status).
TEST(TestScript, SkippedTestsAreNamedWithTheirReasons)
{
    const std::string log =
        log_part("Disks.OnExfat",
                 "/src/tests/a.cpp:12: Skipped\nnot root: a mount namespace needs it\n"
                 "Google Test trace:\n/src/tests/a.cpp:10: exFAT\n"
                 "[  SKIPPED ] Disks.OnExfat (0 ms)\n",
                 true) +
        log_part("Clock.Ticks", "[       OK ] Clock.Ticks (0 ms)\n", false) +
        log_part(
            "Net.Private",
            "/src/tests/b.cpp:40: Skipped\nunshare --net --mount\n\n    is not available here \n"
            "[  SKIPPED ] Net.Private (1 ms)\n",
            true) +
        log_part("Odd.Quiet", "[  SKIPPED ] Odd.Quiet (0 ms)\n", true);
    const std::string want = "Skipped tests, and why:\n"
                             "  Disks.OnExfat: not root: a mount namespace needs it\n"
                             "  Net.Private: unshare --net --mount is not available here\n"
                             "  Odd.Quiet: (no reason given)\n";
    for (int status : {0, 8}) {
        SCOPED_TRACE(status);
        std::string calls;
        const XvfbResult r = run_test_script("JOBS=2", log, status, &calls);
        EXPECT_EQ(r.status, status) << r.output;
        EXPECT_EQ(count_of(r.output, want), 1) << r.output;
        EXPECT_EQ(count_of(r.output, "Clock.Ticks"), 0) << r.output;
        EXPECT_EQ(count_of(calls, "build-asan"), status == 0 ? 2 : 0) << calls;
    }
    // A run without skips says nothing of them.
    std::string calls;
    const XvfbResult r = run_test_script(
        "JOBS=2", log_part("Clock.Ticks", "[       OK ] Clock.Ticks (0 ms)\n", false), 0, &calls);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("Skipped"), std::string::npos) << r.output;
}

// A hung command costs its bound, not the test's whole time-out, and says
// where it hung; nothing it started is left running.
TEST(TestRuns, AHungCommandIsStoppedWithWhatItWasDoing)
{
    const XvfbResult r = run_capture("echo started; sh -c 'sleep 987'", 1);
    EXPECT_EQ(r.status, 124);
    EXPECT_EQ(count_of(r.output, "started\n"), 1) << r.output;
    EXPECT_EQ(count_of(r.output, "[stopped after 1 s"), 1) << r.output;
    // The shell and its sleep, each with its state.
    EXPECT_EQ(count_of(r.output, "sleep 987 \n    state S"), 2) << r.output;
    EXPECT_NE(run_capture("pgrep -fx 'sleep 987'").status, 0);

    const XvfbResult quick = run_capture("echo done; exit 3", 1);
    EXPECT_EQ(quick.status, 3);
    EXPECT_EQ(quick.output, "done\n");
}

// An X server that does not start gives its own words for why.
TEST(TestRuns, AServerThatDoesNotStartSaysWhy)
{
    const XvfbResult r = xvfb_run("true", "-screen 0 1024x768x24 -no-such-option");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count_of(r.output, "Xvfb failed to start:\n"), 1) << r.output;
    EXPECT_NE(r.output.find("Unrecognized option: -no-such-option"), std::string::npos) << r.output;
}
