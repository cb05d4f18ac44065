// Zudezud installer entry point.
//
// Every call into the application shell (start-up, frame pass, shutdown) is
// in the [SECTION] Shell below, the folder picker goes into engine_windows;
// everything else is the installer's own start-up.
#include <csignal>
#include <string>

#include "Files/io_shortage.h"
#include "Files/io_utils.h"
#include "GenC/hl_alert.h"
#include "GenC/hl_init.h"
#include "GenC/hl_shutdown.h"
#include "GenC/hl_windows.h"
#include "GenH/hl_types.h"
#include "OOPS_cpp/pref.h"
#include "UTL/UTL_cmdline.h"
#include "installer/app_hooks.h"
#include "installer/destination.h"
#include "installer/disk_scan.h"
#include "installer/frame.h"
#include "installer/globals.h"
#include "installer/sub_wins.h"
#include "installer/temp_folder.h"

// ---------------------------------------------------------------------------
// [SECTION] Shell

static void shell_init(int argc, char** argv)
{
    VOVARU_init(argc, argv);
}

static void shell_frame()
{
    VOVARU_event_proc();
}

static void shell_finish()
{
    VOVARU_finishup(1);
}

// ---------------------------------------------------------------------------
// [SECTION] Installer start-up

// The top of the usage text; the library's options follow.
static const char* const kInstallerUsage =
    "Usage: zudezud_installer [-path <folder>] [--pref:<key>=<value> ...] [options...]\n"
    "\n"
    "INSTALLER OPTIONS\n"
    "-path <folder>\n"
    "    Install into or update this folder; only as the first two arguments.\n"
    "    Without it the folder in the preferences is used, else /Zudezud/.\n"
    "--pref:<key>=<value>\n"
    "    Set one preference for this run; it is saved with the others at exit.\n"
    "    Keys: _dest_dir_path, _proxy_host, _proxy_port_int (the proxy's port:\n"
    "    with _proxy_host, downloads go through that proxy; 0 or an empty host:\n"
    "    none), _stream_count (0 chooses by speed), _log_actions (1 writes every\n"
    "    file to Log.txt), _rename_folder, _always_ask_dir, _use_max_cpu, and\n"
    "    _proxy_port (the text typed in the preferences window: given here it is\n"
    "    saved, but changes nothing; the port used is _proxy_port_int). A key\n"
    "    that holds a number takes a whole number only; any other value is named\n"
    "    on standard error and changes nothing.\n"
    "--cmnds[=<path>]\n"
    "    List the commands one level below the path (\"all\": every command with\n"
    "    its description), then quit.\n"
    "\n"
    "OPTIONS OF ALL ZUDEZUD PROGRAMS\n";

int main(int argc, char** argv)
{
    // A write past the file-size limit (ulimit -f) then fails with EFBIG,
    // which is told and ends the installation in order, as a full disk does,
    // instead of killing the run halfway through a file. Before the log opens.
    std::signal(SIGXFSZ, SIG_IGN);
    // First, so that every save, even one of a start-up that fails, writes them.
    register_preferences();
    cmdline.app_usage = kInstallerUsage;
    cmdline.app_leading_option = "-path";
    cmdline.app_leading_refusal = dest_folder_refusal;
    shell_init(argc, argv);
    engine_windows.pick_folder = pick_folder_in_window;
    // However the run ends (quit, fatal alert, the X connection lost), an
    // installation stops as on QUIT (its extractions at their next step, so
    // the workers are not waited out), a scan stops its workers and the
    // folder goes.
    VOVARU_set_exit_cleanup([] {
        quit_flow();
        dir_scan_cancel();
        remove_private_temp();
    });
    log_system_folders();

    std::string home;
    get_OS_abs_path(kOsDirDefaultApps, home);
    dest_dir_path = default_dest_path(home);
    xer << "dest_dir_path=" << dest_dir_path << "\n";

    // A private folder, not the shared "/tmp/" itself: another user could
    // have planted links under the fixed names there.
    std::string tmp;
    get_OS_abs_path(kOsDirTemp, tmp);
    tmp = temp_parent(tmp);
    // Runs that were killed could not remove theirs, with an archive of up
    // to gigabytes in it.
    remove_ended_temps(tmp);
    if (int err = make_private_temp(tmp)) {
        // The program's own want of descriptors or memory is told as such,
        // and the run ends in order, not by an abort; the preferences, not
        // read yet, are not saved over.
        if (io_own_shortage(err)) {
            __VOVARU_alert(
                kWinMain,
                io_shortage_words("making a temporary folder for the downloads", "I have to quit"),
                "Error: " + error_str(err), tmp,
                std::string(kShortageCure) + ", then start me again.", t_alert, "main", __LINE__);
            VOVARU_finishup(0);
            return 1;
        }
        __VOVARU_alert(kWinMain, "I could not make a temporary folder for the downloads.",
                       "Error: " + error_str(err), tmp, "", t_exit, "main", __LINE__);
    }
    xer << "temp_path=" << temp_path << "\n";
    xer.flush();

    stls[603] = "OK";
    install_name = no_install_name;
    stg_set_defaults(stg);
    const std::string default_dest = dest_dir_path;
    pref.IO_set(kPrefSetInstaller, kPrefRead);

    // "dest_dir_path=" above logged the default; this is the folder used.
    const std::string dest_option = std::string(kPrefOptionPrefix) + "_dest_dir_path";
    const bool by_option = cmdline.has_option(dest_option.c_str()) &&
                           dest_folder_refusal(cmdline.get_option(dest_option.c_str())).empty();
    const char* source = dest_dir_path == default_dest ? "the default"
                         : by_option                   ? "--pref:"
                                                       : "the preferences";
    if (take_path_argument(argc, argv))
        source = "-path";
    else if (stg._always_ask_dir && pick_dest_path())
        source = nullptr; // the picker has logged the folder taken
    if (source) log_destination(source);

    while (!app_done)
        shell_frame();
    // The window's close, the window destroyed and the signals end the run
    // as QUIT does (a second time after QUIT: nothing is left to do): the
    // extractions on the workers stop, and nothing reads from the folder any
    // more.
    quit_flow();
    remove_private_temp();
    shell_finish();
    return 0;
}
