// INSTALL's start over an up-to-date installation, without a network or a
// window: for bench/README.md's "INSTALL start" figure.
//
//   install_start_bench [files] [rounds]
//
// Makes an installation of `files` files (default 2000) of up to 8 KiB in
// 40 folders under $TMPDIR (default /tmp), a directory list that lists them
// as they are, and scans it once on the library's workers. Then, in
// interleaved rounds after one untimed round of each, times
//   before: the steps INSTALL ran on the scan's results alone (the
//           destination made and locked, the release's folders, the
//           decisions);
//   now:    install_flow as it is, which first looks again at every file;
//   look:   the look again alone.
// The licence is accepted and nothing is to be fetched, so each INSTALL ends
// at once and is set back to idle. Prints the median and range of each.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Files/io_md5.h"
#include "GenH/hl_types.h"
#include "Thread/hl_thread.h"
#include "installer/choices.h"
#include "installer/dest_lock.h"
#include "installer/directory.h"
#include "installer/disk_scan.h"
#include "installer/folders.h"
#include "installer/frame.h"
#include "installer/globals.h"
#include "installer/sub_wins.h"

namespace
{
using clock_type = std::chrono::steady_clock;

int accept_terms()
{
    return 1;
}
int keep_all(std::string, int)
{
    return kAskKeepFile;
}
void no_progress(float, float, float, int, std::string, std::string) {}

double timed(const std::function<void()>& fn)
{
    const auto t0 = clock_type::now();
    fn();
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

void print(const char* name, std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    std::printf("%-7s median %.2f ms (%.2f to %.2f ms, %zu rounds)\n", name, t[t.size() / 2] * 1e3,
                t.front() * 1e3, t.back() * 1e3, t.size());
}
} // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    const char* tmpdir = std::getenv("TMPDIR");
    std::string root = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/install_start.XXXXXX";
    if (!mkdtemp(&root[0])) return 1;
    root += "/";
    xer.open("/dev/null");
    THREAD_init();
    THREAD_make_workers();
    engine_set_windows_hook({accept_terms, keep_all, no_progress, nullptr});
    stg_set_defaults(stg);
    stg._rename_folder = 0;
    install_name = no_install_name;
    dest_dir_path = root + "Zudezud/";
    mkdir(dest_dir_path.c_str(), 0755);

    // The installation and its list.
    std::string list = "I\n900 version\nINSTALLER\n";
    unsigned seed = 1;
    for (int f = 0; f < files; ++f) {
        const std::string folder = "dir" + std::to_string(f % 40) + "/";
        const std::string rel = folder + "file" + std::to_string(f) + ".txt";
        mkdir((dest_dir_path + folder).c_str(), 0755);
        seed = seed * 1103515245 + 12345;
        const std::string data((seed >> 8) % 8192 + 1, static_cast<char>('a' + f % 26));
        std::ofstream(dest_dir_path + rel, std::ios::binary) << data;
        std::string sig;
        calc_file_md5(dest_dir_path + rel, sig);
        list += "FILE 0 0 0 8 8 " + sig + " Zudezud/" + rel + "\n";
    }
    const std::string list_path = root + "directory.txt";
    std::ofstream(list_path, std::ios::binary) << list;
    if (read_directory(list_path, "bench") != kDirReady || stg.total_down_kb != 0) return 1;
    stg.dir_state = kDirReady;

    auto before = [] {
        make_dest_folder();
        dest_lock_take(dest_dir_path);
        make_release_folders();
        accept_terms();
        choose_files();
    };
    auto now = [] {
        install_flow();
        stg.install_state = kInstallIdle;
    };
    auto look = [] { dir_look_again("bench"); };
    before();
    now();
    std::vector<double> t_before, t_now, t_look;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            t_before.push_back(timed(before));
            t_now.push_back(timed(now));
        } else {
            t_now.push_back(timed(now));
            t_before.push_back(timed(before));
        }
        t_look.push_back(timed(look));
    }
    std::printf("INSTALL start over an up-to-date installation of %d files:\n", files);
    print("before", t_before);
    print("now", t_now);
    print("look", t_look);
    dest_lock_release();
    THREAD_shutdown();
    std::system(("rm -rf '" + root + "'").c_str());
    return 0;
}
