// The scan on the library's worker threads: the same signatures, decisions,
// log lines and progress box as the scan on the main thread alone, and a
// cancelled scan that stops its workers and leaves the disk as it was. Steps
// that end on their budget on a slow disk, and INSTALL's look again, which
// signs what changed since the scan in the same steps between frames.
#include "engine_fixture.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "Files/io_md5.h"
#include "OOPS_cpp/xmap.h"
#include "Thread/hl_thread.h"
#include "installer/screen.h"
#include "support/disk_calls.h"
#include "support/fake_clock.h"
#include "support/file_fixtures.h"
#include "support/release_maker.h"
#include "support/text.h"

namespace
{

// What the progress box was asked to show while signing (mode 1).
struct Announce {
    float value, hi;
    std::string detail;
    bool operator==(const Announce& o) const
    {
        return value == o.value && hi == o.hi && detail == o.detail;
    }
};
std::vector<Announce>& announced()
{
    static std::vector<Announce> calls;
    return calls;
}
void record_progress(float, float value, float hi, int mode, std::string, std::string detail)
{
    if (mode == 1) announced().push_back({value, hi, detail});
}
// The announcements of a file becoming the first unsigned one (whole
// values); the others tell how far a step got within a file.
std::vector<Announce> whole_announcements()
{
    std::vector<Announce> out;
    for (const Announce& a : announced())
        if (a.value == std::floor(a.value)) out.push_back(a);
    return out;
}

// Bytes that differ from file to file and from piece to piece.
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

// Every entry below a folder: path, kind, size, change time and, for small
// files, content.
std::string listing(const std::string& folder)
{
    std::string out;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return out;
    std::map<std::string, std::string> entries;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string full = folder + "/" + name;
        struct stat st;
        if (::lstat(full.c_str(), &st) != 0) continue;
        std::string line = full + " " + std::to_string(st.st_mode) + " " +
                           std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
                           "." + std::to_string(st.st_mtim.tv_nsec) + "\n";
        if (S_ISREG(st.st_mode) && st.st_size < (1 << 20)) line += TempDir::read(full) + "\n";
        if (S_ISDIR(st.st_mode)) line += listing(full);
        entries[name] = line;
    }
    ::closedir(d);
    for (const auto& e : entries)
        out += e.second;
    return out;
}

int entries_in(const char* folder)
{
    int n = 0;
    DIR* d = ::opendir(folder);
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n;
}

// The scan's tasks for n files: one per worker, at most one per processor
// the test may run on.
int tasks_for(int n)
{
    cpu_set_t allowed;
    EXPECT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    return std::min({THREAD_worker_count(), CPU_COUNT(&allowed), n});
}

int free_calls()
{
    int n = 0;
    for (THREAD_call* c = THREAD_free_calls_head(); c; c = c->next_free)
        ++n;
    return n;
}

// A slow disk under the signers (md5_set_read_hook): each piece read moves
// the fake clock on by per_read seconds. While the workers are held, a
// piece read off the main thread waits until the main thread has read a
// given number of pieces or they are let go (at the latest when the
// SlowDisk ends, which puts pread back).
class SlowDisk
{
  public:
    SlowDisk(FakeClock& clock, double per_read)
    {
        state().clock = &clock;
        state().per_read_us = static_cast<std::uint64_t>(std::llround(per_read * 1e6));
        state().main = std::this_thread::get_id();
        state().main_reads = 0;
        md5_set_read_hook(read);
    }
    ~SlowDisk()
    {
        let_go();
        md5_set_read_hook(nullptr);
    }
    SlowDisk(const SlowDisk&) = delete;
    SlowDisk& operator=(const SlowDisk&) = delete;

    void hold_workers(int until_main_reads)
    {
        std::lock_guard<std::mutex> hold(state().lock);
        state().held = true;
        state().held_until = until_main_reads;
    }
    static void let_go()
    {
        {
            std::lock_guard<std::mutex> hold(state().lock);
            state().held = false;
        }
        state().free.notify_all();
    }
    // Pieces the main thread has read.
    static int main_reads() { return state().main_reads.load(); }

  private:
    struct shared {
        FakeClock* clock = nullptr;
        std::uint64_t per_read_us = 0;
        std::thread::id main;
        std::atomic<int> main_reads{0};
        std::mutex lock;
        std::condition_variable free;
        bool held = false;
        int held_until = 0;
    };
    static shared& state()
    {
        static shared s;
        return s;
    }
    static ssize_t read(int fd, void* buf, size_t count, off_t offset)
    {
        shared& s = state();
        if (std::this_thread::get_id() == s.main) {
            if (++s.main_reads >= s.held_until) let_go();
        } else {
            std::unique_lock<std::mutex> hold(s.lock);
            s.free.wait_for(hold, std::chrono::seconds(120), [&] { return !s.held; });
        }
        s.clock->advance_us(s.per_read_us);
        return ::pread(fd, buf, count, offset);
    }
};

class ScanWorkersTest : public EngineTest
{
  protected:
    void TearDown() override
    {
        EngineTest::TearDown(); // cancels a scan: its tasks end first
        if (THREAD_is_inited()) THREAD_shutdown();
    }
    // The library's workers, as the program makes them.
    static void make_workers()
    {
        THREAD_init();
        THREAD_make_workers();
        ASSERT_GT(THREAD_worker_count(), 0);
    }

