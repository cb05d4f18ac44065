// The engine against a real nginx on loopback, reached through the proxy
// settings, driven frame by frame until the installation ends.
#include "served_release.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "Files/io_temps.h"
#include "Files/io_zip.h"
#include "OOPS_cpp/http.h"
#include "OOPS_cpp/pref.h"
#include "Thread/hl_thread.h"
#include "UTL/UTL_cmdline.h"
#include "UTL/UTL_time.h"
#include "installer/screen.h"
#include "support/disk_calls.h"
#include "support/file_fixtures.h"
#include "support/release_maker.h"
#include "support/text.h"
#include "support/xvfb.h"

namespace
{

constexpr long kFixedDate = 1500000000; // 2017-07-14, a whole second

class EndToEnd : public ServedRelease
{
  protected:
    void SetUp() override
    {
        ServedRelease::SetUp();
        plan.servers = {{"files.test", "/files/", "Main server"}};
    }

    // A fresh program run: defaults, preferences from the command line,
    // a private temporary folder.
    void start_run(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = via_loopback_proxy(nginx.port());
        args.insert(args.end(), {"--pref:_log_actions=1", "--pref:_use_max_cpu=1"});
        args.insert(args.end(), extra.begin(), extra.end());
        begin_program_run(home, args);
        ASSERT_EQ(make_private_temp(tmp.path()), 0);
    }

    // Frames until the installation ends (or the list phases stop moving on:
    // until_ready stops once the directory is ready). Bounded in real time.
    bool run_frames(bool press_install = true, double limit_s = 90)
    {
        // Declined or cancelled counts as an end, once what changed since
        // the scan is signed.
        const run_end end = frames_to_the_end(press_install, limit_s, true);
        return end != run_end::timed_out && end != run_end::quit;
    }
    // The server list read, then the directory list and the scan, with the
    // first server of two chosen for the directory list and again for the
    // files.
    void lists_from_the_first_server()
    {
        for (int i = 0; i < 50000 && stg.server_count < 0; ++i) {
            server_list_phase();
            usleep(200);
        }
        ASSERT_EQ(stg.server_count, 2);
        stg.chosen_server = 0;
        ASSERT_TRUE(run_frames(false));
        stg.chosen_server = 0;
    }
    // One frame of the program, and a little time for the workers.
    static void frame()
    {
        xtim.xtim_update();
        engine_frame();
        usleep(500);
    }
    // Frames until the lists are read and the destination scanned, then
    // INSTALL, which starts the installation.
    static void install_once_ready()
    {
        for (int i = 0; i < 20000 && stg.dir_state != kDirReady; ++i)
            frame();
        ASSERT_EQ(stg.dir_state, kDirReady);
        install_flow();
        ASSERT_EQ(stg.install_state, kInstalling);
    }
    // nginx started again on its port, holding each reply back by conf.
    void serve_slowly(const std::string& conf)
    {
        ASSERT_TRUE(nginx.Restart(web, conf)) << nginx.failure();
    }

    static std::string link_target(const std::string& p)
    {
        char buf[4096];
        ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
        return n < 0 ? "" : std::string(buf, static_cast<std::size_t>(n));
    }
    static struct stat lstat_of(const std::string& p)
    {
        struct stat st {
        };
        ::lstat(p.c_str(), &st);
        return st;
    }

    // A file of the user's at rel in dest_dir_path, made before the run.
    void put_in_run(const std::string& rel, const std::string& bytes)
    {
        put("../" + dest_dir_path.substr(tmp.path().size()) + rel, bytes);
    }
    // The log's line at the end of an installation into dest_dir_path, up to
    // its counts of files installed and deleted.
    std::string finished_line(int installed, int deleted)
    {
        return "Installation finished in " + dest_dir_path + ": " + std::to_string(installed) +
               " file(s) installed, " + std::to_string(deleted) + " deleted, ";
    }

    // The destination of a run that extracts on the pump (inst1) or, as the
    // program does, on the library's workers (inst2), which start here.
    std::string run_destination(bool workers)
    {
        if (workers) {
            THREAD_init();
            THREAD_make_workers();
            EXPECT_GT(THREAD_worker_count(), 0);
        }
        dest_dir_path = tmp / (workers ? "inst2/Zudezud/" : "inst1/Zudezud/");
        return dest_dir_path;
    }

    // The first release and a folder that already holds an older one.
    void first_release()
    {
        write_src("Resources/readme.txt", "readme v1\n");
        write_src("Resources/plugins/tool.sh", "#!/bin/sh\necho tool\n", 0755);
        write_src("bin/zudezud", std::string(300000, 'z'), 0755);
        write_src("bin/zudezud.app", "mac program", 0755);
        write_src("Docs/notes.txt", "notes v1\n");
        write_src("Resources/license.txt", "licence text\n");
        ::symlink("license.txt", (src + "Resources/link.txt").c_str());
        plan.platform["bin/zudezud"] = kOsLinux;
        plan.platform["bin/zudezud.app"] = kOsMac;
        plan.gone["Old/dropped.txt"] = "old bytes\n";
        publish();
    }
};

TEST_F(EndToEnd, InstallsThenUpdates)
{
    first_release();
    std::string inst = tmp / "inst/Zudezud/";
    dest_dir_path = inst;
    put("../inst/Zudezud/Old/dropped.txt", "old bytes\n"); // an older release's copy

    start_run();
    ASSERT_TRUE(run_frames()) << log_text();
    EXPECT_EQ(stg.extract_error, 0);
    EXPECT_EQ(next.all_done, 1);
    std::string now = tmp / "inst/9.00r1/";
    ASSERT_EQ(dest_dir_path, now); // a program file came in: renamed
    EXPECT_FALSE(TempDir::exists(inst));

    // Contents, modes, dates and the link.
    EXPECT_EQ(TempDir::read(now + "Resources/readme.txt"), "readme v1\n");
    EXPECT_EQ(TempDir::read(now + "bin/zudezud"), std::string(300000, 'z'));
    EXPECT_EQ(lstat_of(now + "Resources/plugins/tool.sh").st_mode & 07777, 0755u);
    EXPECT_EQ(lstat_of(now + "Resources/readme.txt").st_mode & 07777, 0644u);
    EXPECT_EQ(lstat_of(now + "bin/zudezud").st_mtime, kFixedDate);
    EXPECT_TRUE(S_ISLNK(lstat_of(now + "Resources/link.txt").st_mode));
    EXPECT_EQ(link_target(now + "Resources/link.txt"), "license.txt");
    EXPECT_EQ(TempDir::read(now + "Resources/link.txt"), "licence text\n");
    EXPECT_FALSE(TempDir::exists(now + "bin/zudezud.app"));
    // The dropped file and its emptied folder are gone; the fixed folders made.
    EXPECT_FALSE(TempDir::exists(now + "Old"));
    for (const char* f : kFixedFolders)
        EXPECT_TRUE(TempDir::exists(now + f)) << f;

    // Only the needed archives were asked for.
    EXPECT_EQ(requests_for("GET http://www.zudezud.example/serverlist.txt"), 1);
    EXPECT_EQ(requests_for("/files/9.00r1/directory.txt.zip"), 1);
    for (const char* f : {"Resources/readme.txt", "Resources/plugins/tool.sh", "bin/zudezud",
                          "Resources/link.txt", "Docs/notes.txt"})
        EXPECT_EQ(requests_for(std::string("/files/9.00r1/Zudezud/") + f + ".zip"), 1) << f;
    EXPECT_EQ(requests_for("zudezud.app.zip"), 0);
    EXPECT_EQ(requests_for("dropped.txt"), 0);

    std::string log = log_text();
    EXPECT_NE(log.find("EXPANDING file " + inst + "Resources/readme.txt, with result=0.\n"),
              std::string::npos);
    EXPECT_NE(log.find("DELETING  file " + temp_path), std::string::npos);
    EXPECT_NE(log.find("now we want to nuke a file: DELETING  file " + inst +
                       "Old/dropped.txt, with result=0.\n"),
              std::string::npos);
    EXPECT_NE(log.find("cleanup: DELETING  file " + inst + "Old/, with result=0.\n"),
              std::string::npos);
    // The result, in the folder's final name.
    EXPECT_NE(log.find("Installation finished in " + now + ": 6 file(s) installed, 1 deleted, "),
              std::string::npos)
        << log;
    std::string temp = temp_path;
    end_run();
    EXPECT_FALSE(TempDir::exists(temp));

    // An update run over that folder, once per answer to the question about
    // a file the user changed (readme, still shipped; notes, now dropped).
    struct {
        int answer;
        bool readme_replaced, notes_deleted, installs;
    } cases[] = {
        {kAskActOnFile, true, true, true},    {kAskKeepFile, false, false, true},
        {kAskActOnFolder, true, true, true},  {kAskKeepFolder, false, false, true},
        {kAskCancelAll, false, false, false},
    };
    write_src("Resources/readme.txt", "readme v2\n");
    write_src("bin/zudezud", std::string(300000, 'y'), 0755);
    ::unlink((src + "Resources/plugins/tool.sh").c_str());
    ::unlink((src + "Docs/notes.txt").c_str());
    plan.name = "9.00r2";
    plan.older["Resources/readme.txt"] = {"readme v1\n"};
    plan.older["bin/zudezud"] = {std::string(300000, 'z')};
    plan.gone = {{"Resources/plugins/tool.sh", "#!/bin/sh\necho tool\n"},
                 {"Docs/notes.txt", "notes v1\n"}};
    publish();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        std::string base = tmp / ("upd" + std::to_string(c.answer) + "/");
        std::string cmd = "cp -a '" + now + "' '" + base + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::ofstream(base + "Resources/readme.txt", std::ios::trunc) << "user edit\n";
        std::ofstream(base + "Docs/notes.txt", std::ios::trunc) << "user notes\n";
        dest_dir_path = base;
        scripted() = ScriptedWindows();
        scripted().answers = {c.answer, c.answer};
        start_run({"--pref:_rename_folder=0"});
        ASSERT_TRUE(run_frames());
        EXPECT_EQ(stg.install_state, c.installs ? kInstallFinished : kInstallIdle);
        EXPECT_EQ(dest_dir_path, base);
        EXPECT_EQ(TempDir::read(base + "Resources/readme.txt"),
                  c.readme_replaced ? "readme v2\n" : "user edit\n");
        EXPECT_EQ(TempDir::exists(base + "Docs/notes.txt"), !c.notes_deleted);
        EXPECT_EQ(TempDir::read(base + "bin/zudezud"), std::string(300000, c.installs ? 'y' : 'z'));
        // The unchanged dropped file goes without a question.
        EXPECT_EQ(TempDir::exists(base + "Resources/plugins/tool.sh"), !c.installs);
        // Asked in list order: the dropped notes first (delete texts), then the readme.
        ASSERT_GE(scripted().asked.size(), 1u);
        EXPECT_EQ(scripted().asked[0], std::make_pair(base + "Docs/notes.txt", 1));
        if (c.answer != kAskCancelAll) {
            ASSERT_EQ(scripted().asked.size(), 2u);
            EXPECT_EQ(scripted().asked[1], std::make_pair(base + "Resources/readme.txt", 0));
        } else {
            EXPECT_EQ(scripted().asked.size(), 1u);
        }
        end_run();
    }
}

