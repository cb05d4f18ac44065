// The real program started under a file-size limit (as `prlimit --fsize`
// starts it) installing a release with a file past that limit: the run is
// not killed halfway through a file, the stop is told once, naming the file
// and the limit, and the user's earlier copy stays as it was.
#include "window_run.h"

#include "support/file_fixtures.h"
#include "support/text.h"

// The file past the limit comes as an archive the limit lets through (its
// zeros pack small: the extraction meets the limit), and as one it does not
// (noise: the download meets it). Either way the run goes on after the
// alert's OK, and QUIT ends it with status 0.
TEST_F(WindowRun, AFilePastTheFileSizeLimitStopsTheInstallationInOrder)
{
    WINDOW_RUN_BODY();
    constexpr rlim_t kLimit = 256 * 1024;
    const struct {
        const char* name;
        bool noise; // else zeros
        const char* alert;
    } cases[] = {
        {"zeros", false, "The installer cannot extract a file."},
        {"noise", true,
         "The installer cannot download a file: it is larger than this run may "
         "write."},
    };
    const std::string limit_words = "File too large: this run may write files of at most " +
                                    std::to_string(kLimit) +
                                    " bytes (its file-size limit, ulimit -f)";
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = tmp / ("src-" + std::string(c.name) + "/");
        const std::string inst = tmp / ("inst" + std::to_string(++n) + "/Zudezud/");
        ReleasePlan plan;
        plan.source = src;
        plan.name = "9.00r" + std::to_string(n);
        plan.servers = {{"files.zudezud.test", "/files/", "Main server"}};
        write_tree(src, {{"Resources/readme.txt", "readme\n"}});
        if (c.noise)
            write_tree(src, {{"Resources/huge.bin", noise(2 * kLimit)}});
        else
            plan.zeros["Resources/huge.bin"] = 4 * kLimit;
        plan.older["Resources/huge.bin"] = {"the user's earlier copy\n"};
        std::string err;
        ASSERT_FALSE(make_release(plan, web, &err).empty()) << err;
        write_tree(tmp / ("inst" + std::to_string(n) + "/"), {});
        write_tree(inst, {{"Resources/huge.bin", "the user's earlier copy\n"}});

        ::unlink((app.dir + "Log.txt").c_str());
        app.file_size = kLimit;
        start_program({"-path", inst, "--pref:_proxy_host=127.0.0.1",
                       "--pref:_proxy_port_int=" + std::to_string(nginx.port()),
                       "--pref:_rename_folder=0"});
        if (HasFatalFailure()) return;
        wait_for_lists();
        if (HasFatalFailure()) return;
        click({}, 491, 89); // INSTALL
        ASSERT_TRUE(poll_until([&] { return modal_shown(); }, 20));
        click(window_at(kWinLicence), 429, 21); // AGREE
        ASSERT_TRUE(poll_until([&] { return alert_shown() || app.exited(0); }, 60)) << app.log();
        ASSERT_EQ(app.pid > 0, true) << "the run ended: status " << app.status << "\n" << app.log();
        shot(std::string("too-large-") + c.name);
        keys("Return"); // OK; the alert is logged once it is closed
        std::string log;
        ASSERT_TRUE(poll_until(
            [&] {
                log = app.log();
                return main_shown() && log.find(c.alert) != std::string::npos;
            },
            20))
            << log;
        EXPECT_EQ(count_of(log, c.alert), 1) << log;
        EXPECT_NE(log.find(std::string(c.alert) + "\nError: " + limit_words + "\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Destination: " + inst + "Resources/huge.bin\n"), std::string::npos)
            << log;
        EXPECT_EQ(log.find("Installation finished"), std::string::npos) << log;
        // The earlier copy stays, and nothing of ours is left beside it.
        EXPECT_EQ(testnet::read_file(inst + "Resources/huge.bin"), "the user's earlier copy\n");
        for (const std::string& name : list_dir(inst + "Resources"))
            EXPECT_TRUE(name == "huge.bin" || name == "readme.txt" || name == "preferences")
                << name;
        const std::string temp = run_temp_folder();
        quit_and_expect_exit_0();
        if (!temp.empty()) {
            EXPECT_FALSE(TempDir::exists(temp)) << temp;
        }
    }
}
