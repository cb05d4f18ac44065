// The lists as real nginx on loopback serves them when something stands in
// the way: a captive portal's page, a server that gzips unasked, a mirror
// whose archive holds no list. Each is a bad reply of its server, asked
// again, and the installation goes on once a list comes; nothing asks for a
// new installer.
#include "served_release.h"

#include <zlib.h>

#include "installer/screen.h"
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

// The file gzipped, as a server keeps it beside the plain one.
std::string gzipped(const std::string& bytes)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, bytes.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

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
        {"gzipped unasked", list_file + ".gz", gzipped(list),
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
        ASSERT_TRUE(install(&clock));
        EXPECT_EQ(TempDir::read(dest_dir_path + "Resources/readme.txt"), "readme\n");
        EXPECT_EQ(probe.count(), 0u);
        EXPECT_EQ(app_done, 0);
        EXPECT_EQ(count_of(log_text(), "DIR-scan"), 0) << log_text();
        end_run();
    }
}

} // namespace
