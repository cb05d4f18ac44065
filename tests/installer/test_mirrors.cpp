// Several servers (mirrors under one nginx on loopback, reached through the
// proxy settings) and a file some of them do not have yet: the file is asked
// of every server before it is given up, and at least three times.
#include "served_release.h"

namespace
{

constexpr int kFileTries = 3; // tries at least before a file is given up

class Mirrors : public ServedRelease
{
  protected:
    void SetUp() override
    {
        ServedRelease::SetUp();
        if (IsSkipped()) return;
        // A broken mirror, /b1/ ..., answers every request 503.
        const int port = nginx.port();
        nginx.Stop();
        testnet::NginxOptions options;
        options.root = web;
        options.port = port;
        options.extra_server_conf = "location ~ ^/b[0-9]+/ { return 503; }";
        ASSERT_TRUE(nginx.Start(options)) << nginx.failure();
    }
    // Mirror m's path; broken: the one that answers 503.
    static std::string mirror(int m, int broken = 0)
    {
        return (m == broken ? "/b" : "/m") + std::to_string(m) + "/";
    }

    // A release "name" of two files on `mirrors` servers /m1/ ... ; only the
    // servers in `having` (1 for /m1/) keep Docs/late.txt's archive.
    void publish_on(const std::string& name, int mirrors, const std::vector<int>& having,
                    int broken)
    {
        write_src("Docs/late.txt", "bytes of Docs/late.txt\n");
        write_src("Docs/notes.txt", "bytes of Docs/notes.txt\n");
        plan.name = name;
        plan.servers.clear();
        for (int m = 1; m <= mirrors; ++m)
            plan.servers.push_back(
                {"files.test", mirror(m, broken), "Mirror " + std::to_string(m)});
        ASSERT_FALSE(publish().empty());
        for (int m = 1; m <= mirrors; ++m)
            if (std::find(having.begin(), having.end(), m) == having.end()) {
                const std::string archive =
                    web + mirror(m, broken).substr(1) + name + "/Zudezud/Docs/late.txt.zip";
                ASSERT_EQ(::unlink(archive.c_str()), 0) << archive;
            }
    }
};

} // namespace

// Mirrors of which few or none have one file yet. Whatever the random
// choices (several seeds), the file comes from a mirror that has it, each
// mirror asked for it once at most; a broken mirror (503) on the way holds
// it up only while it is asked. A file none has is given up only once every
// mirror answered so, and after three tries at least, and named so.
TEST_F(Mirrors, AFileIsGivenUpOnlyOnceEveryServerSaidItLacksIt)
{
    SkippingClock clock; // a retry waits a second of it
    const struct {
        const char* name;
        int mirrors;
        std::vector<int> having;
        int tries;      // when none has it
        int broken = 0; // a mirror that answers 503
    } cases[] = {
        {"one of five has it", 5, {5}, 0},
        {"two of five have it", 5, {4, 5}, 0},
        {"one of three has it, one is broken", 3, {3}, 0, 2},
        {"none of five has it", 5, {}, 5},
        {"none of two has it", 2, {}, 3},
    };
    int release = 0;
    for (const auto& c : cases) {
        for (unsigned seed : {1u, 2u, 3u, 4u}) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            const std::string name = "9.00r" + std::to_string(++release);
            ASSERT_NO_FATAL_FAILURE(publish_on(name, c.mirrors, c.having, c.broken));
            dest_dir_path = tmp / ("inst-" + name + "/Zudezud/");
            const std::size_t access_from = nginx.ReadAccessLog().size();
            const std::size_t log_from = log_text().size();
            AlertProbe probe;
            ASSERT_NO_FATAL_FAILURE(start_run(seed));
            ASSERT_TRUE(install(&clock)) << log_text().substr(log_from);
            end_run();
            const std::string late = name + "/Zudezud/Docs/late.txt.zip";
            int asked = 0;
            for (int m = 1; m <= c.mirrors; ++m) {
                if (m == c.broken) continue;
                const int n = requests_for(mirror(m) + late, access_from);
                asked += n;
                // Of three servers or more, none is asked twice.
                EXPECT_GE(n, c.having.empty() ? 1 : 0) << mirror(m);
                if (c.mirrors >= kFileTries) {
                    EXPECT_LE(n, 1) << mirror(m);
                }
            }
            const std::string log = log_text().substr(log_from);
            EXPECT_EQ(TempDir::read(dest_dir_path + "Docs/notes.txt"), "bytes of Docs/notes.txt\n");
            if (!c.having.empty()) {
                EXPECT_EQ(stg.extract_error, 0) << log;
                EXPECT_EQ(next.all_done, 1);
                EXPECT_EQ(probe.count(), 0u);
                EXPECT_EQ(TempDir::read(dest_dir_path + "Docs/late.txt"),
                          "bytes of Docs/late.txt\n");
                continue;
            }
            EXPECT_EQ(asked, c.tries) << log;
            EXPECT_EQ(stg.extract_error, 1);
            EXPECT_FALSE(TempDir::exists(dest_dir_path + "Docs/late.txt"));
            const std::string why = "Error: the servers do not have this file (the server "
                                    "answered 404 Not Found, " +
                                    std::to_string(c.tries) + " tries)";
            ASSERT_EQ(probe.count(), 1u);
            EXPECT_EQ(probe.last().lines[2], why);
            EXPECT_NE(log.find("Docs/late.txt: the server answered 404 Not Found (try " +
                               std::to_string(c.tries) + " of " + std::to_string(c.tries) + ").\n"),
                      std::string::npos)
                << log;
        }
    }
}
