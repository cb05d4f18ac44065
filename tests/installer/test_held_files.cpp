// Files another program holds for itself (a real lease, F_SETLEASE, taken
// by another process): the scan and INSTALL's look again sign the other
// files, wait for the held one while the screen names it and its holder,
// and sign it once it is let go; a holder that keeps it past the kernel's
// lease-break time stops the scan with the holder named, nothing decided.
// Never a shortage of the installer's own.
#include <fcntl.h>

#include <cmath>
#include <functional>
#include <string>

#include "Files/io_md5.h"
#include "Thread/hl_thread.h"
#include "engine_fixture.h"
#include "installer/held_files.h"
#include "installer/screen.h"
#include "support/fake_clock.h"
#include "support/file_fixtures.h"
#include "support/foreign_lease.h"
#include "support/release_maker.h"
#include "support/text.h"

namespace
{

constexpr std::uint64_t kSecond = 1000000;

// Bytes that differ from file to file.
std::string bytes_of(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// Tries of a held file: while they come often, the wait ends once they have
// met a lease for the kernel's lease-break time and kHeldPastUs more; a try
// after a longer gap than the break time starts the wait anew (the lease it
// meets may be a new one).
TEST(HeldFiles, TheWaitEndsOnlyAfterTheBreakTimeOfTriesThatFollowClosely)
{
    TempDir tmp;
    const std::uint64_t brk = lease_break_us();
    const std::uint64_t t0 = 1000 * kSecond;
    const struct {
        const char* what;
        std::vector<std::uint64_t> tries; // after t0, each meeting a lease
        bool waits_on;
    } rows[] = {
        {"a try at once", {0}, true},
        {"tries 100 ms apart up to just before the end", {}, true},
        {"tries 100 ms apart up to the end", {}, false},
        {"one try after a gap past the break time, then a few",
         {brk + kSecond, brk + 2 * kSecond},
         true},
        {"tries a second apart past the end", {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::uint64_t> tries = row.tries;
        const std::string what = row.what;
        const std::uint64_t step = what.find("a second") != std::string::npos ? kSecond : 100000;
        const std::uint64_t last =
            brk + kHeldPastUs - (what.find("just before") != std::string::npos ? step : 0);
        if (tries.empty())
            for (std::uint64_t t = step; t <= last; t += step)
                tries.push_back(t);
        held_files held;
        held.hold(3, tmp / "held.bin", t0);
        ASSERT_EQ(held.size(), 1);
        bool waits = true;
        for (std::uint64_t t : tries)
            waits = held.met_again(0, t0 + t);
        EXPECT_EQ(waits, row.waits_on);
        std::uint64_t next = 0;
        EXPECT_EQ(held.due(t0 + tries.back() + kHeldRetryUs - 1, &next), -1);
        EXPECT_EQ(next, t0 + tries.back() + kHeldRetryUs);
        EXPECT_EQ(held.due(t0 + tries.back() + kHeldRetryUs, &next), 0);
    }
}

// A destination of 120 files in 4 folders, one under another program's write
// lease and one under a read lease, scanned on the main thread alone and on
// the workers.
class HeldFileTest : public EngineTest
{
  protected:
    static constexpr int kFiles = 120;
    std::map<std::string, std::string> content; // below dest -> bytes
    std::string list, held, read;

    void SetUp() override
    {
        EngineTest::SetUp();
        std::string body;
        for (int i = 0; i < kFiles; ++i) {
            const std::string rel = "d" + std::to_string(i % 4) + "/f" + std::to_string(i);
            content[rel] = bytes_of(50 + (i * 7919) % 60000, 70 + i);
            put(rel, content[rel]);
            body += "FILE 0 0 0 1 1 " + md5_text(content[rel]) + " Z/" + rel + "\n";
        }
        list = dir_file(body);
        held = dest + "d2/f42";
        read = dest + "d3/f43";
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        if (THREAD_is_inited()) THREAD_shutdown();
    }
    static void with_workers(bool workers)
    {
        if (!workers) return;
        THREAD_init();
        THREAD_make_workers();
    }
    // Files whose signature is not that of the file on the disk, but the
    // held one.
    int others_wrong()
    {
        int wrong = 0;
        for (const file_history_struct& f : sim_info) {
            const file_version_struct& v = f.versions.back();
            if (dest + v.path.substr(2) == held) continue;
            wrong += v.sig_have != md5_text(content[v.path.substr(2)]) || !v.have;
        }
        return wrong;
    }
    const file_version_struct& version_of(const std::string& full)
    {
        for (const file_history_struct& f : sim_info)
            if (dest + f.versions.back().path.substr(2) == full) return f.versions.back();
        static file_version_struct none;
        return none;
    }
    // Steps of 10 ms until done() or 20 s; the state of the last.
    static int steps_until(int state, const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (state == kDirScan && !done() && std::chrono::steady_clock::now() < end)
            state = dir_scan_step(0.01);
        return state;
    }
    // What the screen's status line says during the scan.
    static screen_line status_in_scan(int state)
    {
        stg.server_count = 1;
        stg.dir_state = state;
        return status_message();
    }
};

TEST_F(HeldFileTest, TheScanSignsTheRestWaitsNamingTheHolderAndSignsItOnceLetGo)
{
    for (bool workers : {false, true}) {
        SCOPED_TRACE(workers ? "on the workers" : "on the main thread");
        ForeignLease lease(held, F_WRLCK);
        ForeignLease reading(read, F_RDLCK);
        if (!lease.held() || !reading.held())
            GTEST_SKIP() << "no lease can be taken here (/proc/sys/fs/leases-enable, or the disk)";
        with_workers(workers);
        const size_t log_from = log_text().size();
        int state = dir_scan_begin(list, "t");
        // Every other file signed, the read lease's at once, while the scan
        // waits for the held one.
        state =
            steps_until(state, [&] { return !dir_scan_held().folder.empty() && !others_wrong(); });
        ASSERT_EQ(state, kDirScan);
        EXPECT_EQ(others_wrong(), 0);
        EXPECT_EQ(version_of(held).sig_have, kSigNone);
        const lock_holder h = dir_scan_held();
        EXPECT_EQ(h.folder, held);
        EXPECT_EQ(h.kind, kHolderProgram);
        EXPECT_EQ(h.program, "zz_lease_holder");
        EXPECT_EQ(h.pid, lease.pid());
        const screen_line line = status_in_scan(state);
        EXPECT_EQ(line.colour, kColFailure);
        EXPECT_EQ(line.text, "The program zz_lease_holder (process " + std::to_string(lease.pid()) +
                                 ") holds the file " + held +
                                 " for itself. I am looking at the other files meanwhile, and at "
                                 "this one as soon as it lets go.");
        // Steps go on waiting, and end on time.
        for (int k = 0; k < 20; ++k)
            EXPECT_EQ(state = dir_scan_step(0.01), kDirScan);

        ASSERT_TRUE(lease.let_go());
        state = steps_until(state, [] { return false; });
        EXPECT_EQ(state, kDirReady);
        EXPECT_EQ(version_of(held).sig_have, md5_text(content["d2/f42"]));
        EXPECT_TRUE(version_of(held).seen == io_file_stamp_at(held));
        EXPECT_EQ(others_wrong(), 0);
        EXPECT_EQ(stg.total_disk_kb, 0);
        const std::string log = log_text().substr(log_from);
        EXPECT_EQ(count_of(log, "Another program holds " + held +
                                    " for itself (a lease: the program zz_lease_holder (process " +
                                    std::to_string(lease.pid()) + "));"),
                  1)
            << log;
        EXPECT_EQ(count_of(log, "Signed " + held + " once it was let go"), 1) << log;
        EXPECT_EQ(count_of(log, "ran short"), 0) << log;
        if (workers) THREAD_shutdown();
    }
}

// INSTALL's look again meets a file the user changed since the scan, now
// held by another program: it waits for it as the scan does.
TEST_F(HeldFileTest, TheLookAgainWaitsForAHeldFileAsTheScanDoes)
{
    with_workers(true);
    ASSERT_EQ(read_directory(list, "t"), kDirReady);
    content["d2/f42"] = "changed by the user\n";
    put("d2/f42", content["d2/f42"]);
    ForeignLease lease(held, F_WRLCK);
    if (!lease.held()) GTEST_SKIP() << "no lease can be taken here";
    ASSERT_EQ(dir_look_again_begin("t"), 1);
    int state = steps_until(kDirScan, [] { return !dir_scan_held().folder.empty(); });
    EXPECT_EQ(state, kDirScan);
    EXPECT_TRUE(dir_looking_again());
    EXPECT_EQ(dir_scan_held().folder, held);
    EXPECT_EQ(dir_scan_held().program, "zz_lease_holder");
    ASSERT_TRUE(lease.let_go());
    state = steps_until(state, [] { return false; });
    EXPECT_EQ(state, kDirReady);
    EXPECT_FALSE(dir_looking_again());
    EXPECT_EQ(version_of(held).sig_have, md5_text("changed by the user\n"));
    EXPECT_FALSE(version_of(held).have);
}

// A holder that never lets go, as one that takes the lease again each time
// the kernel breaks it: once the tries have met it past the kernel's
// lease-break time and 15 s more, the scan stops, the alert, the log and the
// screen name the program and the file, and nothing is decided. No word of
// open files or memory.
TEST_F(HeldFileTest, AHolderThatNeverLetsGoStopsTheScanNamedNotAsAShortage)
{
    const long brk_s = static_cast<long>(lease_break_us() / kSecond);
    for (bool workers : {false, true}) {
        SCOPED_TRACE(workers ? "on the workers" : "on the main thread");
        ForeignLease lease(held, F_WRLCK);
        if (!lease.held()) GTEST_SKIP() << "no lease can be taken here";
        with_workers(workers);
        const size_t log_from = log_text().size();
        FakeClock clock;
        AlertProbe probe;
        int state = dir_scan_begin(list, "t");
        int seconds = 0;
        for (; seconds < 200 && state == kDirScan; ++seconds) {
            state = dir_scan_step(0.05);
            clock.advance(1);
        }
        EXPECT_EQ(state, kDirBadFormat);
        EXPECT_GE(seconds, brk_s + 15);
        EXPECT_LE(seconds, brk_s + 17);
        EXPECT_TRUE(sim_info.empty());
        EXPECT_EQ(dir_scan_short_of(), 0);
        EXPECT_EQ(dir_scan_held_too_long().folder, held);
        ASSERT_EQ(probe.count(), 1u);
        EXPECT_EQ(probe.last().lines[0], "Another program keeps a file of your installation to "
                                         "itself, so I have stopped looking at your installation.");
        EXPECT_EQ(probe.last().lines[1], "It is held by the program zz_lease_holder (process " +
                                             std::to_string(lease.pid()) + ").");
        EXPECT_EQ(probe.last().lines[2], "File/" + held);
        const screen_line line = status_in_scan(state);
        EXPECT_EQ(line.colour, kColStatusError);
        EXPECT_EQ(line.text.find("The program zz_lease_holder (process " +
                                 std::to_string(lease.pid()) + ") keeps taking back the file " +
                                 held + ", so I have stopped."),
                  0u)
            << line.text;
        EXPECT_EQ(line.text.find("open files"), std::string::npos);
        const std::string log = log_text().substr(log_from);
        EXPECT_EQ(count_of(log, "Scan of " + dest + " stopped at " + held +
                                    ": the program zz_lease_holder"),
                  1)
            << log;
        dir_scan_cancel();
        if (workers) THREAD_shutdown();
    }
}

} // namespace
