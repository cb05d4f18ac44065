// Times the engine reading a long directory list, for bench/list_bench.sh.
//
//   list_bench make <entries> <archive>
//   list_bench read <archive> <work folder/>
//
// make writes a directory list of <entries> "FILE" lines (in folders of 500
// files, about 60 bytes a line as a release's are) and zips it into
// <archive>, as the servers publish it. read hands a copy of the archive to
// the installer's frame as a fetched one (the fetch is the network's part,
// not timed here), in a temporary folder made in <work folder>, and runs the
// frames as the window runs them (run_frame without drawing, then the
// shell's frame wait, the library's workers running) until the list is read:
// unpacked, parsed and every path indexed. The destination's path is too
// long for the release's fixed folders, so the list is refused once it is
// read whole and no file is signed: the figure is the reading alone. Prints
//   read_s frames step_s files growth_kb peak_kb list_kb
// where read_s is the time from the first frame until the list is read
// (frame waits included), frames their number, step_s the longest frame, files the files the list
// gave, growth_kb the peak resident memory above what the process held before the first frame,
// peak_kb the process's peak, and list_kb the unpacked list's size.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Files/io_zip_write.h"
#include "GenC/hl_windows.h"
#include "GenH/hl_types.h"
#include "Thread/hl_thread.h"
#include "installer/directory.h"
#include "installer/disk_scan.h"
#include "installer/frame.h"
#include "installer/globals.h"
#include "installer/retry.h"
#include "installer/sub_wins.h"
#include "installer/temp_folder.h"
#include "proc_status.h"

namespace
{
using clock_type = std::chrono::steady_clock;

// The most files the list gave while it was read.
long g_files = 0;

void progress(float, float, float, int, std::string, std::string)
{
    g_files = std::max(g_files, static_cast<long>(sim_info.size()));
}
int accept_terms()
{
    return 1;
}
int keep_all(std::string, int)
{
    return kAskKeepFile;
}

// A list of n files, 500 to a folder, as a release's: the same line lengths
// and a signature each.
bool write_list(const std::string& path, long n)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "I\n900 version\nINSTALLER\n\n");
    unsigned v = 12345;
    for (long i = 0; i < n; ++i) {
        if (i % 500 == 0) std::fprintf(f, "DIR Zudezud/Resources/set%05ld/\n", i / 500);
        char sig[33];
        for (int k = 0; k < 32; ++k) {
            v = v * 1664525u + 1013904223u;
            sig[k] = "0123456789abcdef"[v >> 28];
        }
        sig[32] = 0;
        std::fprintf(f, "FILE 0 0 0 %ld %ld %s file%07ld.dat\n", 1 + i % 9, 4 + i % 13, sig, i);
    }
    return std::fclose(f) == 0;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 3 ? argv[1] : "";
    if (mode == "make") {
        const std::string archive = argv[3];
        const std::string text = archive.substr(0, archive.rfind('/') + 1) + kDirListName;
        const bool made = write_list(text, std::atol(argv[2])) && file_to_zip(text, archive) == 0;
        ::unlink(text.c_str());
        return made ? 0 : 1;
    }
    if (mode != "read") {
        std::fprintf(stderr, "usage: list_bench make <entries> <archive>\n"
                             "       list_bench read <archive> <work folder/>\n");
        return 2;
    }
    const std::string archive = argv[2];
    const std::string work = argv[3];
    xer.open(getenv("LIST_BENCH_LOG") ? getenv("LIST_BENCH_LOG") : "/dev/null");
    THREAD_init();
    THREAD_make_workers();
    engine_set_windows_hook({accept_terms, keep_all, progress, nullptr});
    stg_set_defaults(stg);
    install_name = no_install_name;
    if (make_private_temp(work) != 0) return 1;
    // Too long for "Output/FMS plans" below it (kMaxFilePath), in parts a
    // folder's name may have.
    dest_dir_path = work;
    for (int i = 0; i < 5; ++i)
        dest_dir_path += std::string(100, 'd') + "/";

    // The archive as fetched.
    {
        std::ifstream in(archive, std::ios::binary);
        std::ofstream out(temp_path + "directory.txt.zip", std::ios::binary);
        out << in.rdbuf();
        if (!in || !out) return 1;
    }
    stg.server_count = 1;
    stg.chosen_server = 0;
    server_name[0] = "files.test";
    server_path[0] = "/files/r/";
    list_fetch.archive_kept = true;

    std::ofstream("/proc/self/clear_refs") << "5"; // the peak counts from here
    const long start_kb = status_kb("VmRSS:");
    double read_s = 0, step_s = 0;
    long frames = 0;
    const auto began = clock_type::now();
    for (;;) {
        const auto t0 = clock_type::now();
        engine_frame();
        ++frames;
        step_s = std::max(step_s, std::chrono::duration<double>(clock_type::now() - t0).count());
        g_files = std::max(g_files, static_cast<long>(sim_info.size()));
        if ((stg.dir_state != kDirFetch && stg.dir_state != kDirScan) || app_done) break;
        VOVARU_wait_for_input(-1, VOVARU_frame_wait_us());
        VOVARU_frame_told_reset();
    }
    read_s = std::chrono::duration<double>(clock_type::now() - began).count();
    const long peak_kb = status_kb("VmHWM:");
    struct stat st {
    };
    ::stat((temp_path + kDirListName).c_str(), &st);
    const bool refused_as_meant =
        stg.dir_state == kDirBadFormat && !dir_scan_too_long_path().empty();
    remove_private_temp();
    THREAD_shutdown();
    std::printf("read_s=%.3f frames=%ld step_s=%.3f files=%ld growth_kb=%ld peak_kb=%ld "
                "list_kb=%ld\n",
                read_s, frames, step_s, g_files, peak_kb - start_kb, peak_kb,
                static_cast<long>(st.st_size / 1024));
    return refused_as_meant ? 0 : 1;
}
