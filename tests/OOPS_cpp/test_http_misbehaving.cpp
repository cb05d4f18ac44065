// The download slots against the misbehaving server of the tests
// (support/misbehaving_server.h), reached through the proxy settings: each
// way a mirror can misbehave on the wire ends the request with the answer and
// the reason it deserves.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "OOPS_cpp/http.h"
#include "support/misbehaving_server.h"
#include "test_http_fixture.h"

namespace
{

using testnet::MisEnd;
using testnet::MisReply;

class HttpMisbehavingTest : public HttpTest
{
  protected:
    testnet::MisbehavingServer server;
    std::string body;

    void SetUp() override
    {
        HttpTest::SetUp();
        const std::string root = path("www/");
        ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((root + "r").c_str(), 0755), 0);
        body = random_bytes(10000, 3);
        ASSERT_TRUE(testnet::write_file(root + "r/a.zip", body));
        server.root = root;
    }
    void TearDown() override
    {
        server.Stop();
        HttpTest::TearDown();
    }

    // Polls until the server has answered (or not) the request's first
    // bytes and the client has read all it will, for about `secs` of real
    // time.
    static void settle(SlotPoller& c, double secs)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(secs);
        while (c.answer == kNetRunning && std::chrono::steady_clock::now() < until) {
            c.poll();
            usleep(500);
        }
    }
};

} // namespace