    // The decisions of the last scan, one line a file, then the totals.
    static std::string decisions()
    {
        std::string out;
        for (const file_history_struct& f : sim_info) {
            const file_version_struct& v = f.versions.back();
            out += v.path + " " + v.sig_have + " " + std::to_string(v.have) + "\n";
        }
        return out + std::to_string(stg.total_down_kb) + " " + std::to_string(stg.total_disk_kb) +
               " " + std::to_string(this_install_has_exes);
    }

    // What one scan left: its decisions, its log lines and its progress box.
    struct Outcome {
        int state;
        std::string decisions, log;
        std::vector<Announce> whole;
    };

    // Runs a scan over the list at `list` (in steps of `seconds`, or in one
    // call when negative), with the stale temporaries put back first.
    Outcome scan(const std::string& list, double seconds)
    {
        for (const std::string& t : stale)
            put(t, "half");
        this_install_has_exes = 0;
        announced().clear();
        const size_t log_before = log_text().size();
        Outcome o;
        if (seconds < 0) {
            o.state = read_directory(list, "t");
        } else {
            o.state = dir_scan_begin(list, "t");
            // A frame's worth of other work between the steps.
            for (int i = 0; i < 100000 && o.state == kDirScan; ++i) {
                o.state = dir_scan_step(seconds);
                ::usleep(100);
            }
        }
        o.decisions = decisions();
        o.log = log_text().substr(log_before);
        o.whole = whole_announcements();
        return o;
    }

    std::vector<std::string> stale; // temporaries a dead run left
};

// How a scan on the workers is run: in one call, and in steps.
struct ScanRun {
    const char* how;
    double seconds; // a step's time, or negative: one call
};
const ScanRun kScanRuns[] = {
    {"in one call", -1}, {"in steps of no time", 0}, {"in steps of 1 ms", 0.001}};

// Sizes around the 32 KiB pieces the signer reads, and a few megabytes.
const size_t kSizes[] = {0,      1,       32767,         32768,         32769,
                         65535,  65536,   65537,         3 * 32768 - 1, 3 * 32768 + 1,
                         100000, 1 << 20, (1 << 20) + 1, (3 << 20) + 7, (5 << 20) - 3};

TEST_F(ScanWorkersTest, SameSignaturesLogAndOrderAsOneSigner)
{
    engine_windows_struct windows = engine_windows;
    windows.progress = record_progress;
    engine_set_windows_hook(windows);
    // More files than the workers keep open ahead, in folders that hold a
    // dead run's temporaries, with files missing or unreadable between them.
    std::string body;
    std::map<std::string, std::string> content; // listed path below dest -> bytes
    int k = 0;
    auto add = [&](const std::string& rel, const std::string* bytes, int os) {
        if (bytes) {
            put(rel, *bytes);
            content[rel] = *bytes;
        }
        // Every third file differs from the release; a few are gone.
        std::string want = bytes ? md5_text(*bytes) : md5_text("x");
        if (k % 3 == 1) want = md5_text("the release's " + rel);
        if (k % 17 == 5) want = kSigGone;
        body += "FILE 0 " + std::to_string(os) + " 0 " + std::to_string(k + 1) + " " +
                std::to_string(2 * k + 1) + " " + want + " Z/" + rel + "\n";
        ++k;
    };
    for (size_t size : kSizes) {
        const std::string b = bytes_of(size, static_cast<unsigned>(size));
        add("sizes/s" + std::to_string(size) + ".bin", &b, k % 4);
    }
    for (int i = 0; i < 300; ++i) {
        const std::string rel = "f" + std::to_string(i % 7) + "/n" + std::to_string(i) + ".dat";
        if (i % 41 == 7) {
            add(rel, nullptr, 0); // missing
        } else if (i % 53 == 11) {
            ::mkdir((dest + "f" + std::to_string(i % 7)).c_str(), 0755);
            ::mkdir((dest + rel).c_str(), 0755); // a folder where the file should be
            add(rel, nullptr, 3);
        } else {
            const std::string b = bytes_of((i * 7919) % 150000, 1000 + i);
            add(rel, &b, i % 7);
        }
    }
    stale = {".zdz_abcdefgh", "sizes/.zdz_0123abcd", "f3/.zdz_zzzzzzzz", "f6/.zdz_00000000"};
    const std::string list = dir_file(body);

    // The reference: the main thread alone, one signer after another.
    ASSERT_EQ(THREAD_worker_count(), 0);
    const Outcome alone = scan(list, -1);
    ASSERT_EQ(alone.state, kDirReady);
    ASSERT_EQ(sim_info.size(), static_cast<size_t>(k));
    for (const file_history_struct& f : sim_info) {
        const file_version_struct& v = f.versions.back();
        std::string rel = v.path.substr(2), sig = kSigNone;
        if (content.count(rel)) {
            EXPECT_EQ(calc_file_md5(dest + rel, sig), 0) << rel;
            EXPECT_EQ(sig, md5_text(content[rel])) << rel;
        }
        EXPECT_EQ(v.sig_have, sig) << rel;
    }
    EXPECT_NE(alone.log.find("Removed 1 temporary file(s) an earlier run left in " + dest + "f3/"),
              std::string::npos)
        << alone.log;
    ASSERT_EQ(alone.whole.size(), static_cast<size_t>(k)); // under 400 files: each one told

    ASSERT_NO_FATAL_FAILURE(make_workers());
    for (const ScanRun& r : kScanRuns) {
        SCOPED_TRACE(r.how);
        const Outcome on = scan(list, r.seconds);
        EXPECT_EQ(on.state, kDirReady);
        EXPECT_EQ(on.decisions, alone.decisions);
        EXPECT_EQ(on.log, alone.log);
        EXPECT_TRUE(on.whole == alone.whole);
        // The scan ran on the workers: each of its tasks came back.
        EXPECT_EQ(free_calls(), tasks_for(k));
    }

    // A forked child has none of the workers: it signs on its own.
    ChildResult child = run_in_child(
        [&] { std::printf("%d\n%s", read_directory(list, "t"), decisions().c_str()); });
    EXPECT_TRUE(child.exited()) << child.err;
    EXPECT_EQ(child.out, std::to_string(kDirReady) + "\n" + alone.decisions);
}

