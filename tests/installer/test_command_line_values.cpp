// The real program given --pref: values their keys cannot hold: each is
// named on stderr and changes nothing, so the saved proxy still carries the
// requests and the saved values are saved again at exit.
#include <gtest/gtest.h>

#include <string>

#include "support/nginx.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "support/xvfb.h"

namespace
{
std::string refused(const std::string& key, const std::string& value)
{
    return "Zudezud: ignoring \"--pref:" + key + "=" + value + "\": " + key +
           " takes a whole number (-2147483648 to 2147483647).\n";
}
} // namespace

// The preferences hold a proxy (nginx on loopback, which answers the server
// list's request as any proxy would pass it on), renaming on and two
// streams. Values that are no whole number leave all of that: the server
// list is asked through the proxy, and the file saved at the end (SIGTERM
// saves as QUIT does) holds the same values. _proxy_port, the port as typed
// in the preferences window, is taken and saved, and sends nothing elsewhere.
TEST(CommandLineValues, AValueItsKeyCannotHoldChangesNothing)
{
    if (!testnet::nginx_installed()) GTEST_SKIP() << "nginx is not installed";
    TempDir dir;
    ASSERT_EQ(run_capture("cp " + shell_quote(ZUDEZUD_INSTALLER_EXE) + " " +
                          shell_quote(dir / "zudezud_installer"))
                  .status,
              0);
    testnet::Nginx proxy;
    ASSERT_TRUE(proxy.Start(dir.path())) << proxy.failure();
    const std::string port = std::to_string(proxy.port());
    dir.mkdir(".zudezud");
    const std::string saved = "I\n9001 version\n_use_max_cpu 0\n_rename_folder 1\n_stream_count "
                              "2\n_log_actions 0\n_always_ask_dir 0\n_dest_dir_path " +
                              dir / "dest/" + "\n_proxy_host 127.0.0.1\n_proxy_port_int " + port +
                              "\n";
    dir.write(".zudezud/Zudezud Installer.prf", saved);
    std::string home = dir.path();
    home.pop_back();
    const std::string args = "--pref:_proxy_port_int=abc --pref:_rename_folder=yes "
                             "--pref:_stream_count=80abc --pref:_log_actions= "
                             "--pref:_use_max_cpu=0x1 --pref:_always_ask_dir=+0 "
                             "--pref:_proxy_port=99999";
    const XvfbResult r =
        xvfb_run("cd " + shell_quote(dir.path()) + " || exit 1; HOME=" + shell_quote(home) +
                 " ./zudezud_installer " + args +
                 " >out.txt 2>err.txt & pid=$!; for i in $(seq 400); do grep -q serverlist " +
                 shell_quote(proxy.access_log()) +
                 " 2>/dev/null && break; sleep 0.05; done; kill -TERM $pid; wait $pid");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(proxy.ReadAccessLog().find("serverlist"), std::string::npos)
        << TempDir::read(dir / "Log.txt");
    // In the preferences' order, one line each.
    EXPECT_EQ(TempDir::read(dir / "err.txt"),
              refused("_use_max_cpu", "0x1") + refused("_rename_folder", "yes") +
                  refused("_stream_count", "80abc") + refused("_log_actions", "") +
                  refused("_proxy_port_int", "abc"));
    const std::string log = TempDir::read(dir / "Log.txt");
    EXPECT_EQ(count_of(log, "Preferences: ignoring \"--pref:"), 5) << log;
    EXPECT_EQ(TempDir::read(dir / ".zudezud/Zudezud Installer.prf"),
              "I\n9001 version\n_use_max_cpu 0\n_rename_folder 1\n_stream_count 2\n_log_actions "
              "0\n_always_ask_dir 0\n_dest_dir_path " +
                  dir / "dest/" + "\n_proxy_host 127.0.0.1\n_proxy_port 99999\n_proxy_port_int " +
                  port + "\n");
}

// --help names the key the proxy's port is read from, says that _proxy_port
// changes nothing, and what a value a number key cannot hold does.
TEST(CommandLineValues, HelpSaysWhichProxyKeyCounts)
{
    TempDir dir; // the program copied there writes its log there
    const XvfbResult r =
        run_capture("cd " + shell_quote(dir.path()) + " && cp " +
                    shell_quote(ZUDEZUD_INSTALLER_EXE) + " . && ./zudezud_installer --help 2>&1");
    EXPECT_EQ(r.status, 0);
    std::string text = r.output;
    for (std::size_t at = text.find("\n    "); at != std::string::npos;
         at = text.find("\n    ", at))
        text.replace(at, 5, " ");
    for (const char* said : {
             "_proxy_port_int (the proxy's port: with _proxy_host, downloads go through that "
             "proxy; 0 or an empty host: none)",
             "_proxy_port (the text typed in the preferences window: given here it is saved, but "
             "changes nothing; the port used is _proxy_port_int)",
             "A key that holds a number takes a whole number only; any other value is named on "
             "standard error and changes nothing.",
         })
        EXPECT_NE(text.find(said), std::string::npos) << said << "\n" << r.output;
}
