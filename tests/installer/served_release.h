// The engine against releases that nginx on loopback serves (reached through
// the proxy settings), each run a fresh program run driven frame by frame
// from the lists to the end of its installation.
//
//   class MyTest : public ServedRelease {};
//   write_src("Docs/a.txt", "bytes\n");
//   plan.servers = {{"files.test", "/files/", "Main"}};
//   publish();
//   start_run();
//   ASSERT_TRUE(install());
#pragma once

#include "engine_fixture.h"

#include <dirent.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "OOPS_cpp/pref.h"
#include "UTL/UTL_cmdline.h"
#include "UTL/UTL_time.h"
#include "support/release_maker.h"

// The real clock, put ahead by a second whenever the test skips: a paced
// retry then comes at once, while every other wait (the pump's slice of a
// frame, a time-out) still runs its time. One at a time.
class SkippingClock
{
  public:
    SkippingClock()
    {
        (void)xtim_class::microsecs(); // its origin on the real clock
        UTL_set_raw_clock_hook(read);
    }
    ~SkippingClock() { UTL_set_raw_clock_hook(nullptr); }
    SkippingClock(const SkippingClock&) = delete;
    SkippingClock& operator=(const SkippingClock&) = delete;
    void skip(double seconds) { ahead() += static_cast<std::uint64_t>(seconds * 1000000); }

  private:
    static std::atomic<std::uint64_t>& ahead()
    {
        static std::atomic<std::uint64_t> us{0};
        return us;
    }
    static std::uint64_t read() { return UTL_raw_clock_system() + ahead().load(); }
};

// The archives a folder holds, under any stream's name, one name a line.
inline std::string archives_in(const std::string& folder)
{
    std::string names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0)
                names += name + "\n";
        }
        closedir(d);
    }
    return names;
}

class ServedRelease : public EngineTest
{
  protected:
    testnet::Nginx nginx;
    std::string web, src, home, old_home; // web and src end in '/'
    ReleasePlan plan;                     // its source is src

    void SetUp() override
    {
        EngineTest::SetUp();
        old_home = getenv("HOME") ? getenv("HOME") : "";
        if (!testnet::nginx_installed()) GTEST_SKIP() << "nginx is not installed";
        web = tmp / "web/";
        src = tmp / "src/";
        home = tmp / "home";
        for (const std::string& d : {web, src, home + "/"})
            ::mkdir(d.c_str(), 0755);
        plan.source = src;
        ASSERT_TRUE(nginx.Start(web)) << nginx.failure();
    }
    void TearDown() override
    {
        remove_private_temp();
        setenv("HOME", old_home.c_str(), 1);
        EngineTest::TearDown();
    }

    // A file of the release's source tree (folders made), with its mode and
    // its date.
    void write_src(const std::string& rel, const std::string& content, unsigned mode = 0644,
                   long mtime = 1500000000)
    {
        const std::string full = src + rel;
        for (std::size_t k = src.size(); k < full.size(); ++k)
            if (full[k] == '/') ::mkdir(full.substr(0, k).c_str(), 0755);
        std::ofstream(full, std::ios::binary | std::ios::trunc) << content;
        ::chmod(full.c_str(), mode);
        const struct timeval tv[2] = {{mtime, 0}, {mtime, 0}};
        ::utimes(full.c_str(), tv);
    }
    // The plan published under web; its listed files.
    std::vector<ReleaseEntry> publish()
    {
        std::string err;
        std::vector<ReleaseEntry> listed = make_release(plan, web, &err);
        EXPECT_FALSE(listed.empty()) << err;
        return listed;
    }

    // Release `name` from a source tree of its own: files (path below the
    // top folder -> content), with the files it drops and older contents.
    void release(const std::string& name, const std::map<std::string, std::string>& files,
                 const std::map<std::string, std::string>& gone = {},
                 const std::map<std::string, std::vector<std::string>>& older = {})
    {
        src = tmp / ("src-" + name + "/");
        ::mkdir(src.c_str(), 0755);
        for (const auto& f : files)
            write_src(f.first, f.second);
        plan.source = src;
        plan.name = name;
        plan.gone = gone;
        plan.older = older;
        ASSERT_FALSE(publish().empty());
    }

    // A fresh program run with rand() seeded by seed (it chooses the
    // servers): defaults, the proxy to nginx and extra from the command line,
    // a private temporary folder.
    void start_run(unsigned seed = 1, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = via_loopback_proxy(nginx.port());
        args.push_back("--pref:_use_max_cpu=1");
        args.insert(args.end(), extra.begin(), extra.end());
        begin_program_run(home, args);
        ASSERT_EQ(make_private_temp(tmp.path()), 0);
        std::srand(seed);
    }

    // Frames until the installation ends (true), or it does not start or 90 s
    // pass; INSTALL once the lists are read. With a clock, a frame in which no
    // request runs skips a second, so a paced retry comes at once.
    bool install(SkippingClock* clock = nullptr)
    {
        const auto skip_when_idle = [clock] {
            bool running = false;
            for (int s = 0; s < kNetSlots; ++s)
                running = running || http.slot[s] != nullptr;
            if (clock && !running) clock->skip(kRetrySeconds);
            usleep(200);
        };
        return frames_to_the_end(true, 90, true, skip_when_idle) == run_end::finished;
    }
    // The end of a run: its temporary folder goes.
    void end_run() { remove_private_temp(); }

    // Requests for `what` that nginx served since its access log was `from`
    // bytes long.
    int requests_for(const std::string& what, std::size_t from = 0)
    {
        const std::string log = nginx.ReadAccessLog().substr(from);
        int n = 0;
        for (std::size_t p = log.find(what); p != std::string::npos; p = log.find(what, p + 1))
            ++n;
        return n;
    }
};
