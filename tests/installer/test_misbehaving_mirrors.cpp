// Mirrors that misbehave on the wire (the tests' own server,
// support/misbehaving_server.h, reached as a proxy, so m1.test, m2.test...
// need no lookup): per mirror, file and try a status, a length, a pause, a
// trickle, a cut. Each case of each table runs to the end of its
// installation, with the files a mirror holds installed and the others given
// up with their cause; and again with QUIT pressed once the misbehaviour has
// been met, which ends the run there and then.
#include "served_release.h"

#include <unistd.h>

#include "installer/screen.h"
#include "support/misbehaving_server.h"
#include "support/text.h"

namespace
{

using testnet::MisEnd;
using testnet::MisReply;
using testnet::MisRule;

// Bytes that do not compress: an archive of about their size.
std::string noise(std::size_t n)
{
    std::string s(n, '\0');
    unsigned v = 2024;
    for (char& c : s)
        c = static_cast<char>((v = v * 1664525u + 1013904223u) >> 24);
    return s;
}

// The release of every case: a readme.txt of 3 KB and a few small files.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"Resources/readme.txt", noise(3000)},
    {"Docs/a.dat", "bytes of Docs/a.dat\n"},
    {"Docs/d.dat", "bytes of Docs/d.dat\n"},
    {"Resources/s1.dat", "bytes of Resources/s1.dat\n"}, // after readme.txt in the list
    {"Resources/s2.dat", "bytes of Resources/s2.dat\n"},
};

// Why a file every mirror answered 404 for is given up.
const std::string kNoneHasIt =
    "Error: the servers do not have this file (the server answered 404 Not Found, 3 tries)";

MisReply status_reply(int status, const std::string& reason)
{
    MisReply r;
    r.status = status;
    r.reason = reason;
    r.body = "<html><body>" + std::to_string(status) + " " + reason + "</body></html>\n";
    return r;
}

// An error reply announcing a length no disk holds, whose server closes the
// connection after 50 bytes of it.
MisReply huge_error(int status, const std::string& reason)
{
    MisReply r = status_reply(status, reason);
    r.body = std::string(50, 'e');
    r.length = 200000000000;
    return r;
}

struct MirrorCase {
    const char* name;
    int mirrors;
    std::vector<MisRule> rules;
    // The file given up ("" none); alert: the first words of its reason.
    std::string given_up, why;
    // The requests for the rules' first path, all mirrors, at the end (0:
    // not looked at).
    int asked = 0;
    // Looked at between frames, and at the end on the run's log.
    std::function<void()> during = nullptr;
    std::function<void(const std::string& log)> after = nullptr;
    std::vector<std::string> args = {}; // more of the command line
    // Seconds the clock skips at every frame (0: only over pauses and
    // silences): a trickle of real time is then slow by the installer's.
    double skip_each_frame = 0;
};

class MisbehavingMirrors : public ServedRelease
{
  protected:
    testnet::MisbehavingServer server;
    int release_no = 0;

    void SetUp() override
    {
        ServedRelease::SetUp();
        if (IsSkipped()) return;
        server.root = web;
    }
    void TearDown() override
    {
        server.Stop();
        ServedRelease::TearDown();
    }

