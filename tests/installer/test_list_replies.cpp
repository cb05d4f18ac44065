// The lists as real nginx on loopback serves them when something stands in
// the way: a captive portal's page, a server that gzips unasked, a mirror
// whose archive holds no list. Each is a bad reply of its server, asked
// again, and the installation goes on once a list comes; nothing asks for a
// new installer.
#include "served_release.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>

#include "Files/io_temps.h"
#include "Files/io_zip.h"
#include "Thread/hl_thread.h"
#include "installer/screen.h"
#include "support/file_fixtures.h"
#include "support/text.h"

namespace
{

class ListReplies : public ServedRelease
{
  protected:
    void SetUp() override
    {
        ServedRelease::SetUp();
        if (IsSkipped()) return;
        // A stored .gz of the list is sent, compressed, to anyone.
        ASSERT_TRUE(nginx.Restart(web, "location = /serverlist.txt { gzip_static always; }"))
            << nginx.failure();
        write_src("Resources/readme.txt", "readme\n");
    }
    void TearDown() override
    {
        ServedRelease::TearDown(); // stops an unpacking: its task ends first
        if (THREAD_is_inited()) THREAD_shutdown();
    }
    // The installation runs to its end, with the list of whichever server
    // gives one, without an alert or the extraction's failure; the run ends.
    void installs_with_the_list_of_a_server(SkippingClock& clock, const AlertProbe& probe)
    {
        EXPECT_TRUE(install(&clock));
        EXPECT_EQ(TempDir::read(dest_dir_path + "Resources/readme.txt"), "readme\n");
        EXPECT_EQ(probe.count(), 0u);
        EXPECT_EQ(app_done, 0);
        EXPECT_EQ(count_of(log_text(), "DIR-scan"), 0) << log_text();
        end_run();
    }
    // Frames until pred holds (bounded in real time).
    template <class P> static bool frames_until(P pred)
    {
        for (int i = 0; i < 40000 && !pred(); ++i) {
            xtim.xtim_update();
            engine_frame();
            usleep(250);
        }
        return pred();
    }
};

// The maker's server list behind a captive portal, or gzipped unasked: the
// main screen names the server and the reason, the list is asked again
// once a second, and once the real list comes (after a byte-order mark,
// as some editors save it) the installation runs.
TEST_F(ListReplies, ServerListThatIsNoListIsAskedAgain)
{
    plan.servers = {{"files.test", "/files/", "Main"}};
    ASSERT_FALSE(publish().empty());
    const std::string list_file = web + "serverlist.txt";
    const std::string list = TempDir::read(list_file);
    struct {
        const char* name;
        std::string file, bytes; // what stands in for the list
        std::string why;
    } cases[] = {
        {"captive portal", list_file,
         "<!DOCTYPE html>\n<html><head><title>Sign in to Hotel Wi-Fi</title></head></html>\n",
         "the reply is not a server list (it begins \"<!DOCTYPE html>\\x0A<html...\")"},
        {"gzipped unasked", list_file + ".gz", deflated(list, 15 + 16),
         "the reply's body comes as \"Content-Encoding: gzip\", which this client does not "
         "decode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testnet::write_file(c.file, c.bytes));
        AlertProbe probe;
        SkippingClock clock;
        dest_dir_path = tmp / (std::string("inst-") + c.name + "/Zudezud/");
        start_run();
        const std::size_t from = nginx.ReadAccessLog().size();
        ASSERT_TRUE(
            frames_until([] { return !http.LastFailure(kNetSlotServerList).reason.empty(); }));
        EXPECT_EQ(http.LastFailure(kNetSlotServerList).reason, c.why);
        EXPECT_EQ(status_message().text, "Looking for servers... you need internet for this... I "
                                         "got no usable reply from " +
                                             maker_host + ": " + c.why + ". Trying again...");
        // Asked again, each second.
        clock.skip(1.0);
        ASSERT_TRUE(frames_until([&] { return requests_for("/serverlist.txt", from) >= 2; }));
        EXPECT_EQ(stg.server_count, -1);
        EXPECT_EQ(app_done, 0);
        EXPECT_EQ(probe.count(), 0u);

        // The portal lets the request through; the list comes as saved.
        ::unlink((list_file + ".gz").c_str());
        ASSERT_TRUE(testnet::write_file(list_file, "\xEF\xBB\xBF" + list));
        ASSERT_TRUE(install(&clock));
        EXPECT_EQ(TempDir::read(dest_dir_path + "Resources/readme.txt"), "readme\n");
        EXPECT_EQ(probe.count(), 0u);
        const std::string log = log_text();
        EXPECT_EQ(count_of(log, "HTTP failed: " + c.why + "\n"), 1) << log;
        end_run();
        ASSERT_TRUE(testnet::write_file(list_file, list));
    }
}

// A mirror whose directory archive holds a portal's page, or no list at
// all: a bad reply of that mirror, and the list is asked of a server again
// until one gives it, without the extraction's alert.
TEST_F(ListReplies, DirectoryArchiveWithoutAListIsAskedOfAServerAgain)
{
    plan.servers = {{"bad.test", "/bad/", "Bad mirror"}, {"files.test", "/files/", "Main"}};
    ASSERT_FALSE(publish().empty());
    const std::string archive = web + "bad/9.00r1/directory.txt.zip";
    struct {
        const char* name;
        std::string entry, bytes;
        std::string why;
    } cases[] = {
        {"page in the archive", "directory.txt", "<html><body>Mirror moved</body></html>",
         "the archive's directory.txt is not a directory list (it begins \"<html><body>Mirror "
         "moved...\")"},
        {"no list in the archive", "index.html", "<html></html>",
         "the archive holds no directory.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_one_entry_zip(archive, c.entry, c.bytes, S_IFREG | 0644, 0));
        AlertProbe probe;
        SkippingClock clock;
        dest_dir_path = tmp / (std::string("inst-") + c.name + "/Zudezud/");
        start_run();
        // The server list alone, so the directory list is asked of the bad
        // mirror first.
        for (int i = 0; i < 40000 && stg.server_count == -1; ++i) {
            server_list_phase();
            usleep(250);
        }
        ASSERT_EQ(stg.server_count, 2);
        stg.chosen_server = 0;
        ASSERT_TRUE(
            frames_until([] { return !http.LastFailure(kNetSlotDirectory).reason.empty(); }));
        EXPECT_EQ(http.LastFailure(kNetSlotDirectory).reason, c.why);
        EXPECT_NE(status_message().text.find("I got no usable reply from bad.test: " + c.why),
                  std::string::npos)
            << status_message().text;
        EXPECT_EQ(stg.dir_state, kDirFetch);
        // Whichever server is chosen next, the list comes from the good one.
        installs_with_the_list_of_a_server(clock, probe);
    }
}

// The list's bound in bytes while it lives; 0: the list's own.
class ListBound
{
  public:
    explicit ListBound(long long bytes) { directory_set_max_bytes_hook(bytes); }
    ~ListBound() { directory_set_max_bytes_hook(0); }
    ListBound(const ListBound&) = delete;
    ListBound& operator=(const ListBound&) = delete;
};

// The most the temporary folder held at any look, the fetched files aside,
// looked at whenever the extraction makes, holds or seals a temporary file
// (on its thread) and after every frame; and how many it made.
struct TempWatch {
    std::string folder;
    std::atomic<long long> most{0};
    std::atomic<int> made{0};
};
TempWatch g_watch;

// The bytes the files under folder take, as written and on the disk, but
// for the fetched server list and directory archive.
long long bytes_under(const std::string& folder)
{
    namespace fs = std::filesystem;
    long long n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st;
        const std::string name = it->path().filename();
        if (name == "serverlist.txt" || name == "directory.txt.zip" ||
            ::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        n += std::max<long long>(st.st_size, static_cast<long long>(st.st_blocks) * 512);
    }
    return n;
}

void look_at_temp()
{
    const long long n = bytes_under(g_watch.folder);
    long long was = g_watch.most.load();
    while (n > was && !g_watch.most.compare_exchange_weak(was, n))
        ;
}

void watch_temp(zip_temp_moment moment, int, const std::string&)
{
    if (moment == zip_temp_moment::made) ++g_watch.made;
    look_at_temp();
}

// A mirror's directory archive whose list is beyond the list's bound, by
// the sizes its entry declares (a few bytes claiming more than 512 MiB) or
// by the bytes it truly inflates to (the bound lowered to 4 MiB), is a bad
// reply of that mirror: nothing of the list is written in the temporary
// folder, at any moment of the unpacking or after, the screen and the log
// name the bound, and the list comes from a server asked again. A large
// entry beside a list within the bound is passed over, never written, and
// the list is taken.
TEST_F(ListReplies, DirectoryArchiveBeyondTheListsBoundIsNeverWritten)
{
    THREAD_init();
    THREAD_make_workers();
    ASSERT_GT(THREAD_worker_count(), 0);
    plan.servers = {{"bad.test", "/bad/", "Bad mirror"}, {"files.test", "/files/", "Main"}};
    ASSERT_FALSE(publish().empty());
    const std::string archive = web + "bad/9.00r1/directory.txt.zip";
    std::string release_list;
    ASSERT_EQ(zip_entry_start(archive, "directory.txt", 1 << 20, &release_list), 0);
    const std::string head = "I\n900 version\nINSTALLER\nDIR Zudezud/\n";
    // A list of some 6 MiB, every line a file, that compresses to little.
    std::string long_list = head;
    for (int i = 0; long_list.size() < (6u << 20); ++i)
        long_list +=
            "FILE 0 0 0 1 1 0123456789abcdef0123456789abcdef Docs/f" + std::to_string(i) + ".txt\n";
    const unsigned long beyond = static_cast<unsigned long>(kDirListMaxBytes) + 1;
    struct {
        const char* name;
        long long bound; // 0: the list's own
        std::function<bool()> write;
        std::string why; // "" when the list is taken
    } cases[] = {
        {"deflated, declaring more than a list may be", 0,
         [&] { return write_claiming_zip(archive, "directory.txt", head, beyond, true); },
         "is larger than 512 MiB, the most a directory list may be"},
        {"stored, declaring more than a list may be", 0,
         [&] { return write_claiming_zip(archive, "directory.txt", head, beyond, false); },
         "is larger than 512 MiB, the most a directory list may be"},
        {"inflating past the bound", 4 << 20,
         [&] {
             return write_one_entry_zip(archive, "directory.txt", long_list, S_IFREG | 0644, 0);
         },
         "is larger than 4 MiB, the most a directory list may be"},
        {"a large entry beside the list", 4 << 20,
         [&] {
             return write_files_zip(archive,
                                    {{"big.bin", std::string(6u << 20, 'z')},
                                     {"directory.txt", release_list},
                                     {"big2.bin", long_list}},
                                    0);
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(archive.c_str());
        ASSERT_TRUE(c.write());
        const ListBound bound(c.bound);
        const long long most = c.bound ? c.bound : kDirListMaxBytes;
        AlertProbe probe;
        SkippingClock clock;
        dest_dir_path = tmp / (std::string("inst-") + c.name + "/Zudezud/");
        start_run();
        g_watch.folder = temp_path;
        g_watch.most = 0;
        g_watch.made = 0;
        const zip_temp_hook_fn before = zip_set_temp_hook(watch_temp);
        for (int i = 0; i < 40000 && stg.server_count == -1; ++i) {
            server_list_phase();
            usleep(250);
        }
        ASSERT_EQ(stg.server_count, 2);
        stg.chosen_server = 0;
        const std::size_t log_from = log_text().size();
        ASSERT_TRUE(frames_until([] {
            look_at_temp();
            return !list_refusal().reason.empty() || stg.dir_state != kDirFetch;
        }));
        zip_set_temp_hook(before);
        look_at_temp();
        EXPECT_EQ(zip_temps_in(temp_path), 0);
        // Never more than the bound; the list refused, nothing of it at all.
        EXPECT_LE(g_watch.most.load(), most);
        const std::string log = log_text().substr(log_from);
        if (c.why.empty()) {
            EXPECT_EQ(g_watch.made, 1);
            EXPECT_LE(g_watch.most.load(), static_cast<long long>(release_list.size()) + 4096);
            EXPECT_TRUE(list_refusal().reason.empty());
            EXPECT_NE(log.find("Passed over big.bin: the archive was fetched for directory.txt.\n"),
                      std::string::npos)
                << log;
            EXPECT_NE(log.find("Passed over big2.bin"), std::string::npos) << log;
        } else {
            EXPECT_EQ(g_watch.made, 0);
            EXPECT_EQ(g_watch.most.load(), 0);
            EXPECT_FALSE(TempDir::exists(temp_path + "directory.txt"));
            const std::string shown = "the archive's directory.txt " + c.why;
            EXPECT_EQ(list_refusal().reason, shown);
            EXPECT_NE(status_message().text.find("I got no usable reply from bad.test: " + shown +
                                                 ". Trying again..."),
                      std::string::npos)
                << status_message().text;
            EXPECT_EQ(count_of(log, "Directory list " + temp_path +
                                        "directory.txt: not read, as it " + c.why +
                                        ". Asking for it again.\n"),
                      1)
                << log;
            EXPECT_EQ(stg.dir_state, kDirFetch);
            // Asked again once a second has passed.
            EXPECT_EQ(slot_may_start(kNetSlotDirectory), 0);
        }
        // The list comes, from the mirror or a server asked again.
        installs_with_the_list_of_a_server(clock, probe);
    }
}

} // namespace
