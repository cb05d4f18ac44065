// A destination whose path leaves too little room for the fixed folders an
// installation makes (Resources/preferences is the longest) though the
// release's own files fit: the main screen refuses it before INSTALL lights,
// as it refuses a file's path too long, and the program never ends by an
// abort. One byte shorter, the installation goes through.
#include "window_run.h"

#include <sys/stat.h>

#include "Files/io_map.h"
#include "support/text.h"

namespace
{
// A folder below base (which ends in '/') whose path, its last '/' included,
// is exactly bytes long; made with its parents.
std::string folder_of_length(const std::string& base, std::size_t bytes)
{
    std::string p = base;
    while (p.size() < bytes) {
        const std::size_t left = bytes - p.size();
        // Names of at most 200 bytes, none shorter than 2 with its '/'.
        const std::size_t name = left > 202 ? 200 : left <= 200 ? left - 1 : left - 3;
        p += std::string(name, 'd') + "/";
        ::mkdir(p.c_str(), 0755);
    }
    return p;
}
} // namespace

TEST_F(WindowRun, ADestinationTooLongForTheFixedFoldersIsRefusedOnTheMainScreen)
{
    WINDOW_RUN_BODY();
    const std::string src = tmp / "src/";
    write_tree(src, {{"Resources/a.txt", "a\n"}});
    ReleasePlan plan;
    plan.source = src;
    plan.servers = {{"files.zudezud.test", "/files/", "Main server"}};
    std::string err;
    ASSERT_FALSE(make_release(plan, web, &err).empty()) << err;

    const std::size_t longest = std::string("Resources/preferences").size();
    const std::size_t fits = kMaxFilePath - longest; // the longest destination that fits
    const struct {
        std::size_t bytes;
        bool refused;
    } rows[] = {{fits, false}, {fits + 1, true}, {480, true}, {600, true}};
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE("destination of " + std::to_string(row.bytes) + " bytes");
        const std::string base = tmp / ("d" + std::to_string(++n) + "/");
        ::mkdir(base.c_str(), 0755);
        const std::string dest = folder_of_length(base, row.bytes);
        ASSERT_EQ(dest.size(), row.bytes);
        ::unlink((app.dir + "Log.txt").c_str());
        start_program({"-path", dest, "--pref:_proxy_host=127.0.0.1",
                       "--pref:_proxy_port_int=" + std::to_string(nginx.port()),
                       "--pref:_rename_folder=0"});
        if (HasFatalFailure()) return;
        if (!row.refused) {
            wait_for_lists();
            if (HasFatalFailure()) return;
            click({}, 491, 89); // INSTALL
            ASSERT_TRUE(poll_until([&] { return modal_shown(); }, 20));
            click(window_at(kWinLicence), 429, 21); // AGREE
            ASSERT_TRUE(poll_until(
                [&] { return app.log().find("Installation finished") != std::string::npos; }, 60))
                << app.log();
            EXPECT_EQ(testnet::read_file(dest + "Resources/a.txt"), "a\n");
            struct stat st;
            EXPECT_EQ(::stat((dest + "Resources/preferences").c_str(), &st), 0);
            quit_and_expect_exit_0();
            continue;
        }
        const std::string refused = dest + "Resources/preferences";
        std::string log;
        ASSERT_TRUE(poll_until(
            [&] {
                log = app.log();
                return log.find("is too long for this destination") != std::string::npos;
            },
            60))
            << log;
        EXPECT_NE(log.find("the path '" + dest), std::string::npos) << log;
        ASSERT_TRUE(poll_until([&] { return main_shown() && status_tells_a_failure(); }, 20));
        shot("refused-" + std::to_string(row.bytes));
        EXPECT_FALSE(install_is_green());
        // INSTALL pressed all the same does nothing.
        click({}, 491, 89);
        usleep(300000);
        EXPECT_TRUE(main_shown());
        EXPECT_EQ(app.log().find("String too long!"), std::string::npos);
        EXPECT_FALSE(TempDir::exists(refused));
        quit_and_expect_exit_0();
    }
}
