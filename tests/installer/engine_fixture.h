// Shared set-up of the installer engine tests: a clean engine state, a
// private destination and temporary folder, the log in a temp file, and the
// modal windows replaced by scripted answers.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "GenH/hl_app.h"
#include "GenH/hl_types.h"
#include "OOPS_cpp/http.h"
#include "OOPS_cpp/pref.h"
#include "UTL/UTL_cmdline.h"
#include "UTL/UTL_time.h"
#include "installer/app_hooks.h"
#include "installer/choices.h"
#include "installer/dest_lock.h"
#include "installer/destination.h"
#include "installer/directory.h"
#include "installer/disk_scan.h"
#include "installer/folders.h"
#include "installer/frame.h"
#include "installer/globals.h"
#include "installer/retry.h"
#include "installer/serverlist.h"
#include "installer/streams.h"
#include "installer/sub_wins.h"
#include "installer/temp_folder.h"
#include "installer/unpacking.h"
#include "support/alert_probe.h"
#include "support/fake_clock.h"
#include "support/nginx.h"
#include "support/temp_dir.h"

// What the scripted windows saw and will answer.
struct ScriptedWindows {
    int eula_answer = 1;
    int eula_calls = 0;
    std::deque<int> answers; // select_alert answers, in order; kAskKeepFile when empty
    std::vector<std::pair<std::string, int>> asked; // path, gone
    std::string picked;                             // folder the picker answers; "" cancels
};
inline ScriptedWindows& scripted()
{
    static ScriptedWindows s;
    return s;
}

inline int scripted_eula()
{
    ++scripted().eula_calls;
    return scripted().eula_answer;
}
inline int scripted_ask(std::string path, int gone)
{
    scripted().asked.emplace_back(path, gone);
    if (scripted().answers.empty()) return kAskKeepFile;
    int a = scripted().answers.front();
    scripted().answers.pop_front();
    return a;
}
inline void scripted_progress(float, float, float, int, std::string, std::string) {}
inline int scripted_pick(const std::string&, std::string& chosen)
{
    if (scripted().picked.empty()) return 0;
    chosen = scripted().picked;
    return 1;
}

// A new run of the program over the engine's globals, as its start makes
// one: the installer's state at its defaults, HOME at home, and the command
// line args (after the program's name) read with the preferences they set.
// The destination the test has set is the run's "-path": it stands over the
// preferences (where an earlier run's rename saved its folder); an empty one
// leaves them to name it.
inline void begin_program_run(const std::string& home, const std::vector<std::string>& args)
{
    const std::string path_given = dest_dir_path;
    stg = stg_struct{};
    stg_set_defaults(stg);
    install_name = no_install_name;
    sim_info.clear();
    deleted_files.clear();
    this_install_has_exes = 0;
    next = next_class();
    slot_failures_clear();
    app_done = 0;
    setenv("HOME", home.c_str(), 1);
    std::vector<const char*> argv = {"zudezud_installer"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    cmdline.options.clear();
    cmdline.init_unix(static_cast<int>(argv.size()), argv.data());
    pref.IO_set(kPrefSetInstaller, kPrefRead);
    if (!path_given.empty()) dest_dir_path = path_given;
}

// How frames_to_the_end ended.
enum class run_end {
    ready,     // the lists read and the destination scanned (INSTALL not pressed)
    finished,  // the installation ended
    idle,      // INSTALL pressed, and no installation runs nor is the disk looked at again
    timed_out, // the time ran out
    quit,      // the program asked to end
};
// Frames of the program for at most limit_s of real time, until the lists
// are read and the destination scanned; with press, INSTALL then, and frames
// until the installation finishes, or (idle_ends) is idle again: declined,
// cancelled, or stopped before it began. between runs after each frame.
inline run_end frames_to_the_end(bool press, double limit_s, bool idle_ends,
                                 const std::function<void()>& between = nullptr)
{
    const auto t0 = std::chrono::steady_clock::now();
    bool pressed = false;
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() < limit_s) {
        xtim.xtim_update();
        engine_frame();
        if (app_done) return run_end::quit;
        if (stg.dir_state == kDirReady && !pressed) {
            if (!press) return run_end::ready;
            pressed = true;
            install_flow();
        }
        if (pressed && idle_ends && stg.install_state == kInstallIdle && !dir_looking_again())
            return run_end::idle;
        if (pressed && stg.install_state == kInstallFinished) return run_end::finished;
        if (between) between();
    }
    return run_end::timed_out;
}