    // A release of kFiles on m1.test ... m<mirrors>.test, served by the
    // misbehaving server with these rules; its run started.
    void start_case(const MirrorCase& c, unsigned seed)
    {
        plan.servers.clear();
        for (int m = 1; m <= c.mirrors; ++m)
            plan.servers.push_back(
                {"m" + std::to_string(m) + ".test", "/files/", "Mirror " + std::to_string(m)});
        const std::string name = "9.00r" + std::to_string(++release_no);
        ASSERT_NO_FATAL_FAILURE(release(name, {kFiles.begin(), kFiles.end()}));
        server.rules = c.rules;
        ASSERT_TRUE(server.Start());
        dest_dir_path = tmp / ("inst-" + name + "/Zudezud/");
        std::vector<std::string> args = {"--pref:_proxy_host=127.0.0.1",
                                         "--pref:_proxy_port_int=" + std::to_string(server.port()),
                                         "--pref:_use_max_cpu=1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        begin_program_run(home, args);
        ASSERT_EQ(make_private_temp(tmp.path()), 0);
        std::srand(seed);
    }

    // Frames of case c until the installation ends (true), or false after a
    // generous bound; until(), when given, ends them early (true). A frame
    // with no request running skips a second of the clock, so paced tries
    // come at once; one whose peer is silent skips the idle time.
    bool frames(const MirrorCase& c, SkippingClock& clock,
                const std::function<bool()>& until = nullptr)
    {
        bool met = false;
        const auto between = [&] {
            if (c.during && !until) c.during();
            if (c.skip_each_frame > 0) clock.skip(c.skip_each_frame);
            bool running = false, silent = false;
            for (int s = 0; s < kNetSlots; ++s) {
                if (!http.slot[s]) continue;
                running = true;
                silent = silent || http.Waiting(s).secs > 0.2f;
            }
            if (silent && c.skip_each_frame == 0) clock.skip(kNetIdleSecs + 1);
            if (!running && c.skip_each_frame == 0) clock.skip(1);
            usleep(200);
            if (until && until()) {
                met = true;
                quit_flow();
            }
        };
        const run_end end = frames_to_the_end(true, 120, true, between);
        return until ? met && end == run_end::quit : end == run_end::finished;
    }

    // Runs each case to its end, then again with QUIT once the first rule's
    // file has been asked for.
    void run_cases(const std::vector<MirrorCase>& cases)
    {
        SkippingClock clock;
        for (const MirrorCase& c : cases) {
            for (unsigned seed : {1u, 2u}) {
                SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
                ASSERT_NO_FATAL_FAILURE(run_to_the_end(c, seed, clock));
            }
            SCOPED_TRACE(std::string(c.name) + ", QUIT");
            ASSERT_NO_FATAL_FAILURE(quit_in_the_middle(c, clock));
        }
    }

    void run_to_the_end(const MirrorCase& c, unsigned seed, SkippingClock& clock)
    {
        const std::size_t log_from = log_text().size();
        AlertProbe probe;
        ASSERT_NO_FATAL_FAILURE(start_case(c, seed));
        ASSERT_TRUE(frames(c, clock)) << log_text().substr(log_from);
        remove_private_temp();
        const std::string log = log_text().substr(log_from);
        if (c.after) c.after(log);
        EXPECT_EQ(log.find("too little free room"), std::string::npos) << log;
        for (const auto& f : kFiles) {
            if (f.first == c.given_up) {
                EXPECT_FALSE(TempDir::exists(dest_dir_path + f.first));
                continue;
            }
            EXPECT_TRUE(TempDir::read(dest_dir_path + f.first) == f.second) << f.first << "\n"
                                                                            << log;
        }
        if (c.asked > 0) {
            EXPECT_EQ(server.Count("", c.rules.front().path), c.asked);
        }
        if (c.given_up.empty()) {
            EXPECT_EQ(probe.count(), 0u) << log;
            EXPECT_EQ(next.all_done, 1);
            return;
        }
        ASSERT_EQ(probe.count(), 1u) << log;
        EXPECT_EQ(probe.last().lines[0], "The installer cannot install a file of the release.");
        EXPECT_EQ(probe.last().lines[1], "File: " + dest_dir_path + c.given_up);
        EXPECT_EQ(probe.last().lines[2].rfind(c.why, 0), 0u) << probe.last().lines[2];
    }

    // QUIT once the first rule has answered a request, which ends the run
    // at once. Where the random choice of servers never meets it before the
    // end, another seed.
    void quit_in_the_middle(const MirrorCase& c, SkippingClock& clock)
    {
        const MisRule& rule = c.rules.front();
        const auto met = [&] { return server.Count(rule.host, rule.path) >= rule.first_try; };
        bool quit = false;
        for (unsigned seed = 1; seed <= 8 && !quit; ++seed) {
            ASSERT_NO_FATAL_FAILURE(start_case(c, seed));
            quit = frames(c, clock, met);
            if (quit) {
                EXPECT_EQ(app_done, 1);
                for (int s = 0; s < kNetSlots; ++s)
                    EXPECT_EQ(http.slot[s], nullptr) << s;
                EXPECT_EQ(archives_in(temp_path), "");
            }
            remove_private_temp();
        }
        EXPECT_TRUE(quit) << log_text();
    }
};

} // namespace

