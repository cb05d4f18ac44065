// Requests across a step of the time of day (NTP setting the clock after
// boot, another system keeping the hardware clock in local time): the idle
// rule counts the seconds that passed on the clock that never steps. A
// scripted peer behind the proxy fields sends part of a body and then
// nothing; the fake clock drives xtim as the frame loop does, one update per
// poll.
#include <unistd.h>

#include <chrono>
#include <memory>

#include "OOPS_cpp/http.h"
#include "support/fake_clock.h"
#include "support/script_peer.h"
#include "test_http_fixture.h"

namespace
{

// One request to a scripted peer, whose reply head promises 10 bytes.
struct Transfer {
    testnet::ScriptPeer peer;
    SlotPoller client;

    // Polls without moving the clock until the body has brought `total`
    // bytes (at most 5 s of real time, for the loopback to carry them).
    bool arrived(std::size_t total)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        const auto done = [&] {
            return client.request() != nullptr &&
                   client.request()->bytes_written == std::int64_t(total);
        };
        while (!done() && client.answer == kNetRunning && std::chrono::steady_clock::now() < end) {
            client.poll();
            usleep(500);
        }
        return done();
    }
    // The request made, its head sent and the first bytes of its body.
    bool start(const std::string& local, const std::string& sent)
    {
        if (!peer.Listen()) return false;
        http._proxy_host = "127.0.0.1";
        http._proxy_port_int = peer.port();
        client.server = "example.test";
        client.path = "/dir/file.zip";
        client.local = local;
        client.poll();
        const auto pump = [this] { client.poll(); };
        return peer.Accept(pump) && peer.ReadRequest(pump) &&
               peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n" + sent) &&
               arrived(sent.size());
    }
};

class HttpWallStepTest : public HttpTest
{
  protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        clock_ = std::make_unique<FakeClock>();
        xtim = xtim_class();
        xtim.xtim_update();
    }
    void TearDown() override
    {
        HttpTest::TearDown();
        clock_.reset();
        xtim = xtim_class();
    }
    // One frame, dt seconds after the previous one: the clock, then a poll.
    void frame(Transfer& t, double dt)
    {
        clock_->advance(dt);
        xtim.xtim_update();
        t.client.poll();
    }

    std::unique_ptr<FakeClock> clock_;
};

// Steps of a day back, of years back (before the run began) and of a day on.
const double kSteps[] = {-86400.0, -20 * 365 * 86400.0, 86400.0};

} // namespace

// A body that stops coming fails 30 s after its last byte, whichever way
// the time of day stepped meanwhile: not at the step, and not never.
TEST_F(HttpWallStepTest, StalledBodyFailsThirtySecondsAfterItsLastByte)
{
    for (double step : kSteps) {
        SCOPED_TRACE(step);
        Transfer t;
        ASSERT_TRUE(t.start(path("out.zip"), "hello"));
        frame(t, 10);
        clock_->step_wall(step);
        frame(t, 0.02);
        frame(t, 19.9); // 29.92 s of silence
        EXPECT_EQ(t.client.answer, kNetRunning);
        frame(t, 0.2);
        EXPECT_EQ(t.client.answer, kNetFailed);
        EXPECT_EQ(http.LastFailure(t.client.slot).reason,
                  "the reply's body stopped coming for 30 seconds");
    }
}

// A body that keeps coming across the step is not cut: the step is no
// silence, and it completes.
TEST_F(HttpWallStepTest, RunningBodyGoesOnAcrossTheStep)
{
    for (double step : kSteps) {
        SCOPED_TRACE(step);
        Transfer t;
        ASSERT_TRUE(t.start(path("out.zip"), "he"));
        frame(t, 0.5);
        clock_->step_wall(step);
        frame(t, 0.02);
        ASSERT_EQ(t.client.answer, kNetRunning);
        ASSERT_TRUE(t.peer.Send("llo"));
        ASSERT_TRUE(t.arrived(5));
        frame(t, 25);
        ASSERT_EQ(t.client.answer, kNetRunning);
        ASSERT_TRUE(t.peer.Send("world"));
        EXPECT_EQ(t.client.run(5000), kNetComplete);
        EXPECT_EQ(testnet::read_file(path("out.zip")), "helloworld");
        EXPECT_EQ(Log().find("HTTP failed"), std::string::npos) << Log();
    }
}