// The folder takes the release's name only when it is the installation:
// every entry at its top is a name the release ships (a file, a folder its
// paths run through, in any letter case, a fixed folder) or the installer's
// own, whatever the user keeps inside those. A folder with entries of its own at
// the top (a home folder, ~/Games, ~/Desktop) keeps its name, everything in
// it stays, and the log says why.
TEST_F(EndToEnd, OnlyAFolderThatIsTheInstallationIsRenamed)
{
    first_release();
    using Files = std::vector<std::pair<std::string, std::string>>;
    const Files updated = {{"Resources/readme.txt", "readme v1\n"},
                           {"Old/dropped.txt", "old bytes\n"},
                           {"docs/notes.txt", "notes v1\n"},
                           {"Resources/plugins/mine.sh", "the user's plugin\n"},
                           {"Output/situations/my.sit", "the user's flight\n"},
                           {".zdz_k1lled00", "what a killed extraction left\n"}};
    const struct {
        const char* name;
        Files before;     // what the folder holds before the install
        const char* kept; // the entry the log names, or null: renamed
        const char* more;
    } cases[] = {
        {"an earlier release, the user's files inside its folders", updated, nullptr, ""},
        {"a home folder",
         {{".bashrc", "alias x=y\n"}, {"Documents/letter.txt", "Dear\n"}},
         ".bashrc",
         " and 1 more"},
        {"a dot file alone", {{".profile", "umask 022\n"}}, ".profile", ""},
        {"another game beside", {{"OtherGame/game.bin", "game\n"}}, "OtherGame", ""},
        {"a desktop",
         {{"todo.txt", "buy milk\n"}, {"Log.txt", "another program's\n"}},
         "Log.txt",
         " and 1 more"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string parent = tmp / ("row" + std::to_string(++n) + "/");
        const std::string base = parent + "Zudezud/", renamed = parent + "9.00r1/";
        ::mkdir(parent.c_str(), 0755);
        ::mkdir(base.c_str(), 0755);
        dest = base;
        for (const auto& f : c.before)
            put(f.first, f.second);
        dest_dir_path = base;
        scripted() = ScriptedWindows();
        const std::size_t from = log_text().size(); // this row's lines follow
        start_run();
        ASSERT_TRUE(run_frames()) << log_text();
        EXPECT_EQ(stg.extract_error, 0);
        EXPECT_EQ(next.all_done, 1);
        const std::string now = c.kept ? base : renamed;
        EXPECT_EQ(dest_dir_path, now);
        EXPECT_EQ(TempDir::exists(base), c.kept != nullptr);
        EXPECT_EQ(TempDir::read(now + "bin/zudezud"), std::string(300000, 'z'));
        for (const auto& f : c.before) {
            if (f.first != "Old/dropped.txt") {
                EXPECT_EQ(TempDir::read(now + f.first), f.second);
            }
        }
        EXPECT_FALSE(TempDir::exists(now + "Old"));
        const std::string log = log_text().substr(from);
        const std::string line = std::string("Not renaming the folder ") + base +
                                 " to the release name '9.00r1': it holds \"" +
                                 (c.kept ? c.kept : "") + "\"" + c.more +
                                 " that the release does not ship.\n";
        EXPECT_EQ(count_of(log, line), c.kept ? 1 : 0) << log;
        EXPECT_EQ(count_of(log, "Not renaming"), c.kept ? 1 : 0) << log;
        EXPECT_NE(log.find("Installation finished in " + now + ": "), std::string::npos) << log;
        end_run();
    }
    dest = tmp / "dest/";
}

// The folder takes the release's name only when the release's program is in
// it: the user's own build of the program, kept at the question, with every
// other file up to date, leaves the folder the name of the version it holds.
TEST_F(EndToEnd, AProgramFileKeptLeavesTheFoldersName)
{
    first_release();
    const struct {
        int answer;
        bool renamed;
    } cases[] = {{kAskKeepFile, false}, {kAskKeepFolder, false}, {kAskActOnFile, true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const std::string parent = tmp / ("kept" + std::to_string(++n) + "/");
        const std::string base = parent + "Zudezud/", renamed = parent + "9.00r1/";
        dest_dir_path = base;
        start_run({"--pref:_rename_folder=0"});
        ASSERT_TRUE(run_frames()) << log_text();
        ASSERT_EQ(dest_dir_path, base);
        end_run();
        std::ofstream(base + "bin/zudezud", std::ios::trunc) << "the user's own build\n";

        scripted() = ScriptedWindows();
        scripted().answers = {c.answer};
        const std::size_t from = log_text().size();
        start_run();
        ASSERT_TRUE(run_frames()) << log_text();
        EXPECT_EQ(stg.install_state, kInstallFinished);
        EXPECT_EQ(next.all_done, 1);
        ASSERT_EQ(scripted().asked.size(), 1u);
        EXPECT_EQ(scripted().asked[0], std::make_pair(base + "bin/zudezud", 0));
        const std::string now = c.renamed ? renamed : base;
        EXPECT_EQ(dest_dir_path, now);
        EXPECT_EQ(TempDir::exists(base), !c.renamed);
        EXPECT_EQ(TempDir::read(now + "bin/zudezud"),
                  c.renamed ? std::string(300000, 'z') : "the user's own build\n");
        const std::string log = log_text().substr(from);
        EXPECT_EQ(count_of(log, "Not renaming the folder " + base +
                                    " to the release name '9.00r1': you kept your own " + base +
                                    "bin/zudezud, whose bytes are not the release's.\n"),
                  c.renamed ? 0 : 1)
            << log;
        EXPECT_EQ(count_of(log, "Not renaming"), c.renamed ? 0 : 1) << log;
        EXPECT_NE(log.find("Installation finished in " + now + ": " + (c.renamed ? "1" : "0") +
                           " file(s) installed"),
                  std::string::npos)
            << log;
        end_run();
    }
}

// Whether the folder is renamed is decided anew for each installation, by
// the program in the folder: after an installation that renamed its folder,
// another folder chosen with DESTINATION that holds the release with the
// user's own build of the program, kept, keeps its name; after a scan of a
// folder that lacks the program, another that holds the release already
// takes the release's name, though nothing came in. The first rename is in
// the preferences at once, and the log names the new folder from the rename
// on.
TEST_F(EndToEnd, AFolderChosenAgainIsNamedByTheProgramItHolds)
{
    first_release();
    const std::string first = tmp / "first/";
    ::mkdir(first.c_str(), 0755);
    dest_dir_path = first + "Zudezud/";
    start_run();
    ASSERT_TRUE(run_frames()) << log_text();
    ASSERT_EQ(dest_dir_path, first + "9.00r1/");
    std::string log = log_text();
    const std::string renamed_line =
        "Destination folder: " + first + "9.00r1/ (renamed from " + first + "Zudezud/)\n";
    const std::size_t rename = log.find(renamed_line);
    ASSERT_NE(rename, std::string::npos) << log;
    EXPECT_EQ(log.find(first + "Zudezud/", rename + renamed_line.size()), std::string::npos)
        << log.substr(rename);
    const std::string prefs = TempDir::read(home + "/.zudezud/Zudezud Installer.prf");
    EXPECT_NE(prefs.find("\n_dest_dir_path " + first + "9.00r1/\n"), std::string::npos) << prefs;

    // A copy of the installation in another folder the user chooses, with
    // the user's own build of the program or not.
    const auto choose_an_installed_copy = [&](const std::string& parent, bool own_program) {
        ::mkdir(parent.c_str(), 0755);
        const std::string copy = parent + "Zudezud/";
        ASSERT_EQ(std::system(("cp -a '" + first + "9.00r1' '" + parent + "Zudezud'").c_str()), 0);
        if (own_program) std::ofstream(copy + "bin/zudezud", std::ios::trunc) << "my own build\n";
        const std::size_t from = log_text().size();
        scripted() = ScriptedWindows(); // KEEP THE OLD FILE
        scripted().picked = parent;     // not a simulator's folder: its Zudezud/ is taken
        destination_flow();
        ASSERT_EQ(dest_dir_path, copy);
        ASSERT_TRUE(run_frames()) << log_text();
        EXPECT_EQ(stg.install_state, kInstallFinished);
        EXPECT_EQ(scripted().asked.size(), own_program ? 1u : 0u);
        const std::string now = own_program ? copy : parent + "9.00r1/";
        EXPECT_EQ(dest_dir_path, now);
        EXPECT_TRUE(TempDir::exists(now + "bin/zudezud"));
        EXPECT_EQ(TempDir::exists(copy), own_program);
        const std::string said = log_text().substr(from);
        EXPECT_EQ(count_of(said, "Not renaming the folder " + copy +
                                     " to the release name '9.00r1': you kept your own " + copy +
                                     "bin/zudezud, whose bytes are not the release's.\n"),
                  own_program ? 1 : 0)
            << said;
        EXPECT_EQ(count_of(said, "Destination folder: " + parent + "9.00r1/ (renamed from " + copy +
                                     ")\n"),
                  own_program ? 0 : 1)
            << said;
        EXPECT_NE(said.find("Installation finished in " + now + ": 0 file(s) installed"),
                  std::string::npos)
            << said;
    };
    {
        SCOPED_TRACE("after an installation that renamed its folder");
        choose_an_installed_copy(tmp / "second/", true);
    }
    end_run();

    // A new run: the scan of an empty folder finds the program missing, and
    // the user chooses another folder before INSTALL.
    SCOPED_TRACE("after a scan of a folder without the program");
    dest_dir_path = tmp / "empty/Zudezud/";
    start_run();
    ASSERT_TRUE(run_frames(false)) << log_text();
    ASSERT_EQ(stg.dir_state, kDirReady);
    choose_an_installed_copy(tmp / "third/", false);
    EXPECT_FALSE(TempDir::exists(tmp / "empty/Zudezud/bin"));
    end_run();
}

// A file the release ships for another platform only makes no top name the
// release's: a folder of the user's (~/Games) holding their own .bashrc,
// which the release ships for Windows, keeps its name, and the .bashrc is
// left as it is.
TEST_F(EndToEnd, AnotherPlatformsFileMakesNoFolderTheInstallation)
{
    plan.platform = {{"bin/zudezud", kOsLinux}, {".bashrc", kOsWindows}};
    ASSERT_NO_FATAL_FAILURE(release("9.00r1", {{"bin/zudezud", "program\n"},
                                               {".bashrc", "a Windows shell's\n"},
                                               {"Docs/notes.txt", "notes\n"}}));
    const struct {
        const char* name;
        bool users_bashrc;
    } cases[] = {{"the user's Games with their .bashrc", true}, {"an empty folder", false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string parent = tmp / ("games" + std::to_string(++n) + "/");
        const std::string base = parent + "Games/", renamed = parent + "9.00r1/";
        ::mkdir(parent.c_str(), 0755);
        ::mkdir(base.c_str(), 0755);
        if (c.users_bashrc) std::ofstream(base + ".bashrc") << "alias ll='ls -l'\n";
        dest_dir_path = base;
        const std::size_t from = log_text().size();
        start_run();
        ASSERT_TRUE(run_frames()) << log_text();
        EXPECT_EQ(next.all_done, 1);
        const std::string now = c.users_bashrc ? base : renamed;
        EXPECT_EQ(dest_dir_path, now);
        EXPECT_EQ(TempDir::read(now + "bin/zudezud"), "program\n");
        EXPECT_EQ(TempDir::exists(now + ".bashrc"), c.users_bashrc);
        if (c.users_bashrc) {
            EXPECT_EQ(TempDir::read(base + ".bashrc"), "alias ll='ls -l'\n");
        }
        const std::string log = log_text().substr(from);
        EXPECT_EQ(count_of(log, "Not renaming the folder " + base +
                                    " to the release name '9.00r1': it holds \".bashrc\" that "
                                    "the release does not ship.\n"),
                  c.users_bashrc ? 1 : 0)
            << log;
        end_run();
    }
}

// A destination saved or given without its final '/' still names the
// folder: the release goes inside it, never beside it.
TEST_F(EndToEnd, DestinationFromThePreferencesWithoutSlash)
{
    first_release();
    ::mkdir((home + "/.zudezud").c_str(), 0755);
    for (bool by_option : {false, true}) {
        SCOPED_TRACE(by_option ? "option" : "file");
        std::string inst = tmp / (by_option ? "opt/Zudezud" : "file/Zudezud");
        std::ofstream(home + "/.zudezud/Zudezud Installer.prf", std::ios::trunc)
            << "I\n9001 version\n_dest_dir_path " << (by_option ? tmp / "unused/" : inst) << "\n";
        std::vector<std::string> extra = {"--pref:_rename_folder=0"};
        if (by_option) extra.push_back("--pref:_dest_dir_path=" + inst);
        dest_dir_path.clear(); // no "-path": the preferences name it
        start_run(extra);
        EXPECT_EQ(dest_dir_path, inst + "/");
        ASSERT_TRUE(run_frames()) << log_text();
        EXPECT_EQ(stg.extract_error, 0);
        EXPECT_EQ(TempDir::read(inst + "/Resources/readme.txt"), "readme v1\n");
        EXPECT_EQ(TempDir::read(inst + "/bin/zudezud"), std::string(300000, 'z'));
        EXPECT_FALSE(TempDir::exists(inst + "Resources"));
        EXPECT_FALSE(TempDir::exists(inst + "bin"));
        end_run();
    }
    EXPECT_FALSE(TempDir::exists(tmp / "unused"));
}

// A release may link between its own folders; a link out of the
// installation is still refused.
TEST_F(EndToEnd, LinksBetweenFoldersOfTheRelease)
{
    write_src("lib/libx.so.1", "library");
    write_src("bin/run", "program", 0755);
    ASSERT_EQ(::symlink("../lib/libx.so.1", (src + "bin/libx.so").c_str()), 0);
    ASSERT_EQ(::symlink("../Resources/data", (src + "bin/data").c_str()), 0);
    write_src("Resources/data/a.txt", "a");
    publish();
    std::string inst = tmp / "inst/Zudezud/";
    dest_dir_path = inst;
    AlertProbe probe;
    start_run({"--pref:_rename_folder=0"});
    ASSERT_TRUE(run_frames()) << log_text();
    EXPECT_EQ(stg.extract_error, 0);
    EXPECT_EQ(probe.count(), 0u);
    EXPECT_EQ(link_target(inst + "bin/libx.so"), "../lib/libx.so.1");
    EXPECT_EQ(TempDir::read(inst + "bin/libx.so"), "library");
    EXPECT_EQ(TempDir::read(inst + "bin/data/a.txt"), "a");
    end_run();

    // The next release adds a link that leaves the installation.
    tmp.mkdir("outside");
    tmp.write("outside/secret", "not the release's");
    ASSERT_EQ(::symlink("../../../outside/secret", (src + "bin/evil").c_str()), 0);
    plan.name = "9.00r2";
    publish();
    start_run({"--pref:_rename_folder=0"});
    ASSERT_TRUE(run_frames()) << log_text();
    EXPECT_EQ(stg.extract_error, 1);
    struct stat st;
    EXPECT_NE(::lstat((inst + "bin/evil").c_str(), &st), 0);
    ASSERT_EQ(probe.count(), 1u);
    EXPECT_EQ(probe.last().lines[0], "The installer cannot extract a file.");
    EXPECT_EQ(probe.last().lines[3], "Destination: " + inst + "bin/evil");
    EXPECT_EQ(link_target(inst + "bin/libx.so"), "../lib/libx.so.1");
    end_run();
}

// A release's link to a file of its own, and the next release changes that
// file: the list signs the link by what it leads to, so both are fetched,
// and the file goes in place first (one stream, in list order). The link is
// judged by itself, not by the new file it now leads to: the installation
// is complete and the folder takes the new name. So is the release after,
// which drops the link and changes the file again. Once with the pump
// extracting, once on the library's workers.
TEST_F(EndToEnd, ALinkIsJudgedByItselfNotByTheFileItLeadsTo)
{
    for (bool workers : {false, true}) {
        SCOPED_TRACE(workers ? "on a worker" : "on the pump");
        const std::string run = workers ? "w" : "p";
        run_destination(workers);
        src = tmp / ("src-link-" + run + "/");
        ::mkdir(src.c_str(), 0755);
        plan.source = src;
        // Passed over between the file and its link, so one stream takes both.
        write_src("Resources/license_fr.txt", "licence fr\n");
        write_src("Resources/license.txt", "licence v1\n");
        ASSERT_EQ(::symlink("license.txt", (src + "Resources/link.txt").c_str()), 0);
        write_src("bin/zudezud", "program v1\n", 0755); // a program file: the folder is renamed
        plan.platform["bin/zudezud"] = kOsLinux;
        plan.older.clear();
        plan.gone.clear();
        plan.name = run + "1-link";
        publish();
        start_run();
        ASSERT_TRUE(run_frames()) << log_text();
        ASSERT_EQ(dest_dir_path,
                  tmp / (std::string(workers ? "inst2/" : "inst1/") + plan.name + "/"));
        end_run();

        struct {
            const char* name;
            const char* licence;
            bool link_kept;
        } steps[] = {{"2-link", "licence v2\n", true}, {"3-link", "licence v3\n", false}};
        std::vector<std::string> licences = {"licence v1\n"};
        std::vector<std::string> programs = {"program v1\n"};
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            write_src("Resources/license.txt", step.licence);
            const std::string program = "program " + std::string(step.name) + "\n";
            write_src("bin/zudezud", program, 0755);
            plan.older["Resources/license.txt"] = licences;
            plan.older["bin/zudezud"] = programs;
            if (step.link_kept) {
                plan.older["Resources/link.txt"] = licences;
            } else {
                plan.older.erase("Resources/link.txt");
                plan.gone["Resources/link.txt"] = licences.back();
                ASSERT_EQ(::unlink((src + "Resources/link.txt").c_str()), 0);
            }
            licences.push_back(step.licence);
            programs.push_back(program);
            plan.name = run + step.name;
            publish();
            const std::string before = dest_dir_path;
            const std::size_t from = log_text().size();
            AlertProbe probe;
            start_run({"--pref:_stream_count=1"});
            ASSERT_TRUE(run_frames()) << log_text();
            EXPECT_EQ(probe.count(), 0u);
            EXPECT_EQ(next.all_done, 1);
            EXPECT_EQ(stg.extract_error, 0);
            const std::string now =
                tmp / (std::string(workers ? "inst2/" : "inst1/") + plan.name + "/");
            ASSERT_EQ(dest_dir_path, now) << log_text();
            EXPECT_FALSE(TempDir::exists(before));
            EXPECT_EQ(TempDir::read(now + "Resources/license.txt"), step.licence);
            EXPECT_EQ(TempDir::read(now + "bin/zudezud"), program);
            if (step.link_kept) {
                EXPECT_TRUE(S_ISLNK(lstat_of(now + "Resources/link.txt").st_mode));
                EXPECT_EQ(link_target(now + "Resources/link.txt"), "license.txt");
                EXPECT_EQ(TempDir::read(now + "Resources/link.txt"), step.licence);
            } else {
                struct stat st;
                EXPECT_NE(::lstat((now + "Resources/link.txt").c_str(), &st), 0);
            }
            EXPECT_EQ(log_text().find("Could not ", from), std::string::npos) << log_text();
            end_run();
        }
        if (workers) THREAD_shutdown();
    }
}

// Linux allows ':' in a folder name; the user's destination may hold one.
TEST_F(EndToEnd, DestinationWithAColon)
{
    first_release();
    std::string inst = tmp / "inst/games:2024/";
    dest_dir_path = inst;
    start_run({"--pref:_rename_folder=0"});
    ASSERT_TRUE(run_frames()) << log_text();
    EXPECT_EQ(stg.extract_error, 0);
    EXPECT_EQ(TempDir::read(inst + "Resources/readme.txt"), "readme v1\n");
    end_run();
    // A second run signs what is there and fetches nothing again.
    start_run({"--pref:_rename_folder=0"});
    ASSERT_TRUE(run_frames(false));
    ASSERT_FALSE(sim_info.empty());
    for (const file_history_struct& f : sim_info) {
        const file_version_struct& v = f.versions.back();
        if (v.sig_want != kSigGone && v.os != kOsMac) {
            EXPECT_EQ(v.have, 1) << v.path;
        }
    }
    EXPECT_FLOAT_EQ(stg.total_down_kb, 0);
    end_run();
}

TEST_F(EndToEnd, DeclinedLicenceDownloadsNothing)
{
    first_release();
    dest_dir_path = tmp / "inst/Zudezud/";
    scripted().eula_answer = 0;
    start_run();
    ASSERT_TRUE(run_frames());
    EXPECT_EQ(stg.install_state, kInstallIdle);
    EXPECT_EQ(scripted().eula_calls, 1);
    EXPECT_EQ(requests_for("/files/9.00r1/Zudezud/"), 0);
    EXPECT_TRUE(TempDir::exists(dest_dir_path + "Resources/preferences")); // folders made first
    end_run();
}

TEST_F(EndToEnd, NotFoundRetriedAtMostOncePerSecond)
{
    first_release();
    plan.servers = {{"files.test", "/nowhere/", "Empty server"}};
    std::string err;
    // Only the list names the server; nothing is published under its path.
    std::ofstream(web + "serverlist.txt", std::ios::trunc)
        << "I\n820 version\nSERVERS\nFINAL 9.00r1\nSERVER files.test\n/nowhere/\nEmpty\n"
        << "ENDOFLIST\n";
    dest_dir_path = tmp / "inst/Zudezud/";
    FakeClock clock;
    start_run();
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            engine_frame();
            usleep(1000);
        }
    };
    const std::string what = "/nowhere/9.00r1/directory.txt.zip";
    // The 404 has been handled once the slot is free again.
    for (int i = 0; i < 20000 && !(requests_for(what) >= 1 && !http.slot[kNetSlotDirectory]); ++i)
        frames(1);
    ASSERT_EQ(http.slot[kNetSlotDirectory], nullptr);
    frames(300); // the clock stands still: no new request
    EXPECT_EQ(requests_for(what), 1);
    EXPECT_EQ(stg.dir_state, kDirFetch);
    clock.advance(1.0);
    for (int i = 0; i < 20000 && requests_for(what) < 2; ++i)
        frames(1);
    frames(300);
    EXPECT_EQ(requests_for(what), 2);
    EXPECT_FALSE(TempDir::exists(dest_dir_path));
    end_run();
}

TEST_F(EndToEnd, SecondServerTakesOver)
{
    first_release();
    plan.servers = {{"dead.test", "/dead/", "Dead"}, {"files.test", "/files/", "Main"}};
    publish();
    testnet::remove_tree(web + "dead");
    dest_dir_path = tmp / "inst/Zudezud/";
    start_run();
    // The dead server is the choice for the list and again for the files.
    ASSERT_NO_FATAL_FAILURE(lists_from_the_first_server());
    ASSERT_TRUE(run_frames());
    EXPECT_EQ(stg.extract_error, 0);
    EXPECT_EQ(TempDir::read(dest_dir_path + "Resources/readme.txt"), "readme v1\n");
    EXPECT_GE(requests_for("/dead/9.00r1/directory.txt.zip"), 1);
    EXPECT_GE(requests_for("/dead/9.00r1/Zudezud/"), 1);
    EXPECT_EQ(stg.download_failed, 0);
    end_run();
}

TEST_F(EndToEnd, CorruptArchiveLeavesTheUsersFileWhole)
{
    first_release();
    // Flip bytes in the middle of the compressed data of one archive.
    std::string zip = web + "files/9.00r1/Zudezud/bin/zudezud.zip";
    std::string bytes = TempDir::read(zip);
    ASSERT_GT(bytes.size(), 400u);
    for (std::size_t k = 100; k < 140; ++k)
        bytes[k] = static_cast<char>(bytes[k] ^ 0x5a);
    std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
    dest_dir_path = tmp / "inst/Zudezud/";
    put("../inst/Zudezud/bin/zudezud", "user's program");
    scripted().answers = {kAskActOnFile};
    AlertProbe probe;
    start_run();
    ASSERT_TRUE(run_frames());
    EXPECT_EQ(stg.extract_error, 1);
    EXPECT_EQ(stg.install_state, kInstallFinished);
    EXPECT_EQ(TempDir::read(dest_dir_path + "bin/zudezud"), "user's program");
    bool seen = false;
    for (const AlertRecord& a : probe.records()) {
        if (a.lines[0] != "The installer cannot extract a file.") continue;
        seen = true;
        EXPECT_EQ(a.lines[1].rfind("Error: ", 0), 0u);
        // One of the stream archives, temp_path + digit + ".zip".
        std::string want = "Compressed File: " + temp_path;
        EXPECT_EQ(a.lines[2].rfind(want, 0), 0u);
        EXPECT_EQ(a.lines[2].size(), want.size() + 5);
        EXPECT_EQ(a.lines[2].substr(want.size() + 1), ".zip");
        EXPECT_EQ(a.lines[3], "Destination: " + dest_dir_path + "bin/zudezud");
        EXPECT_EQ(a.source_file, "utils");
        EXPECT_EQ(a.source_line, 390);
    }
    EXPECT_TRUE(seen);
    const std::string log = log_text();
    EXPECT_NE(log.find("Installation stopped: a file could not be extracted into " + dest_dir_path +
                       ".\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Installation finished"), std::string::npos);
    EXPECT_FALSE(TempDir::exists(temp_path + "0.zip"));
    EXPECT_FALSE(TempDir::exists(temp_path + "1.zip"));
    end_run();
}

TEST_F(EndToEnd, TruncatedDirectoryListIsFetchedAgain)
{
    first_release();
    std::string zip = web + "files/9.00r1/directory.txt.zip";
    std::string bytes = TempDir::read(zip);
    std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
    dest_dir_path = tmp / "inst/Zudezud/";
    AlertProbe probe;
    FakeClock clock; // stands still until moved
    start_run();
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            engine_frame();
            usleep(500);
        }
    };
    const std::string what = "/files/9.00r1/directory.txt.zip";
    for (int i = 0; i < 20000 && probe.count() < 1; ++i)
        frames(1);
    ASSERT_EQ(probe.count(), 1u);
    EXPECT_EQ(probe.last().lines[0], "DIR-scan: The installer cannot extract a file.");
    EXPECT_EQ(probe.last().lines[1].rfind("Error: ", 0), 0u);
    EXPECT_EQ(probe.last().lines[2], "Compressed File/" + temp_path + "directory.txt.zip");
    EXPECT_EQ(probe.last().lines[3], "Destination Path/" + temp_path);
    EXPECT_EQ(probe.last().source_file, "main");
    EXPECT_EQ(probe.last().source_line, 203);
    EXPECT_EQ(stg.dir_state, kDirFetch);
    EXPECT_FALSE(TempDir::exists(temp_path + "directory.txt.zip")); // deleted after the attempt
    // Fetched again from the same server, but not within the same second.
    frames(300);
    EXPECT_EQ(requests_for(what), 1);
    EXPECT_EQ(probe.count(), 1u);
    clock.advance(1.0);
    // Until the second archive has failed to unpack too (which starts the
    // next second's wait again).
    for (int i = 0; i < 20000 && (requests_for(what) < 2 || http.slot[kNetSlotDirectory] ||
                                  slot_may_start(kNetSlotDirectory));
         ++i)
        frames(1);
    EXPECT_EQ(requests_for(what), 2);
    EXPECT_EQ(stg.dir_state, kDirFetch);
    // The same failure is alerted once; the status message tells it meanwhile.
    EXPECT_EQ(probe.count(), 1u);
    EXPECT_NE(status_message().text.find("does not unpack"), std::string::npos);
    EXPECT_FALSE(TempDir::exists(dest_dir_path));
    end_run();
}