// An error reply is a try of that server, whatever length it announces: its
// length is its page's, never the archive's, so the temporary folder's room
// is never weighed by it.
TEST_F(MisbehavingMirrors, AnErrorReplysLengthIsNotTheFiles)
{
    run_cases({
        {"the first request a 503 of 200 GB, closed after 50 bytes",
         3,
         {{"", "readme.txt.zip", 1, 1, huge_error(503, "Service Unavailable")}},
         "",
         "",
         2},
        {"a 404 of 200 GB from every mirror",
         3,
         {{"", "readme.txt.zip", 1, 0, huge_error(404, "Not Found")}},
         "Resources/readme.txt",
         kNoneHasIt,
         3},
    });
}

namespace
{

// Each error block of the log: the reason before it and the server and path
// it names.
struct error_block {
    std::string reason, server, path;
};
std::vector<error_block> error_blocks(const std::string& log)
{
    std::vector<error_block> out;
    const std::string failed = "HTTP failed: ", server = "   server     =",
                      file = "   file       =";
    for (std::size_t at = log.find(failed); at != std::string::npos;
         at = log.find(failed, at + 1)) {
        const auto line = [&](const std::string& start) {
            const std::size_t k = log.find(start, at);
            return k == std::string::npos
                       ? std::string()
                       : log.substr(k + start.size(), log.find('\n', k) - k - start.size());
        };
        out.push_back({line(failed), line(server), line(file)});
    }
    return out;
}

// A 404 without a length, its page of 40 bytes ended by the close.
MisReply lengthless_404()
{
    MisReply r = status_reply(404, "Not Found");
    r.length = testnet::kNoLength;
    r.body = std::string(40, 'x');
    return r;
}

MisReply trickle(double bytes_per_sec)
{
    MisReply r;
    r.bytes_per_sec = bytes_per_sec;
    return r;
}

} // namespace

// The cause told is the cause: a reply whose status came is told by its
// status, however its page ends; the screen names the file that fails, not
// the one another stream handled last; each error block in the log names the
// server that request was made to, not the one chosen since.
TEST_F(MisbehavingMirrors, TheCauseToldIsTheCause)
{
    const auto a_dat_named = [] {
        if (stg.download_failed && stg.install_state == kInstalling) {
            EXPECT_NE(totals_block().l[0].find("/Docs/a.dat.zip'!"), std::string::npos)
                << totals_block().l[0];
        }
    };
    const auto asked_servers_named = [](const std::string& log) {
        int blocks = 0;
        for (const error_block& b : error_blocks(log)) {
            if (b.path.find("a.dat.zip") == std::string::npos) continue;
            ++blocks;
            if (b.reason.find("503") != std::string::npos) {
                EXPECT_EQ(b.server, "m2.test") << log;
            }
            if (b.reason.find("404") != std::string::npos) {
                EXPECT_NE(b.server, "m2.test") << log;
            }
        }
        EXPECT_GT(blocks, 0) << log;
    };
    run_cases({
        {"three 404s without a length, closed after 40 bytes",
         3,
         {{"", "readme.txt.zip", 1, 0, lengthless_404()}},
         "Resources/readme.txt",
         kNoneHasIt,
         3},
        {"a.dat lacking on m1 and m3 and busy on m2, d.dat trickling",
         3,
         {{"m1.test", "a.dat.zip", 1, 0, lengthless_404()},
          {"m3.test", "a.dat.zip", 1, 0, lengthless_404()},
          {"m2.test", "a.dat.zip", 1, 0, status_reply(503, "Service Unavailable")},
          {"", "d.dat.zip", 1, 0, trickle(400)}},
         "Docs/a.dat",
         "Error: the servers do not have this file or fail to send it (m1.test/files/",
         0,
         a_dat_named,
         asked_servers_named},
    });
}