// The log without the line that tells the list read: with the workers, the
// signing (and its sweeps' lines) starts while the list is still read.
std::string without_read_line(const std::string& log)
{
    std::string out;
    std::size_t from = 0;
    for (std::size_t nl; (nl = log.find('\n', from)) != std::string::npos; from = nl + 1)
        if (log.compare(from, 15, "Directory list ") != 0 || log.find(" files read.", from) > nl)
            out += log.substr(from, nl + 1 - from);
    return out + log.substr(from);
}

// A list of many slices is signed on the workers while it is still read:
// the same signatures, totals and log lines as the main thread alone, also
// where a path comes again thousands of lines after its first, when its
// file has long been signed (the later line is the current version, and it
// alone counts). A path too long for the destination early in a list that
// an unsafe path refuses further on refuses it for the unsafe path, as a
// list read whole before any signing did.
TEST_F(ScanWorkersTest, ListOfManySlicesIsSignedWhileItIsRead)
{
    std::string body;
    for (int i = 0; i < 7000; ++i) {
        const std::string rel = "d" + std::to_string(i % 9) + "/f" + std::to_string(i);
        const std::string bytes = bytes_of(i % 3000, i);
        if (i % 97 != 3) put(rel, bytes); // a few missing
        const std::string want = i % 5 == 0 ? md5_text("the release's") : md5_text(bytes);
        body += "FILE 0 0 0 " + std::to_string(i % 11 + 1) + " 2 " + want + " Z/" + rel + "\n";
    }
    // Listed again far on: f10 now as on the disk, f20 no longer, f30 gone.
    body += "FILE 0 0 0 100 2 " + md5_text(bytes_of(10, 10)) + " Z/d1/f10\n";
    body += "FILE 0 0 0 200 2 " + md5_text("newer") + " Z/d2/f20\n";
    body += "FILE 0 0 0 300 2 GONE Z/d3/f30\n";
    stale = {"d4/.zdz_abcdefgh", "d8/.zdz_12345678"};
    const std::string list = dir_file(body);

    const Outcome alone = scan(list, -1);
    ASSERT_EQ(alone.state, kDirReady);
    ASSERT_EQ(sim_info.size(), 7000u);
    EXPECT_EQ(sim_info[10].versions.size(), 2u);
    EXPECT_EQ(sim_info[10].versions.back().have, 1);
    EXPECT_EQ(sim_info[20].versions.back().have, 0);
    EXPECT_EQ(sim_info[20].versions.front().sig_have, ""); // the current version's alone
    const float alone_down = stg.total_down_kb;

    ASSERT_NO_FATAL_FAILURE(make_workers());
    for (const ScanRun& r : kScanRuns) {
        SCOPED_TRACE(r.how);
        const Outcome on = scan(list, r.seconds);
        EXPECT_EQ(on.state, kDirReady);
        EXPECT_EQ(on.decisions, alone.decisions);
        EXPECT_EQ(stg.total_down_kb, alone_down);
        EXPECT_EQ(without_read_line(on.log), without_read_line(alone.log));
        EXPECT_EQ(count_of(on.log, ": 7000 files read.\n"), 1) << on.log;
        EXPECT_EQ(sim_info[20].versions.front().sig_have, "");
        EXPECT_EQ(free_calls(), tasks_for(7000));
    }

    // A path too long early on, an unsafe one far on.
    const std::string refused =
        dir_file("FILE 0 0 0 1 1 s Z/" + std::string(kMaxFilePath - 2, 'f') + "\n" + body +
                 "FILE 0 0 0 1 1 s Z/../escape\n");
    for (const ScanRun& r : kScanRuns) {
        SCOPED_TRACE(r.how);
        const Outcome on = scan(refused, r.seconds);
        EXPECT_EQ(on.state, kDirBadFormat);
        EXPECT_TRUE(sim_info.empty());
        EXPECT_NE(on.log.find("refusing it for the unsafe path 'Z/../escape'"), std::string::npos)
            << on.log;
        EXPECT_EQ(on.log.find("too long for this destination"), std::string::npos) << on.log;
    }
}

// A path too long for the destination refuses the list once every file
// before it is signed, with the same log lines as the main thread alone.
TEST_F(ScanWorkersTest, TooLongPathRefusesAfterTheFilesBeforeIt)
{
    std::string body = "DIR Z/\n";
    for (int i = 0; i < 200; ++i) {
        put("d" + std::to_string(i % 3) + "/f" + std::to_string(i), bytes_of(i * 100, i));
        body += "FILE 0 0 0 1 1 s d" + std::to_string(i % 3) + "/f" + std::to_string(i) + "\n";
        // Safe in the list, too long once below the destination.
        if (i == 150) body += "FILE 0 0 0 1 1 s " + std::string(kMaxFilePath - 2, 'f') + "\n";
    }
    stale = {"d0/.zdz_abcdefgh", "d2/.zdz_abcdefgh"};
    const std::string list = dir_file(body);
    const Outcome alone = scan(list, -1);
    THREAD_init();
    THREAD_make_workers();
    const Outcome on = scan(list, -1);
    EXPECT_EQ(alone.state, kDirBadFormat);
    EXPECT_EQ(on.state, kDirBadFormat);
    EXPECT_TRUE(sim_info.empty());
    EXPECT_NE(on.log.find("is too long for this destination"), std::string::npos);
    EXPECT_EQ(on.log, alone.log);
    EXPECT_EQ(free_calls(), tasks_for(201));
}

