// Long directory lists through the installer's frames: the archive unpacks on
// a worker and the list is read in slices, so a frame never holds the whole
// of either and QUIT answers at any point; a list beyond its bounds is a bad
// reply of its server.
#include "engine_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "Files/io_zip_write.h"
#include "OOPS_cpp/http.h"
#include "Thread/hl_thread.h"
#include "installer/screen.h"
#include "support/file_fixtures.h"
#include "support/release_maker.h"
#include "support/text.h"

namespace
{

class LongListTest : public EngineTest
{
  protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        stg.server_count = 1;
        server_name[0] = "files.test";
        server_path[0] = "/files/r/";
    }
    void TearDown() override
    {
        EngineTest::TearDown(); // stops an unpacking and a scan: their tasks end first
        if (THREAD_is_inited()) THREAD_shutdown();
    }

    std::string list_path() { return tmp / "temp/directory.txt"; }

    // Writes the unpacked list: the head, then `lines` lines made by line(i).
    template <class Line> bool write_list(long lines, Line line, const char* mode = "w")
    {
        FILE* f = std::fopen(list_path().c_str(), mode);
        if (!f) return false;
        if (mode[0] == 'w') std::fputs("I\n900 version\nINSTALLER\nDIR Z/\n", f);
        for (long i = 0; i < lines; ++i)
            std::fputs(line(i).c_str(), f);
        return std::fclose(f) == 0;
    }

    // The archive as fetched, with this list in it, kept for the frame to
    // unpack (as after a fetch): the directory phase takes it from there.
    void archive_fetched(const std::string& list)
    {
        ASSERT_TRUE(write_one_entry_zip(temp_path + "directory.txt.zip", kDirListName, list,
                                        S_IFREG | 0644, 1500000000));
        list_fetch.archive_kept = true;
    }

    // Frames until pred holds, at most n; the frames run.
    template <class P> int frames_until(P pred, int n = 100000)
    {
        int i = 0;
        for (; i < n && !pred(); ++i) {
            engine_frame();
            usleep(100);
        }
        return i;
    }
};

// The reading takes time: each 500th line the box hears of moves the fake
// clock on by 50 ms, so a frame's budget runs out after 2 000 lines.
FakeClock* g_clock = nullptr;
std::vector<float> g_read_values;
void reading_takes_time(float, float value, float, int mode, std::string, std::string)
{
    if (mode != 0) return;
    g_read_values.push_back(value);
    g_clock->advance(0.05);
}