// The options that send a run's requests to the nginx on loopback at port.
inline std::vector<std::string> via_loopback_proxy(int port)
{
    return {"--pref:_proxy_host=127.0.0.1", "--pref:_proxy_port_int=" + std::to_string(port)};
}

class EngineTest : public ::testing::Test
{
  protected:
    TempDir tmp;      // holds dest/, temp/ and the log
    TempCwd cwd;      // alerts write MemoryLog.txt into the current folder
    std::string dest; // destination folder, ends in '/'
    // HOME before the test: its own is tmp/home, so a save of the
    // preferences (a rename saves them) never writes the user's.
    std::string home_before;
    bool home_set = false, had_home = false;

    void SetUp() override
    {
        if (!home_set) {
            had_home = getenv("HOME") != nullptr;
            home_before = had_home ? getenv("HOME") : "";
            home_set = true;
        }
        ::mkdir((tmp / "home").c_str(), 0755);
        setenv("HOME", (tmp / "home").c_str(), 1);
        scripted() = ScriptedWindows();
        engine_set_windows_hook({scripted_eula, scripted_ask, scripted_progress, scripted_pick});
        ::mkdir((tmp / "dest").c_str(), 0755); // SetUp may run again inside a test
        ::mkdir((tmp / "temp").c_str(), 0700);
        dest = tmp / "dest/";
        dest_dir_path = dest;
        temp_path = tmp / "temp/";
        if (xer.is_open()) xer.close();
        xer.clear();
        xer.open(tmp / "Log.txt");
        stg = stg_struct{};
        stg_set_defaults(stg);
        install_name = no_install_name;
        for (int i = 0; i < kMaxServers; ++i)
            server_name[i] = server_path[i] = server_desc[i] = "";
        sim_info.clear();
        deleted_files.clear();
        this_install_has_exes = 0;
        for (int s = 0; s < kNetSlots; ++s)
            http.net_cancel(s);
        http._proxy_host.clear();
        http._proxy_port.clear();
        http._proxy_port_int = 0;
        next = next_class();
        slot_failures_clear();
        http.ForgetFailures();
        app_done = 0;
        directory_unpack_stop();
        dir_scan_cancel();
        dest_lock_release();
        dest_busy = 0;
    }
    void TearDown() override
    {
        directory_unpack_stop();
        dir_scan_cancel();
        dest_lock_release();
        for (int s = 0; s < kNetSlots; ++s)
            http.net_cancel(s);
        xer.close();
        xer.clear();
        if (had_home)
            setenv("HOME", home_before.c_str(), 1);
        else
            unsetenv("HOME");
    }

    std::string log_text()
    {
        xer.flush();
        return TempDir::read(tmp / "Log.txt");
    }
    // A file below dest (parents made).
    void put(const std::string& rel, const std::string& content)
    {
        std::string full = dest + rel;
        for (std::size_t k = dest.size(); k < full.size(); ++k)
            if (full[k] == '/') ::mkdir(full.substr(0, k).c_str(), 0755);
        std::ofstream(full, std::ios::binary) << content;
    }
    // Writes a directory list file and returns its path.
    std::string dir_file(const std::string& body,
                         const std::string& header = "I\n900 version\nINSTALLER\n")
    {
        std::string p = tmp / "temp/directory.txt";
        std::ofstream(p, std::ios::binary) << header << body;
        return p;
    }
};
