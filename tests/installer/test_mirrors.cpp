// Several servers (mirrors under one nginx on loopback, reached through the
// proxy settings) and a file some of them do not have yet: the file is asked
// of every server before it is given up, and at least three times; one that
// a mirror lacks while the others fail it is given up all the same.
#include "served_release.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "installer/file_tries.h"
#include "support/script_peer.h"

namespace
{

class Mirrors : public ServedRelease
{
  protected:
    void SetUp() override
    {
        ServedRelease::SetUp();
        if (IsSkipped()) return;
        // A broken mirror, /b1/ ..., answers every request 503.
        ASSERT_TRUE(nginx.Restart(web, "location ~ ^/b[0-9]+/ { return 503; }")) << nginx.failure();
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

namespace
{

// How a mirror fails Docs/late.txt: it says it has no such file, or fails
// in one of the ways a server or the net fails.
enum class fails_by { lacks404, gone410, busy503, error500, refused, dropped, silent };

struct failure_kind {
    fails_by kind;
    const char* tag;    // the mirror's path is /<tag>-<m>/
    const char* answer; // in its last answer, as the end names it
};
const failure_kind kKinds[] = {
    {fails_by::lacks404, "n404", "the server answered 404 Not Found"},
    {fails_by::gone410, "g410", "the server answered 410 Gone"},
    {fails_by::busy503, "s503", "503"},
    {fails_by::error500, "s500", "500"},
    {fails_by::refused, "refused", "refused"},
    {fails_by::dropped, "dropped", "closed"},
    {fails_by::silent, "silent", "30 seconds"},
};

// A host on loopback with nothing on port 80, reached without the proxy:
// its connections are refused.
constexpr const char* kRefusingHost = "127.0.0.66";
// The host of a mirror that accepts and never answers.
constexpr const char* kSilentHost = "silent.test";

bool ends_with(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool refusing_host_refuses()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(80);
    ::inet_pton(AF_INET, kRefusingHost, &a.sin_addr);
    const bool refused =
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 && errno == ECONNREFUSED;
    ::close(fd);
    return refused;
}

// Mirrors each failing Docs/late.txt in one way, behind nginx on loopback as
// the proxy: a status for that file alone, a connection dropped without a
// reply (nginx's 444), a mirror passed on to a peer that never answers, or
// one reached without the proxy where nothing listens.
class FailingMirrors : public ServedRelease
{
  protected:
    testnet::ScriptPeer silent; // listens, never accepts
    bool can_refuse = false;
    testnet::NginxOptions options;

    void SetUp() override
    {
        ServedRelease::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(silent.Listen());
        can_refuse = refusing_host_refuses();
        const int port = nginx.port();
        nginx.Stop();
        options.root = web;
        options.port = port;
        const std::string late = "/.*/Docs/late\\.txt\\.zip$";
        options.extra_server_conf = "location ~ ^/n404-[0-9]+" + late + " { return 404; }\n" +
                                    "location ~ ^/g410-[0-9]+" + late + " { return 410; }\n" +
                                    "location ~ ^/s503-[0-9]+" + late + " { return 503; }\n" +
                                    "location ~ ^/s500-[0-9]+" + late + " { return 500; }\n" +
                                    "location ~ ^/dropped-[0-9]+" + late + " { return 444; }\n" +
                                    "location ~ ^/silent-[0-9]+/ { proxy_pass http://127.0.0.1:" +
                                    std::to_string(silent.port()) + "; proxy_read_timeout 1h; }\n";
        ASSERT_TRUE(nginx.Start(options)) << nginx.failure();
        gProxyExclude = {kRefusingHost};
    }
    void TearDown() override
    {
        gProxyExclude.clear();
        ServedRelease::TearDown();
    }

    // A release "name" of two files on mirrors failing late.txt as kinds
    // says, the first one's mirror first.
    void publish_on(const std::string& name, const std::vector<const failure_kind*>& kinds)
    {
        write_src("Docs/late.txt", "bytes of Docs/late.txt\n");
        write_src("Docs/notes.txt", "bytes of Docs/notes.txt\n");
        plan.name = name;
        plan.servers.clear();
        for (std::size_t m = 0; m < kinds.size(); ++m) {
            const fails_by k = kinds[m]->kind;
            plan.servers.push_back({k == fails_by::refused  ? kRefusingHost
                                    : k == fails_by::silent ? kSilentHost
                                                            : "files.test",
                                    mirror(kinds, m), "Mirror " + std::to_string(m + 1)});
        }
        ASSERT_FALSE(publish().empty());
    }
    static std::string mirror(const std::vector<const failure_kind*>& kinds, std::size_t m)
    {
        return std::string("/") + kinds[m]->tag + "-" + std::to_string(m + 1) + "/";
    }

    // Frames to the end of the installation (true), or false after a
    // generous bound. A frame with no request running skips the paced
    // retry's second; a request to the silent mirror the idle time-out.
    bool install_through(SkippingClock& clock, const std::function<void()>& also = nullptr)
    {
        const auto between = [&clock, &also] {
            if (also) also();
            bool running = false, silent_waits = false;
            for (int s = 0; s < kNetSlots; ++s) {
                if (!http.slot[s]) continue;
                running = true;
                const net_wait_struct w = http.Waiting(s);
                silent_waits = silent_waits || (w.server == kSilentHost && w.secs > 0.2f);
            }
            if (silent_waits) clock.skip(kNetIdleSecs + 1);
            if (!running) clock.skip(kRetrySeconds);
            usleep(200);
        };
        return frames_to_the_end(true, 120, true, between) == run_end::finished;
    }
};

} // namespace

// A mirror says it has no late.txt (404 or 410) and the others fail it in
// each way there is, on two and on four mirrors: the installation ends every
// time, with notes.txt installed and late.txt named, with each mirror's last
// answer for it.
TEST_F(FailingMirrors, AFileOneMirrorLacksIsGivenUpHoweverTheOthersFail)
{
    SkippingClock clock;
    int release = 0;
    for (const failure_kind* lacking : {&kKinds[0], &kKinds[1]}) {
        for (const failure_kind& other : kKinds) {
            if (lacking->kind == fails_by::gone410 && other.kind == fails_by::lacks404) continue;
            if (other.kind == fails_by::refused && !can_refuse) {
                std::cout << "[  NOTE    ] " << kRefusingHost
                          << " port 80 answers here: no refused mirror\n";
                continue;
            }
            for (int mirrors : {2, 4}) {
                std::vector<const failure_kind*> kinds = {lacking};
                while (static_cast<int>(kinds.size()) < mirrors)
                    kinds.push_back(&other);
                SCOPED_TRACE(std::string(lacking->tag) + " and " + other.tag + ", " +
                             std::to_string(mirrors) + " mirrors");
                const std::string name = "9.00r" + std::to_string(++release);
                ASSERT_NO_FATAL_FAILURE(publish_on(name, kinds));
                dest_dir_path = tmp / ("inst-" + name + "/Zudezud/");
                const std::size_t log_from = log_text().size();
                AlertProbe probe;
                ASSERT_NO_FATAL_FAILURE(start_run(static_cast<unsigned>(release)));
                ASSERT_TRUE(install_through(clock)) << log_text().substr(log_from);
                end_run();
                const std::string log = log_text().substr(log_from);
                EXPECT_EQ(TempDir::read(dest_dir_path + "Docs/notes.txt"),
                          "bytes of Docs/notes.txt\n");
                EXPECT_FALSE(TempDir::exists(dest_dir_path + "Docs/late.txt"));
                EXPECT_EQ(stg.extract_error, 1);
                ASSERT_EQ(probe.count(), 1u) << log;
                EXPECT_EQ(probe.last().lines[1], "File: " + dest_dir_path + "Docs/late.txt");
                const std::string why = probe.last().lines[2];
                EXPECT_NE(log.find("Could not install " + dest_dir_path + "Docs/late.txt: " + why),
                          std::string::npos)
                    << log;
                if (other.kind == lacking->kind) {
                    EXPECT_EQ(why, "Error: the servers do not have this file (" +
                                       std::string(lacking->answer) + ", " +
                                       std::to_string(std::max(kFileTries, mirrors)) + " tries)");
                    continue;
                }
                EXPECT_EQ(
                    why.rfind("Error: the servers do not have this file or fail to send it (", 0),
                    0u)
                    << why;
                for (std::size_t m = 0; m < kinds.size(); ++m) {
                    const std::size_t at =
                        why.find(plan.servers[m].host + mirror(kinds, m) + name + "/: ");
                    ASSERT_NE(at, std::string::npos) << why;
                    const std::size_t end = why.find(';', at);
                    EXPECT_NE(why.substr(at, end - at).find(kinds[m]->answer), std::string::npos)
                        << why;
                }
            }
        }
    }
}

// A mirror says it has no late.txt, the other one fails it, and then the net
// goes down (nginx, the proxy, stops): however long that lasts, late.txt is
// not given up; once the net is back, the other mirror, which has it now,
// is asked again and the installation completes.
TEST_F(FailingMirrors, AFileOneMirrorLacksWaitsOutANetThatIsDown)
{
    SkippingClock clock;
    const std::vector<const failure_kind*> kinds = {&kKinds[0], &kKinds[2]};
    ASSERT_NO_FATAL_FAILURE(publish_on("9.00r1", kinds));
    dest_dir_path = tmp / "inst/Zudezud/";
    AlertProbe probe;
    ASSERT_NO_FATAL_FAILURE(start_run());
    const std::string lacks = "does not have the archive of " + dest_dir_path + "Docs/late.txt";
    int stage = 0, late = -1, tries_when_down = 0;
    const auto net = [&] {
        if (late < 0)
            for (std::size_t f = 0; f < sim_info.size(); ++f)
                if (ends_with(sim_info[f].versions.back().path, "/Docs/late.txt"))
                    late = static_cast<int>(f);
        if (stage == 0 && log_text().find(lacks) != std::string::npos) {
            nginx.Stop();
            tries_when_down = file_tries_count(late);
            stage = 1;
        }
        // Many more failures than would give it up with the net there.
        if (stage == 1 && file_tries_count(late) >= tries_when_down + 4 * kFileTries) {
            EXPECT_EQ(log_text().find("Could not install"), std::string::npos);
            options.extra_server_conf = "location ~ ^/n404-[0-9]+/ { return 404; }\n";
            ASSERT_TRUE(nginx.Start(options)) << nginx.failure();
            stage = 2;
        }
    };
    ASSERT_TRUE(install_through(clock, net)) << log_text();
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(probe.count(), 0u) << log_text();
    EXPECT_EQ(stg.extract_error, 0);
    EXPECT_EQ(next.all_done, 1);
    EXPECT_EQ(TempDir::read(dest_dir_path + "Docs/late.txt"), "bytes of Docs/late.txt\n");
}
