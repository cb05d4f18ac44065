// The log stream: a write, flush or close the file refuses is told once on
// standard error, and the program goes on; a log that works says nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>

#include "GenH/hl_log.h"
#include "support/temp_dir.h"

namespace
{

constexpr const char* kFull = "/dev/full"; // every write: ENOSPC

std::string full_line()
{
    return std::string("Zudezud: cannot write the log file ") + kFull +
           " (No space left on device); going on without it.\n";
}

TEST(LogFile, AWriteTheDiskRefusesIsToldOnce)
{
    struct stat st;
    // Without /dev/full there is no file that refuses every write, so the case cannot be built and
    // is skipped.
    if (stat(kFull, &st) != 0) GTEST_SKIP() << kFull << " is not there";
    // Each case reaches the refused write by another path: an explicit flush, one write too big to
    // buffer, a buffer filled by many small writes, or the flush done by close.
    const struct {
        const char* what;
        std::function<void(log_file&)> writes;
    } cases[] = {
        {"a line flushed, then more",
         [](log_file& log) {
             log << "a line\n" << std::flush;
             log << "another\n" << std::flush;
             log.flush();
         }},
        {"one write larger than the buffer",
         [](log_file& log) { log << std::string(100000, 'x'); }},
        {"many lines that fill the buffer",
         [](log_file& log) {
             // Enough lines that the buffer must be written out before any flush or close asks for
             // it.
             for (int i = 0; i < 10000; ++i)
                 log << "line " << i << "\n";
         }},
        {"lines left for the close", [](log_file& log) { log << "last words\n"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log_file log;
        log.open(kFull);
        ASSERT_TRUE(log.is_open());
        ::testing::internal::CaptureStderr();
        c.writes(log);
        log.close();
        log << "after the close\n" << std::flush; // a closed log says nothing
        const std::string err = ::testing::internal::GetCapturedStderr();
        // Exactly one message, although several writes and the close itself were all refused.
        EXPECT_EQ(err, full_line());
        // The failure state outlasts the close, as an ofstream's does.
        EXPECT_TRUE(log.fail());
    }
}

TEST(LogFile, ALogThatWorksSaysNothingAndAReopenedOneIsToldAgain)
{
    TempDir tmp;
    log_file log;
    ::testing::internal::CaptureStderr();
    log << "before any open\n" << std::flush; // nothing open: nothing to tell
    // Clears the failure left by the write to the unopened log, so the fail check below judges
    // only the writes after the open.
    log.clear();
    log.open(tmp / "Log.txt", std::ios::trunc);
    log << "one " << 2 << "\n" << std::flush;
    log << std::string(100000, 'y') << "\n";
    log.close();
    EXPECT_FALSE(log.fail());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The large write went through whole, after the short line, with nothing lost or reordered.
    EXPECT_EQ(TempDir::read(tmp / "Log.txt"), "one 2\n" + std::string(100000, 'y') + "\n");

    struct stat st;
    if (stat(kFull, &st) != 0) GTEST_SKIP() << kFull << " is not there";
    // Two rounds: the once-only message belongs to each open, so a reopened log on the same full
    // device tells it again.
    for (int open = 0; open < 2; ++open) {
        ::testing::internal::CaptureStderr();
        log.open(kFull);
        log << "x\n" << std::flush;
        log << "y\n" << std::flush;
        log.close();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), full_line()) << open;
    }
}

TEST(LogFile, AFileThatDoesNotOpenFailsAsAnOfstreamDoes)
{
    log_file log;
    ::testing::internal::CaptureStderr();
    log.open("/nonexistent-folder-of-the-log/Log.txt");
    EXPECT_FALSE(log.is_open());
    EXPECT_TRUE(log.fail());
    log << "dropped\n" << std::flush;
    // An open that fails is not a refused write: neither it nor the dropped line prints anything.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

} // namespace