// A run killed between making a temporary file and its first write into it
// left the file empty and unlocked: the next scan removes it at once, as
// every file of a temporary name no live run holds.
TEST_F(ScanWorkersTest, ADeadRunsEmptyTemporaryFileGoesAtTheNextScan)
{
    put("d/a.txt", "a\n");
    put("d/.zdz_k1lled00", "");
    const Outcome o = scan(dir_file("FILE 0 0 0 1 1 s Z/d/a.txt\n"), -1);
    EXPECT_EQ(o.state, kDirReady);
    EXPECT_FALSE(TempDir::exists(dest + "d/.zdz_k1lled00"));
    EXPECT_NE(o.log.find("Removed 1 temporary file(s) an earlier run left in " + dest + "d/"),
              std::string::npos)
        << o.log;
}

// A link is stamped as itself (its own lstat) and signed by the file it
// leads to, on the main thread and on the workers; one that leads to no
// file that opens keeps its own stamp and no signature. The look again
// signs a link again when the link changed, not when the file behind it
// did: that file is looked at under its own name.
TEST_F(ScanWorkersTest, ALinkIsStampedAsItselfAndSignedByWhatItLeadsTo)
{
    put("a.txt", "a\n");
    ::mkdir((dest + "folder").c_str(), 0755);
    const struct {
        const char *name, *target;
        std::string sig;
    } links[] = {
        {"to-a", "a.txt", md5_text("a\n")},
        {"dangling", "nowhere", kSigNone},
        {"to-folder", "folder", kSigNone},
    };
    std::string body = "FILE 0 0 0 1 1 s Z/a.txt\n";
    for (const auto& l : links) {
        ASSERT_EQ(::symlink(l.target, (dest + l.name).c_str()), 0);
        body += std::string("FILE 0 0 0 1 1 s Z/") + l.name + "\n";
    }
    const std::string list = dir_file(body);
    for (bool on_workers : {false, true}) {
        SCOPED_TRACE(on_workers ? "on the workers" : "on the main thread");
        if (on_workers) {
            THREAD_init();
            THREAD_make_workers();
        }
        ASSERT_EQ(scan(list, 0.05).state, kDirReady);
        ASSERT_EQ(sim_info.size(), 4u);
        EXPECT_FALSE(sim_info[0].versions.back().seen.link);
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(links[i].name);
            const file_version_struct& v = sim_info[i + 1].versions.back();
            EXPECT_TRUE(v.seen.link);
            EXPECT_EQ(v.seen, io_file_stamp_at(dest + links[i].name));
            EXPECT_EQ(v.sig_have, links[i].sig);
        }
        std::ofstream(dest + "a.txt", std::ios::app) << "more\n";
        EXPECT_EQ(dir_look_again("t"), 1);
        EXPECT_EQ(sim_info[1].versions.back().sig_have, md5_text("a\n"));
        // Made again, to the same file by another spelling.
        ASSERT_EQ(::unlink((dest + "to-a").c_str()), 0);
        ASSERT_EQ(::symlink("./a.txt", (dest + "to-a").c_str()), 0);
        EXPECT_EQ(dir_look_again("t"), 1);
        EXPECT_EQ(sim_info[1].versions.back().sig_have, md5_text("a\nmore\n"));
        EXPECT_EQ(sim_info[1].versions.back().seen, io_file_stamp_at(dest + "to-a"));
        put("a.txt", "a\n");
        ASSERT_EQ(::unlink((dest + "to-a").c_str()), 0);
        ASSERT_EQ(::symlink("a.txt", (dest + "to-a").c_str()), 0);
    }
}

// INSTALL's look again on a disk that gives a file a new number at every
// look (exFAT through FUSE once the kernel forgets its files) finds what it
// finds on a disk that keeps them: nothing where nothing changed, and each
// change of the file since (written, written back to its size and date,
// replaced by another of that size and date, removed), signed again.
TEST_F(ScanWorkersTest, TheLookAgainOnADiskThatNumbersItsFilesAnew)
{
    enum class Change { append, same_size_and_date, replaced, removed };
    const struct {
        Change change;
        const char* then; // b.txt afterwards; nullptr: none
    } changes[] = {
        {Change::append, "b\nmore\n"},
        {Change::same_size_and_date, "B\nMORE\n"},
        {Change::replaced, "c\nless\n"},
        {Change::removed, nullptr},
    };
    for (bool renumbering : {false, true}) {
        SCOPED_TRACE(renumbering ? "renumbering" : "keeping");
        std::unique_ptr<disk_calls::RenumberingDisk> numbers;
        if (renumbering) numbers.reset(new disk_calls::RenumberingDisk);
        put("a.txt", "a\n");
        put("b.txt", "b\n");
        ASSERT_EQ(scan(dir_file("FILE 0 0 0 1 1 s Z/a.txt\nFILE 0 0 0 1 1 s Z/b.txt\n"), -1).state,
                  kDirReady);
        EXPECT_EQ(dir_look_again("t"), 0);
        const std::string b = dest + "b.txt";
        for (const auto& c : changes) {
            SCOPED_TRACE(static_cast<int>(c.change));
            ASSERT_NO_FATAL_FAILURE(wait_past_change_time(b));
            switch (c.change) {
            case Change::append:
                std::ofstream(b, std::ios::app) << "more\n";
                break;
            case Change::same_size_and_date: {
                struct stat st;
                ASSERT_EQ(::stat(b.c_str(), &st), 0);
                std::ofstream(b, std::ios::in | std::ios::out) << c.then;
                const struct timespec times[2] = {st.st_atim, st.st_mtim};
                ASSERT_EQ(::utimensat(AT_FDCWD, b.c_str(), times, 0), 0);
                break;
            }
            case Change::replaced:
                ASSERT_NO_FATAL_FAILURE(replace_keeping_dates(b, c.then));
                break;
            case Change::removed:
                ASSERT_EQ(::unlink(b.c_str()), 0);
                break;
            }
            EXPECT_EQ(dir_look_again("t"), 1);
            EXPECT_EQ(sim_info[1].versions.back().sig_have, c.then ? md5_text(c.then) : kSigNone);
            EXPECT_EQ(dir_look_again("t"), 0);
        }
        EXPECT_EQ(sim_info[0].versions.back().sig_have, md5_text("a\n"));
    }
}