// The real clock, moved ahead when the test says: the download pump spends
// its 10 ms a frame as in the program, and a silent peer reaches the 30 s
// rule without the wait.
class ClockAhead
{
  public:
    ClockAhead()
    {
        ahead_us = 0;
        UTL_set_raw_clock_hook(read);
        xtim_reset_run_state();
    }
    ~ClockAhead() { UTL_set_raw_clock_hook(nullptr); }
    ClockAhead(const ClockAhead&) = delete;
    ClockAhead& operator=(const ClockAhead&) = delete;
    void advance(double seconds) { ahead_us += std::uint64_t(std::llround(seconds * 1e6)); }

  private:
    static inline std::atomic<std::uint64_t> ahead_us{0};
    // As the raw clock reads the real time.
    static std::uint64_t read() { return UTL_raw_clock_system() + ahead_us; }
};

TEST_F(EndToEnd, ServerDyingMidTransferNeverHalfWritesAFile)
{
    // Content that does not compress, so the archive takes a while at the
    // rate limit below.
    std::string big(400000, '\0');
    unsigned x = 12345;
    for (char& c : big)
        c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    write_src("big.bin", big);
    plan.older["big.bin"] = {"old big"};
    publish();
    ASSERT_NO_FATAL_FAILURE(serve_slowly("limit_rate 20k;"));
    const int port = nginx.port(); // the server comes back on it
    dest_dir_path = tmp / "inst/Zudezud/";
    put("../inst/Zudezud/big.bin", "old big");

    ClockAhead clock;
    start_run();
    ASSERT_NO_FATAL_FAILURE(install_once_ready());
    // Run until part of the archive has arrived, then the server dies.
    down_class* d = nullptr;
    for (int i = 0; i < 40000 && !(d && d->bytes_written > 0); ++i) {
        frame();
        d = http.slot[kNetSlotFirstStream];
    }
    ASSERT_TRUE(d && d->bytes_written > 0 && d->bytes_written < d->cont_len);
    nginx.Stop();
    // A dead peer is given up after 30 s without data.
    for (int i = 0; i < 100; ++i)
        frame();
    clock.advance(31.0);
    for (int i = 0; i < 20000 && !stg.download_failed; ++i)
        frame();
    EXPECT_EQ(stg.download_failed, 1);
    EXPECT_EQ(TempDir::read(dest_dir_path + "big.bin"), "old big");
    // What came is deleted with the failure, not at the end.
    EXPECT_EQ(archives_in(temp_path), "");
    // The server comes back; the stream fetches the archive again.
    testnet::NginxOptions back;
    back.root = web;
    back.port = port;
    ASSERT_TRUE(nginx.Start(back)) << nginx.failure();
    clock.advance(kPaceFirstSecs); // the failed try's pause
    for (int i = 0; i < 40000 && stg.install_state == kInstalling; ++i)
        frame();
    EXPECT_EQ(stg.install_state, kInstallFinished);
    EXPECT_EQ(stg.extract_error, 0);
    EXPECT_EQ(stg.download_failed, 0);
    EXPECT_TRUE(TempDir::read(dest_dir_path + "big.bin") == big);
    end_run();
}

// With the library's workers running, as in the program, each archive is
// extracted on a worker while the pump goes on receiving. What the log, the
// tree and the alerts show stays what the extraction on the pump showed.
TEST_F(EndToEnd, ArchivesExtractedOnAWorker)
{
    THREAD_init();
    THREAD_make_workers();
    ASSERT_GT(THREAD_worker_count(), 0);
    ASSERT_EQ(THREAD_free_calls_head(), nullptr);
    // Small and large files (the large ones go through the write pipeline),
    // some that do not compress, a link, and a dropped file the pump deletes
    // meanwhile.
    std::vector<std::pair<std::string, std::string>> files;
    unsigned x = 777;
    for (int k = 0; k < 16; ++k) {
        std::string body(static_cast<std::size_t>(300) << (k % 13), static_cast<char>('a' + k));
        if (k % 2)
            for (char& c : body)
                c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
        files.emplace_back((k % 3 ? "Data/" : "Docs/") + std::to_string(k) + ".bin", body);
    }
    for (const auto& f : files)
        write_src(f.first, f.second);
    ASSERT_EQ(::symlink("0.bin", (src + "Docs/link.bin").c_str()), 0);
    plan.gone["Old/dropped.txt"] = "old bytes\n";
    publish();
    std::string inst = tmp / "inst/Zudezud/";
    dest_dir_path = inst;
    put("../inst/Zudezud/Old/dropped.txt", "old bytes\n");

    // The line after the one that holds at.
    auto line_after = [](const std::string& log, std::size_t at) {
        const std::size_t from = log.find('\n', at) + 1;
        return log.substr(from, log.find('\n', from) - from);
    };
    // Each installed file: its "EXPANDING" line once, the line after it its
    // archive's "DELETING".
    auto expect_lines = [&](const std::string& log, const std::string& rel) {
        const std::string line = "EXPANDING file " + inst + rel + ", with result=0.\n";
        const std::size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << rel << "\n" << log;
        EXPECT_EQ(log.find(line, at + 1), std::string::npos) << rel;
        const std::string after = line_after(log, at);
        EXPECT_EQ(after.rfind("DELETING  file " + temp_path, 0), 0u) << after;
        EXPECT_EQ(after.substr(after.size() - 20), ".zip, with result=0.") << after;
    };

    AlertProbe probe;
    start_run({"--pref:_rename_folder=0"});
    ASSERT_TRUE(run_frames()) << log_text();
    EXPECT_EQ(stg.extract_error, 0);
    EXPECT_EQ(next.all_done, 1);
    EXPECT_EQ(probe.count(), 0u);
    for (const auto& f : files)
        EXPECT_TRUE(TempDir::read(inst + f.first) == f.second) << f.first;
    EXPECT_EQ(link_target(inst + "Docs/link.bin"), "0.bin");
    EXPECT_FALSE(TempDir::exists(inst + "Old"));
    std::string log = log_text();
    for (const auto& f : files)
        expect_lines(log, f.first);
    expect_lines(log, "Docs/link.bin");
    const std::string done = ": 17 file(s) installed, 1 deleted, ";
    const std::size_t result = log.find("Installation finished in " + inst + done);
    ASSERT_NE(result, std::string::npos) << log;
    EXPECT_LT(log.rfind("EXPANDING file "), result);
    // The extractions went through the workers' calls.
    EXPECT_NE(THREAD_free_calls_head(), nullptr);
    end_run();

    // A broken archive in the next release, which changes every file: alerted
    // as before, the installation stops with every archive gone (those
    // waiting for the worker too), and once the server has it right,
    // installing again completes.
    for (const auto& f : files) {
        write_src(f.first, f.second + "more");
        plan.older[f.first] = {f.second};
    }
    plan.name = "9.00r2";
    publish();
    const std::string zip = web + "files/9.00r2/Zudezud/Data/1.bin.zip";
    const std::string good = TempDir::read(zip);
    std::string bad = good;
    for (std::size_t k = 100; k < 140; ++k)
        bad[k] = static_cast<char>(bad[k] ^ 0x5a);
    std::ofstream(zip, std::ios::binary | std::ios::trunc) << bad;
    const std::size_t earlier = log_text().size();
    probe.clear();
    start_run({"--pref:_rename_folder=0"});
    ASSERT_TRUE(run_frames()) << log_text();
    EXPECT_EQ(stg.extract_error, 1);
    EXPECT_EQ(stg.install_state, kInstallFinished);
    ASSERT_EQ(probe.count(), 1u);
    const AlertRecord a = probe.last();
    EXPECT_EQ(a.lines[0], "The installer cannot extract a file.");
    EXPECT_EQ(a.lines[1].rfind("Error: ", 0), 0u);
    EXPECT_EQ(a.lines[2].rfind("Compressed File: " + temp_path, 0), 0u);
    EXPECT_EQ(a.lines[3], "Destination: " + inst + "Data/1.bin");
    EXPECT_EQ(a.source_file, "utils");
    EXPECT_EQ(a.source_line, 390);
    EXPECT_TRUE(TempDir::read(inst + "Data/1.bin") == files[1].second);
    log = log_text().substr(earlier);
    // The extraction's own line, then the alert, then the entry's lines.
    const std::size_t failed = log.find("Zip to file failed with error err = ");
    const std::size_t alert = log.find("The installer cannot extract a file.\n");
    const std::size_t expanding = log.find("EXPANDING file " + inst + "Data/1.bin, with result=");
    const std::size_t stopped =
        log.find("Installation stopped: a file could not be extracted into " + inst + ".\n");
    ASSERT_NE(failed, std::string::npos) << log;
    ASSERT_NE(alert, std::string::npos) << log;
    ASSERT_NE(expanding, std::string::npos) << log;
    ASSERT_NE(stopped, std::string::npos) << log;
    EXPECT_LT(failed, alert);
    EXPECT_LT(alert, expanding);
    EXPECT_LT(expanding, stopped);
    EXPECT_EQ(line_after(log, expanding).rfind("DELETING  file " + temp_path, 0), 0u);
    EXPECT_EQ(log.find("Installation finished"), std::string::npos);
    EXPECT_EQ(archives_in(temp_path), "");
    end_run();

    std::ofstream(zip, std::ios::binary | std::ios::trunc) << good;
    probe.clear();
    start_run({"--pref:_rename_folder=0"});
    ASSERT_TRUE(run_frames()) << log_text();
    EXPECT_EQ(stg.extract_error, 0);
    EXPECT_EQ(probe.count(), 0u);
    for (const auto& f : files)
        EXPECT_TRUE(TempDir::read(inst + f.first) == f.second + "more") << f.first;
    EXPECT_EQ(archives_in(temp_path), "");
    end_run();
    THREAD_shutdown();
}