// A list of 20 000 files is read over many frames, each within its budget,
// with the box told how far the reading got; QUIT in the middle of it ends
// the run in that frame, the rest unread. A run that is not quit reads the
// whole list and signs its files.
TEST_F(LongListTest, ReadInSlicesAcrossFramesQuitAnswersInTheMiddle)
{
    FakeClock clock;
    g_clock = &clock;
    g_read_values.clear();
    engine_windows_struct windows = engine_windows;
    windows.progress = reading_takes_time;
    engine_set_windows_hook(windows);
    constexpr long kFiles = 20000;
    ASSERT_TRUE(write_list(kFiles, [](long i) {
        return "FILE 0 0 0 1 1 0123456789abcdef0123456789abcdef d" + std::to_string(i % 7) + "/f" +
               std::to_string(i) + "\n";
    }));
    stg.dir_state = kDirScan;

    std::vector<std::size_t> read;
    for (int f = 0; f < 4; ++f) {
        const std::uint64_t t0 = clock.raw_us();
        engine_frame();
        // A frame reads until its budget is spent, and no further.
        EXPECT_LE(clock.raw_us() - t0, static_cast<std::uint64_t>(kScanStepSeconds * 1e6 + 5e4));
        read.push_back(sim_info.size());
        ASSERT_TRUE(directory_reading()) << "frame " << f;
    }
    for (std::size_t f = 1; f < read.size(); ++f)
        EXPECT_GT(read[f], read[f - 1]);
    EXPECT_LT(read.back(), static_cast<std::size_t>(kFiles / 2));
    EXPECT_TRUE(dir_scan_running()); // the box is drawn over the main screen

    // QUIT, pressed in the next frame: the run ends there, the list half read.
    frame_screen quit = kNoScreen;
    quit.quit_button = [] { return 1; };
    run_frame(quit);
    EXPECT_EQ(app_done, 1);
    EXPECT_LT(sim_info.size(), static_cast<std::size_t>(kFiles));
    // As the program ends: nothing reads on.
    quit_flow();
    dir_scan_cancel();
    EXPECT_FALSE(directory_reading());
    EXPECT_FALSE(dir_scan_running());
    EXPECT_EQ(count_of(log_text(), "files read"), 0);

    // Not quit: the whole list, in many frames, the box told in order.
    app_done = 0;
    g_read_values.clear();
    const int frames = frames_until([] { return stg.dir_state != kDirScan; }, 1000);
    EXPECT_EQ(stg.dir_state, kDirReady);
    EXPECT_GE(frames, 8);
    EXPECT_EQ(sim_info.size(), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(g_read_values.size(), static_cast<std::size_t>(kFiles / 500));
    EXPECT_TRUE(std::is_sorted(g_read_values.begin(), g_read_values.end()));
    EXPECT_EQ(count_of(log_text(), "Directory list " + list_path() + ": 20000 files read.\n"), 1);
    EXPECT_EQ(stg.total_down_kb, kFiles); // every file missing
}

// A list beyond its bounds is a bad reply of its server: nothing of it is
// taken, the screen names the bound in red, and the list is fetched again
// once a second has passed. A list at its bound is read. The list of the
// fetched archive is replaced by the long one where it was unpacked.
TEST_F(LongListTest, ListBeyondItsBoundsIsABadReply)
{
    FakeClock clock;
    AlertProbe probe;
    const auto dropped = [](long) { return std::string("FILE 0 0 0 1 1 s 900 red terrain\n"); };
    struct {
        const char* name;
        std::function<bool()> write;
        std::string why; // "" when read
    } cases[] = {
        {"as many files as a list may hold", [&] { return write_list(kDirListMaxFiles, dropped); },
         ""},
        {"a file more",
         [&] {
             return write_list(kDirListMaxFiles, dropped) &&
                    write_list(
                        1, [](long) { return std::string("FILE 0 0 0 1 1 s a\n"); }, "a");
         },
         "lists more than 4000000 files, the most a directory list may hold"},
        {"larger than a list may be",
         [&] {
             return write_list(0, dropped) &&
                    ::truncate(list_path().c_str(), kDirListMaxBytes + 1) == 0;
         },
         "is larger than 512 MiB, the most a directory list may be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        archive_fetched("I\n900 version\nINSTALLER\n");
        stg.dir_state = kDirFetch;
        directory_phase();
        ASSERT_EQ(stg.dir_state, kDirScan);
        ASSERT_TRUE(c.write());
        const std::size_t log_from = log_text().size();
        frames_until([] { return stg.dir_state != kDirScan; }, 100);
        EXPECT_EQ(probe.count(), 0u);
        EXPECT_EQ(app_done, 0);
        EXPECT_TRUE(sim_info.empty());
        if (c.why.empty()) {
            EXPECT_EQ(stg.dir_state, kDirReady);
            EXPECT_EQ(status_message().colour, kColText);
            continue;
        }
        EXPECT_EQ(stg.dir_state, kDirFetch);
        const std::string shown = "the archive's directory.txt " + c.why;
        EXPECT_EQ(status_message().colour, kColFailure);
        EXPECT_NE(status_message().text.find("I got no usable reply from files.test: " + shown +
                                             ". Trying again..."),
                  std::string::npos)
            << status_message().text;
        EXPECT_EQ(count_of(log_text().substr(log_from), "Directory list " + list_path() +
                                                            ": not read, as it " + c.why +
                                                            ". Asking for it again.\n"),
                  1)
            << log_text().substr(log_from);
        // Fetched again, once a second has passed.
        EXPECT_EQ(slot_may_start(kNetSlotDirectory), 0);
        clock.advance(1.0);
        EXPECT_EQ(slot_may_start(kNetSlotDirectory), 1);
        slot_failures_clear();
    }
}

// The directory archive unpacks on a worker: frames go on meanwhile, the
// window is told something is under way, and QUIT stops the unpacking at
// its next step, leaving nothing of the list behind. Not quit, the list
// unpacked is read.
TEST_F(LongListTest, ArchiveUnpacksOnAWorkerAndQuitStopsIt)
{
    THREAD_init();
    THREAD_make_workers();
    ASSERT_GT(THREAD_worker_count(), 0);
    // Blank lines after the head: a list of nothing, cheap to zip, long to
    // unpack.
    const std::string made = tmp / "made/";
    ::mkdir(made.c_str(), 0755);
    ASSERT_TRUE(testnet::write_file(made + kDirListName, "I\n900 version\nINSTALLER\n"));
    ASSERT_EQ(::truncate((made + kDirListName).c_str(), 400ll << 20), 0);
    ASSERT_EQ(file_to_zip(made + kDirListName, temp_path + "directory.txt.zip"), 0);
    ::unlink((made + kDirListName).c_str());
    const std::string archive = TempDir::read(temp_path + "directory.txt.zip");

    for (bool quit : {true, false}) {
        SCOPED_TRACE(quit ? "quit while it unpacks" : "unpacked");
        ASSERT_TRUE(testnet::write_file(temp_path + "directory.txt.zip", archive));
        list_fetch.archive_kept = true;
        stg.dir_state = kDirFetch;
        app_done = 0;
        engine_frame();
        ASSERT_TRUE(directory_unpacking());
        EXPECT_EQ(engine_quiet(), 0);
        const int frames = frames_until([] { return !directory_unpacking(); }, quit ? 3 : 100000);
        if (quit) {
            EXPECT_EQ(frames, 3);
            quit_flow();
            EXPECT_FALSE(directory_unpacking());
            EXPECT_EQ(app_done, 1);
            EXPECT_FALSE(TempDir::exists(list_path()));
            EXPECT_EQ(zip_temps_in(temp_path), 0);
            EXPECT_EQ(stg.dir_state, kDirFetch);
        } else {
            EXPECT_GT(frames, 1);
            frames_until([] { return stg.dir_state != kDirScan && stg.dir_state != kDirFetch; },
                         1000);
            EXPECT_EQ(stg.dir_state, kDirReady);
            EXPECT_FALSE(TempDir::exists(temp_path + "directory.txt.zip"));
        }
    }
}

} // namespace