namespace
{

bool ends_with(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// When the requests for one file came, by the installer's clock (seen
// between frames), per mirror. Looked at during a run, then read and cleared.
struct Arrivals {
    const testnet::MisbehavingServer* server = nullptr;
    std::string path;
    std::size_t seen = 0;
    std::vector<std::pair<std::string, double>> at; // host, clock seconds

    void look()
    {
        const std::vector<testnet::MisRequest> r = server->Requests();
        for (; seen < r.size(); ++seen)
            if (ends_with(r[seen].path, path))
                at.push_back({r[seen].host, xtim_class::microsecs() * 1e-6});
    }
    std::vector<double> of(const std::string& host) const
    {
        std::vector<double> secs;
        for (const auto& a : at)
            if (a.first == host) secs.push_back(a.second);
        return secs;
    }
    void clear()
    {
        seen = 0;
        at.clear();
    }
};

MisReply busy(const std::vector<std::string>& headers = {})
{
    MisReply r = status_reply(503, "Service Unavailable");
    r.headers = headers;
    return r;
}

// Mirrors 1 and 3 lack readme.txt, mirror 2 answers it so.
std::vector<MisRule> only_m2_holds_readme(const MisReply& m2, int m2_tries)
{
    return {{"m2.test", "readme.txt.zip", 1, m2_tries, m2},
            {"m1.test", "readme.txt.zip", 1, 0, status_reply(404, "Not Found")},
            {"m3.test", "readme.txt.zip", 1, 0, status_reply(404, "Not Found")}};
}

} // namespace

// The tries of a file on one server come with growing pauses, so the
// failures that give it up span 30 s at least; a server's "Retry-After" (in
// seconds, or a date against its own "Date", at most two minutes) is waited
// before that server is asked again, while the other files go on elsewhere;
// and every file still ends.
TEST_F(MisbehavingMirrors, TriesArePacedAndRetryAfterIsHeeded)
{
    Arrivals readme;
    readme.server = &server;
    readme.path = "readme.txt.zip";
    const auto look = [&] { readme.look(); };
    // m2's second request for readme came at least (and, with most, at
    // most) secs after its first.
    const auto second_after = [&](double secs, double most) {
        return [&readme, secs, most](const std::string&) {
            readme.look(); // the last one may have ended the run
            const std::vector<double> m2 = readme.of("m2.test");
            ASSERT_GE(m2.size(), 2u);
            EXPECT_GE(m2[1] - m2[0], secs);
            if (most > 0) {
                EXPECT_LE(m2[1] - m2[0], most);
            }
            readme.clear();
        };
    };
    const auto paced = [&readme](const std::string& log) {
        readme.look();
        const std::vector<double> m2 = readme.of("m2.test");
        ASSERT_GE(m2.size(), 3u) << log;
        EXPECT_GE(m2[1] - m2[0], kPaceFirstSecs);
        EXPECT_GE(m2[2] - m2[1], 2 * kPaceFirstSecs);
        EXPECT_GE(m2.back() - m2.front(), 30.0);
        readme.clear();
    };
    // While readme.txt waits for mirror 2, the one stream goes on with the
    // files after it in the list.
    const auto others_go_on = [&](const std::string& log) {
        const std::vector<testnet::MisRequest> r = server.Requests();
        std::size_t waits = r.size(), asked_again = r.size();
        for (std::size_t k = 0; k < r.size(); ++k) {
            if (r[k].host != "m2.test" || !ends_with(r[k].path, "readme.txt.zip")) continue;
            if (waits == r.size())
                waits = k;
            else if (asked_again == r.size())
                asked_again = k;
        }
        ASSERT_LT(asked_again, r.size()) << log;
        for (const char* f : {"s1.dat.zip", "s2.dat.zip"}) {
            bool meanwhile = false;
            for (std::size_t k = waits; k < asked_again; ++k)
                meanwhile = meanwhile || (ends_with(r[k].path, f) && r[k].status == 200);
            EXPECT_TRUE(meanwhile) << f << "\n" << log;
        }
        second_after(90, 0)(log);
    };
    const std::string server_date = "Date: Sun, 06 Nov 1994 08:49:37 GMT";
    run_cases({
        {"mirror 2 alone holds readme and restarts: 503, Retry-After: 8", 3,
         only_m2_holds_readme(busy({"Retry-After: 8"}), 1), "", "", 0, look, second_after(8, 0)},
        {"mirror 2 alone holds readme and answers 503 for ever", 3, only_m2_holds_readme(busy(), 0),
         "Resources/readme.txt", "Error: the servers do not have this file or fail to send it (", 0,
         look, paced},
        {"a Retry-After of a day waits two minutes", 3,
         only_m2_holds_readme(busy({"Retry-After: 86400"}), 1), "", "", 0, look,
         second_after(kRetryAfterMostSecs, kRetryAfterMostSecs + 5)},
        {"a Retry-After date 45 s after the server's own", 3,
         only_m2_holds_readme(busy({server_date, "Retry-After: Sun, 06 Nov 1994 08:50:22 GMT"}), 1),
         "", "", 0, look, second_after(45, 0)},
        {"the other files go on meanwhile",
         3,
         only_m2_holds_readme(busy({"Retry-After: 90"}), 1),
         "",
         "",
         0,
         look,
         others_go_on,
         {"--pref:_stream_count=1"}},
    });
}

// A mirror that trickles a file is left for one not yet asked for it once the
// transfer has stayed far below a useful rate for a while; when every mirror
// trickles, the last one asked is let run, and the file is never given up
// for slowness. Meanwhile the time left counts what remains of the trickle
// at its own rate, never "0 seconds" while it comes.
TEST_F(MisbehavingMirrors, ATricklingMirrorIsLeftForAnother)
{
    // 1000 bytes a second of real time, while every frame (some
    // milliseconds) is a second of the installer's clock: a few bytes a
    // second by it, far below a kilobyte.
    const MisReply trickling = trickle(1000);
    std::string said_0; // the first time-left line that said 0 while a file came
    const auto time_left_is_never_0 = [&said_0] {
        if (stg.install_state != kInstalling || transfers_secs_left() < 0) return;
        const std::string l3 = totals_block().l[2];
        if (said_0.empty() && l3.rfind("About 0 seconds", 0) == 0) said_0 = l3;
    };
    const auto and_never_0 = [&said_0](const std::function<void(const std::string&)>& more) {
        return [&said_0, more](const std::string& log) {
            EXPECT_EQ(said_0, "");
            said_0.clear();
            more(log);
        };
    };
    // Each mirror asked for readme.txt once, the slow ones left after the
    // window, by the installer's clock.
    const auto left_slow = [&](int slow, int mirrors) {
        return [this, slow, mirrors](const std::string& log) {
            EXPECT_EQ(count_of(log, " is too slow ("), slow) << log;
            for (int m = 1; m <= mirrors; ++m) {
                const std::string host = "m" + std::to_string(m) + ".test";
                EXPECT_EQ(server.Count(host, "readme.txt.zip"), 1) << host << "\n" << log;
            }
        };
    };
    // The slow ones asked once at most, the fast one once, and it sent it.
    const auto fast_one_sent_it = [this](const std::string& log) {
        EXPECT_LE(server.Count("m1.test", "readme.txt.zip"), 1) << log;
        EXPECT_LE(server.Count("m2.test", "readme.txt.zip"), 1) << log;
        EXPECT_EQ(server.Count("m3.test", "readme.txt.zip"), 1) << log;
    };
    const auto slow_case = [&](const char* name, int mirrors, const std::vector<MisRule>& rules,
                               int asked, const std::function<void(const std::string&)>& after) {
        MirrorCase c = {
            name, mirrors, rules, "", "", asked, time_left_is_never_0, and_never_0(after)};
        c.skip_each_frame = 1;
        return c;
    };
    const MirrorCase m1_m2_trickle =
        slow_case("mirrors 1 and 2 trickle readme.txt, mirror 3 sends it at once", 3,
                  {{"m1.test", "readme.txt.zip", 1, 0, trickling},
                   {"m2.test", "readme.txt.zip", 1, 0, trickling}},
                  0, fast_one_sent_it);
    const MirrorCase all_trickle =
        slow_case("every mirror trickles readme.txt", 3, {{"", "readme.txt.zip", 1, 0, trickling}},
                  3, left_slow(2, 3));
    const MirrorCase only_one =
        slow_case("the only mirror trickles readme.txt", 1,
                  {{"", "readme.txt.zip", 1, 0, trickling}}, 1, left_slow(0, 1));
    run_cases({m1_m2_trickle, all_trickle, only_one});
}