// One reply each, from mirror m1.test: the answer, the reason the slot keeps,
// and what reached the local file. Stalled ones time out once the clock has
// moved past the idle time.
TEST_F(HttpMisbehavingTest, EachMisbehaviourEndsWithItsReason)
{
    const auto reply = [](auto&& set) {
        MisReply r;
        set(r);
        return r;
    };
    struct {
        const char* name;
        MisReply reply;
        int answer;
        std::string why; // the slot's reason; "" for a success
        bool stalls = false;
        bool missing = false; // the file is not below the server's root
    } cases[] = {
        {"served", MisReply(), kNetComplete, ""},
        {"a pause before the head", reply([](MisReply& r) { r.pause_secs = 0.3; }), kNetComplete,
         ""},
        {"trickled", reply([](MisReply& r) { r.bytes_per_sec = 40000; }), kNetComplete, ""},
        {"cut after 50 bytes", reply([](MisReply& r) { r.cut_after = 50; }), kNetFailed,
         "the connection was closed after 50 of 10000 body bytes"},
        {"a length shorter than the body", reply([](MisReply& r) { r.length = 5; }), kNetFailed,
         "the reply's body is longer than its \"Content-Length\" of 5 bytes"},
        {"no length", reply([](MisReply& r) { r.length = testnet::kNoLength; }), kNetFailed,
         "the reply (200) has no \"Content-Length\", so the end of its body cannot be known"},
        {"a file it does not have", MisReply(), kNetFailed, "the server answered 404 Not Found",
         false, true},
        {"silent", reply([](MisReply& r) { r.silent = true; }), kNetFailed,
         "no reply came within 30 seconds", true},
        // A reply whose status line came is told by its status, however its
        // page ends: cut short, without a length, in a coding this client
        // does not read, or never.
        {"a 503 of 200 GB closed after 50 bytes", reply([](MisReply& r) {
             r.status = 503;
             r.reason = "Service Unavailable";
             r.length = 200000000000;
             r.cut_after = 50;
         }),
         kNetFailed, "the server answered 503 Service Unavailable"},
        {"a 404 without a length, closed after 40 bytes", reply([](MisReply& r) {
             r.status = 404;
             r.reason = "Not Found";
             r.length = testnet::kNoLength;
             r.body = std::string(40, 'x');
         }),
         kNetFailed, "the server answered 404 Not Found"},
        {"a chunked 404", reply([](MisReply& r) {
             r.status = 404;
             r.reason = "Not Found";
             r.length = testnet::kNoLength;
             r.headers = {"Transfer-Encoding: chunked"};
             r.body = "5\r\nnope!\r\n0\r\n\r\n";
         }),
         kNetFailed, "the server answered 404 Not Found"},
        {"a 404 whose page never ends", reply([](MisReply& r) {
             r.status = 404;
             r.reason = "Not Found";
             r.length = testnet::kNoLength;
             r.body = "nope";
             r.end = MisEnd::hold;
         }),
         kNetFailed, "the server answered 404 Not Found", true},
        {"the proxy's own page", reply([](MisReply& r) {
             r.status = 500;
             r.reason = "Unable to connect";
             r.length = testnet::kNoLength;
             r.body = std::string(372, 'p');
             r.proxys_own = true;
         }),
         kNetFailed, "the proxy answered 500 Unable to connect"},
        {"held open in the body", reply([](MisReply& r) {
             r.cut_after = 50;
             r.end = MisEnd::hold;
         }),
         kNetFailed, "the reply's body stopped coming for 30 seconds", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http.ForgetFailures();
        set_clock(1000.0f);
        server.Stop();
        // Each case its own file, so the rule matches its first try only.
        const std::string file = "r/c" + std::to_string(++n) + ".zip";
        ASSERT_TRUE(testnet::write_file(server.root + file, body));
        if (c.missing) {
            ASSERT_EQ(::unlink((server.root + file).c_str()), 0);
        }
        server.rules = {{"m1.test", file, 1, 1, c.reply}};
        ASSERT_TRUE(server.Start());
        via_proxy(server.port());
        const std::string out = path("out" + std::to_string(n) + ".zip");
        SlotPoller client{kNetSlotFirstStream, "m1.test", "/" + file, out};
        if (c.stalls) {
            settle(client, 0.5);
            ASSERT_EQ(client.answer, kNetRunning);
            set_clock(1000.0f + kNetIdleSecs + 1);
        }
        EXPECT_EQ(client.run(), c.answer);
        EXPECT_EQ(server.Count("m1.test", file), 1);
        if (c.answer == kNetComplete) {
            EXPECT_EQ(testnet::read_file(out), body);
            continue;
        }
        const net_failure_struct& f = http.LastFailure(kNetSlotFirstStream);
        EXPECT_EQ(f.reason, c.why);
        EXPECT_EQ(f.server, "m1.test");
        EXPECT_EQ(f.path, "/" + file);
        // The server's status only where the server said it.
        const std::string answered = "the server answered ";
        EXPECT_EQ(f.status,
                  c.why.rfind(answered, 0) == 0 ? std::stoi(c.why.substr(answered.size())) : 0);
    }
}

// A reset after part of the body: the connection's failure is the reason.
TEST_F(HttpMisbehavingTest, AResetInTheBodyIsTheReason)
{
    MisReply r;
    r.cut_after = 50;
    r.end = MisEnd::reset;
    server.rules = {{"m1.test", "a.zip", 1, 0, r}};
    ASSERT_TRUE(server.Start());
    via_proxy(server.port());
    SlotPoller client{kNetSlotFirstStream, "m1.test", "/r/a.zip", path("out.zip")};
    EXPECT_EQ(client.run(), kNetFailed);
    const std::string why = http.LastFailure(kNetSlotFirstStream).reason;
    // The reset may reach the client before or after the part it follows.
    EXPECT_TRUE(why == "the connection to the proxy 127.0.0.1 port " +
                           std::to_string(server.port()) + " was reset" ||
                why == "the connection was closed after 50 of 10000 body bytes")
        << why;
}

// The file's length is a success's "Content-Length" only: an error reply
// announces its page's, whatever it claims.
TEST_F(HttpMisbehavingTest, OnlyASuccessGivesTheFilesLength)
{
    const struct {
        int status;
        int64_t file_length;
    } cases[] = {{200, 200000000000}, {206, -1}, {404, -1}, {503, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        MisReply r;
        r.status = c.status;
        r.body = std::string(50, 'e');
        r.length = 200000000000;
        r.end = MisEnd::hold;
        server.rules = {{"m1.test", "a.zip", 1, 0, r}};
        ASSERT_TRUE(server.Start());
        via_proxy(server.port());
        SlotPoller client{kNetSlotFirstStream, "m1.test", "/r/a.zip", path("out.zip")};
        for (int i = 0; i < 20000 && client.answer == kNetRunning &&
                        !(client.request() && client.request()->bytes_written >= 50);
             ++i) {
            client.poll();
            usleep(200);
        }
        if (c.status == 206) { // a part, which no request asks for, fails at once
            EXPECT_EQ(client.answer, kNetFailed);
            continue;
        }
        ASSERT_NE(client.request(), nullptr);
        EXPECT_EQ(client.request()->cont_len, 200000000000);
        EXPECT_EQ(client.request()->FileLength(), c.file_length);
        http.net_cancel(kNetSlotFirstStream);
    }
}

// The failure, and its block in the log, name the server and path the
// request was made for, whatever the polls after its start pass.
TEST_F(HttpMisbehavingTest, AFailureNamesTheRequestItself)
{
    MisReply r;
    r.status = 503;
    r.reason = "Service Unavailable";
    r.pause_secs = 0.2;
    server.rules = {{"m2.test", "a.zip", 1, 0, r}};
    ASSERT_TRUE(server.Start());
    via_proxy(server.port());
    const std::string out = path("out.zip");
    int answer = http.net_check(kNetSlotFirstStream, "m2.test", "/r/a.zip", out);
    for (int i = 0; i < 20000 && answer == kNetRunning; ++i) {
        answer = http.net_check(kNetSlotFirstStream, "m3.test", "/r/other.zip", out);
        usleep(200);
    }
    EXPECT_EQ(answer, kNetFailed);
    EXPECT_EQ(server.Count("", ".zip"), 1);
    const net_failure_struct& f = http.LastFailure(kNetSlotFirstStream);
    EXPECT_EQ(f.reason, "the server answered 503 Service Unavailable");
    EXPECT_EQ(f.server, "m2.test");
    EXPECT_EQ(f.path, "/r/a.zip");
    EXPECT_NE(Log().find("   server     =m2.test\n   file       =/r/a.zip\n"), std::string::npos)
        << Log();
}
