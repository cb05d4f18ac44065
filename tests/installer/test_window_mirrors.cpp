// The real program over two mirrors of which one says it has no file and
// the other is busy for it for ever: the installation ends, and its end
// names the file with each mirror's last answer.
#include "window_run.h"

#include <unistd.h>

TEST_F(WindowRun, AFileOneMirrorLacksAndTheOtherFailsIsGivenUp)
{
    WINDOW_RUN_BODY();
    // Mirror 2 is busy for Docs/late.txt; mirror 1 has no archive of it.
    ASSERT_TRUE(nginx.Restart(web, "location ~ ^/m2/.*late\\.txt\\.zip$ { return 503; }\n"))
        << nginx.failure();
    const std::string src = tmp / "src/";
    write_tree(src, {{"Docs/late.txt", "late\n"}, {"Docs/notes.txt", "notes\n"}});
    ReleasePlan plan;
    plan.source = src;
    plan.servers = {{"files.zudezud.test", "/m1/", "Mirror 1"},
                    {"files.zudezud.test", "/m2/", "Mirror 2"}};
    std::string err;
    const std::vector<ReleaseEntry> release = make_release(plan, web, &err);
    ASSERT_FALSE(release.empty()) << err;
    const std::string gone = web + "m1/" + plan.name + "/Zudezud/Docs/late.txt.zip";
    ASSERT_EQ(::unlink(gone.c_str()), 0) << gone;

    const std::string inst = tmp / "inst/Zudezud/";
    start_program({"-path", inst, "--pref:_proxy_host=127.0.0.1",
                   "--pref:_proxy_port_int=" + std::to_string(nginx.port())});
    install_and_agree();
    ASSERT_TRUE(poll_until([&] { return main_shown(); }, 20)); // the licence has gone
    // Paced tries, the failures of one mirror over 30 s at least: a generous bound.
    ASSERT_TRUE(poll_until([&] { return alert_shown(); }, 120)) << app.log();
    shot("alert-file-given-up");
    EXPECT_EQ(testnet::read_file(inst + "Docs/notes.txt"), "notes\n");
    EXPECT_FALSE(TempDir::exists(inst + "Docs/late.txt"));
    keys("Return"); // OK; the alert is logged once it is closed
    const char* const kAlert = "The installer cannot install a file of the release.";
    ASSERT_TRUE(poll_until([&] { return main_shown() && count_of(app.log(), kAlert) == 1; }, 20))
        << app.log();
    const std::string log = app.log();
    const std::string why = "Error: the servers do not have this file or fail to send it "
                            "(files.zudezud.test/m1/" +
                            plan.name + "/: the server answered 404 Not Found; " +
                            "files.zudezud.test/m2/" + plan.name + "/: the server answered 503 ";
    EXPECT_NE(log.find(std::string(kAlert) + "\nFile: " + inst + "Docs/late.txt\n" + why),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Could not install " + inst + "Docs/late.txt: " + why), std::string::npos)
        << log;
    quit_and_expect_exit_0();
}