// Cancelled while the workers sign a huge file: the tasks stop between
// pieces and are waited for, no thread is left, and the disk is as it was.
TEST_F(ScanWorkersTest, CancelMidScanStopsTheWorkersAndChangesNothing)
{
    engine_windows_struct windows = engine_windows;
    windows.progress = record_progress;
    engine_set_windows_hook(windows);
    put("a.txt", "a");
    put("b/c.txt", "c");
    put("huge.bin", "");
    // Eight gigabytes of holes: far more than the test waits.
    ASSERT_EQ(::truncate((dest + "huge.bin").c_str(), 8LL << 30), 0);
    const std::string list = dir_file("FILE 0 0 0 1 1 " + md5_text("a") + " Z/a.txt\n" +
                                      "FILE 0 0 0 1 1 s Z/huge.bin\n" + "FILE 0 0 0 1 1 " +
                                      md5_text("c") + " Z/b/c.txt\n");
    const std::string before = listing(tmp / "dest");
    const int threads_before = entries_in("/proc/self/task");

    THREAD_init();
    THREAD_make_workers();
    const int tasks = tasks_for(3);
    announced().clear();
    ASSERT_EQ(dir_scan_begin(list, "t"), kDirScan);
    // Steps until the box moves within the huge file: a worker signs it.
    bool within = false;
    for (int i = 0; i < 10000 && !within; ++i) {
        ASSERT_EQ(dir_scan_step(0.01), kDirScan);
        for (const Announce& a : announced())
            within = within || (a.detail == dest + "huge.bin" && a.value > 1 && a.value < 2);
    }
    ASSERT_TRUE(within);
    EXPECT_TRUE(dir_scan_running());

    dir_scan_cancel();
    EXPECT_FALSE(dir_scan_running());
    // Every task returned and its record went back.
    EXPECT_EQ(free_calls(), tasks);
    THREAD_shutdown();
    EXPECT_EQ(entries_in("/proc/self/task"), threads_before);
    EXPECT_EQ(listing(tmp / "dest"), before);
}

// While the workers keep ahead the main thread never waits for a file, yet
// a step still ends once its budget is spent: each file the box is told of
// moves the fake clock by a quarter of the budget, so a step takes four.
FakeClock* g_step_clock = nullptr;
bool g_let_workers_ahead = false;
void progress_on_the_clock(float lo, float value, float hi, int mode, std::string title,
                           std::string detail)
{
    record_progress(lo, value, hi, mode, title, detail);
    if (mode != 1 || value != std::floor(value)) return;
    // Real time for the workers to sign the files behind this one.
    if (g_let_workers_ahead) ::usleep(500);
    g_step_clock->advance(0.05);
}

TEST_F(ScanWorkersTest, StepEndsOnItsBudgetWhileTheWorkersKeepAhead)
{
    struct {
        const char* what;
        bool files; // false: all missing, nothing to sign
    } cases[] = {{"files missing", false}, {"files signed ahead by the workers", true}};
    constexpr int kFiles = 150; // under 200: the box hears of every file
    THREAD_init();
    THREAD_make_workers();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string body;
        for (int i = 0; i < kFiles; ++i) {
            const std::string rel = "g" + std::string(c.files ? "f" : "m") + std::to_string(i % 5) +
                                    "/k" + std::to_string(i);
            // Larger than the main thread signs itself.
            if (c.files) put(rel, bytes_of(40000 + i, 7 + i));
            body += "FILE 0 0 0 1 1 s Z/" + rel + "\n";
        }
        const std::string list = dir_file(body);
        const std::string reference = [&] {
            EXPECT_EQ(read_directory(list, "t"), kDirReady);
            return decisions();
        }();

        FakeClock clock;
        g_step_clock = &clock;
        g_let_workers_ahead = c.files;
        engine_windows_struct windows = engine_windows;
        windows.progress = progress_on_the_clock;
        engine_set_windows_hook(windows);
        announced().clear();
        int state = dir_scan_begin(list, "t");
        std::vector<size_t> per_step;
        while (state == kDirScan && per_step.size() < kFiles) {
            const size_t before = whole_announcements().size();
            state = dir_scan_step(0.2);
            per_step.push_back(whole_announcements().size() - before);
        }
        windows.progress = record_progress;
        engine_set_windows_hook(windows);
        g_step_clock = nullptr;

        EXPECT_EQ(state, kDirReady);
        EXPECT_EQ(decisions(), reference);
        // Every step but the last ended on the clock, after its fourth file.
        ASSERT_GE(per_step.size(), 2u);
        for (size_t k = 0; k + 1 < per_step.size(); ++k)
            EXPECT_EQ(per_step[k], 4u) << "step " << k;
        EXPECT_EQ(per_step.size(), static_cast<size_t>((kFiles + 3) / 4));
    }
}

