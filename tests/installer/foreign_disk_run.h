// The real program run through its window onto a FAT drive mounted through
// FUSE (support/fuse_disk.h): the fixture of the tests that install onto
// exFAT and FAT as a user's drive is.
#pragma once

#include "window_run.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "GenH/hl_mnw.h"
#include "support/fuse_disk.h"

// A test body's start: skipped, saying why, where why_not (asked once,
// outside the namespace) is not "" or there is no nginx; then in a private
// network and mount namespace, under its own Xvfb, nginx and the program
// ready.
#define EXFAT_DISK_BODY(why_not)                                                                   \
    do {                                                                                           \
        if (!testnet::nginx_installed()) GTEST_SKIP() << "nginx is not installed";                 \
        if (!xvfb_inside() && !std::getenv(kNsMark)) {                                             \
            const std::string why = why_not;                                                       \
            if (!why.empty()) GTEST_SKIP() << why;                                                 \
        }                                                                                          \
        NEEDS_PRIVATE_NET();                                                                       \
        XVFB_TEST_BODY(kXvfbScreen1024);                                                           \
        prepare();                                                                                 \
        if (HasFatalFailure()) return;                                                             \
    } while (0)

class ForeignDisk : public WindowRun
{
  protected:
    // The licence over the main screen: its window is wider than an
    // alert's, and a point near its left edge is not the backdrop.
    bool licence_shown()
    {
        if (!modal_shown()) return false;
        const ShownPixels p = screen();
        const unsigned char *ref = p.at(2, 740),
                            *in = p.at(window_at(kWinLicence).x + 20, kResY / 2);
        for (int c = 0; c < 3; ++c)
            if (std::abs(in[c] - ref[c]) > 2) return true;
        return false;
    }
    // The program started with args, its lists read, INSTALL pressed and
    // the licence agreed to.
    void start_and_agree(const std::vector<std::string>& args)
    {
        start_program(args);
        if (HasFatalFailure()) return;
        wait_for_lists();
        if (HasFatalFailure()) return;
        click({}, 491, 89); // INSTALL
        ASSERT_TRUE(poll_until([&] { return licence_shown(); }, 20));
        click(window_at(kWinLicence), 429, 21); // AGREE
    }
    // A run of the program until its installation is told finished or
    // stopped in the log, or an alert shows: INSTALL, then AGREE.
    std::string install(const std::vector<std::string>& args)
    {
        start_and_agree(args);
        if (HasFatalFailure()) return "";
        // An alert may follow the licence at once: only one shown after the
        // licence has gone counts.
        EXPECT_TRUE(poll_until([&] { return !licence_shown(); }, 20));
        return until_told_ended();
    }
    // The log once the installation is told finished or stopped in it, or
    // an alert shows. Right after an answer to a question its window still
    // shows until the next frame, and looks like an alert: there pass
    // end_line_only, and only the log's end line counts.
    std::string until_told_ended(bool end_line_only = false)
    {
        std::string log;
        EXPECT_TRUE(poll_until(
            [&] {
                log = app.log();
                return log.find("Installation finished") != std::string::npos ||
                       log.find("Installation stopped") != std::string::npos ||
                       (!end_line_only && alert_shown());
            },
            90))
            << log;
        return log;
    }
};