// Two archives extracted at once on the workers, one of which does not
// unpack: its alert ends the installation, and the other extraction, of a
// huge file, stops at its next step rather than run to its end while the
// pass waits for it. Nothing of the huge file is put in place, no temporary
// file or archive is left, and its stopped extraction is neither alerted
// nor logged as a failure.
TEST_F(EndToEnd, AFailedExtractionStopsTheOtherAtItsNextStep)
{
    THREAD_init();
    THREAD_make_workers();
    ASSERT_GT(THREAD_worker_count(), 0);
    std::string noise(100000, '\0');
    unsigned x = 4242;
    for (char& c : noise)
        c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    write_src("Docs/bad.txt", noise);
    plan.zeros["Data/huge.dat"] = 1000ll << 20; // seconds to unpack
    publish();
    // The broken archive is missing (404) until the huge file is being
    // unpacked; then its next try fetches it.
    const std::string bad_zip = web + "files/9.00r1/Zudezud/Docs/bad.txt.zip";
    std::string bad = TempDir::read(bad_zip);
    for (std::size_t k = 100; k < 140; ++k)
        bad[k] = static_cast<char>(bad[k] ^ 0x5a);
    ASSERT_EQ(::unlink(bad_zip.c_str()), 0);
    const std::string inst = tmp / "inst/Zudezud/";
    dest_dir_path = inst;

    AlertProbe probe;
    ClockAhead clock;
    start_run();
    ASSERT_NO_FATAL_FAILURE(install_once_ready());
    for (int i = 0; i < 40000 && zip_temps_in(inst + "Data/", true) == 0; ++i)
        frame();
    ASSERT_GT(zip_temps_in(inst + "Data/", true), 0) << log_text();
    std::ofstream(bad_zip, std::ios::binary | std::ios::trunc) << bad;
    clock.advance(kPaceFirstSecs); // the failed try's pause is over
    for (int i = 0; i < 40000 && stg.install_state == kInstalling; ++i)
        frame();
    ASSERT_EQ(stg.install_state, kInstallFinished) << log_text();
    EXPECT_EQ(stg.extract_error, 1);
    ASSERT_EQ(probe.count(), 1u);
    EXPECT_EQ(probe.last().lines[0], "The installer cannot extract a file.");
    EXPECT_EQ(probe.last().lines[3], "Destination: " + inst + "Docs/bad.txt");
    EXPECT_FALSE(TempDir::exists(inst + "Data/huge.dat"));
    EXPECT_EQ(zip_temps_in(inst + "Data/"), 0);
    EXPECT_EQ(archives_in(temp_path), "");
    const std::string log = log_text();
    EXPECT_NE(log.find("Installation stopped: a file could not be extracted into " + inst + ".\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("err = " + std::to_string(kErrZipStopped)), std::string::npos) << log;
    EXPECT_EQ(log.find("Installation finished"), std::string::npos);
    end_run();
    THREAD_shutdown();
}

// The test's body again, alone, in a child of this test program in a mount
// namespace of its own (`unshare --mount`): the small disks it mounts go
// with it.
constexpr const char* kMountsMark = "ZUDEZUD_PRIVATE_MOUNTS";
enum class PrivateMounts { kRanThere, kInside, kUnavailable };
PrivateMounts run_with_private_mounts(std::string* why)
{
    if (std::getenv(kMountsMark)) return PrivateMounts::kInside;
    if (run_capture("unshare --mount true").status != 0) {
        *why = "unshare --mount is not available here";
        return PrivateMounts::kUnavailable;
    }
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        ADD_FAILURE() << "cannot read /proc/self/exe";
        return PrivateMounts::kRanThere;
    }
    self[n] = 0;
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name();
    const XvfbResult r = run_capture(std::string("env ") + kMountsMark + "=1 unshare --mount " +
                                     shell_quote(self) + " " + shell_quote(filter));
    if (r.status == 0 && r.output.find("[  SKIPPED ] 1 test") != std::string::npos) {
        *why = r.output;
        return PrivateMounts::kUnavailable;
    }
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test."), std::string::npos) << r.output;
    return PrivateMounts::kRanThere;
}

// The rest of the test body runs in a child with mounts of its own; here
// the test ends with the child's result, or is skipped where that cannot be.
#define RUN_IN_PRIVATE_MOUNTS()                                                                    \
    do {                                                                                           \
        std::string why_;                                                                          \
        switch (run_with_private_mounts(&why_)) {                                                  \
        case PrivateMounts::kRanThere:                                                             \
            return;                                                                                \
        case PrivateMounts::kUnavailable:                                                          \
            GTEST_SKIP() << why_;                                                                  \
        case PrivateMounts::kInside:                                                               \
            break;                                                                                 \
        }                                                                                          \
    } while (0)

// A tmpfs of `size` bytes mounted at a fresh folder while it lives.
class SmallDisk
{
  public:
    // more: further mount options, such as ",nr_inodes=64".
    SmallDisk(const std::string& folder, const std::string& size, const std::string& more = "")
        : folder_(folder)
    {
        ::mkdir(folder.c_str(), 0700);
        ok_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size + more).c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (ok_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool ok() const { return ok_; }
    std::string path() const { return folder_ + "/"; }

  private:
    std::string folder_;
    bool ok_ = false;
};

// The published directory list with every archive listed at 1 KB: the
// streams learn an archive's size only from its reply.
void understate_archive_sizes(const std::string& zip, const std::string& scratch)
{
    ::mkdir(scratch.c_str(), 0700);
    ASSERT_EQ(zip_to_file(zip, scratch, nullptr, 0), 0);
    std::istringstream in(TempDir::read(scratch + "directory.txt"));
    std::string list, line;
    while (std::getline(in, line)) {
        // FILE 0 <platform> 0 <archive KB> <file KB> <signature> <name>
        if (line.rfind("FILE ", 0) == 0) {
            std::istringstream words(line);
            std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
            ASSERT_GE(w.size(), 8u) << line;
            w[4] = "1";
            line.clear();
            for (const std::string& word : w)
                line += (line.empty() ? "" : " ") + word;
        }
        list += line + "\n";
    }
    ASSERT_TRUE(write_one_entry_zip(zip, "directory.txt", list, S_IFREG | 0644, kFixedDate));
}

// The temporary folder on a small disk, four streams and a worker: the
// archives waiting for the worker count against the room there, so the
// streams wait for it instead of failing with a full disk, and a download
// that finds the disk full all the same (a list that understates the
// archives) is deleted at once and tried again once there is room. A folder
// that cannot hold one archive stops the installation with one alert. No
// archive is left there after success, that stop or QUIT.
TEST_F(EndToEnd, TemporaryFolderOnASmallDisk)
{
    RUN_IN_PRIVATE_MOUNTS();
    {
        SmallDisk probe_disk(tmp / "probe", "64k");
        if (!probe_disk.ok()) GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    THREAD_init();
    THREAD_make_workers();
    ASSERT_GT(THREAD_worker_count(), 0);
    // 24 files that do not compress: each archive takes 700 KiB.
    std::vector<std::string> bodies;
    unsigned x = 4242;
    for (int k = 0; k < 24; ++k) {
        std::string body(700 * 1024, '\0');
        for (char& c : body)
            c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
        write_src("Data/" + std::to_string(k) + ".bin", body);
        bodies.push_back(body);
    }
    publish();
    const std::string list_zip = web + "files/9.00r1/directory.txt.zip";
    const std::string true_list = TempDir::read(list_zip);
    understate_archive_sizes(list_zip, tmp / "scratch/");
    const std::string understated = TempDir::read(list_zip);

    // A run on its own destination with the temporary folder on disk.
    int runs = 0;
    auto start_on = [&](const SmallDisk& disk) {
        dest_dir_path = tmp / ("inst" + std::to_string(runs++) + "/Zudezud/");
        start_run({"--pref:_rename_folder=0", "--pref:_stream_count=4"});
        remove_private_temp();
        ASSERT_EQ(make_private_temp(disk.path()), 0);
    };
    const std::string full = "No space left on device";
    struct {
        const char* size;
        bool true_sizes, completes;
    } cases[] = {
        {"2500k", true, true},  // room for three archives
        {"2500k", false, true}, // the same, found out by failing
        {"512k", true, false},  // smaller than one archive
        {"512k", false, false}, // the same, found out by failing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.size) + (c.true_sizes ? ", true sizes" : ", understated"));
        std::ofstream(list_zip, std::ios::binary | std::ios::trunc)
            << (c.true_sizes ? true_list : understated);
        SmallDisk disk(tmp / ("disk" + std::to_string(runs)), c.size);
        ASSERT_TRUE(disk.ok());
        AlertProbe probe;
        const std::size_t earlier = log_text().size();
        const int asked = requests_for("/files/9.00r1/Zudezud/Data/");
        start_on(disk);
        EXPECT_TRUE(run_frames(true, 60)) << log_text().substr(earlier);
        const std::string log = log_text().substr(earlier);
        EXPECT_EQ(stg.install_state, kInstallFinished);
        EXPECT_EQ(archives_in(temp_path), "");
        if (c.completes) {
            EXPECT_EQ(stg.extract_error, 0);
            EXPECT_EQ(stg.download_failed, 0);
            EXPECT_EQ(probe.count(), 0u);
            for (int k = 0; k < 24; ++k)
                EXPECT_TRUE(TempDir::read(dest_dir_path + "Data/" + std::to_string(k) + ".bin") ==
                            bodies[k])
                    << k;
            EXPECT_NE(
                log.find("Installation finished in " + dest_dir_path + ": 24 file(s) installed"),
                std::string::npos)
                << log;
            // With the true sizes no download starts that the disk cannot take.
            EXPECT_EQ(log.find(full) == std::string::npos, c.true_sizes) << log;
        } else {
            EXPECT_EQ(stg.extract_error, 1);
            EXPECT_EQ(probe.count(), 1u) << log;
            const AlertRecord a = probe.count() ? probe.last() : AlertRecord();
            EXPECT_EQ(a.lines[0], "The installer cannot download a file: the temporary folder "
                                  "has too little free room.");
            // The archive's room on the disk, a little more than its 700 KiB.
            EXPECT_EQ(a.lines[1], "Room needed: 704 KB for one archive");
            EXPECT_EQ(a.lines[2].rfind("Free room there: 5", 0), 0u) << a.lines[2];
            EXPECT_EQ(a.lines[3], "Temporary Folder: " + temp_path);
            EXPECT_EQ(count_of(log, a.lines[0]), 1) << log;
            EXPECT_EQ(count_of(log, "Installation stopped: a download does not fit in the "
                                    "temporary folder.\n"),
                      1)
                << log;
            EXPECT_EQ(log.find("Installation finished"), std::string::npos) << log;
            // With the true sizes it stops before any archive is asked for.
            EXPECT_EQ(requests_for("/files/9.00r1/Zudezud/Data/") == asked, c.true_sizes);
        }
        end_run();
    }

    // QUIT while archives are received and extracted. The server holds each
    // connection back, so that a download spans frames while the archives
    // before it are extracted (on loopback it could all pass between two
    // looks, however fast the extraction).
    std::ofstream(list_zip, std::ios::binary | std::ios::trunc) << true_list;
    ASSERT_NO_FATAL_FAILURE(serve_slowly("limit_rate 2m; sendfile_max_chunk 64k;"));
    SmallDisk disk(tmp / "quit", "2500k");
    ASSERT_TRUE(disk.ok());
    start_on(disk);
    for (int i = 0; i < 200000 && stg.dir_state != kDirReady; ++i) {
        xtim.xtim_update();
        engine_frame();
    }
    ASSERT_EQ(stg.dir_state, kDirReady);
    install_flow();
    ASSERT_EQ(stg.install_state, kInstalling);
    auto receiving = [] {
        for (int i = 0; i < kStreams; ++i)
            if (down_class* d = http.slot[kNetSlotFirstStream + i])
                if (d->bytes_written > 0) return true;
        return false;
    };
    // Bounded by time, not by frames: under load a frame count runs out
    // before a stream is seen receiving while something is installed.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(next.kb_installed > 0 && receiving()) && std::chrono::steady_clock::now() < give_up) {
        xtim.xtim_update();
        engine_frame();
    }
    ASSERT_TRUE(next.kb_installed > 0 && receiving());
    quit_flow();
    EXPECT_EQ(archives_in(temp_path), "");
    end_run();
    THREAD_shutdown();
}

// What INSTALL acts on is the disk as it is when INSTALL starts: releases
// published from a tree of their own, runs taken to the ready screen, the
// disk changed, then INSTALL pressed.
class EndToEndNow : public EndToEnd
{
  protected:
    // A run up to the ready screen, INSTALL not pressed.
    bool until_ready()
    {
        scripted() = ScriptedWindows();
        start_run({"--pref:_rename_folder=0"});
        return run_frames(false);
    }
    // INSTALL, then frames until the installation ends. after_decisions,
    // when given, runs once every file has its decision and before any
    // stream has acted: the look again runs alone (its frame step), so the
    // decisions end it and the pump has not yet been called.
    bool press_install(const std::function<void()>& after_decisions = nullptr)
    {
        install_flow();
        if (after_decisions) {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
            while (dir_looking_again() && std::chrono::steady_clock::now() < give_up) {
                xtim.xtim_update();
                look_again_phase();
            }
            after_decisions();
        }
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while ((stg.install_state == kInstalling || dir_looking_again()) &&
               std::chrono::steady_clock::now() < give_up) {
            xtim.xtim_update();
            engine_frame();
        }
        return stg.install_state == kInstallFinished;
    }
    // One whole run: the ready screen, then INSTALL.
    bool whole_run()
    {
        const bool ok = until_ready() && press_install();
        end_run();
        return ok;
    }
    // Release "1-<name>", of dropped ("old\n") and a.txt, installed in
    // dest_dir_path; then release "2-<name>", which drops it and ships a.txt
    // and new_file ("new\n") when one is given.
    void installed_then_dropped(const std::string& name, const char* dropped, const char* new_file)
    {
        release("1-" + name, {{dropped, "old\n"}, {"a.txt", "a\n"}});
        ASSERT_TRUE(whole_run()) << log_text();
        std::map<std::string, std::string> files = {{"a.txt", "a\n"}};
        if (new_file) files[new_file] = "new\n";
        release("2-" + name, files, {{dropped, "old\n"}});
    }
    static void set_mtime(const std::string& p, long when)
    {
        struct timeval tv[2] = {{when, 0}, {when, 0}};
        ::utimes(p.c_str(), tv);
    }
};

const std::map<std::string, std::string> kNowFirst = {{"Docs/notes.txt", "notes v1\n"},
                                                      {"Resources/readme.txt", "readme v1\n"},
                                                      {"Resources/license.txt", "licence\n"}};

// A destination absent at the scan and there at INSTALL (another installer
// or a restored copy put it there) is scanned whole: a file the user changed
// is asked about, not overwritten. One that stays absent installs as it is.
TEST_F(EndToEndNow, ADestinationAbsentAtTheScan)
{
    release("9.00r1", kNowFirst);
    const struct {
        const char* name;
        bool appears;
    } cases[] = {{"appears", true}, {"stays-absent", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = tmp / (std::string(c.name) + "/Zudezud/");
        dest_dir_path = base;
        ASSERT_TRUE(until_ready());
        ASSERT_FALSE(TempDir::exists(base));
        if (c.appears) {
            put("../" + std::string(c.name) + "/Zudezud/Docs/notes.txt", "user notes\n");
            put("../" + std::string(c.name) + "/Zudezud/Resources/readme.txt", "readme v1\n");
        }
        const std::size_t log_from = log_text().size();
        ASSERT_TRUE(press_install()) << log_text();
        EXPECT_EQ(TempDir::read(base + "Resources/license.txt"), "licence\n");
        EXPECT_EQ(TempDir::read(base + "Resources/readme.txt"), "readme v1\n");
        if (c.appears) {
            // Asked about, and kept by the scripted answer.
            EXPECT_EQ(TempDir::read(base + "Docs/notes.txt"), "user notes\n");
            ASSERT_EQ(scripted().asked.size(), 1u);
            EXPECT_EQ(scripted().asked[0], std::make_pair(base + "Docs/notes.txt", 0));
            EXPECT_NE(log_text().find(finished_line(1, 0)), std::string::npos) << log_text();
        } else {
            EXPECT_EQ(TempDir::read(base + "Docs/notes.txt"), "notes v1\n");
            EXPECT_TRUE(scripted().asked.empty());
            EXPECT_EQ(log_text().find("changed since the scan", log_from), std::string::npos);
        }
        end_run();
    }
}

// Files changed between the scan and INSTALL, in every way the scan's
// record of them can tell: each is looked at again, and the decision is
// the one the same change before the scan would have given.
TEST_F(EndToEndNow, FilesChangedAfterTheScan)
{
    dest_dir_path = tmp / "inst/Zudezud/";
    const std::string base = dest_dir_path;
    release("9.00r1", kNowFirst);
    ASSERT_TRUE(whole_run()) << log_text();
    release("9.00r2",
            {{"Docs/notes.txt", "notes v2\n"},
             {"Resources/readme.txt", "readme v2\n"},
             {"Resources/license.txt", "licence\n"}},
            {}, {{"Docs/notes.txt", {"notes v1\n"}}, {"Resources/readme.txt", {"readme v1\n"}}});
    ASSERT_TRUE(until_ready());
    // An older release's copies, to be replaced without a question as the
    // scan saw them; now the user's.
    std::ofstream(base + "Docs/notes.txt", std::ios::trunc) << "user notes, longer\n";
    // Same size, and the date put back as some editors and copies do.
    struct stat before = lstat_of(base + "Resources/readme.txt");
    std::ofstream(base + "Resources/readme.txt", std::ios::trunc) << "readme XX\n";
    set_mtime(base + "Resources/readme.txt", before.st_mtime);
    // Up to date at the scan, gone since.
    ::unlink((base + "Resources/license.txt").c_str());

    ASSERT_TRUE(press_install()) << log_text();
    EXPECT_EQ(TempDir::read(base + "Docs/notes.txt"), "user notes, longer\n");
    EXPECT_EQ(TempDir::read(base + "Resources/readme.txt"), "readme XX\n");
    EXPECT_EQ(TempDir::read(base + "Resources/license.txt"), "licence\n");
    ASSERT_EQ(scripted().asked.size(), 2u);
    EXPECT_EQ(scripted().asked[0], std::make_pair(base + "Docs/notes.txt", 0));
    EXPECT_EQ(scripted().asked[1], std::make_pair(base + "Resources/readme.txt", 0));
    EXPECT_NE(log_text().find(finished_line(1, 0)), std::string::npos) << log_text();
    end_run();

    // Nothing changed since the scan: nothing is signed again.
    ASSERT_TRUE(until_ready());
    const std::size_t log_from = log_text().size();
    ASSERT_TRUE(press_install()) << log_text();
    EXPECT_EQ(log_text().find("changed since the scan", log_from), std::string::npos) << log_text();
    end_run();
}

// A release that only changes the letter case of a file's or a folder's
// name lists the old spelling as dropped; the scan finds the kept file
// under the old spelling, and the deletion must not take it. Whether the
// content changes too or not, the file is there after the run, and a second
// run has nothing to do.
TEST_F(EndToEndNow, ALetterCaseRenameKeepsTheFile)
{
    const struct {
        const char* name;
        const char *old_rel, *new_rel;
        const char *old_content, *content;
    } cases[] = {
        {"file", "Resources/Readme.txt", "Resources/README.txt", "readme v1\n", "readme v1\n"},
        {"file-new", "Resources/Readme.txt", "Resources/README.txt", "readme v1\n", "readme v2\n"},
        {"folder", "plugins/tool.txt", "Plugins/tool.txt", "tool v1\n", "tool v1\n"},
        {"folder-new", "plugins/tool.txt", "Plugins/tool.txt", "tool v1\n", "tool v2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dest_dir_path = tmp / (std::string("case-") + c.name + "/Zudezud/");
        const std::string base = dest_dir_path;
        const std::string old_content = c.old_content;
        release(std::string("1-") + c.name, {{c.old_rel, old_content}, {"a.txt", "a\n"}});
        ASSERT_TRUE(whole_run()) << log_text();
        ASSERT_EQ(TempDir::read(base + c.old_rel), old_content);
        release(std::string("2-") + c.name, {{c.new_rel, c.content}, {"a.txt", "a\n"}},
                {{c.old_rel, old_content}});
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            ASSERT_TRUE(whole_run()) << log_text();
            const bool as_new = TempDir::exists(base + c.new_rel);
            EXPECT_EQ(TempDir::read(base + (as_new ? c.new_rel : c.old_rel)), c.content);
            EXPECT_TRUE(scripted().asked.empty());
            if (run == 1) {
                EXPECT_NE(log_text().find(finished_line(0, 0)), std::string::npos) << log_text();
            }
        }
    }
    // A dropped link to a listed file leads to that file, but is a name of
    // its own: it goes, and the file stays.
    dest_dir_path = tmp / "case-link/Zudezud/";
    const std::string base = dest_dir_path;
    release("1-link", {{"Resources/license.txt", "licence\n"}});
    ASSERT_TRUE(whole_run()) << log_text();
    ASSERT_EQ(::symlink("license.txt", (base + "Resources/old-link.txt").c_str()), 0);
    release("2-link", {{"Resources/license.txt", "licence\n"}},
            {{"Resources/old-link.txt", "licence\n"}});
    ASSERT_TRUE(whole_run()) << log_text();
    EXPECT_FALSE(TempDir::exists(base + "Resources/old-link.txt"));
    EXPECT_EQ(TempDir::read(base + "Resources/license.txt"), "licence\n");
}

// On a disk that folds letter case, the release's file kept under the
// spelling the release drops takes the new one through a name of ours.
// Where that leaves it under neither spelling, the file is gone: the end
// of the installation names it as not installed, not the log alone.
TEST_F(EndToEndNow, ARespellingThatLosesTheFileIsNamedAtTheEnd)
{
    dest_dir_path = tmp / "lost/Zudezud/";
    const std::string base = dest_dir_path;
    release("1-lost", {{"Resources/Readme.txt", "readme v1\n"}, {"a.txt", "a\n"}});
    ASSERT_TRUE(whole_run()) << log_text();
    release("2-lost", {{"Resources/README.txt", "readme v1\n"}, {"a.txt", "a\n"}},
            {{"Resources/Readme.txt", "readme v1\n"}});
    const disk_calls::FoldingDisk folds;
    const disk_calls::DiskCalls stuck({disk_calls::noreplace_stuck_in_ours,
                                       disk_calls::answer_eperm, disk_calls::rename_stuck_in_ours,
                                       nullptr});
    AlertProbe probe;
    ASSERT_TRUE(until_ready()) << log_text();
    const std::size_t log_from = log_text().size();
    ASSERT_TRUE(press_install()) << log_text();
    const std::string log = log_text().substr(log_from);
    EXPECT_NE(log.find("Could not install " + base +
                       "Resources/README.txt: Error: " + error_str(kErrNameLost) + ".\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("; 1 file(s) could not be handled"), std::string::npos) << log;
    ASSERT_EQ(probe.count(), 1u);
    EXPECT_EQ(probe.last().lines[0], "The installer cannot install a file of the release.");
    end_run();
}

// A release that turns a file into a folder: the dropped file is deleted
// before its place is made a folder, under the rules of every dropped file.
TEST_F(EndToEndNow, ADroppedFileWhereTheReleaseNeedsAFolder)
{
    const struct {
        const char* name;
        const char* on_disk; // Docs/manual before the update
        int answer;          // to the question about a changed one
        bool installs;
    } cases[] = {
        {"unchanged", "manual v1\n", kAskKeepFile, true},
        {"changed-deleted", "user manual\n", kAskActOnFile, true},
        {"changed-kept", "user manual\n", kAskKeepFile, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dest_dir_path = tmp / (std::string("manual-") + c.name + "/Zudezud/");
        const std::string base = dest_dir_path;
        release(std::string("1-") + c.name, {{"Docs/manual", "manual v1\n"}, {"a.txt", "a\n"}});
        ASSERT_TRUE(whole_run()) << log_text();
        std::ofstream(base + "Docs/manual", std::ios::trunc) << c.on_disk;
        release(std::string("2-") + c.name,
                {{"Docs/manual/index.txt", "index\n"}, {"a.txt", "a\n"}},
                {{"Docs/manual", "manual v1\n"}});
        ASSERT_TRUE(until_ready());
        scripted().answers = {c.answer};
        AlertProbe probe;
        EXPECT_EQ(press_install(), c.installs) << log_text();
        if (c.installs) {
            EXPECT_EQ(TempDir::read(base + "Docs/manual/index.txt"), "index\n");
            EXPECT_EQ(probe.count(), 0u);
            // The file made way for the folder: counted with the deletions.
            EXPECT_NE(log_text().find(finished_line(1, 1)), std::string::npos) << log_text();
        } else {
            // The user keeps the file: the folder cannot be made, which is
            // told, and nothing is installed.
            EXPECT_EQ(TempDir::read(base + "Docs/manual"), c.on_disk);
            EXPECT_EQ(stg.install_state, kInstallIdle);
            ASSERT_EQ(probe.count(), 1u);
            EXPECT_NE(probe.last().lines[0].find("creating new folders"), std::string::npos);
        }
        EXPECT_EQ(scripted().asked.size(), std::string(c.on_disk) == "manual v1\n" ? 0u : 1u);
        end_run();
    }
}

// Two files of the release with the same bytes, merged into one by a tool
// that hard-links copies: each name stays a file of its own. The release
// updates one and drops the other; when the user changed the file, both
// names are asked about and the dropped one may be kept with the change;
// an unchanged one goes without a question.
TEST_F(EndToEndNow, AHardLinkIsAFileOfItsOwn)
{
    const struct {
        const char* name;
        const char* edit; // written into the linked file, or none
        std::deque<int> answers;
        bool b_kept;
    } cases[] = {
        {"changed-keep-b", "user edit\n", {kAskActOnFile, kAskKeepFile}, true},
        {"changed-delete-b", "user edit\n", {kAskActOnFile, kAskActOnFile}, false},
        {"unchanged", nullptr, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dest_dir_path = tmp / (std::string("hard-") + c.name + "/Zudezud/");
        const std::string base = dest_dir_path;
        const std::string a = base + "Docs/a.txt", b = base + "Docs/b.txt";
        release(std::string("1-") + c.name,
                {{"Docs/a.txt", "same v1\n"}, {"Docs/b.txt", "same v1\n"}, {"c.txt", "c\n"}});
        ASSERT_TRUE(whole_run()) << log_text();
        ASSERT_EQ(::unlink(b.c_str()), 0);
        ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
        if (c.edit) std::ofstream(a, std::ios::trunc) << c.edit; // both names show it
        release(std::string("2-") + c.name, {{"Docs/a.txt", "a v2\n"}, {"c.txt", "c\n"}},
                {{"Docs/b.txt", "same v1\n"}}, {{"Docs/a.txt", {"same v1\n"}}});
        ASSERT_TRUE(until_ready());
        scripted().answers = c.answers;
        AlertProbe probe;
        ASSERT_TRUE(press_install()) << log_text();
        EXPECT_EQ(TempDir::read(a), "a v2\n");
        if (c.edit) {
            ASSERT_EQ(scripted().asked.size(), 2u);
            EXPECT_EQ(scripted().asked[0], std::make_pair(a, 0));
            EXPECT_EQ(scripted().asked[1], std::make_pair(b, 1));
        } else {
            EXPECT_TRUE(scripted().asked.empty());
        }
        if (c.b_kept)
            EXPECT_EQ(TempDir::read(b), c.edit);
        else
            EXPECT_FALSE(TempDir::exists(b));
        EXPECT_EQ(probe.count(), 0u);
        EXPECT_NE(log_text().find(finished_line(1, c.b_kept ? 0 : 1)), std::string::npos)
            << log_text();
        end_run();
    }
}

// A dropped file the disk holds in another letter case (a copy from a disk
// that ignores it) is found by the scan through the letter-case repair and
// deleted under the name it was found as, also where the release needs a
// folder in its place; a second run has nothing left to do.
TEST_F(EndToEndNow, ADroppedFileInAnotherLetterCaseIsDeleted)
{
    const struct {
        const char* name;
        const char* listed;   // the dropped file, as both releases list it
        const char* on_disk;  // its name on the disk
        const char* new_file; // what release 2 ships besides a.txt, or none
    } cases[] = {
        {"name", "Docs/Old.txt", "Docs/old.txt", nullptr},
        {"folder-and-name", "Docs/Old.txt", "docs/OLD.txt", nullptr},
        {"where-a-folder-goes", "Docs/Manual", "Docs/manual", "Docs/Manual/index.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dest_dir_path = tmp / (std::string("drop-") + c.name + "/Zudezud/");
        const std::string base = dest_dir_path;
        ASSERT_NO_FATAL_FAILURE(installed_then_dropped(c.name, c.listed, c.new_file));
        const std::string disk_folder = std::string(c.on_disk).substr(0, 4);
        ASSERT_EQ(::rename((base + "Docs").c_str(), (base + disk_folder).c_str()), 0);
        ASSERT_EQ(::rename((base + disk_folder + "/" + (c.listed + 5)).c_str(),
                           (base + c.on_disk).c_str()),
                  0);
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            AlertProbe probe;
            ASSERT_TRUE(whole_run()) << log_text();
            EXPECT_FALSE(TempDir::exists(base + c.on_disk));
            if (c.new_file)
                EXPECT_EQ(TempDir::read(base + c.new_file), "new\n");
            else
                EXPECT_FALSE(TempDir::exists(base + disk_folder)); // emptied, removed
            EXPECT_TRUE(scripted().asked.empty());
            EXPECT_EQ(probe.count(), 0u);
            EXPECT_EQ(next.all_done, 1);
            const int installed = run == 0 && c.new_file ? 1 : 0;
            EXPECT_NE(log_text().find(finished_line(installed, run == 0 ? 1 : 0)),
                      std::string::npos)
                << log_text();
        }
    }
}

// The release drops Docs/Notes.txt; the user has a file of their own in
// another letter case (alone, or beside the release's old copy, which they
// changed too). The question and its log line name the file the scan signed
// as it is on the disk, and the answer acts on that file and no other.
TEST_F(EndToEndNow, TheQuestionNamesTheFileItsAnswerActsOn)
{
    const struct {
        const char* name;
        bool old_copy; // Docs/Notes.txt is still there, changed by the user
        int answer;
        const char* asked; // the file named, and deleted when answered so
    } cases[] = {
        {"own-file-deleted", false, kAskActOnFile, "Docs/notes.txt"},
        {"own-file-kept", false, kAskKeepFile, "Docs/notes.txt"},
        {"beside-deleted", true, kAskActOnFile, "Docs/Notes.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dest_dir_path = tmp / (std::string("named-") + c.name + "/Zudezud/");
        const std::string base = dest_dir_path;
        ASSERT_NO_FATAL_FAILURE(installed_then_dropped(c.name, "Docs/Notes.txt", nullptr));
        if (c.old_copy)
            std::ofstream(base + "Docs/Notes.txt", std::ios::trunc) << "changed old copy\n";
        else
            ASSERT_EQ(::unlink((base + "Docs/Notes.txt").c_str()), 0);
        std::ofstream(base + "Docs/notes.txt") << "my own private notes\n";
        ASSERT_TRUE(until_ready());
        scripted().answers = {c.answer};
        const std::size_t log_from = log_text().size();
        ASSERT_TRUE(press_install()) << log_text();
        const std::string named = base + c.asked;
        ASSERT_EQ(scripted().asked.size(), 1u);
        EXPECT_EQ(scripted().asked[0], std::make_pair(named, 1));
        EXPECT_NE(log_text().find("File: " + named + "  sig_want=GONE", log_from),
                  std::string::npos)
            << log_text();
        EXPECT_EQ(TempDir::exists(named), c.answer != kAskActOnFile);
        // The user's own file goes only when it is the one named.
        if (c.old_copy) {
            EXPECT_EQ(TempDir::read(base + "Docs/notes.txt"), "my own private notes\n");
        }
        end_run();
    }
}

// The release updates Docs/Notes.txt; the disk holds it only as
// Docs/notes.txt: the user's own text, or an unchanged older copy. The
// question names notes.txt, and what it says is done to that file: the
// release's Notes.txt takes its place, or it stays and nothing comes. An
// older copy is replaced without a question, its stale spelling gone too.
TEST_F(EndToEndNow, AFileReplacedInAnotherLetterCaseGoesWithItsSpelling)
{
    const struct {
        const char* name;
        const char* on_disk; // Docs/notes.txt holds this
        int answer;          // 0: no question
        bool replaced;
    } cases[] = {
        {"own-overwritten", "my own private notes\n", kAskActOnFile, true},
        {"own-kept", "my own private notes\n", kAskKeepFile, false},
        {"older-copy", "v1\n", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dest_dir_path = tmp / (std::string("respelled-") + c.name + "/Zudezud/");
        const std::string base = dest_dir_path;
        release(std::string("1-") + c.name, {{"Docs/Notes.txt", "v1\n"}, {"a.txt", "a\n"}});
        ASSERT_TRUE(whole_run()) << log_text();
        release(std::string("2-") + c.name, {{"Docs/Notes.txt", "v2\n"}, {"a.txt", "a\n"}}, {},
                {{"Docs/Notes.txt", {"v1\n"}}});
        ASSERT_EQ(::rename((base + "Docs/Notes.txt").c_str(), (base + "Docs/notes.txt").c_str()),
                  0);
        std::ofstream(base + "Docs/notes.txt", std::ios::trunc) << c.on_disk;
        ASSERT_TRUE(until_ready());
        if (c.answer) scripted().answers = {c.answer};
        AlertProbe probe;
        const std::size_t log_from = log_text().size();
        ASSERT_TRUE(press_install()) << log_text();
        if (c.answer) {
            ASSERT_EQ(scripted().asked.size(), 1u);
            EXPECT_EQ(scripted().asked[0], std::make_pair(base + "Docs/notes.txt", 0));
        } else {
            EXPECT_TRUE(scripted().asked.empty());
        }
        EXPECT_EQ(TempDir::exists(base + "Docs/notes.txt"), !c.replaced);
        EXPECT_EQ(TempDir::exists(base + "Docs/Notes.txt"), c.replaced);
        if (c.replaced)
            EXPECT_EQ(TempDir::read(base + "Docs/Notes.txt"), "v2\n");
        else
            EXPECT_EQ(TempDir::read(base + "Docs/notes.txt"), c.on_disk);
        EXPECT_NE(log_text().find(finished_line(c.replaced ? 1 : 0, 0), log_from),
                  std::string::npos)
            << log_text().substr(log_from);
        EXPECT_EQ(probe.count(), 0u);
        EXPECT_EQ(next.all_done, 1);
        end_run();
    }
}

// A release drops 200 files in 20 folders, and a run stopped (killed, or
// QUIT) halfway through deleting them has emptied the first 10. The next run
// deletes the rest and leaves none of the 20, nor their parent, also where
// the stopped run found them in another letter case, or emptied the old
// spelling of a folder the release renamed in letter case (plugins/ beside
// its Plugins/). A folder that holds a user's file stays, and so do the
// folders the release uses (the fixed ones, one of a file for another
// platform), whichever run emptied them.
TEST_F(EndToEndNow, FoldersAStoppedRunEmptiedGoAtTheNextEnd)
{
    std::map<std::string, std::string> gone;
    for (int d = 0; d < 20; ++d)
        for (int f = 0; f < 10; ++f)
            gone["Old/d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt"] = "old\n";
    for (const char* f : {"Mine/old.txt", "Case/Deep/old.txt", "Output/movies/intro.mov",
                          "Output/FMS plans/old.fms", "MacOnly/old.txt"})
        gone[f] = "old\n";
    plan.platform["MacOnly/lib.dylib"] = kOsMac;
    gone["plugins/tool.txt"] = "tool v1\n";
    release("9.00r2",
            {{"Resources/readme.txt", "readme\n"},
             {"MacOnly/lib.dylib", "mac\n"},
             {"Plugins/tool.txt", "tool v2\n"}},
            gone);

    // The disk as the stopped run left it.
    dest_dir_path = dest;
    for (int d = 0; d < 20; ++d) {
        const std::string folder = "Old/d" + std::to_string(d) + "/";
        if (d < 10) {
            put(folder + "f0.txt", "old\n");
            ::unlink((dest + folder + "f0.txt").c_str());
        } else {
            for (int f = 0; f < 10; ++f)
                put(folder + "f" + std::to_string(f) + ".txt", "old\n");
        }
    }
    put("Mine/notes.txt", "mine\n");
    put("Output/FMS plans/old.fms", "old\n");
    for (const char* f : {"Output/movies", "MacOnly", "case", "case/deep", "plugins"})
        ::mkdir((dest + f).c_str(), 0755);
    put("Plugins/tool.txt", "tool v2\n");

    ASSERT_TRUE(whole_run()) << log_text();
    EXPECT_EQ(next.all_done, 1);
    EXPECT_NE(log_text().find(finished_line(1, 101)), std::string::npos) << log_text();
    EXPECT_FALSE(TempDir::exists(dest + "Old"));
    EXPECT_FALSE(TempDir::exists(dest + "case"));
    EXPECT_FALSE(TempDir::exists(dest + "plugins"));
    EXPECT_EQ(TempDir::read(dest + "Plugins/tool.txt"), "tool v2\n");
    EXPECT_EQ(TempDir::read(dest + "Mine/notes.txt"), "mine\n");
    EXPECT_FALSE(TempDir::exists(dest + "Output/FMS plans/old.fms"));
    for (const char* f : kFixedFolders)
        EXPECT_TRUE(TempDir::exists(dest + f)) << f;
    EXPECT_TRUE(TempDir::exists(dest + "MacOnly"));
    EXPECT_FALSE(TempDir::exists(dest + "MacOnly/lib.dylib"));
    EXPECT_EQ(TempDir::read(dest + "Resources/readme.txt"), "readme\n");
}

// The file a dropped name leads to is replaced while its question is open
// (an editor saves under a new file): the answer was about the file the
// scan signed, so the new one stays. A deletion by the streams is told as
// not done; where the release needs a folder in its place, the folder
// cannot be made, which is told, and nothing is installed.
std::string g_replaced_while_asked;
int replace_while_asked(std::string path, int gone)
{
    const std::string temp = g_replaced_while_asked + ".new";
    std::ofstream(temp) << "user v2\n";
    ::rename(temp.c_str(), g_replaced_while_asked.c_str());
    return scripted_ask(path, gone);
}

TEST_F(EndToEndNow, ADroppedFileReplacedAfterItsQuestionStays)
{
    const struct {
        const char* name;
        const char* dropped;
        const char* new_file; // what release 2 ships besides a.txt, or none
    } cases[] = {
        {"file", "Docs/old.txt", nullptr},
        {"where-a-folder-goes", "Docs/Manual", "Docs/Manual/index.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dest_dir_path = tmp / (std::string("replaced-") + c.name + "/Zudezud/");
        const std::string base = dest_dir_path;
        ASSERT_NO_FATAL_FAILURE(installed_then_dropped(c.name, c.dropped, c.new_file));
        std::ofstream(base + c.dropped, std::ios::trunc) << "user\n";
        ASSERT_TRUE(until_ready());
        g_replaced_while_asked = base + c.dropped;
        engine_set_windows_hook(
            {scripted_eula, replace_while_asked, scripted_progress, scripted_pick});
        scripted().answers = {kAskActOnFile};
        AlertProbe probe;
        EXPECT_EQ(press_install(), c.new_file == nullptr) << log_text();
        EXPECT_EQ(TempDir::read(base + c.dropped), "user v2\n");
        ASSERT_EQ(scripted().asked.size(), 1u);
        ASSERT_EQ(probe.count(), 1u);
        if (c.new_file) {
            EXPECT_EQ(stg.install_state, kInstallIdle);
            EXPECT_NE(probe.last().lines[0].find("creating new folders"), std::string::npos);
        } else {
            EXPECT_EQ(next.all_done, 0);
            EXPECT_EQ(probe.last().lines[0],
                      "The installer cannot delete a file the release drops.");
            EXPECT_EQ(probe.last().lines[1], "File: " + base + c.dropped);
            EXPECT_EQ(probe.last().lines[2],
                      "Error: the file was replaced after the installer looked at it");
            EXPECT_NE(log_text().find(finished_line(0, 0)), std::string::npos) << log_text();
        }
        end_run();
    }
}

// A folder answered "every old file" for a file the release updates is no
// consent to delete a changed file it drops there, nor the reverse: that one
// is asked about, and kept when the user says so.
TEST_F(EndToEndNow, AFolderAnswerHoldsForItsOwnKindOfChange)
{
    const struct {
        const char* name;
        const char* updated;
        const char* dropped; // the first of the two in the list is asked first
    } cases[] = {
        {"overwrite", "Docs/a.txt", "Docs/b.txt"},
        {"delete", "Docs/b.txt", "Docs/a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dest_dir_path = tmp / (std::string("kind-") + c.name + "/Zudezud/");
        const std::string base = dest_dir_path;
        release(std::string("kind-") + c.name, {{c.updated, "v2\n"}}, {{c.dropped, "old\n"}},
                {{c.updated, {"v1\n"}}});
        for (const std::string& d : {tmp / (std::string("kind-") + c.name), base, base + "Docs"})
            ::mkdir(d.c_str(), 0755);
        std::ofstream(base + c.updated) << "user's update\n";
        std::ofstream(base + c.dropped) << "user's dropped\n";
        ASSERT_TRUE(until_ready());
        scripted().answers = {kAskActOnFolder, kAskKeepFile};
        ASSERT_TRUE(press_install()) << log_text();
        const bool updated_first = std::string(c.updated) < c.dropped;
        EXPECT_EQ(TempDir::read(base + c.updated), updated_first ? "v2\n" : "user's update\n");
        EXPECT_EQ(TempDir::exists(base + c.dropped), updated_first);
        const std::pair<std::string, int> upd(base + c.updated, 0), drop(base + c.dropped, 1);
        EXPECT_EQ(scripted().asked, (std::vector<std::pair<std::string, int>>{
                                        updated_first ? upd : drop, updated_first ? drop : upd}));
        EXPECT_NE(log_text().find(finished_line(updated_first, !updated_first)), std::string::npos)
            << log_text();
        end_run();
    }
}

// How a file is written after INSTALL has decided about it: appended to,
// or rewritten in place to the same size with its date put back (some
// editors and copies do; the change time tells it).
enum class Edit { none, append, same_size_and_date };
void edit_file(const std::string& p, Edit how)
{
    if (how == Edit::append) {
        std::ofstream(p, std::ios::app) << "user\n";
    } else if (how == Edit::same_size_and_date) {
        struct stat st;
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        std::string bytes = TempDir::read(p);
        for (char& c : bytes)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::ofstream(p, std::ios::in | std::ios::out) << bytes;
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
}
std::string edited(std::string bytes, Edit how)
{
    if (how == Edit::append) bytes += "user\n";
    if (how == Edit::same_size_and_date)
        for (char& c : bytes)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return bytes;
}

// INSTALL decides about every file at once; a stream reaches a file later
// (minutes later in a large release). A file written in between, by the
// user or by the simulator left running, is neither deleted nor replaced:
// it stays the user's, no question comes up, and the end names it as a file
// that could not be installed, so the installation is not complete. A file
// left alone goes as decided. Once with the pump extracting, once on the
// library's workers, as in the program.
TEST_F(EndToEndNow, AFileWrittenAfterTheDecisionsStaysTheUsers)
{
    const struct {
        const char* name;
        Edit edit;
    } cases[] = {
        {"untouched", Edit::none},
        {"appended", Edit::append},
        {"same-size-and-date", Edit::same_size_and_date},
    };
    const std::string changed = "Error: the file was changed after the installer looked at it";
    for (bool workers : {false, true}) {
        run_destination(workers);
        for (const auto& c : cases) {
            const std::string name = std::string(workers ? "w-" : "p-") + c.name;
            SCOPED_TRACE(name);
            dest_dir_path = tmp / (name + "/Zudezud/");
            const std::string base = dest_dir_path;
            release("1-" + name, {{"Docs/old.txt", "old\n"}, {"Docs/a.txt", "a v1\n"}});
            ASSERT_TRUE(whole_run()) << log_text();
            // The release drops old.txt and updates a.txt, whose copy is the
            // last release's: both are decided about without a question.
            release("2-" + name, {{"Docs/a.txt", "a v2\n"}}, {{"Docs/old.txt", "old\n"}},
                    {{"Docs/a.txt", {"a v1\n"}}});
            ASSERT_TRUE(until_ready());
            AlertProbe probe;
            const std::size_t from = log_text().size();
            ASSERT_TRUE(press_install([&] {
                ASSERT_EQ(stg.install_state, kInstalling);
                edit_file(base + "Docs/old.txt", c.edit);
                edit_file(base + "Docs/a.txt", c.edit);
            })) << log_text();
            EXPECT_TRUE(scripted().asked.empty());
            const std::string log = log_text().substr(from);
            EXPECT_EQ(count_of(log, "Could not "), c.edit == Edit::none ? 0 : 2) << log;
            if (c.edit == Edit::none) {
                EXPECT_FALSE(TempDir::exists(base + "Docs/old.txt"));
                EXPECT_EQ(TempDir::read(base + "Docs/a.txt"), "a v2\n");
                EXPECT_EQ(next.all_done, 1);
                EXPECT_EQ(probe.count(), 0u);
                EXPECT_NE(log.find(finished_line(1, 1)), std::string::npos) << log;
                end_run();
                continue;
            }
            EXPECT_EQ(TempDir::read(base + "Docs/old.txt"), edited("old\n", c.edit));
            EXPECT_EQ(TempDir::read(base + "Docs/a.txt"), edited("a v1\n", c.edit));
            EXPECT_EQ(list_dir(base + "Docs"), (std::vector<std::string>{"a.txt", "old.txt"}));
            EXPECT_EQ(next.all_done, 0);
            EXPECT_NE(status_message().text, "INSTALLATION COMPLETE!");
            ASSERT_EQ(probe.count(), 1u);
            const AlertRecord a = probe.last();
            EXPECT_TRUE(a.lines[1] == "File: " + base + "Docs/old.txt" ||
                        a.lines[1] == "File: " + base + "Docs/a.txt")
                << a.lines[1];
            EXPECT_EQ(a.lines[2], changed);
            EXPECT_EQ(a.lines[3], "And 1 more file(s): Log.txt names each of them.");
            EXPECT_NE(log.find("Could not delete " + base + "Docs/old.txt: " + changed + ".\n"),
                      std::string::npos)
                << log;
            EXPECT_NE(log.find("Could not install " + base + "Docs/a.txt: " + changed + ".\n"),
                      std::string::npos)
                << log;
            EXPECT_NE(log.find(finished_line(0, 0)), std::string::npos) << log;
            end_run();
        }
    }
    THREAD_shutdown();
}

// On a disk that gives a file a new number at every look (exFAT or FAT
// through FUSE once the kernel forgets its files, and for each name a file
// is looked up by), without hard links, symbolic links or the no-replace
// rename, an update's acts come out as on a disk that keeps its numbers:
// INSTALL's look again finds nothing changed, a file the user left alone is
// replaced, deleted or put in place, and one the user changed, replaced or
// put there after the decisions stays and is named at the end. One file
// per act and what the user did to it, all in one update; once with the
// pump extracting, once on the library's workers.
TEST_F(EndToEndNow, ActsOnADiskThatNumbersItsFilesAnew)
{
    enum class User { none, append, same_size_and_date, replaced, removed, put };
    const struct {
        const char* name;  // in Docs/
        char act;          // 'r': v1 updated to v2, 'd': v1 dropped, 'p': v2 new in the update
        User user;         // after the decisions
        const char* after; // the file after the update; nullptr: none
        bool told;         // named at the end as left to the user
    } rows[] = {
        {"r-none.txt", 'r', User::none, "v2\n", false},
        {"r-append.txt", 'r', User::append, "v1\nuser\n", true},
        {"r-same.txt", 'r', User::same_size_and_date, "V1\n", true},
        {"r-replaced.txt", 'r', User::replaced, "u1\n", true},
        {"r-removed.txt", 'r', User::removed, "v2\n", false},
        {"d-none.txt", 'd', User::none, nullptr, false},
        {"d-append.txt", 'd', User::append, "v1\nuser\n", true},
        {"d-same.txt", 'd', User::same_size_and_date, "V1\n", true},
        {"d-replaced.txt", 'd', User::replaced, "u1\n", true},
        {"d-removed.txt", 'd', User::removed, nullptr, false},
        {"p-none.txt", 'p', User::none, "v2\n", false},
        {"p-put.txt", 'p', User::put, "mine\n", true},
    };
    std::map<std::string, std::string> v1, v2, gone;
    std::map<std::string, std::vector<std::string>> older;
    for (const auto& r : rows) {
        const std::string rel = std::string("Docs/") + r.name;
        if (r.act != 'p') v1[rel] = "v1\n";
        if (r.act != 'd') v2[rel] = "v2\n";
        if (r.act == 'd') gone[rel] = "v1\n";
        if (r.act == 'r') older[rel] = {"v1\n"};
    }
    v1["a.txt"] = v2["a.txt"] = "a\n";
    int installed = 0, deleted = 0, told = 0;
    std::size_t there = 0;
    for (const auto& r : rows) {
        there += r.after != nullptr;
        installed += r.act != 'd' && !r.told && r.after;
        deleted += r.act == 'd' && r.user == User::none;
        told += r.told;
    }
    for (bool workers : {false, true}) {
        run_destination(workers);
        for (bool renumbering : {false, true}) {
            const std::string name =
                std::string(workers ? "w-" : "p-") + (renumbering ? "renumbering" : "keeping");
            SCOPED_TRACE(name);
            std::unique_ptr<disk_calls::RenumberingDisk> numbers;
            std::unique_ptr<disk_calls::DiskCalls> calls;
            if (renumbering) {
                numbers.reset(new disk_calls::RenumberingDisk);
                using namespace disk_calls; // exFAT's: no renameat2 flags, links or symlinks
                calls.reset(new DiskCalls({answer_einval, answer_eperm, nullptr, answer_enosys}));
            }
            dest_dir_path = tmp / (name + "/Zudezud/");
            const std::string base = dest_dir_path + "Docs/";
            release("1-" + name, v1);
            ASSERT_TRUE(whole_run()) << log_text();
            release("2-" + name, v2, gone, older);
            ASSERT_TRUE(until_ready());
            AlertProbe probe;
            const std::size_t from = log_text().size();
            ASSERT_TRUE(press_install([&] {
                ASSERT_EQ(stg.install_state, kInstalling);
                for (const auto& r : rows) {
                    const std::string f = base + r.name;
                    switch (r.user) {
                    case User::none:
                        break;
                    case User::append:
                        edit_file(f, Edit::append);
                        break;
                    case User::same_size_and_date:
                        edit_file(f, Edit::same_size_and_date);
                        break;
                    case User::replaced: // by another file of the same size and date
                        ASSERT_NO_FATAL_FAILURE(replace_keeping_dates(f, "u1\n"));
                        break;
                    case User::removed:
                        ASSERT_EQ(::unlink(f.c_str()), 0);
                        break;
                    case User::put:
                        std::ofstream(f) << "mine\n";
                        break;
                    }
                }
            })) << log_text();
            EXPECT_TRUE(scripted().asked.empty());
            const std::string log = log_text().substr(from);
            EXPECT_EQ(log.find("changed since the scan"), std::string::npos) << log;
            for (const auto& r : rows) {
                SCOPED_TRACE(r.name);
                const std::string f = base + r.name;
                if (r.after) {
                    EXPECT_EQ(TempDir::read(f), r.after);
                } else {
                    EXPECT_FALSE(TempDir::exists(f));
                }
                const std::string line = std::string("Could not ") +
                                         (r.act == 'd' ? "delete " : "install ") + f +
                                         ": Error: the file was ";
                EXPECT_EQ(log.find(line) != std::string::npos, r.told) << log;
            }
            EXPECT_EQ(count_of(log, "Could not "), told) << log;
            EXPECT_EQ(probe.count(), 1u);
            EXPECT_NE(log.find(finished_line(installed, deleted)), std::string::npos) << log;
            EXPECT_EQ(list_dir(base).size(), there); // no temporary name, no empty file of ours
            end_run();
        }
    }
    THREAD_shutdown();
}

// Only the installer's own acts excuse a moved change time. The user keeps
// a hard link elsewhere to two files of the installation, one the release
// updates and one it drops; after INSTALL's decisions the user removes
// those links and writes both files back to their size and date: both stay
// the user's and are named at the end, as the write alone would be. The
// release's own names of one file (a tool merged two equal files into one)
// still go as decided, the dropped name deleted before or after the other
// is replaced. One stream, so the list's order is the order of the acts on
// the pump; once with the pump extracting, once on the library's workers.
TEST_F(EndToEndNow, AFileWhoseOtherNameTheUserRemovedStaysTheUsers)
{
    const struct {
        const char* name;
        bool users_links; // else x.txt and y.txt are one file
        const char* dropped;
    } cases[] = {
        {"users-links", true, "y.txt"},
        {"own-names-deleted-first", false, "x.txt"},
        {"own-names-replaced-first", false, "y.txt"},
    };
    for (bool workers : {false, true}) {
        run_destination(workers);
        for (const auto& c : cases) {
            const std::string name = std::string(workers ? "w-" : "p-") + c.name;
            SCOPED_TRACE(name);
            dest_dir_path = tmp / (name + "/Zudezud/");
            const std::string base = dest_dir_path;
            const std::string dropped = c.dropped;
            const std::string updated = dropped == "x.txt" ? "y.txt" : "x.txt";
            // x_fr.txt lies between the two in the list and is passed over.
            release("1-" + name, {{"Docs/x.txt", "same v1\n"},
                                  {"Docs/x_fr.txt", "fr\n"},
                                  {"Docs/y.txt", "same v1\n"}});
            ASSERT_TRUE(whole_run()) << log_text();
            const std::string x = base + "Docs/x.txt", y = base + "Docs/y.txt";
            const std::string mine_x = tmp / (name + "-mine-x"), mine_y = tmp / (name + "-mine-y");
            if (c.users_links) {
                ASSERT_EQ(::link(x.c_str(), mine_x.c_str()), 0);
                ASSERT_EQ(::link(y.c_str(), mine_y.c_str()), 0);
            } else {
                ASSERT_EQ(::unlink(y.c_str()), 0);
                ASSERT_EQ(::link(x.c_str(), y.c_str()), 0);
            }
            release("2-" + name, {{"Docs/" + updated, "new\n"}, {"Docs/x_fr.txt", "fr\n"}},
                    {{"Docs/" + dropped, "same v1\n"}}, {{"Docs/" + updated, {"same v1\n"}}});
            ASSERT_TRUE(until_ready());
            stg._stream_count = 1;
            AlertProbe probe;
            const std::size_t from = log_text().size();
            ASSERT_TRUE(press_install([&] {
                ASSERT_EQ(stg.install_state, kInstalling);
                if (!c.users_links) return;
                for (const std::string& p : {mine_x, mine_y})
                    ASSERT_EQ(::unlink(p.c_str()), 0);
                edit_file(x, Edit::same_size_and_date);
                edit_file(y, Edit::same_size_and_date);
            })) << log_text();
            EXPECT_TRUE(scripted().asked.empty());
            const std::string log = log_text().substr(from);
            if (!c.users_links) {
                EXPECT_EQ(TempDir::read(base + "Docs/" + updated), "new\n");
                EXPECT_FALSE(TempDir::exists(base + "Docs/" + dropped));
                EXPECT_EQ(count_of(log, "Could not "), 0) << log;
                EXPECT_EQ(next.all_done, 1);
                EXPECT_EQ(probe.count(), 0u);
                EXPECT_NE(log.find(finished_line(1, 1)), std::string::npos) << log;
                end_run();
                continue;
            }
            const std::pair<std::string, std::string> kept[] = {{"delete ", y}, {"install ", x}};
            for (const auto& k : kept) {
                EXPECT_EQ(TempDir::read(k.second), "SAME V1\n");
                EXPECT_EQ(count_of(log, "Could not " + k.first + k.second +
                                            ": Error: the file was changed after the installer "
                                            "looked at it.\n"),
                          1)
                    << log;
            }
            EXPECT_EQ(next.all_done, 0);
            EXPECT_EQ(probe.count(), 1u);
            EXPECT_NE(log.find(finished_line(0, 0)), std::string::npos) << log;
            end_run();
        }
    }
    THREAD_shutdown();
}

// A run as a user who is not root (root reads and writes anything): the
// test's folder and the working folder (where the log is) are handed to
// "nobody", whom the child then becomes.
bool hand_to_nobody(const std::string& folder)
{
    char here[4096];
    return ::getcwd(here, sizeof here) != nullptr &&
           run_capture("chown -R 65534:65534 " + shell_quote(folder) + " " + shell_quote(here))
                   .status == 0;
}
bool become_nobody()
{
    return ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

// A file that cannot be read at the scan counts as absent: while it stays
// as it was it is replaced without a question, as before; written after the
// decisions it stays the user's and is named at the end, as any file. Run
// as a user who is not root (root reads anything): a child that becomes
// "nobody" when the test runs as root.
TEST_F(EndToEndNow, AnUnreadableFileIsReplacedOnlyAsItWas)
{
    release("9.00r1", {{"Docs/a.txt", "a v2\n"}, {"Docs/b.txt", "b v2\n"}});
    const std::string base = tmp / "inst/Zudezud/";
    dest_dir_path = base;
    put("../inst/Zudezud/Docs/a.txt", "mine a\n");
    put("../inst/Zudezud/Docs/b.txt", "mine b\n");
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_TRUE(hand_to_nobody(tmp.path()));
    }
    for (const char* f : {"Docs/a.txt", "Docs/b.txt"})
        ASSERT_EQ(::chmod((base + f).c_str(), 0), 0);
    log_text(); // flushed before the child writes to it
    ChildResult r = run_in_child(
        [&] {
            if (root && !become_nobody()) _exit(3);
            if (::open((base + "Docs/a.txt").c_str(), O_RDONLY) >= 0) _exit(5);
            AlertProbe probe;
            if (!until_ready()) _exit(4);
            const bool done = press_install([&] {
                const std::string b = base + "Docs/b.txt";
                ::chmod(b.c_str(), 0600);
                std::ofstream(b, std::ios::app) << "more\n";
                ::chmod(b.c_str(), 0);
            });
            std::printf("done=%d all_done=%d asked=%zu\n", done, next.all_done,
                        scripted().asked.size());
            for (const AlertRecord& a : probe.records())
                std::printf("alert: %s | %s | %s\n", a.lines[0].c_str(), a.lines[1].c_str(),
                            a.lines[2].c_str());
            std::fflush(stdout);
            xer.flush();
            _exit(0);
        },
        120);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("done=1 all_done=0 asked=0\n"), std::string::npos) << r.out;
    ::chmod((base + "Docs/b.txt").c_str(), 0600); // read here by a test that need not be root
    EXPECT_EQ(TempDir::read(base + "Docs/a.txt"), "a v2\n");
    EXPECT_EQ(TempDir::read(base + "Docs/b.txt"), "mine b\nmore\n");
    EXPECT_NE(
        r.out.find("alert: The installer cannot install a file of the release. | File: " + base +
                   "Docs/b.txt | Error: the file was changed after the installer looked at "
                   "it\n"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(count_of(r.out, "alert: "), 1) << r.out;
}

// A list that names a file again, with the same signature or another: one
// file, fetched, installed and counted once, whose last line is its current
// version (as when the lines follow each other).
TEST_F(EndToEndNow, AFileListedTwiceIsOneFile)
{
    const std::map<std::string, std::string> files = {
        {"Docs/a.txt", "a v2\n"}, {"Docs/b.txt", "b\n"}, {"c.txt", "c\n"}};
    auto again = [](const std::string& name, const std::string& content) {
        return "DIR Zudezud/Docs/\nFILE 0 0 0 1 1 " + md5_text(content) + " " + name + "\n";
    };
    const struct {
        const char* name;
        std::string tail;
        const char* on_disk; // Docs/a.txt before the run, or none
        int installed;
        float disk_kb; // the scan's total of what is to be written
        const char* a_after;
    } cases[] = {
        // Fresh: three files, not four.
        {"same", again("a.txt", "a v2\n"), nullptr, 3, 3, "a v2\n"},
        // The later line lists last release's bytes, which the disk holds:
        // that is the current version, so there is nothing to do for it.
        {"other-signature", again("a.txt", "a v1\n"), "a v1\n", 2, 2, "a v1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dest_dir_path = tmp / (std::string("twice-") + c.name + "/Zudezud/");
        const std::string base = dest_dir_path;
        if (c.on_disk) put("../twice-" + std::string(c.name) + "/Zudezud/Docs/a.txt", c.on_disk);
        plan.tail = c.tail;
        release(c.name, files);
        plan.tail.clear();
        const int asked_before =
            requests_for("/" + std::string(c.name) + "/Zudezud/Docs/a.txt.zip");
        ASSERT_TRUE(until_ready());
        EXPECT_EQ(stg.total_disk_kb, c.disk_kb);
        ASSERT_TRUE(press_install()) << log_text();
        EXPECT_EQ(TempDir::read(base + "Docs/a.txt"), c.a_after);
        EXPECT_TRUE(scripted().asked.empty());
        EXPECT_EQ(requests_for("/" + std::string(c.name) + "/Zudezud/Docs/a.txt.zip") -
                      asked_before,
                  c.on_disk ? 0 : 1);
        EXPECT_NE(log_text().find(finished_line(c.installed, 0)), std::string::npos) << log_text();
        end_run();
    }
}

// Empty files in folder until the disk has no free file left; how many.
int use_up_files(const std::string& folder)
{
    for (int k = 0; k < 100000; ++k) {
        const int fd = ::open((folder + "empty" + std::to_string(k)).c_str(),
                              O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return errno == ENOSPC ? k : -1;
        ::close(fd);
    }
    return -1;
}

// A temporary folder whose disk has bytes free but no free file, and one
// whose archive name lies on a full disk while the folder's own shows room
// (a disk that refuses what statvfs offers): both stop, the first before
// any archive is asked for, the second after a few tries, with the one alert
// of the temporary folder naming what is missing.
TEST_F(EndToEnd, TemporaryFolderWithoutFreeFiles)
{
    RUN_IN_PRIVATE_MOUNTS();
    {
        SmallDisk probe_disk(tmp / "probe", "64k", ",nr_inodes=64");
        if (!probe_disk.ok()) GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    std::string body(100 * 1024, '\0');
    unsigned x = 99;
    for (char& c : body)
        c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    write_src("Data/one.bin", body);
    publish();
    const std::string full = "No space left on device";
    const char* const kTitle =
        "The installer cannot download a file: the temporary folder has too little free room.";

    for (bool no_files : {true, false}) {
        SCOPED_TRACE(no_files ? "no free file" : "archive on a full disk");
        SmallDisk disk(tmp / (no_files ? "few_files" : "room"), "8m",
                       no_files ? ",nr_inodes=64" : "");
        SmallDisk full_disk(tmp / (no_files ? "unused" : "full"), "64k");
        ASSERT_TRUE(disk.ok() && full_disk.ok());
        AlertProbe probe;
        const std::size_t earlier = log_text().size();
        const int asked = requests_for("/files/9.00r1/Zudezud/Data/");
        dest_dir_path = tmp / (std::string(no_files ? "a" : "b") + "/Zudezud/");
        start_run({"--pref:_rename_folder=0"});
        remove_private_temp();
        ASSERT_EQ(make_private_temp(disk.path()), 0);
        const std::string bound = stream_archive(0);
        // The lists come first: they too are written in the temporary folder.
        ASSERT_TRUE(run_frames(false, 30)) << log_text().substr(earlier);
        if (no_files) {
            ASSERT_GT(use_up_files(disk.path()), 0);
        } else {
            // The first stream's archive is a file of the full disk.
            const std::string target = full_disk.path() + "target";
            std::ofstream(target).close();
            std::ofstream(bound).close();
            std::ofstream(full_disk.path() + "filler") << std::string(256 * 1024, 'f');
            ASSERT_EQ(::mount(target.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr), 0);
        }
        EXPECT_TRUE(run_frames(true, 30)) << log_text().substr(earlier);
        if (!no_files) ::umount2(bound.c_str(), MNT_DETACH);
        const std::string log = log_text().substr(earlier);
        EXPECT_EQ(stg.install_state, kInstallFinished);
        EXPECT_EQ(stg.extract_error, 1);
        ASSERT_EQ(probe.count(), 1u) << log;
        const AlertRecord a = probe.last();
        EXPECT_EQ(a.lines[0], kTitle);
        if (no_files) {
            EXPECT_EQ(a.lines[1], "Free files needed: 1 for one archive");
            EXPECT_EQ(a.lines[2], "Free files there: 0");
            EXPECT_EQ(requests_for("/files/9.00r1/Zudezud/Data/"), asked);
        } else {
            EXPECT_EQ(a.lines[1], "No space left on device, 3 times, for one archive of 104 KB")
                << a.lines[1];
            EXPECT_EQ(a.lines[2].rfind("Free room there: ", 0), 0u) << a.lines[2];
            EXPECT_NE(a.lines[2].find(" free files"), std::string::npos) << a.lines[2];
            EXPECT_EQ(requests_for("/files/9.00r1/Zudezud/Data/"), asked + 3);
            EXPECT_NE(log.find(full), std::string::npos) << log;
        }
        EXPECT_EQ(a.lines[3], "Temporary Folder: " + temp_path);
        EXPECT_EQ(count_of(log, kTitle), 1) << log;
        EXPECT_EQ(
            count_of(log,
                     "Installation stopped: a download does not fit in the temporary folder.\n"),
            1)
            << log;
        EXPECT_EQ(log.find("Installation finished"), std::string::npos) << log;
        end_run();
    }
}

// What a disk leaves free for anyone, in bytes.
long long free_bytes(const std::string& folder)
{
    struct statvfs fs;
    if (::statvfs(folder.c_str(), &fs) != 0) return -1;
    return static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize);
}

// The temporary folder and the destination on one nearly full disk, an
// update of six 8 MiB files: an extraction writes the new file beside the old
// one before it replaces it, so a download waits until its archive and its
// extraction fit beside what every extraction not yet finished (handed to
// the workers, running, or of a download still coming) will write there.
// With room for one archive and its extraction, not for two, the update
// completes, whatever the number of streams; one block short of that, the one
// alert of the temporary folder comes before any archive is asked for.
TEST_F(EndToEnd, UpdateOnADiskSharedWithTheTemporaryFolder)
{
    RUN_IN_PRIVATE_MOUNTS();
    long long block = 0;
    {
        SmallDisk probe_disk(tmp / "probe", "64k");
        if (!probe_disk.ok()) GTEST_SKIP() << "no tmpfs can be mounted here";
        struct statvfs fs;
        ASSERT_EQ(::statvfs(probe_disk.path().c_str(), &fs), 0);
        block = static_cast<long long>(fs.f_frsize);
    }
    THREAD_init();
    THREAD_make_workers();
    ASSERT_GT(THREAD_worker_count(), 0);
    // A random KiB repeated: the archives are small, the extractions long.
    constexpr long long kFile = 8 << 20;
    unsigned x = 4711;
    auto body_of = [&x] {
        std::string block(1024, '\0');
        for (char& c : block)
            c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
        std::string body;
        body.reserve(kFile);
        while (static_cast<long long>(body.size()) < kFile)
            body += block;
        return body;
    };
    std::vector<std::string> old_bodies, new_bodies;
    long long largest_zip = 0;
    for (int k = 0; k < 6; ++k) {
        const std::string rel = "Data/" + std::to_string(k) + ".bin";
        old_bodies.push_back(body_of());
        new_bodies.push_back(body_of());
        write_src(rel, new_bodies[k]);
        plan.older[rel] = {old_bodies[k]};
    }
    publish();
    for (int k = 0; k < 6; ++k) {
        struct stat st;
        ASSERT_EQ(
            ::stat((web + "files/9.00r1/Zudezud/Data/" + std::to_string(k) + ".bin.zip").c_str(),
                   &st),
            0);
        largest_zip = std::max<long long>(largest_zip, st.st_size);
    }
    // The room one archive and its extraction take, as the list gives their
    // sizes (in KB), in the disk's blocks.
    auto blocks = [block](long long bytes) { return (bytes + block - 1) / block * block; };
    const long long one = blocks((largest_zip + 1023) / 1024 * 1024) + blocks(kFile);
    const char* const kTitle =
        "The installer cannot download a file: the temporary folder has too little free room.";

    struct {
        int streams;
        long long room;
        bool completes;
    } cases[] = {
        {2, one + kFile / 2, true}, // room for one and a half
        {1, one + kFile / 2, true}, // the same, one stream
        {4, one + kFile / 2, true}, // the same, four
        {2, one + 4 * block, true}, // room for one, and a little
        {2, one - block, false},    // one block short
    };
    int runs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.streams) + " stream(s), " + std::to_string(c.room) +
                     " bytes free");
        SmallDisk disk(tmp / ("shared" + std::to_string(runs++)), "80m");
        ASSERT_TRUE(disk.ok());
        AlertProbe probe;
        const std::size_t earlier = log_text().size();
        const int asked = requests_for("/files/9.00r1/Zudezud/Data/");
        dest_dir_path = disk.path() + "Zudezud/";
        ::mkdir(dest_dir_path.c_str(), 0755);
        ::mkdir((dest_dir_path + "Data").c_str(), 0755);
        for (int k = 0; k < 6; ++k)
            std::ofstream(dest_dir_path + "Data/" + std::to_string(k) + ".bin",
                          std::ios::binary | std::ios::trunc)
                << old_bodies[k];
        start_run({"--pref:_rename_folder=0", "--pref:_stream_count=" + std::to_string(c.streams)});
        remove_private_temp();
        ASSERT_EQ(make_private_temp(disk.path()), 0);
        // The lists read and the folder scanned, a filler leaves the room of
        // the case.
        ASSERT_TRUE(run_frames(false, 60)) << log_text().substr(earlier);
        const long long room = free_bytes(disk.path());
        ASSERT_GT(room, c.room);
        std::ofstream(disk.path() + "filler", std::ios::binary)
            << std::string(static_cast<std::size_t>(room - c.room), 'f');
        ASSERT_EQ(free_bytes(disk.path()), c.room);
        EXPECT_TRUE(run_frames(true, 60)) << log_text().substr(earlier);
        const std::string log = log_text().substr(earlier);
        EXPECT_EQ(stg.install_state, kInstallFinished);
        EXPECT_EQ(archives_in(temp_path), "");
        EXPECT_EQ(log.find("No space left on device"), std::string::npos) << log;
        if (c.completes) {
            EXPECT_EQ(stg.extract_error, 0) << log;
            EXPECT_EQ(probe.count(), 0u) << (probe.count() ? probe.last().lines[1] : "");
            for (int k = 0; k < 6; ++k)
                EXPECT_TRUE(TempDir::read(dest_dir_path + "Data/" + std::to_string(k) + ".bin") ==
                            new_bodies[k])
                    << k;
            EXPECT_NE(
                log.find("Installation finished in " + dest_dir_path + ": 6 file(s) installed"),
                std::string::npos)
                << log;
        } else {
            EXPECT_EQ(stg.extract_error, 1);
            ASSERT_EQ(probe.count(), 1u) << log;
            const AlertRecord a = probe.last();
            EXPECT_EQ(a.lines[0], kTitle);
            EXPECT_EQ(a.lines[1], "Room needed: " + std::to_string(one / 1024) +
                                      " KB for one archive and its extraction");
            EXPECT_EQ(a.lines[2], "Free room there: " + std::to_string(c.room / 1024) + " KB");
            EXPECT_EQ(requests_for("/files/9.00r1/Zudezud/Data/"), asked);
            for (int k = 0; k < 6; ++k)
                EXPECT_TRUE(TempDir::read(dest_dir_path + "Data/" + std::to_string(k) + ".bin") ==
                            old_bodies[k])
                    << k;
        }
        end_run();
    }
    THREAD_shutdown();
}

// Archives that do not hold the file the list names: one holds it under
// another name, one (a mirror not yet updated) holds last release's bytes.
// Each is fetched again a bounded number of times and then given up: the
// user's copy stays as it was, the other files are installed, one alert
// names a file left out, and the end is not "complete". Once with the pump
// extracting, once with the library's workers, as in the program.
TEST_F(EndToEnd, ArchivesWithoutTheListedFileAreTriedAgainThenNamed)
{
    write_src("Resources/readme.txt", "readme v2\n");
    write_src("bin/zudezud", std::string(300000, 'z'), 0755);
    write_src("Docs/notes.txt", "notes v2\n");
    plan.platform["bin/zudezud"] = kOsLinux;
    plan.older["Resources/readme.txt"] = {"readme v1\n"};
    publish();
    const std::string arc = web + "files/9.00r1/Zudezud/";
    ASSERT_TRUE(write_one_entry_zip(arc + "bin/zudezud.zip", "zudezud-9", std::string(300000, 'z'),
                                    S_IFREG | 0755, kFixedDate));
    ASSERT_TRUE(write_one_entry_zip(arc + "Resources/readme.txt.zip", "readme.txt", "readme v1\n",
                                    S_IFREG | 0644, kFixedDate));

    for (bool workers : {false, true}) {
        SCOPED_TRACE(workers ? "on a worker" : "on the pump");
        const std::string inst = run_destination(workers);
        put_in_run("Resources/readme.txt", "readme v1\n");
        const std::size_t earlier = log_text().size();
        const int asked_before = requests_for("/Zudezud/bin/zudezud.zip");
        AlertProbe probe;
        // The user quits (closes the window) while the end's alert is open:
        // the installation has ended, and is not said to stop before it.
        static alert_watch_fn probe_hook = nullptr;
        probe_hook = alert_set_watch_hook([](const alert_notice& n) {
            probe_hook(n);
            quit_flow();
        });
        start_run();
        run_frames();
        ASSERT_EQ(app_done, 1) << log_text();
        app_done = 0;
        EXPECT_EQ(stg.install_state, kInstallFinished);
        EXPECT_EQ(next.all_done, 0);
        EXPECT_EQ(stg.extract_error, 1);
        EXPECT_NE(status_message().text, "INSTALLATION COMPLETE!");
        EXPECT_NE(totals_block().l[0], "INSTALLATION COMPLETE!");
        // The folder lacks the program: not named after the release.
        EXPECT_EQ(dest_dir_path, inst);
        EXPECT_FALSE(TempDir::exists(inst + "bin/zudezud"));
        EXPECT_EQ(TempDir::read(inst + "Resources/readme.txt"), "readme v1\n");
        EXPECT_EQ(TempDir::read(inst + "Docs/notes.txt"), "notes v2\n");
        EXPECT_EQ(requests_for("/Zudezud/bin/zudezud.zip") - asked_before, 3);
        ASSERT_EQ(probe.count(), 1u);
        const AlertRecord a = probe.last();
        EXPECT_EQ(a.lines[0], "The installer cannot install a file of the release.");
        EXPECT_TRUE(a.lines[1] == "File: " + inst + "bin/zudezud" ||
                    a.lines[1] == "File: " + inst + "Resources/readme.txt")
            << a.lines[1];
        EXPECT_EQ(a.lines[2].rfind("Error: ", 0), 0u) << a.lines[2];
        EXPECT_EQ(a.lines[3], "And 1 more file(s): Log.txt names each of them.");
        const std::string log = log_text().substr(earlier);
        EXPECT_NE(log.find("Could not install " + inst +
                           "bin/zudezud: Error: the archive the servers send does not hold this "
                           "file (3 tries).\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Could not install " + inst +
                           "Resources/readme.txt: Error: the servers send other bytes than the "
                           "release lists for this file (3 tries).\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(finished_line(1, 0)), std::string::npos) << log;
        EXPECT_NE(log.find("; 2 file(s) could not be handled.\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("Installation stopped before its end"), std::string::npos) << log;
        EXPECT_EQ(archives_in(temp_path), "");
        end_run();
    }
    THREAD_shutdown();
}

// An archive that holds a link where the list signs a file is checked as a
// scan would sign that link, by the file it leads to: readme.txt's archive
// holds a link to the licence, of other bytes. It is a damaged download,
// fetched again and then given up; the user's readme stays a file as it was
// and the end is not "complete". A link of the release that leads to a file
// listed after it (one stream: the link goes in first) takes that file's
// listed signature, and goes in. Once with the pump extracting, once with
// the library's workers.
TEST_F(EndToEnd, ALinkWhereTheListSignsAFileIsADamagedDownload)
{
    write_src("Resources/readme.txt", "readme v2\n");
    write_src("Resources/license.txt", "licence\n");
    write_src("Resources/zz.txt", "the last file\n");
    ASSERT_EQ(::symlink("zz.txt", (src + "Resources/a-link.txt").c_str()), 0);
    plan.older["Resources/readme.txt"] = {"readme v1\n"};
    publish();
    ASSERT_TRUE(write_one_entry_zip(web + "files/9.00r1/Zudezud/Resources/readme.txt.zip",
                                    "readme.txt", "license.txt", S_IFLNK | 0777, kFixedDate));

    for (bool workers : {false, true}) {
        SCOPED_TRACE(workers ? "on a worker" : "on the pump");
        const std::string inst = run_destination(workers);
        put_in_run("Resources/readme.txt", "readme v1\n");
        const std::size_t earlier = log_text().size();
        const int asked_before = requests_for("/Zudezud/Resources/readme.txt.zip");
        AlertProbe probe;
        start_run({"--pref:_stream_count=1", "--pref:_rename_folder=0"});
        ASSERT_TRUE(run_frames()) << log_text();
        EXPECT_EQ(next.all_done, 0);
        EXPECT_NE(status_message().text, "INSTALLATION COMPLETE!");
        EXPECT_FALSE(S_ISLNK(lstat_of(inst + "Resources/readme.txt").st_mode));
        EXPECT_EQ(TempDir::read(inst + "Resources/readme.txt"), "readme v1\n");
        EXPECT_EQ(requests_for("/Zudezud/Resources/readme.txt.zip") - asked_before, 3);
        EXPECT_EQ(link_target(inst + "Resources/a-link.txt"), "zz.txt");
        EXPECT_EQ(TempDir::read(inst + "Resources/a-link.txt"), "the last file\n");
        EXPECT_EQ(TempDir::read(inst + "Resources/license.txt"), "licence\n");
        ASSERT_EQ(probe.count(), 1u);
        EXPECT_EQ(probe.last().lines[1], "File: " + inst + "Resources/readme.txt");
        const std::string log = log_text().substr(earlier);
        EXPECT_NE(log.find("The link's signature is " + md5_text("licence\n") + ", not " +
                           md5_text("readme v2\n") + ": it leads to " + inst +
                           "Resources/license.txt. inFile=" + inst + "Resources/readme.txt.\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Could not install " + inst +
                           "Resources/readme.txt: Error: the servers send other bytes than the "
                           "release lists for this file (3 tries).\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(finished_line(3, 0)), std::string::npos) << log;
        EXPECT_EQ(archives_in(temp_path), "");
        end_run();
    }
    THREAD_shutdown();
}

// A link of the release that leads to a file the user changed and kept at
// the question (KEEP THE OLD FILE) is judged by that file's listed signature,
// as a link to a file still coming is: it is made, fetched once, and nobody
// is blamed. A later run asks about the kept files alone: a link that leads,
// by its own text, to the listed file of its listed bytes, which reads as
// the link does, differs only as that file does (a link to that link too),
// and stands as it was; a folder answer counts it as no changed file, and
// the folder keeps its name for the kept file, not for the link. Once with
// the pump extracting, once with the library's workers; a link before its
// file in the list and after it. Then links the user pointed elsewhere are
// asked about as ever.
TEST_F(EndToEnd, ALinkToAFileTheUserKeptIsMade)
{
    write_src("Resources/lib.so.1", "the release's library\n");
    ASSERT_EQ(::symlink("lib.so.1", (src + "Resources/lib.so").c_str()), 0);
    ASSERT_EQ(::symlink("lib.so", (src + "Resources/chain.so").c_str()), 0);
    write_src("Resources/zz.so.1", "the release's other library\n");
    ASSERT_EQ(::symlink("zz.so.1", (src + "Resources/aa.so").c_str()), 0);
    const std::vector<std::string> links = {"Resources/aa.so", "Resources/chain.so",
                                            "Resources/lib.so"};
    for (const std::string& l : links)
        plan.platform[l] = kOsLinux;
    plan.platform["Resources/lib.so.1"] = kOsLinux;
    plan.platform["Resources/zz.so.1"] = kOsLinux;
    publish();
    // The "File: " lines of a log, by the path each names, sorted.
    const auto files_asked = [](const std::string& log) {
        std::vector<std::string> names;
        for (std::size_t at = log.find("File: "); at != std::string::npos;
             at = log.find("File: ", at + 1))
            names.push_back(log.substr(at + 6, log.find("  sig_want=", at) - at - 6));
        std::sort(names.begin(), names.end());
        return names;
    };
    for (bool workers : {false, true}) {
        SCOPED_TRACE(workers ? "on a worker" : "on the pump");
        const std::string inst = run_destination(workers);
        put_in_run("Resources/lib.so.1", "the user's library\n");
        put_in_run("Resources/zz.so.1", "the user's other library\n");
        const std::vector<std::string> kept = {inst + "Resources/lib.so.1",
                                               inst + "Resources/zz.so.1"};
        std::map<std::string, struct stat> made; // the links as the first run made them
        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const std::size_t earlier = log_text().size();
            const std::size_t served = nginx.ReadAccessLog().size();
            AlertProbe probe;
            scripted() = ScriptedWindows(); // KEEP THE OLD FILE at each question
            if (run == 3) scripted().answers = {kAskKeepFolder};
            start_run();
            ASSERT_TRUE(run_frames()) << log_text();
            EXPECT_EQ(next.all_done, 1);
            EXPECT_EQ(stg.extract_error, 0);
            EXPECT_EQ(probe.count(), 0u);
            EXPECT_EQ(dest_dir_path, inst);
            // The kept files alone; the folder answer holds for the other.
            const std::vector<std::string> asked_about =
                run == 3 ? std::vector<std::string>{kept[0]} : kept;
            std::vector<std::string> asked;
            for (const auto& a : scripted().asked)
                asked.push_back(a.first);
            std::sort(asked.begin(), asked.end());
            EXPECT_EQ(asked, asked_about);
            EXPECT_EQ(link_target(inst + "Resources/lib.so"), "lib.so.1");
            EXPECT_EQ(link_target(inst + "Resources/chain.so"), "lib.so");
            EXPECT_EQ(link_target(inst + "Resources/aa.so"), "zz.so.1");
            EXPECT_EQ(TempDir::read(inst + "Resources/chain.so"), "the user's library\n");
            EXPECT_EQ(TempDir::read(inst + "Resources/aa.so"), "the user's other library\n");
            for (const std::string& l : links) {
                EXPECT_EQ(requests_for("/Zudezud/" + l + ".zip", served), run == 1 ? 1 : 0) << l;
                const struct stat st = lstat_of(inst + l);
                if (run == 1) {
                    made[l] = st;
                } else { // the same link, untouched
                    EXPECT_EQ(st.st_ino, made[l].st_ino) << l;
                    EXPECT_EQ(st.st_ctim.tv_sec, made[l].st_ctim.tv_sec) << l;
                    EXPECT_EQ(st.st_ctim.tv_nsec, made[l].st_ctim.tv_nsec) << l;
                }
            }
            const std::string log = log_text().substr(earlier);
            EXPECT_EQ(files_asked(log), asked_about) << log;
            EXPECT_EQ(log.find("holds other bytes"), std::string::npos) << log;
            EXPECT_EQ(log.find("The link's signature is"), std::string::npos) << log;
            EXPECT_NE(log.find(finished_line(run == 1 ? 3 : 0, 0)), std::string::npos) << log;
            if (run == 3) {
                EXPECT_NE(log.find("KEEP EVERY OLD FILE IN THIS DIRECTORY, answered for " + inst +
                                   "Resources/, held for 1 more changed file(s) there.\n"),
                          std::string::npos)
                    << log;
            }
            // The first program file in the list that is not the release's:
            // aa.so, which reads the kept zz.so.1, once the link is made.
            EXPECT_NE(log.find("to the release name '9.00r1': you kept your own " +
                               kept[run == 1 ? 0 : 1] + ", whose bytes are not the release's.\n"),
                      std::string::npos)
                << log;
            end_run();
        }
    }
    THREAD_shutdown();

    // The user points the release's link elsewhere: where it leads no longer
    // by its text, within the installation, to the listed file of its bytes
    // reading as it does, it is asked about, and kept as the user made it.
    const std::string inst = run_destination(false);
    tmp.write("inst1/outside.so.1", "the user's library\n");
    put_in_run("Resources/mine.so", "the user's library\n");
    struct row {
        const char* text;
        bool asked;
    };
    const row rows[] = {
        {"zz.so.1", true},                          // a listed file of other listed bytes
        {"mine.so", true},                          // a file the release does not list
        {"../../outside.so.1", true},               // out of the installation, same bytes
        {"../../Zudezud/Resources/lib.so.1", true}, // the file, but by a way out and back
        {"./../Resources/lib.so.1", false},         // the file, by another text
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        const std::string link = inst + "Resources/lib.so";
        ASSERT_EQ(::unlink(link.c_str()), 0);
        ASSERT_EQ(::symlink(r.text, link.c_str()), 0);
        const std::size_t earlier = log_text().size();
        const std::size_t served = nginx.ReadAccessLog().size();
        scripted() = ScriptedWindows();
        start_run({"--pref:_rename_folder=0"});
        ASSERT_TRUE(run_frames()) << log_text();
        EXPECT_EQ(next.all_done, 1);
        const auto it =
            std::find_if(scripted().asked.begin(), scripted().asked.end(),
                         [&](const std::pair<std::string, int>& a) { return a.first == link; });
        EXPECT_EQ(it != scripted().asked.end(), r.asked);
        const std::vector<std::string> named = files_asked(log_text().substr(earlier));
        EXPECT_EQ(std::count(named.begin(), named.end(), link), r.asked ? 1 : 0);
        EXPECT_EQ(link_target(link), r.text);
        EXPECT_EQ(requests_for("/Zudezud/Resources/lib.so.zip", served), 0);
        end_run();
    }
}

// A mirror that still serves last release's archive of a file: the file is
// fetched again from the other server, and the installation completes.
TEST_F(EndToEnd, StaleMirrorLeavesTheFileToAnotherServer)
{
    write_src("Resources/readme.txt", "readme v2\n");
    write_src("Docs/notes.txt", "notes v2\n");
    plan.older["Resources/readme.txt"] = {"readme v1\n"};
    plan.servers = {{"files.test", "/stale/", "Mirror"}, {"files.test", "/files/", "Main"}};
    publish();
    ASSERT_TRUE(write_one_entry_zip(web + "stale/9.00r1/Zudezud/Resources/readme.txt.zip",
                                    "readme.txt", "readme v1\n", S_IFREG | 0644, kFixedDate));
    dest_dir_path = tmp / "inst/Zudezud/";
    put("../inst/Zudezud/Resources/readme.txt", "readme v1\n");
    AlertProbe probe;
    start_run();
    // The mirror first.
    ASSERT_NO_FATAL_FAILURE(lists_from_the_first_server());
    ASSERT_TRUE(run_frames());
    EXPECT_EQ(stg.extract_error, 0);
    EXPECT_EQ(next.all_done, 1);
    EXPECT_EQ(probe.count(), 0u);
    EXPECT_EQ(TempDir::read(dest_dir_path + "Resources/readme.txt"), "readme v2\n");
    EXPECT_EQ(requests_for("/stale/9.00r1/Zudezud/Resources/readme.txt.zip"), 1);
    EXPECT_EQ(requests_for("/files/9.00r1/Zudezud/Resources/readme.txt.zip"), 1);
    EXPECT_NE(log_text().find(": 2 file(s) installed, 0 deleted, "), std::string::npos)
        << log_text();
    end_run();
}

// Names that a URL path cannot carry as themselves, in the list's paths and
// in the release's name: each archive is asked for once, escaped ('?' would
// start a query, '#' a fragment, "%41" would reach the server as "A"), and
// installed; nginx finds the raw names on its disk.
TEST_F(EndToEnd, EveryNameAListMayHoldIsFetched)
{
    const std::map<std::string, std::string> names = {
        {"Docs/what?.txt", "Docs/what%3F.txt"},
        {"Docs/c#.txt", "Docs/c%23.txt"},
        {"Docs/100%41.txt", "Docs/100%2541.txt"},
        {"Docs/two words.txt", "Docs/two%20words.txt"},
        {"Docs/caf\xc3\xa9.txt", "Docs/caf%C3%A9.txt"},
        {"Docs/a\"<>^`{|}[].txt", "Docs/a%22%3C%3E%5E%60%7B%7C%7D%5B%5D.txt"},
        {"Odd #1/50% off?.txt", "Odd%20%231/50%25%20off%3F.txt"},
    };
    for (const auto& n : names)
        write_src(n.first, "bytes of " + n.first + "\n");
    plan.name = "9.00 #1?";
    const std::string release = "/files/9.00%20%231%3F/";
    publish();
    for (bool workers : {false, true}) {
        SCOPED_TRACE(workers ? "on a worker" : "on the pump");
        const std::string inst = run_destination(workers);
        const std::string log_from = log_text();
        const std::string access_from = nginx.ReadAccessLog();
        AlertProbe probe;
        start_run();
        ASSERT_TRUE(run_frames()) << log_text();
        EXPECT_EQ(stg.extract_error, 0);
        EXPECT_EQ(next.all_done, 1);
        EXPECT_EQ(stg.download_failed, 0);
        EXPECT_EQ(probe.count(), 0u);
        for (const auto& n : names)
            EXPECT_EQ(TempDir::read(inst + n.first), "bytes of " + n.first + "\n") << n.first;
        const std::string access = nginx.ReadAccessLog().substr(access_from.size());
        EXPECT_NE(access.find("files.test" + release + "directory.txt.zip HTTP/1.1\" 200 "),
                  std::string::npos)
            << access;
        for (const auto& n : names) {
            const std::string asked = release + "Zudezud/" + n.second + ".zip HTTP/1.1\" 200 ";
            std::size_t k = access.find(asked), count = 0;
            for (; k != std::string::npos; k = access.find(asked, k + 1))
                ++count;
            EXPECT_EQ(count, 1u) << n.first << "\n" << access;
        }
        EXPECT_EQ(access.find("\" 404 "), std::string::npos) << access;
        const std::string log = log_text().substr(log_from.size());
        EXPECT_NE(log.find(finished_line(static_cast<int>(names.size()), 0)), std::string::npos)
            << log;
        end_run();
    }
    THREAD_shutdown();
}

// A file that no server has (404 for ever) is asked for a bounded number of
// times, then given up: the end's alert names it with the server's answer,
// the result line counts what was installed, and the screen no longer says
// the user's internet may not be working.
TEST_F(EndToEnd, AFileNoServerHasIsGivenUp)
{
    write_src("Docs/gone?.txt", "never published\n");
    write_src("Docs/notes.txt", "notes\n");
    publish();
    ASSERT_EQ(::unlink((web + "files/9.00r1/Zudezud/Docs/gone?.txt.zip").c_str()), 0);
    for (bool workers : {false, true}) {
        SCOPED_TRACE(workers ? "on a worker" : "on the pump");
        const std::string inst = run_destination(workers);
        const std::size_t earlier = log_text().size();
        const int asked_before = requests_for("/Zudezud/Docs/gone%3F.txt.zip");
        AlertProbe probe;
        SkippingClock clock; // with no request running, the paced tries come at once
        start_run();
        // While it is asked again, the screen tells what the server said,
        // not that the network may be down.
        ASSERT_NO_FATAL_FAILURE(install_once_ready());
        for (int i = 0; i < 200000 && !stg.download_failed && stg.install_state == kInstalling;
             ++i) {
            frame();
            if (!http.slot[kNetSlotFirstStream] && !http.slot[kNetSlotFirstStream + 1])
                clock.skip(1);
        }
        ASSERT_EQ(stg.download_failed, 1);
        EXPECT_EQ(totals_block().l[1], "The server answered that it does not have this file.");
        ASSERT_TRUE(install(&clock)) << log_text();
        EXPECT_EQ(stg.install_state, kInstallFinished);
        EXPECT_EQ(next.all_done, 0);
        EXPECT_EQ(stg.extract_error, 1);
        EXPECT_EQ(stg.download_failed, 0);
        EXPECT_EQ(totals_block().l[0],
                  "The installation was not completed because an error occurred.");
        EXPECT_EQ(TempDir::read(inst + "Docs/notes.txt"), "notes\n");
        EXPECT_FALSE(TempDir::exists(inst + "Docs/gone?.txt"));
        EXPECT_EQ(requests_for("/Zudezud/Docs/gone%3F.txt.zip") - asked_before, 3);
        ASSERT_EQ(probe.count(), 1u);
        const AlertRecord a = probe.last();
        EXPECT_EQ(a.lines[0], "The installer cannot install a file of the release.");
        EXPECT_EQ(a.lines[1], "File: " + inst + "Docs/gone?.txt");
        const std::string why =
            "Error: the servers do not have this file (the server answered 404 Not Found, 3 tries)";
        EXPECT_EQ(a.lines[2], why);
        const std::string log = log_text().substr(earlier);
        EXPECT_NE(log.find("The server files.test does not have the archive of " + inst +
                           "Docs/gone?.txt: the server answered 404 Not Found (try 3 of 3).\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Could not install " + inst + "Docs/gone?.txt: " + why + ".\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Installation finished in " + inst +
                           ": 1 file(s) installed, 0 deleted, 1 KB written; 1 file(s) could not "
                           "be handled.\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(archives_in(temp_path), "");
        end_run();
    }
    THREAD_shutdown();
}

// Archives that hold the listed file's name twice, or a second entry that
// spells the same file another way: the first entry of the listed name is
// installed and counted, once, and the installer never takes the file it
// has just put in place for one the user changed. One of them replaces last
// release's copy, the others go where none was.
TEST_F(EndToEnd, AnArchiveHoldingTheFileTwiceInstallsItOnce)
{
    const std::map<std::string, std::vector<std::pair<std::string, std::string>>> archives = {
        {"Resources/readme.txt", {{"readme.txt", "readme v2\n"}, {"readme.txt", "other\n"}}},
        {"Docs/a.txt", {{"a.txt", "a\n"}, {"a.txt", "other\n"}}},
        {"Docs/b.txt", {{"b.txt", "b\n"}, {"b.txt", "b\n"}}},
        {"Docs/c.txt", {{"c.txt", "c\n"}, {"./c.txt", "other\n"}}},
        {"Docs/d.txt", {{"d.txt", "d\n"}, {"D.TXT", "other\n"}}},
    };
    for (const auto& z : archives)
        write_src(z.first, z.second.front().second);
    plan.older["Resources/readme.txt"] = {"readme v1\n"};
    publish();
    for (const auto& z : archives)
        ASSERT_TRUE(write_files_zip(web + "files/9.00r1/Zudezud/" + z.first + ".zip", z.second,
                                    kFixedDate));

    for (bool workers : {false, true}) {
        SCOPED_TRACE(workers ? "on a worker" : "on the pump");
        const std::string inst = run_destination(workers);
        put_in_run("Resources/readme.txt", "readme v1\n");
        const std::size_t earlier = log_text().size();
        const int asked_before = requests_for("/files/9.00r1/Zudezud/");
        AlertProbe probe;
        start_run();
        ASSERT_TRUE(run_frames()) << log_text();
        EXPECT_EQ(stg.install_state, kInstallFinished);
        EXPECT_EQ(stg.extract_error, 0);
        EXPECT_EQ(next.all_done, 1);
        EXPECT_EQ(probe.count(), 0u);
        for (const auto& z : archives)
            EXPECT_EQ(TempDir::read(inst + z.first), z.second.front().second) << z.first;
        EXPECT_FALSE(TempDir::exists(inst + "Docs/D.TXT"));
        EXPECT_EQ(requests_for("/files/9.00r1/Zudezud/") - asked_before, 5);
        const std::string log = log_text().substr(earlier);
        EXPECT_EQ(log.find("changed after the installer looked"), std::string::npos) << log;
        EXPECT_EQ(log.find("Could not install"), std::string::npos) << log;
        EXPECT_NE(log.find("Passed over readme.txt: an entry of that name came before it.\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(finished_line(5, 0)), std::string::npos) << log;
        EXPECT_EQ(log.find("could not be handled"), std::string::npos) << log;
        EXPECT_EQ(archives_in(temp_path), "");
        end_run();
    }
    THREAD_shutdown();
}

// A mirror whose archive of Docs/a.txt also holds Docs/notes.txt, a file
// the user changed and chose to keep: the archive writes a.txt alone, the
// user's notes stay as they are and are not counted, and the log names the
// entry passed over. Once with the pump extracting, once on a worker.
TEST_F(EndToEnd, AnArchiveWritesOnlyTheFileItWasFetchedFor)
{
    write_src("Docs/a.txt", "a v2\n");
    write_src("Docs/notes.txt", "notes v2\n");
    plan.older["Docs/notes.txt"] = {"notes v1\n"};
    publish();
    const std::string scratch = tmp / "scratch/";
    ASSERT_EQ(::mkdir(scratch.c_str(), 0755), 0);
    std::ofstream(scratch + "a.txt") << "a v2\n";
    std::ofstream(scratch + "notes.txt") << "the mirror's notes\n";
    const std::string zip = web + "files/9.00r1/Zudezud/Docs/a.txt.zip";
    ASSERT_EQ(::unlink(zip.c_str()), 0);
    ASSERT_EQ(std::system(("cd '" + scratch + "' && zip -q '" + zip + "' a.txt notes.txt").c_str()),
              0);

    for (bool workers : {false, true}) {
        SCOPED_TRACE(workers ? "on a worker" : "on the pump");
        const std::string inst = run_destination(workers);
        put_in_run("Docs/notes.txt", "user notes\n");
        scripted() = ScriptedWindows(); // keeps the changed file
        const std::size_t earlier = log_text().size();
        AlertProbe probe;
        start_run();
        ASSERT_TRUE(run_frames()) << log_text();
        EXPECT_EQ(stg.install_state, kInstallFinished);
        EXPECT_EQ(stg.extract_error, 0);
        EXPECT_EQ(next.all_done, 1);
        EXPECT_EQ(probe.count(), 0u);
        ASSERT_EQ(scripted().asked.size(), 1u);
        EXPECT_EQ(scripted().asked[0], std::make_pair(inst + "Docs/notes.txt", 0));
        EXPECT_EQ(TempDir::read(inst + "Docs/a.txt"), "a v2\n");
        EXPECT_EQ(TempDir::read(inst + "Docs/notes.txt"), "user notes\n");
        const std::string log = log_text().substr(earlier);
        EXPECT_NE(log.find("Passed over notes.txt: the archive was fetched for a.txt.\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(finished_line(1, 0)), std::string::npos) << log;
        end_run();
    }
    THREAD_shutdown();
}

// A file the release drops, in a folder the user cannot write: the
// deletion fails, the installation goes on, and at its end one alert names
// the file and the reason; the result line counts no deletion, and the end
// is not "complete". Run as a user who is not root (root may delete
// anything): a child that becomes "nobody" when the test runs as root.
TEST_F(EndToEnd, FailedDeletionIsToldAndNotCounted)
{
    write_src("Resources/readme.txt", "readme v1\n");
    plan.gone["Locked/dropped.txt"] = "old bytes\n";
    publish();
    const std::string inst = tmp / "inst/Zudezud/";
    dest_dir_path = inst;
    put("../inst/Zudezud/Locked/dropped.txt", "old bytes\n");
    const bool root = ::geteuid() == 0;
    if (root) {
        // Everything the run touches becomes nobody's, the locked folder
        // stays root's.
        ASSERT_TRUE(hand_to_nobody(tmp.path()));
        ASSERT_EQ(::chown((inst + "Locked").c_str(), 0, 0), 0);
    }
    ASSERT_EQ(::chmod((inst + "Locked").c_str(), 0555), 0);
    log_text(); // flushed before the child writes to it
    ChildResult r = run_in_child(
        [&] {
            if (root && !become_nobody()) _exit(3);
            AlertProbe probe;
            start_run();
            if (!run_frames()) _exit(4);
            std::printf("all_done=%d extract_error=%d status=%s\n", next.all_done,
                        stg.extract_error, status_message().text.c_str());
            for (const AlertRecord& a : probe.records())
                std::printf("alert: %s | %s | %s | %s\n", a.lines[0].c_str(), a.lines[1].c_str(),
                            a.lines[2].c_str(), a.lines[3].c_str());
            std::fflush(stdout);
            xer.flush();
            _exit(0);
        },
        120);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    ::chmod((inst + "Locked").c_str(), 0755);
    EXPECT_EQ(TempDir::read(inst + "Locked/dropped.txt"), "old bytes\n");
    EXPECT_EQ(TempDir::read(inst + "Resources/readme.txt"), "readme v1\n");
    EXPECT_NE(r.out.find("all_done=0 extract_error=1 "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("INSTALLATION COMPLETE!"), std::string::npos) << r.out;
    const std::string alert = "alert: The installer cannot delete a file the release drops. | "
                              "File: " +
                              inst + "Locked/dropped.txt | Error: " + error_str(EACCES) + " | ";
    const std::size_t at = r.out.find(alert);
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("alert: ", at + 1), std::string::npos) << r.out; // the one alert
    const std::string log = log_text();
    EXPECT_NE(log.find("now we want to nuke a file: DELETING  file " + inst +
                       "Locked/dropped.txt, with result=13.\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(finished_line(1, 0)), std::string::npos) << log;
    EXPECT_NE(log.find("Could not delete " + inst +
                       "Locked/dropped.txt: Error: " + error_str(EACCES) + ".\n"),
              std::string::npos)
        << log;
}

// The tidying at the end stays in the destination. A folder of the
// destination that is a link to a folder outside it, where an empty folder
// lies at a dropped file's place: that folder stays, and so does the link.
// A list that spells a path with an empty part (a prefix with its '/' and a
// path text that starts with one) is refused as an unsafe path is, before
// anything is made or removed: no fixed folder goes for its spelling.
TEST_F(EndToEndNow, TheTidyingStaysInTheDestination)
{
    const std::string out = tmp / "outside/";
    ::mkdir(out.c_str(), 0755);
    ::mkdir((out + "sub").c_str(), 0755);
    dest_dir_path = tmp / "linked/Zudezud/";
    const std::string base = dest_dir_path;
    put("../linked/Zudezud/a.txt", "a\n");
    ASSERT_EQ(::symlink(out.c_str(), (base + "Old").c_str()), 0);
    release("9.00r2", {{"a.txt", "a\n"}, {"Resources/readme.txt", "readme\n"}},
            {{"Old/sub/x.txt", "old\n"}});
    ASSERT_TRUE(whole_run()) << log_text();
    EXPECT_EQ(next.all_done, 1);
    EXPECT_EQ(TempDir::read(base + "Resources/readme.txt"), "readme\n");
    EXPECT_TRUE(TempDir::exists(out + "sub"));
    EXPECT_TRUE(S_ISLNK(lstat_of(base + "Old").st_mode));
    EXPECT_EQ(log_text().find("cleanup: DELETING"), std::string::npos) << log_text();

    dest_dir_path = tmp / "spelt/Zudezud/";
    release("9.00r3", {{"Resources/readme.txt", "readme\n"}}, {{"Output//movies/z", "old\n"}});
    scripted() = ScriptedWindows();
    const std::size_t from = log_text().size();
    start_run({"--pref:_rename_folder=0"});
    for (int i = 0; i < 20000 && stg.dir_state != kDirReady && stg.dir_state != kDirBadFormat; ++i)
        frame();
    if (stg.dir_state == kDirReady) press_install(); // the list taken as it is
    EXPECT_EQ(stg.dir_state, kDirBadFormat);
    const std::string log = log_text().substr(from);
    EXPECT_NE(log.find("refusing it for the unsafe path 'Zudezud/Output//movies/z'.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("cleanup: DELETING"), std::string::npos) << log;
    end_run();
}

// The end-of-install rename replaces nothing and says why it did not
// happen: an empty folder or one with files at the release's name stays,
// and a destination given through a link keeps its name (the link would
// lead nowhere). An installation named after the release already (an
// update) is not renamed and nothing is said.
TEST_F(EndToEnd, TheRenameReplacesNothingAndSaysWhy)
{
    first_release();
    const struct {
        const char* name;
        const char* dest;  // below the row's folder
        const char* taken; // a folder of the row's made before, and its file or null
        const char* file;
        const char* why; // what the line says after the release name, '@' the row
    } cases[] = {
        {"an empty folder at the name", "Zudezud/", "9.00r1", nullptr, "@9.00r1 exists already"},
        {"a folder with a file at the name", "Zudezud/", "9.00r1", "mine.txt",
         "@9.00r1 exists already"},
        {"a destination through a link", "lnkA/", "real", nullptr,
         "it is reached through the link @lnkA, which would no longer lead to it"},
        {"named after the release already", "9.00r1/", "9.00r1", nullptr, nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string row = tmp / ("keep" + std::to_string(++n) + "/");
        ::mkdir(row.c_str(), 0755);
        ::mkdir((row + c.taken).c_str(), 0755);
        if (c.file) std::ofstream(row + c.taken + "/" + c.file) << "mine\n";
        if (std::string(c.dest) == "lnkA/")
            ::symlink((row + "real").c_str(), (row + "lnkA").c_str());
        dest_dir_path = row + c.dest;
        scripted() = ScriptedWindows();
        const std::size_t from = log_text().size();
        start_run();
        ASSERT_TRUE(run_frames()) << log_text();
        EXPECT_EQ(next.all_done, 1);
        EXPECT_EQ(dest_dir_path, row + c.dest);
        EXPECT_EQ(TempDir::read(dest_dir_path + "bin/zudezud"), std::string(300000, 'z'));
        if (c.file) {
            EXPECT_EQ(TempDir::read(row + c.taken + "/" + c.file), "mine\n");
        }
        EXPECT_EQ(TempDir::exists(row + "Zudezud"), std::string(c.dest) == "Zudezud/");
        const std::string log = log_text().substr(from);
        std::string why = c.why ? c.why : "";
        for (std::size_t at = why.find('@'); at != std::string::npos; at = why.find('@'))
            why.replace(at, 1, row);
        EXPECT_EQ(count_of(log, "Not renaming"), c.why ? 1 : 0) << log;
        if (c.why) {
            EXPECT_EQ(count_of(log, "Not renaming the folder " + row + c.dest +
                                        " to the release name '9.00r1': " + why + ".\n"),
                      1)
                << log;
        }
        EXPECT_NE(log.find("Installation finished in " + row + c.dest + ": "), std::string::npos)
            << log;
        end_run();
    }
}

} // namespace