// On a slow disk the main thread, which signs the files the tasks hand back
// to it (names found only by the letter-case repair, which runs on the main
// thread), still ends each step on its budget: every piece it reads takes a
// quarter of the budget, so a step signs four files, not the window.
TEST_F(ScanWorkersTest, StepEndsOnItsBudgetWhileTheMainThreadSignsOnASlowDisk)
{
    THREAD_init();
    THREAD_make_workers();
    std::string body;
    std::map<std::string, std::string> content;
    for (int i = 0; i < 200; ++i) {
        // The folder's letter case differs, or only the name's.
        const std::string folder = std::to_string(i % 5), n = std::to_string(i);
        const std::string listed = (i % 2 ? "s" : "S") + folder + "/F" + n;
        content[listed] = bytes_of(1000 + 75 * i, 11 + i);
        put("s" + folder + "/f" + n, content[listed]);
        body += "FILE 0 0 0 1 1 s Z/" + listed + "\n";
    }
    const std::string list = dir_file(body);
    ASSERT_EQ(read_directory(list, "t"), kDirReady);
    const std::string reference = decisions();
    for (const file_history_struct& f : sim_info)
        EXPECT_EQ(f.versions.back().sig_have, md5_text(content[f.versions.back().path.substr(2)]));

    FakeClock clock;
    SlowDisk disk(clock, 0.05);
    constexpr int kSteps = 10;
    int state = dir_scan_begin(list, "t");
    std::vector<int> per_step;
    while (state == kDirScan && per_step.size() < 1000) {
        const int before = SlowDisk::main_reads();
        state = dir_scan_step(0.2);
        per_step.push_back(SlowDisk::main_reads() - before);
    }

    EXPECT_EQ(state, kDirReady);
    EXPECT_EQ(decisions(), reference);
    ASSERT_GT(per_step.size(), static_cast<size_t>(kSteps));
    for (int k = 0; k < kSteps; ++k)
        EXPECT_EQ(per_step[k], 4) << "step " << k;
}

// Files that do not open or read for the program's own want (no descriptor
// left, no memory) are neither missing nor unreadable: they are tried again,
// on the main thread alone and on the workers, in the scan and in the look
// again, so every file ends signed and every edit is seen.
class ShortOfResourcesTest : public ScanWorkersTest
{
  protected:
    static constexpr int kFiles = 300;
    std::map<std::string, std::string> content; // below dest -> bytes
    std::string list;

    void SetUp() override
    {
        ScanWorkersTest::SetUp();
        std::string body;
        for (int i = 0; i < kFiles; ++i) {
            const std::string rel = "d" + std::to_string(i % 10) + "/f" + std::to_string(i);
            content[rel] = bytes_of(100 + (i * 977) % 70000, 50 + i);
            put(rel, content[rel]);
            body += "FILE 0 0 0 1 1 " + md5_text(content[rel]) + " Z/" + rel + "\n";
        }
        list = dir_file(body);
    }
    // Files whose signature or stamp is not that of the file on the disk.
    int wrongly_signed()
    {
        int wrong = 0;
        for (const file_history_struct& f : sim_info) {
            const file_version_struct& v = f.versions.back();
            const std::string rel = v.path.substr(2);
            wrong += v.sig_have != md5_text(TempDir::read(dest + rel)) ||
                     v.seen != io_file_stamp_at(dest + rel);
        }
        return wrong;
    }
    // Runs body in a child with (or without) workers of its own.
    static ChildResult in_child(bool workers, const std::function<void()>& body)
    {
        return run_in_child([&] {
            if (workers) {
                THREAD_init();
                THREAD_make_workers();
            }
            body();
            dir_scan_cancel();
            if (workers) THREAD_shutdown();
            xer.flush();
        });
    }
};

// Scanned while only two descriptors are left, then 30 files edited and
// looked at again with one left: every file is signed as it is and every
// edit is signed again, none taken for unreadable.
TEST_F(ShortOfResourcesTest, FewDescriptorsLeftEveryFileIsSignedAndEveryEditSeen)
{
    for (bool workers : {false, true}) {
        SCOPED_TRACE(workers ? "on the workers" : "on the main thread");
        ChildResult r = in_child(workers, [&] {
            int state = dir_scan_begin(list, "t");
            {
                HeldDescriptors two_left(2);
                for (int i = 0; i < 100000 && state == kDirScan; ++i)
                    state = dir_scan_step(0.01);
            }
            const int wrong = wrongly_signed();
            for (int i = 3; i < kFiles; i += 10)
                put("d" + std::to_string(i % 10) + "/f" + std::to_string(i), "the user's own");
            const int again = dir_look_again_begin("t");
            {
                HeldDescriptors one_left(1);
                for (int i = 0; i < 100000 && dir_looking_again(); ++i)
                    dir_scan_step(0.01);
            }
            std::printf("%d %d %d %d\n", state, wrong, again, wrongly_signed());
        });
        EXPECT_TRUE(r.exited()) << r.err;
        EXPECT_EQ(r.out, std::to_string(kDirReady) + " 0 30 0\n");
    }
}

