#include "engine_fixture.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "OOPS_cpp/http.h"
#include "installer/temp_room.h"
#include "support/script_peer.h"

namespace
{

class StreamsTest : public EngineTest
{
  protected:
    void add(const std::string& path, int download, int nuke, int have = 0)
    {
        file_version_struct v;
        v.path = path;
        v.sig_want = "s";
        v.download = download;
        v.nuke = nuke;
        v.have = have;
        v.seen = io_file_stamp_of(local_path_of(path)); // as the scan signed it
        sim_info.push_back(file_history_struct{{v}});
    }
    // One server, reached through peer as the proxy: the test plays it.
    static void serve_through(const testnet::ScriptPeer& peer)
    {
        http._proxy_host = "127.0.0.1";
        http._proxy_port_int = peer.port();
        stg.server_count = 1;
        server_name[0] = "files.test";
        server_path[0] = "/files/r/";
    }
    // A download of path (down_kb listed, when not 0) started through peer,
    // which has accepted it and read its request.
    void request_through(testnet::ScriptPeer& peer, const std::string& path, float down_kb = 0)
    {
        serve_through(peer);
        add(path, 1, 0);
        if (down_kb != 0) sim_info[0].versions[0].down_kb = down_kb;
        next.reset_all_streams();
        ASSERT_TRUE(peer.Accept(pump));
        ASSERT_TRUE(peer.ReadRequest(pump));
    }
    static void pump() { grab_files(); }
    // Passes until the first stream has written n bytes (bounded).
    static void pump_until_written(long long n)
    {
        for (int i = 0; i < 20000; ++i) {
            down_class* d = http.slot[kNetSlotFirstStream];
            if (d && d->bytes_written == n) break;
            grab_files();
            usleep(100);
        }
    }
    int passes_until_done(int limit = 1000)
    {
        for (int n = 1; n <= limit; ++n)
            if (grab_files()) return n;
        return -1;
    }
};

TEST_F(StreamsTest, WantedStreams)
{
    struct {
        float rate;
        int count, want;
    } cases[] = {{0, 0, 2},   {50, 0, 2},  {50.1f, 0, 4}, {100.5f, 0, 6}, {151, 0, 8},
                 {201, 0, 9}, {500, 1, 1}, {0, 4, 4},     {0, 7, 7},      {300, -2, 9}};
    for (const auto& c : cases)
        EXPECT_EQ(wanted_streams(c.rate, c.count), c.want) << c.rate << " " << c.count;
}

// While a worker extracts, a stream's downloads wait under its other names:
// name 0 only when it holds none (the worker extracts every archive under
// it), and only while the waiting archives leave room, whatever their sizes.
TEST_F(StreamsTest, ArchiveNameForTheNextDownload)
{
    const int all = (1 << kArchiveNames) - 1;
    struct {
        int held;
        float waiting_kb, kb;
        int name;
    } cases[] = {
        {0, 0, 1, 0},
        {0, kWaitingKb * 4, kWaitingKb * 2, 0}, // one huge archive: the stream goes on
        {1, 100, 100, 1},
        {0b1011, 300, 100, 2},
        {0b10, 100, 100, 2}, // name 0 waits for the one under name 1
        {all, 0, 1, -1},
        {all & ~1, 0, 1, -1},
        {1, kWaitingKb - 100, 99, 1},
        {1, kWaitingKb - 100, 100, -1},
        {1, 100, kWaitingKb, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(archive_name_for(c.held, c.waiting_kb, c.kb), c.name)
            << c.held << " " << c.waiting_kb << " " << c.kb;
}

// Room sums in bytes stop at the largest number: a length a server
// announces may be anything up to it.
TEST_F(StreamsTest, RoomSumsSaturate)
{
    const long long most = LLONG_MAX;
    struct {
        long long bytes, block, blocks;
    } rounded[] = {
        {0, 4096, 0},
        {-5, 4096, 0},
        {1, 4096, 4096},
        {4096, 4096, 4096},
        {4097, 4096, 8192},
        {700 * 1024 + 1, 1, 700 * 1024 + 1},
        {most, 1, most},
        {most, 4096, most},
        {9223372036854775000LL, 4096, most},
        {most - 4096, 4096, most - 4095},
        {most - 4094, 4096, most},
        {most / 4096 * 4096, 4096, most / 4096 * 4096},
    };
    for (const auto& c : rounded)
        EXPECT_EQ(room_blocks(c.bytes, c.block), c.blocks) << c.bytes << " " << c.block;
    struct {
        long long a, b, sum;
    } sums[] = {
        {1, 2, 3},          {most - 5, 5, most}, {most - 5, 10, most},
        {most, most, most}, {10, -3, 7},         {-most, -most, LLONG_MIN},
    };
    for (const auto& c : sums)
        EXPECT_EQ(room_add(c.a, c.b), c.sum) << c.a << " " << c.b;
}

// A reply announcing a length no disk holds: the sums that judge the room
// saturate, so the next try stops with the one alert of the temporary folder
// instead of wrapping into room it does not have.
TEST_F(StreamsTest, LengthBeyondAnyDiskStopsWithTheRoomAlert)
{
    FakeClock clock;
    AlertProbe probe;
    testnet::ScriptPeer peer;
    ASSERT_TRUE(peer.Listen());
    ASSERT_NO_FATAL_FAILURE(request_through(peer, "Z/huge.bin", 10));
    ASSERT_TRUE(peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775000\r\n\r\n" +
                              std::string(50, 'x'),
                          pump));
    pump_until_written(50);
    grab_files();
    ASSERT_NE(http.slot[kNetSlotFirstStream], nullptr);
    EXPECT_EQ(http.slot[kNetSlotFirstStream]->cont_len, 9223372036854775000LL);
    // The peer goes away: the download fails and is tried again after its pause.
    peer.CloseConnection();
    peer.CloseListener();
    for (int i = 0; i < 20000 && http.slot[kNetSlotFirstStream]; ++i) {
        grab_files();
        usleep(100);
    }
    ASSERT_EQ(http.slot[kNetSlotFirstStream], nullptr);
    EXPECT_EQ(probe.count(), 0u);
    clock.advance(kPaceFirstSecs); // the failed try's pause
    for (int i = 0; i < 100 && !stg.extract_error; ++i)
        grab_files();
    EXPECT_EQ(http.slot[kNetSlotFirstStream], nullptr); // no new request
    EXPECT_EQ(stg.extract_error, 1);
    ASSERT_EQ(probe.count(), 1u);
    EXPECT_EQ(probe.last().lines[0], "The installer cannot download a file: the temporary folder "
                                     "has too little free room.");
    // The extraction's room besides, when the destination shares the disk.
    EXPECT_EQ(probe.last().lines[1].rfind("Room needed: 9007199254740992 KB for one archive", 0),
              0u)
        << probe.last().lines[1];
    EXPECT_FALSE(TempDir::exists(stream_archive(0)));
    EXPECT_NE(log_text().find("Installation stopped: a download does not fit in the temporary "
                              "folder.\n"),
              std::string::npos);
}

TEST_F(StreamsTest, EmptyListCompletesAtFirstPass)
{
    next.reset_all_streams();
    EXPECT_EQ(grab_files(), 1);
    EXPECT_EQ(next.all_done, 1);
}

TEST_F(StreamsTest, WalksListDeletingAndPassingOver)
{
    put("a/b/c.txt", "x");
    put("a/d.txt", "y");
    put("top.txt", "z");
    stg._log_actions = 1;
    add("Z/a/b/c.txt", 0, 1);
    add("Z/keep.txt", 0, 0, 1);
    add("Z/a/d.txt", 0, 1);
    add("Z/top.txt", 0, 1);
    next.reset_all_streams();
    EXPECT_GT(passes_until_done(), 0);
    EXPECT_FALSE(TempDir::exists(dest + "a/b/c.txt"));
    EXPECT_FALSE(TempDir::exists(dest + "top.txt"));
    // Emptied folders recorded and removed, inner first; the destination stays.
    EXPECT_EQ(deleted_files, (std::set<std::string>{dest + "a/", dest + "a/b/"}));
    EXPECT_FALSE(TempDir::exists(dest + "a"));
    EXPECT_TRUE(TempDir::exists(dest));
    std::string log = log_text();
    EXPECT_NE(log.find("now we want to nuke a file: DELETING  file " + dest +
                       "top.txt, with result=0.\n"),
              std::string::npos);
    EXPECT_LT(log.find("cleanup: DELETING  file " + dest + "a/b/, with result=0."),
              log.find("cleanup: DELETING  file " + dest + "a/, with result=0."));
}

TEST_F(StreamsTest, StreamRuleWithFixedCounts)
{
    for (int i = 0; i < 8; ++i)
        add("Z/f" + std::to_string(i), 0, 0);
    stg._stream_count = 1;
    next.reset_all_streams();
    grab_files();
    // Stream 0 finished an entry with two active and one wanted: it stopped.
    EXPECT_EQ(next.stream_active[0], 0);
    EXPECT_EQ(next.stream_active[1], 1);

    SetUp();
    for (int i = 0; i < 8; ++i)
        add("Z/f" + std::to_string(i), 0, 0);
    stg._stream_count = 4;
    next.reset_all_streams();
    grab_files();
    // Each finished entry switched one more on; stream 2 and 3 took entries
    // in the same pass, since they come after the stream that woke them.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(next.stream_active[i], 1) << i;
    EXPECT_EQ(next.file_cursor, 4);
    EXPECT_EQ(passes_until_done(), 2);
}

TEST_F(StreamsTest, NegativeStreamCountStillFinishesEveryEntry)
{
    put("x", "1");
    for (int i = 0; i < 5; ++i)
        add("Z/f" + std::to_string(i), 0, 0);
    add("Z/x", 0, 1);
    stg._stream_count = -3;
    next.reset_all_streams();
    EXPECT_GT(passes_until_done(), 0);
    EXPECT_FALSE(TempDir::exists(dest + "x"));
}

TEST_F(StreamsTest, ResetCancelsRunningTransfers)
{
    // A proxy that accepts and never answers keeps the transfer running.
    testnet::ScriptPeer peer;
    ASSERT_TRUE(peer.Listen());
    ASSERT_NO_FATAL_FAILURE(request_through(peer, "Z/big.bin"));
    EXPECT_NE(peer.request().find("/files/r/Z/big.bin.zip"), std::string::npos);
    ASSERT_NE(http.slot[kNetSlotFirstStream], nullptr);

    next.reset_all_streams();
    EXPECT_EQ(http.slot[kNetSlotFirstStream], nullptr);
    EXPECT_FALSE(TempDir::exists(stream_archive(0)));
    EXPECT_TRUE(peer.WaitClosed(nullptr));
}

// A file that fails on the only server is asked of it again after pauses
// that grow, 10 s, 20 s, 40 s, then a minute at most, never sooner.
TEST_F(StreamsTest, FailedTransferTriedAgainAfterGrowingPauses)
{
    FakeClock clock;
    // Nothing listens on this port: every request fails.
    http._proxy_host = "127.0.0.1";
    http._proxy_port_int = testnet::free_port();
    stg.server_count = 1;
    server_name[0] = "files.test";
    server_path[0] = "/files/r/";
    add("Z/f", 1, 0);
    next.reset_all_streams();
    // A repeat of the same failure is only counted: its count is written
    // here, so every failure shows in the log as a block or in a count.
    auto failures = [&] {
        http.LogRepeats();
        std::string log = log_text();
        int n = 0;
        for (std::size_t p = log.find("HTTP Error for "); p != std::string::npos;
             p = log.find("HTTP Error for ", p + 1))
            ++n;
        const std::string more = "HTTP failed ";
        for (std::size_t p = log.find(more); p != std::string::npos; p = log.find(more, p + 1))
            n += std::atoi(log.c_str() + p + more.size()); // 0 for a reason line
        return n;
    };
    for (int i = 0; i < 2000 && !stg.download_failed; ++i)
        grab_files();
    ASSERT_EQ(stg.download_failed, 1);
    ASSERT_EQ(failures(), 1);
    // Within the same second no new request starts, however many passes run.
    for (int i = 0; i < 500; ++i)
        grab_files();
    EXPECT_EQ(http.slot[kNetSlotFirstStream], nullptr);
    EXPECT_EQ(failures(), 1);
    EXPECT_EQ(next.all_done, 0);
    int failed = 1;
    for (double pause : {10.0, 20.0, 40.0, 60.0, 60.0}) {
        SCOPED_TRACE(pause);
        clock.advance(pause - 0.5);
        for (int i = 0; i < 500; ++i)
            grab_files();
        EXPECT_EQ(failures(), failed);
        EXPECT_EQ(next.all_done, 0); // the file waits, never forgotten
        clock.advance(0.5);
        for (int i = 0; i < 2000 && failures() == failed; ++i)
            grab_files();
        EXPECT_EQ(failures(), ++failed);
    }
}

// A listed path goes into the request escaped where a URL path cannot
// carry it as itself, once (a blank as %20, never %2520); the screen names
// the archive as the list does.
TEST_F(StreamsTest, RequestPathCarriesEveryListedName)
{
    const struct {
        const char *name, *request;
    } cases[] = {
        {"what?.txt", "what%3F.txt"},         {"c#.txt", "c%23.txt"},
        {"100%41.txt", "100%2541.txt"},       {"two words.txt", "two%20words.txt"},
        {"caf\xc3\xa9.txt", "caf%C3%A9.txt"}, {"a+b(1).txt", "a+b(1).txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim_info.clear();
        testnet::ScriptPeer peer;
        ASSERT_TRUE(peer.Listen());
        ASSERT_NO_FATAL_FAILURE(request_through(peer, std::string("Z/sub dir/") + c.name));
        const std::string& r = peer.request();
        EXPECT_EQ(r.substr(0, r.find("\r\n")),
                  std::string("GET http://files.test/files/r/Z/sub%20dir/") + c.request +
                      ".zip HTTP/1.1");
        EXPECT_EQ(crnt_file_name, std::string(c.name) + ".zip");
        EXPECT_EQ(crnt_file_path, std::string("/files/r/Z/sub%20dir/") + c.request + ".zip");
        next.reset_all_streams();
    }
}

TEST_F(StreamsTest, FileFractionAndPartialKilobytes)
{
    testnet::ScriptPeer peer;
    ASSERT_TRUE(peer.Listen());
    ASSERT_NO_FATAL_FAILURE(request_through(peer, "Z/sub/f.bin", 10));
    grab_files();
    // The reply's length is not known yet.
    EXPECT_EQ(stg.status_code, kStatusDownloading);
    EXPECT_FLOAT_EQ(stg.file_fraction, -0.01f);
    EXPECT_EQ(crnt_file_name, "f.bin.zip");
    EXPECT_EQ(crnt_file_path, "/files/r/Z/sub/f.bin.zip");
    ASSERT_TRUE(
        peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n" + std::string(50, 'x'), pump));
    pump_until_written(50);
    grab_files();
    EXPECT_FLOAT_EQ(stg.file_fraction, 0.25f);
    EXPECT_FLOAT_EQ(next.kb_partial, 2.5f); // the fraction of the entry's download
    EXPECT_EQ(next.all_done, 0);
    next.reset_all_streams();
}

} // namespace
