// The installation folder takes the release's name once an installation
// ends complete and the release's program files for this platform hold its
// current bytes, whichever run fetched them: a run that left a file out (a
// server lacked it), was quit or was killed leaves the name to the run that
// completes. A program file of the user's, kept at the question, still keeps
// the folder's name, and another platform's program files count neither
// way. The engine against a real nginx on loopback.
#include "served_release.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/file_fixtures.h"
#include "support/release_maker.h"
#include "support/text.h"

namespace
{

class RenameWhenComplete : public ServedRelease
{
  protected:
    const std::string program = std::string(300000, 'z');
    std::string parent, base, renamed; // the folder before and after the rename

    void SetUp() override
    {
        ServedRelease::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        plan.servers = {{"files.test", "/files/", "Main server"}};
        write_src("Docs/notes.txt", "notes\n");
        write_src("bin/zudezud", program, 0755);
        write_src("bin/zudezud.app", "a Mac program\n", 0755);
        // The last file in the list, after the program: 64 KiB that do not
        // compress, so that its download takes its time where it is served
        // slowly.
        std::string last(64 << 10, '\0');
        unsigned x = 12345;
        for (char& c : last)
            c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
        write_src("zz/last.txt", last);
        plan.platform["bin/zudezud"] = kOsLinux;
        plan.platform["bin/zudezud.app"] = kOsMac;
        publish();
    }

    // A fresh folder for a row of a table: rowN/Zudezud/, to become
    // rowN/9.00r1/.
    void fresh_folder(int row)
    {
        parent = tmp / ("row" + std::to_string(row) + "/");
        base = parent + "Zudezud/";
        renamed = parent + "9.00r1/";
        ::mkdir(parent.c_str(), 0755);
        dest_dir_path = base;
    }

    std::string archive_of(const std::string& rel)
    {
        return web + "files/9.00r1/Zudezud/" + rel + ".zip";
    }

