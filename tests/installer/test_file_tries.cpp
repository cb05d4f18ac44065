// A file that some server said it does not have: which server each try
// asks, and after how many tries the file is given up, whatever the others
// answer.
#include "engine_fixture.h"

#include "installer/file_tries.h"

namespace
{

// What a server answers for the file: it lacks it (404), or it fails (503,
// a refused connection...).
enum answer { kLacks, kFails };

class FileTriesTest : public EngineTest
{
  protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        file_tries_reset();
    }
    void servers(int n)
    {
        stg.server_count = n;
        for (int i = 0; i < n; ++i) {
            server_name[i] = "files.test";
            server_path[i] = "/m" + std::to_string(i + 1) + "/";
        }
    }
    // Downloads of file 7 with each server answering as `answers` says (the
    // server chosen for all going round while none said it lacks the file),
    // until it is given up (its tries then) or `limit` downloads (-1). u
    // weighs the choice of a server not yet asked.
    int tries_until_given_up(const std::vector<answer>& answers, int limit, double u = 0.0)
    {
        for (int t = 1; t <= limit; ++t) {
            int s = file_tries_server(7);
            if (s < 0) s = chosen++ % stg.server_count;
            EXPECT_GE(s, 0);
            EXPECT_LT(s, stg.server_count);
            if (answers[s] == kFails) {
                file_tries_failed(7, s, "the server answered 503 Service Unavailable", u);
                continue;
            }
            if (file_tries_lacked(7, s, "the server answered 404 Not Found", u))
                return file_tries_count(7);
            EXPECT_GT(file_tries_bound(7), file_tries_count(7));
        }
        return -1;
    }
    int chosen = 0;
};

} // namespace

// Each server lacks the file or fails it. The file is given up after three
// tries at least, one from each server, three in a row from each one that
// fails, and one last that lacks it; never when no server said it lacks it.
TEST_F(FileTriesTest, GivenUpOnceEveryServerLacksOrFailsIt)
{
    const struct {
        const char* name;
        std::vector<answer> answers;
        int tries; // -1: never given up (within 200 tries)
    } cases[] = {
        {"one server lacks it", {kLacks}, 3},
        {"two lack it", {kLacks, kLacks}, 3},
        {"five lack it", {kLacks, kLacks, kLacks, kLacks, kLacks}, 5},
        {"one lacks it, one fails", {kLacks, kFails}, 5},
        // The first failure, before any server lacked it, is not counted.
        {"one fails, one lacks it", {kFails, kLacks}, 5},
        {"two lack it, two fail", {kLacks, kFails, kLacks, kFails}, 9},
        {"one lacks it, three fail", {kLacks, kFails, kFails, kFails}, 11},
        {"one server fails", {kFails}, -1},
        {"every server fails", {kFails, kFails, kFails}, -1},
    };
    for (const auto& c : cases) {
        for (double u : {0.0, 0.5, 0.99}) {
            SCOPED_TRACE(std::string(c.name) + ", u " + std::to_string(u));
            file_tries_reset();
            chosen = 0;
            servers(static_cast<int>(c.answers.size()));
            EXPECT_EQ(tries_until_given_up(c.answers, 200, u), c.tries);
            if (c.tries == -1) continue;
            EXPECT_EQ(file_tries_bound(7), file_tries_count(7));
            const bool alike =
                std::find(c.answers.begin(), c.answers.end(), kFails) == c.answers.end();
            EXPECT_EQ(file_tries_lacked_alike(7), alike);
        }
    }
}

// Each server's last answer, in the list's order.
TEST_F(FileTriesTest, AnswersNameEachServer)
{
    servers(2);
    EXPECT_FALSE(file_tries_lacked(7, 1, "the server answered 410 Gone", 0.0));
    file_tries_failed(7, 0, "the connection was refused", 0.0);
    EXPECT_EQ(file_tries_answers(7), "files.test/m1/: the connection was refused; "
                                     "files.test/m2/: the server answered 410 Gone");
    // Both lack it now, in other words: each is named.
    EXPECT_TRUE(file_tries_lacked(7, 0, "the server answered 404 Not Found", 0.0));
    EXPECT_FALSE(file_tries_lacked_alike(7));
    EXPECT_EQ(file_tries_answers(7), "files.test/m1/: the server answered 404 Not Found; "
                                     "files.test/m2/: the server answered 410 Gone");
    EXPECT_EQ(file_tries_answers(8), "");
    EXPECT_EQ(file_tries_server(8), -1);
}

// The net goes down after a server said it lacks the file: no failure
// counts while no server answers, the file waits as long as it takes; once
// the net is back, the server that has it is asked again before the file
// could be given up, and one that still fails needs its three failures
// anew.
TEST_F(FileTriesTest, ANetThatIsDownGivesNoFileUp)
{
    servers(2);
    EXPECT_FALSE(file_tries_lacked(7, 0, "the server answered 404 Not Found", 0.0));
    for (int t = 0; t < 100; ++t) {
        const int s = file_tries_server(7);
        ASSERT_GE(s, 0);
        file_tries_failed(7, s, "the connection was refused", 0.0);
    }
    EXPECT_EQ(file_tries_count(7), 101);
    // Back, and the second server has the file: it is asked before the file
    // could be given up.
    int s = file_tries_server(7);
    if (s == 0) {
        EXPECT_FALSE(file_tries_lacked(7, 0, "the server answered 404 Not Found", 0.0));
        s = file_tries_server(7);
    }
    EXPECT_EQ(s, 1);
    // Or it fails on: three failures in a row counted anew, and a check.
    const int before = file_tries_count(7);
    const int given_up = tries_until_given_up({kLacks, kFails}, 20);
    EXPECT_GE(given_up, before + 4);
    EXPECT_LE(given_up, before + 6);
}

// A server too slow for a file leaves it for one not yet asked; once every
// server has been asked, none is left for slowness, and slowness alone never
// gives the file up, whatever the others answer.
TEST_F(FileTriesTest, SlownessAloneGivesNoFileUp)
{
    for (int n : {1, 2, 4}) {
        SCOPED_TRACE(n);
        servers(n);
        file_tries_reset();
        // Not kept yet: every other server is one not yet asked.
        EXPECT_EQ(file_tries_unasked_other(7, 0), n > 1);
        std::vector<bool> asked(n, false);
        int s = 0;
        for (int k = 0; k < n; ++k) {
            EXPECT_FALSE(asked[s]) << s;
            asked[s] = true;
            EXPECT_EQ(file_tries_unasked_other(7, s), k < n - 1);
            if (k == n - 1) break;
            file_tries_slow(7, s, "the transfer was too slow (10 bytes in 60 seconds)", 0.5);
            s = file_tries_server(7);
            ASSERT_GE(s, 0);
            ASSERT_LT(s, n);
        }
        // The others lack it and say so again and again: the slow ones
        // still hold it, so it is never given up.
        for (int t = 0; t < 20 && n > 1; ++t)
            EXPECT_FALSE(
                file_tries_lacked(7, (s + 1) % n, "the server answered 404 Not Found", 0.5))
                << t;
    }
}