// Reads that fail for want of memory now and then, on every thread: the
// signatures come out whole.
std::atomic<int> g_reads{0};
ssize_t read_short_of_memory_at_times(int fd, void* buf, size_t count, off_t offset)
{
    if (g_reads.fetch_add(1) % 10 == 0) {
        errno = ENOMEM;
        return -1;
    }
    return ::pread(fd, buf, count, offset);
}

TEST_F(ShortOfResourcesTest, ReadsShortOfMemoryAreTriedAgain)
{
    for (bool workers : {false, true}) {
        SCOPED_TRACE(workers ? "on the workers" : "on the main thread");
        ChildResult r = in_child(workers, [&] {
            md5_set_read_hook(read_short_of_memory_at_times);
            const int state = read_directory(list, "t");
            md5_set_read_hook(nullptr);
            std::printf("%d %d\n", state, wrongly_signed());
        });
        EXPECT_TRUE(r.exited()) << r.err;
        EXPECT_EQ(r.out, std::to_string(kDirReady) + " 0\n");
    }
}

// With no descriptor left, or every read failing for want of memory, the
// scan waits a moment in each step (the frames go on) and after five
// seconds stops: the user is told why, and nothing is decided.
ssize_t read_always_short_of_memory(int, void*, size_t, off_t)
{
    errno = ENOMEM;
    return -1;
}

TEST_F(ShortOfResourcesTest, StopsWhenTheShortageLastsAndTellsWhy)
{
    for (bool workers : {false, true})
        for (bool reads : {false, true}) {
            SCOPED_TRACE(workers ? "on the workers" : "on the main thread");
            SCOPED_TRACE(reads ? "no read" : "no descriptor");
            const size_t log_from = log_text().size();
            ChildResult r = in_child(workers, [&] {
                FakeClock clock;
                AlertProbe probe;
                int state = dir_scan_begin(list, "t");
                int steps = 0;
                {
                    HeldDescriptors none(reads ? 64 : 0);
                    if (reads) md5_set_read_hook(read_always_short_of_memory);
                    for (; steps < 100 && state == kDirScan; ++steps) {
                        state = dir_scan_step(0.05);
                        clock.advance(1);
                    }
                    md5_set_read_hook(nullptr);
                }
                // The screen tells the cause, not a release missing on the net.
                stg.server_count = 1;
                stg.dir_state = state;
                std::printf("\nscreen: %s", status_message().text.c_str());
                std::printf("\nend: %d %d %zu %zu\n%s\n", state, steps, sim_info.size(),
                            probe.count(), probe.last().lines[0].c_str());
            });
            const std::string screen = reads ? "(Out of memory)" : "(Too many open files)";
            EXPECT_NE(r.out.find("\nscreen: I ran short of open files or memory while looking at "
                                 "the files in your installation " +
                                 screen + ", so I have stopped."),
                      std::string::npos)
                << r.out;
            EXPECT_TRUE(r.exited()) << r.err;
            EXPECT_EQ(r.out.substr(r.out.rfind("\nend: ") + 1),
                      "end: " + std::to_string(kDirBadFormat) +
                          " 6 0 1\nI ran short of open files or memory while looking at the "
                          "files in your installation, so I have stopped.\n");
            const std::string log = log_text().substr(log_from);
            EXPECT_EQ(count_of(log, "Scan of " + dest + " stopped at " + dest + "d0/f0: "), 1)
                << log;
        }
}

// INSTALL's look again through the engine's frames, over a destination
// scanned up to date whose Docs/big.bin the user then grew to far more than
// a step signs.
class LookAgainTest : public ScanWorkersTest
{
  protected:
    static constexpr off_t kBig = 256 << 20; // holes: cheap to make, slow enough to sign
    std::string big;                         // the grown file

    void scanned(const std::string& name)
    {
        scripted() = ScriptedWindows();
        engine_set_windows_hook({scripted_eula, scripted_ask, record_progress, scripted_pick});
        stg.install_state = kInstallIdle;
        next = next_class();
        app_done = 0;
        ::mkdir((tmp / name).c_str(), 0755);
        dest = dest_dir_path = tmp / (name + "/Zudezud/");
        ::mkdir(dest.c_str(), 0755);
        big = dest + "Docs/big.bin";
        put("a.txt", "a\n");
        put("Docs/big.bin", "big v1\n");
        dir_file("FILE 0 0 0 1 1 " + md5_text("a\n") + " Z/a.txt\nFILE 0 0 0 1 1 " +
                 md5_text("big v1\n") + " Z/Docs/big.bin\n");
        stg.server_count = 1;
        stg.dir_state = kDirScan;
        for (int i = 0; i < 10000 && stg.dir_state == kDirScan; ++i)
            engine_frame();
        ASSERT_EQ(stg.dir_state, kDirReady);
        ASSERT_EQ(::truncate(big.c_str(), kBig), 0);
        announced().clear();
    }
    // INSTALL pressed in a frame.
    static void press_install()
    {
        frame_screen pressed = kNoScreen;
        pressed.install_button = [] { return 1; };
        run_frame(pressed);
    }
};