    // A file of the user's at path (folders made).
    static void put_in(const std::string& path, const std::string& bytes)
    {
        for (std::size_t k = 1; k < path.size(); ++k)
            if (path[k] == '/') ::mkdir(path.substr(0, k).c_str(), 0755);
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // The program file is in place, whole.
    bool program_in_place() { return TempDir::read(base + "bin/zudezud") == program; }

    // A run for platform, one stream at a time (the list's order), until
    // its installation ends: finished, or quit by between.
    run_end run(const std::function<void()>& between = nullptr, int platform = kPlatLinux)
    {
        start_run(1, {"--pref:_log_actions=1", "--pref:_stream_count=1"});
        stg.target_platform = platform; // before the scan, as the chooser sets it
        return frames_to_the_end(true, 90, true, between);
    }
};

// A first run that put the program in place but did not complete: a file
// its server lacked (put back later), or the run quit, or killed, while the
// last file came slowly. The folder keeps its name, and the log says why
// where the run could say it. The next run fetches the rest and completes:
// the folder takes the release's name, though that run fetched no program
// file.
TEST_F(RenameWhenComplete, TheRunThatCompletesRenamesWhateverRunFetchedTheProgram)
{
    enum class First { left_out, quit, killed };
    const struct {
        const char* name;
        First first;
    } cases[] = {
        {"a file left out: the server lacked it", First::left_out},
        {"quit", First::quit},
        {"killed", First::killed},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_folder(++n);
        const std::string last = archive_of("zz/last.txt"), away = last + ".away";
        if (c.first == First::left_out) {
            ASSERT_EQ(std::rename(last.c_str(), away.c_str()), 0);
        } else {
            // The last file comes slowly: the run ends while it comes.
            ASSERT_TRUE(nginx.Restart(web, "location ~ last\\.txt\\.zip$ { limit_rate 4k; }"))
                << nginx.failure();
        }
        std::size_t from = log_text().size();
        switch (c.first) {
        case First::left_out: {
            ASSERT_EQ(run(), run_end::finished) << log_text();
            EXPECT_EQ(next.all_done, 0);
            const std::string log = log_text().substr(from);
            EXPECT_NE(log.find("Not renaming the folder " + base +
                               " to the release name '9.00r1': the installation did not "
                               "complete.\n"),
                      std::string::npos)
                << log;
            ASSERT_EQ(std::rename(away.c_str(), last.c_str()), 0);
            break;
        }
        case First::quit:
            ASSERT_EQ(run([&] {
                          if (program_in_place()) quit_flow();
                      }),
                      run_end::quit)
                << log_text();
            break;
        case First::killed: {
            xer.flush();
            const pid_t child = ::fork();
            if (child == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                run();
                _exit(0);
            }
            for (int i = 0; i < 600 && !program_in_place(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";
            break;
        }
        }
        ASSERT_TRUE(program_in_place()) << log_text();
        EXPECT_FALSE(TempDir::exists(base + "zz/last.txt"));
        EXPECT_TRUE(TempDir::exists(base));
        end_run();
        if (c.first != First::left_out) {
            ASSERT_TRUE(nginx.Restart(web, "")) << nginx.failure();
        }

        from = log_text().size();
        const int program_asked = requests_for("/Zudezud/bin/zudezud.zip");
        dest_dir_path = base;
        ASSERT_EQ(run(), run_end::finished) << log_text();
        EXPECT_EQ(next.all_done, 1);
        EXPECT_EQ(requests_for("/Zudezud/bin/zudezud.zip"), program_asked);
        EXPECT_EQ(dest_dir_path, renamed);
        EXPECT_FALSE(TempDir::exists(base));
        EXPECT_TRUE(TempDir::read(renamed + "bin/zudezud") == program);
        EXPECT_TRUE(TempDir::exists(renamed + "zz/last.txt"));
        const std::string log = log_text().substr(from);
        EXPECT_NE(log.find("Destination folder: " + renamed + " (renamed from " + base + ")\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("Not renaming"), std::string::npos) << log;
        end_run();
    }
}

// Only the program files for the run's platform count: another platform's,
// changed by the user, neither keep the folder's name nor give it the
// release's; one of the run's platform the user kept does keep it, and a
// release without one for the run's platform renames nothing.
TEST_F(RenameWhenComplete, OnlyThisPlatformsProgramFilesCount)
{
    const struct {
        const char* name;
        int platform;
        const char* users; // a program file of the user's in the folder before, or null
        const char* why;   // why the folder keeps its name, or null: renamed
    } cases[] = {
        {"Linux, the user's own Mac program", kPlatLinux, "bin/zudezud.app", nullptr},
        {"Mac, the user's own Linux program", kPlatMac, "bin/zudezud", nullptr},
        {"Mac, the user's own Mac program, kept", kPlatMac, "bin/zudezud.app",
         "you kept your own @bin/zudezud.app, whose bytes are not the release's"},
        {"Windows, for which the release has no program", kPlatWindows, nullptr,
         "the release has no program file for this platform"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_folder(++n);
        if (c.users) put_in(base + c.users, "the user's own build\n");
        scripted() = ScriptedWindows(); // KEEP THE OLD FILE at each question
        const std::size_t from = log_text().size();
        ASSERT_EQ(run(nullptr, c.platform), run_end::finished) << log_text();
        EXPECT_EQ(next.all_done, 1);
        EXPECT_EQ(scripted().asked.size(), c.why && c.users ? 1u : 0u);
        EXPECT_EQ(dest_dir_path, c.why ? base : renamed);
        const std::string now = c.why ? base : renamed;
        if (c.users) {
            EXPECT_EQ(TempDir::read(now + c.users), "the user's own build\n");
        }
        const std::string log = log_text().substr(from);
        if (c.why) {
            std::string why = c.why;
            if (why[0] == 'y') why.replace(why.find('@'), 1, base);
            EXPECT_NE(log.find("Not renaming the folder " + base +
                               " to the release name '9.00r1': " + why + ".\n"),
                      std::string::npos)
                << log;
        } else {
            EXPECT_EQ(log.find("Not renaming"), std::string::npos) << log;
        }
        end_run();
    }
}

} // namespace