// Each frame's step ends on its budget within the big file and tells the box
// how far it got; INSTALL stays unlit and nothing is asked meanwhile. Once
// the file is signed the decisions follow (the grown file is asked about, as
// a file changed before the scan would be) and the installation goes on.
TEST_F(LookAgainTest, SignsAChangedFileInStepsBetweenFramesThenDecides)
{
    constexpr std::uint64_t kBudgetUs = 200000, kPieceUs = 32 * 5000; // 1 MiB in 32 reads
    for (bool on_workers : {false, true}) {
        SCOPED_TRACE(on_workers ? "on the workers" : "on the main thread");
        if (on_workers) {
            THREAD_init();
            THREAD_make_workers();
        }
        ASSERT_NO_FATAL_FAILURE(scanned(on_workers ? "workers" : "main"));
        const size_t log_from = log_text().size();
        std::vector<std::uint64_t> steps_us;
        {
            FakeClock clock;
            SlowDisk disk(clock, 0.005);
            std::uint64_t t = clock.raw_us();
            press_install();
            steps_us.push_back(clock.raw_us() - t);
            EXPECT_EQ(scripted().eula_calls, 1);
            EXPECT_TRUE(dir_looking_again());
            EXPECT_TRUE(dir_scan_running()); // the main screen draws the box
            EXPECT_FALSE(install_ready());
            EXPECT_EQ(engine_quiet(), 0);
            for (int i = 0; i < 10000 && dir_looking_again(); ++i) {
                ASSERT_TRUE(scripted().asked.empty());
                ASSERT_EQ(stg.install_state, kInstallIdle);
                t = clock.raw_us();
                engine_frame();
                steps_us.push_back(clock.raw_us() - t);
            }
        }
        for (int i = 0; i < 10000 && stg.install_state == kInstalling; ++i)
            engine_frame();

        // Every step but the last ended on its budget, the main thread's
        // within the megabyte it signs between looks at the clock.
        ASSERT_GE(steps_us.size(), 10u);
        for (size_t k = 0; k + 1 < steps_us.size(); ++k) {
            EXPECT_GE(steps_us[k], kBudgetUs) << "step " << k;
            if (!on_workers) {
                EXPECT_LT(steps_us[k], kBudgetUs + kPieceUs) << "step " << k;
            }
        }
        // The box moved on within the file, frame after frame.
        std::vector<float> within;
        for (const Announce& a : announced())
            if (a.detail == big && a.hi == 1 && a.value > 0 && a.value < 1)
                within.push_back(a.value);
        EXPECT_GE(within.size(), steps_us.size() / 2);
        EXPECT_TRUE(std::is_sorted(within.begin(), within.end()));

        // The decisions and the installation followed.
        ASSERT_EQ(scripted().asked.size(), 1u);
        EXPECT_EQ(scripted().asked[0], std::make_pair(big, 0));
        EXPECT_EQ(stg.install_state, kInstallFinished);
        std::string sig;
        ASSERT_EQ(calc_file_md5(big, sig), 0);
        EXPECT_EQ(sim_info[1].versions.back().sig_have, sig);
        const std::string log = log_text().substr(log_from);
        EXPECT_EQ(count_of(log, "Looked again at " + dest +
                                    " before installing: 1 file(s) changed since the scan, "
                                    "signed again.\n"),
                  1)
            << log;
        EXPECT_NE(log.find("Installation finished in " + dest), std::string::npos) << log;
    }
}

// QUIT or a new destination during the look again ends it before anything
// is decided, deleted or fetched: its workers stop (QUIT's at the exit
// clean-up), the destination stays as it was, and a new destination is
// scanned under its own lock.
TEST_F(LookAgainTest, QuitOrANewDestinationEndsItAndChangesNothing)
{
    THREAD_init();
    THREAD_make_workers();
    for (const std::string how : {"QUIT", "DESTINATION"}) {
        SCOPED_TRACE(how);
        ASSERT_NO_FATAL_FAILURE(scanned(how));
        const size_t log_from = log_text().size();
        const std::string other = tmp / "other/Zudezud/";
        std::string before;
        {
            FakeClock clock;
            SlowDisk disk(clock, 0.005);
            press_install();
            engine_frame();
            ASSERT_TRUE(dir_looking_again());
            // Folders INSTALL made before the licence are there already.
            before = listing(tmp / how);
            frame_screen pressed = kNoScreen;
            if (how == "QUIT") {
                pressed.quit_button = [] { return 1; };
            } else {
                ::mkdir((tmp / "other").c_str(), 0755);
                ::mkdir(other.c_str(), 0755);
                std::ofstream(other + "a.txt") << "a\n";
                scripted().picked = tmp / "other/";
                pressed.destination = [] { return 1; };
            }
            const std::string looked_at = dest_dir_path;
            run_frame(pressed);
            if (how == "QUIT") {
                EXPECT_EQ(app_done, 1);
                quit_flow();       // main's, once the loop has ended
                dir_scan_cancel(); // the exit clean-up
            }
            EXPECT_FALSE(dir_looking_again());
            // The log says the installation never began, once.
            EXPECT_EQ(count_of(log_text().substr(log_from),
                               "Installation stopped before it began: the installer was quit "
                               "while looking at " +
                                   looked_at + " again; nothing was fetched or deleted.\n"),
                      how == "QUIT" ? 1 : 0)
                << log_text();
        }
        if (how == "DESTINATION") {
            EXPECT_EQ(dest_dir_path, other);
            EXPECT_EQ(dest_lock_held(), other);
            for (int i = 0; i < 10000 && stg.dir_state == kDirScan; ++i)
                engine_frame();
            EXPECT_EQ(stg.dir_state, kDirReady);
            EXPECT_EQ(stg.install_state, kInstallIdle);
        }
        EXPECT_TRUE(scripted().asked.empty());
        EXPECT_EQ(listing(tmp / how), before);
        EXPECT_EQ(log_text().find("Looked again", log_from), std::string::npos);
        EXPECT_FALSE(dir_scan_running());
    }
}

} // namespace
