#include "engine_fixture.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "Files/io_utils.h"
#include "installer/folder_rename.h"
#include "support/disk_calls.h"
#include "support/file_fixtures.h"
#include "support/mount_namespace.h"
#include "support/xvfb.h"

namespace
{

class FoldersTest : public EngineTest
{
  protected:
    void add(const std::string& path, const std::string& sig = "s", int os = 0)
    {
        file_version_struct v;
        v.path = path;
        v.sig_want = sig;
        v.os = os;
        sim_info.push_back(file_history_struct{{v}});
    }
    static bool is_dir(const std::string& p)
    {
        struct stat st;
        return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
};

TEST_F(FoldersTest, MakesAncestorsReleaseFoldersAndFixedFolders)
{
    dest_dir_path = dest + "deep/er/Zudezud/";
    add("Z/readme.txt");
    add("Z/Resources/plugins/x.txt");
    add("Z/Gone/y.txt", "GONE");
    add("Z/MacOnly/z", "s", 1);
    AlertProbe probe;
    make_dirs();
    EXPECT_TRUE(is_dir(dest_dir_path + "Resources/plugins"));
    EXPECT_FALSE(is_dir(dest_dir_path + "Gone"));
    EXPECT_FALSE(is_dir(dest_dir_path + "MacOnly"));
    for (const char* f : kFixedFolders)
        EXPECT_TRUE(is_dir(dest_dir_path + f)) << f;
    make_dirs(); // everything exists now: no alert
    EXPECT_EQ(probe.count(), 0u);
}

TEST_F(FoldersTest, ReportsFolderErrors)
{
    put("blocker", "a file where a folder should go");
    dest_dir_path = dest + "blocker/Zudezud/";
    AlertProbe probe;
    make_dirs();
    ASSERT_GE(probe.count(), 1u);
    AlertRecord a = probe.records()[0];
    EXPECT_EQ(a.lines[2], "Install Location: " + dest_dir_path);
    EXPECT_EQ(a.lines[3], "Install Path:" + dest + "blocker/Zudezud");
    EXPECT_EQ(a.source_line, 177);
}

// A destination that cannot be made or written: one alert naming the first
// folder that failed and why, nothing more made, and the installation does
// not start (no licence).
TEST_F(FoldersTest, UnusableDestinationGivesOneAlertAndNothingMore)
{
    put("blocker", "a file where a folder should go");
    ::mkdir((dest + "ro").c_str(), 0755);
    struct {
        std::string dest, failing;
        int code;
        bool read_only_mount; // dest/ro is a read-only file system
    } cases[] = {
        {dest + "blocker/Zudezud/", dest + "blocker/Zudezud", ENOTDIR, false},
        {dest + "blocker/", dest + "blocker", ENOTDIR, false},
        {dest + "ro/Zudezud/", dest + "ro/Zudezud", EROFS, true},
        {dest + "ro/", dest + "ro", EROFS, true},
    };
    add("Z/Resources/plugins/x.txt");
    for (const auto& c : cases) {
        // Each case in a child, where a read-only mount stays private.
        ChildResult r = run_in_child([&] {
            if (c.read_only_mount &&
                (!own_mount_namespace() ||
                 ::mount("tmpfs", (dest + "ro").c_str(), "tmpfs", MS_RDONLY, nullptr) != 0))
                _exit(77);
            dest_dir_path = c.dest;
            scripted() = ScriptedWindows();
            AlertProbe probe;
            stg.dir_state = kDirReady;
            install_flow();
            const bool ok = probe.count() == 1 &&
                            probe.last().lines[1] == "Error: " + error_str(c.code) &&
                            probe.last().lines[3] == "Install Path:" + c.failing &&
                            scripted().eula_calls == 0 && stg.install_state == kInstallIdle;
            _exit(ok ? 0 : 1);
        });
        if (r.exit_code == 77) {
            std::cout << "no private read-only mount here: " << c.dest << " not tried\n";
            continue;
        }
        EXPECT_EQ(r.exit_code, 0) << c.dest << "\n" << r.out << r.err;
    }
    EXPECT_FALSE(is_dir(dest + "Output"));
}

// The default destination for a user who is not root: "/" takes no new
// folder from them.
TEST_F(FoldersTest, NotRootAtTheRootGivesPermissionDenied)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    const std::string target = "/zudezud-test-" + std::to_string(::getpid()) + "/";
    ChildResult r = run_in_child([&] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
        dest_dir_path = target;
        AlertProbe probe;
        const int code = make_dirs();
        _exit(code == EACCES && probe.count() == 1 ? 0 : 4);
    });
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_FALSE(is_dir(target));
}

// Release folders that cannot be made: one alert with the first failure and
// how many more, the others are made, and the installation stops before the
// licence, as for the destination itself.
TEST_F(FoldersTest, FailingReleaseFoldersAreCountedInOneAlertAndStopTheInstallation)
{
    dest_dir_path = dest + "Zudezud/";
    put("Zudezud/Resources", "a file where the folder should go");
    add("Z/Resources/plugins/x.txt");
    add("Z/Resources/scenery/y.txt");
    add("Z/Docs/z.txt");
    AlertProbe probe;
    stg.dir_state = kDirReady;
    install_flow();
    ASSERT_EQ(probe.count(), 1u);
    // Resources, its two release folders and Resources/preferences fail.
    EXPECT_EQ(probe.last().lines[3], "Install Path:" + dest_dir_path +
                                         "Resources (and 3 more folders that could not be made)");
    EXPECT_EQ(probe.last().lines[1], "Error: " + error_str(ENOTDIR));
    EXPECT_EQ(scripted().eula_calls, 0);
    EXPECT_EQ(stg.install_state, kInstallIdle);
    EXPECT_TRUE(is_dir(dest_dir_path + "Docs"));
    EXPECT_TRUE(is_dir(dest_dir_path + "Output/situations"));
}

TEST_F(FoldersTest, RenameToReleaseName)
{
    dest_dir_path = dest + "Zudezud/";
    ::mkdir(dest_dir_path.c_str(), 0755);
    this_install_has_exes = 1;
    install_name = "9.00r1";
    finish_installation();
    EXPECT_EQ(dest_dir_path, dest + "9.00r1/");
    EXPECT_TRUE(is_dir(dest + "9.00r1"));

    {
        // Not renamed without program files, with the preference off, or to
        // a name that is not a single folder name.
        struct {
            int exes, pref;
            std::string name;
        } cases[] = {{0, 1, "n1"}, {1, 0, "n2"},  {1, 1, "../escaped"},
                     {1, 1, ".."}, {1, 1, "a/b"}, {1, 1, ""}};
        for (const auto& c : cases) {
            dest_dir_path = dest + "9.00r1/";
            this_install_has_exes = c.exes;
            stg._rename_folder = c.pref;
            install_name = c.name;
            finish_installation();
            EXPECT_EQ(dest_dir_path, dest + "9.00r1/") << c.name;
        }
    }
    EXPECT_FALSE(is_dir(dest + "escaped"));
    EXPECT_FALSE(is_dir(tmp / "escaped"));
}

// Only the files the release ships make a top entry the release's: a list
// may name anything as dropped, a home folder's dot files and folders too.
TEST_F(FoldersTest, OnlyWhatTheReleaseShipsMakesAFolderTheInstallation)
{
    add("Z/bin/zudezud", "s", 3);
    add("Z/Resources/readme.txt");
    for (const char* dropped : {"Z/.bashrc/none", "Z/Documents/none", "Z/Old/dropped.txt"}) {
        add(dropped, "old");
        sim_info.back().versions.push_back(sim_info.back().versions.back());
        sim_info.back().versions.back().sig_want = "GONE";
    }
    const struct {
        const char* name;
        std::vector<std::string> before; // the folder's files
        const char* kept;                // the entry the log names, or null: renamed
        const char* more;
    } cases[] = {
        {"a home folder the list names as dropped",
         {".bashrc", "Documents/letter.txt"},
         ".bashrc",
         " and 1 more"},
        {"an earlier release with a dropped file kept",
         {"bin/zudezud", "Old/dropped.txt"},
         "Old",
         ""},
        {"the release's names in another letter case",
         {"BIN/zudezud", "resources/mine.txt", "Output/logbooks/x"},
         nullptr,
         ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string row = "row" + std::to_string(++n) + "/";
        const std::string base = dest + row + "Zudezud/";
        for (const std::string& f : c.before)
            put(row + "Zudezud/" + f, "the user's\n");
        dest_dir_path = base;
        this_install_has_exes = 1;
        install_name = "9.00r1";
        const std::size_t from = log_text().size();
        finish_installation();
        EXPECT_EQ(dest_dir_path, c.kept ? base : dest + row + "9.00r1/");
        EXPECT_EQ(is_dir(base), c.kept != nullptr);
        const std::string log = log_text().substr(from);
        if (c.kept) {
            EXPECT_EQ(log, "Not renaming the folder " + base +
                               " to the release name '9.00r1': " + "it holds \"" + c.kept + "\"" +
                               c.more + " that the release does not ship.\n");
        }
    }
}

// The top names that make a folder the installation are those of the files
// the release keeps for this platform: a list may ship a .bashrc for Windows
// only, and a Linux user's folder holding their own is not the installation.
TEST_F(FoldersTest, OnlyThisPlatformsFilesMakeAFolderTheInstallation)
{
    add("Z/bin/zudezud", "s", kOsLinux);
    add("Z/.bashrc", "s", kOsWindows);
    add("Z/Mac.app/Contents/x", "s", kOsMac);
    add("Z/linux-data/x", "s", kOsLinuxData);
    add("Z/Docs/a.txt"); // every platform
    add("Z/Old/dropped.txt", "GONE");
    const struct {
        int platform;
        std::vector<std::string> before; // the folder's files
        const char* kept;                // the entry the log names, or null: renamed
    } cases[] = {
        {kPlatLinux, {".bashrc"}, ".bashrc"},
        {kPlatLinux, {"Mac.app/Contents/x", "bin/zudezud"}, "Mac.app"},
        {kPlatLinux, {"Old/dropped.txt"}, "Old"},
        {kPlatLinux,
         {"bin/zudezud", "linux-data/x", "docs/mine.txt", "Output/logbooks/x"},
         nullptr},
        {kPlatWindows, {".bashrc", "Docs/mine.txt"}, nullptr},
        {kPlatWindows, {"linux-data/x"}, "linux-data"},
        {kPlatMac, {"Mac.app/Contents/x", "Resources/preferences/p"}, nullptr},
        {kPlatMac, {"bin/zudezud"}, "bin"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string row = "platform" + std::to_string(++n) + "/";
        SCOPED_TRACE(row + (c.kept ? c.kept : "renamed"));
        const std::string base = dest + row + "Zudezud/";
        for (const std::string& f : c.before)
            put(row + "Zudezud/" + f, "the user's\n");
        dest_dir_path = base;
        stg.target_platform = c.platform;
        this_install_has_exes = 1;
        install_name = "9.00r1";
        const std::size_t from = log_text().size();
        finish_installation();
        EXPECT_EQ(dest_dir_path, c.kept ? base : dest + row + "9.00r1/");
        EXPECT_EQ(is_dir(base), c.kept != nullptr);
        const std::string log = log_text().substr(from);
        if (c.kept) {
            EXPECT_EQ(log, "Not renaming the folder " + base + " to the release name '9.00r1': " +
                               "it holds \"" + c.kept + "\" that the release does not ship.\n");
        }
    }
}

// A rename is told in the log with both names, and the preferences name the
// new folder at once: a run killed afterwards must not leave them naming the
// old one, which no longer exists.
TEST_F(FoldersTest, ARenameIsLoggedAndTheDestinationSavedAtOnce)
{
    const std::string prefs = tmp / "home/.zudezud/Zudezud Installer.prf";
    const struct {
        const char* name;
        const char* option; // on the command line, or ""
        bool saved;
    } cases[] = {
        {"a run", "", true},
        {"a run for frame rates, which saves nothing", "--fps_test", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(prefs.c_str());
        const std::string parent = dest + "run" + std::to_string(++n) + "/";
        dest_dir_path = parent + "Zudezud/";
        ::mkdir(parent.c_str(), 0755);
        ::mkdir(dest_dir_path.c_str(), 0755);
        std::vector<const char*> argv = {"zudezud_installer"};
        if (*c.option) argv.push_back(c.option);
        cmdline.options.clear();
        cmdline.init_unix(static_cast<int>(argv.size()), argv.data());
        this_install_has_exes = 1;
        install_name = "9.00r1";
        const std::size_t from = log_text().size();
        finish_installation();
        cmdline.options.clear();
        ASSERT_EQ(dest_dir_path, parent + "9.00r1/");
        EXPECT_EQ(log_text().substr(from), "Destination folder: " + parent +
                                               "9.00r1/ (renamed from " + parent + "Zudezud/)\n");
        EXPECT_EQ(TempDir::exists(prefs), c.saved);
        if (c.saved) {
            const std::string saved = TempDir::read(prefs);
            EXPECT_NE(saved.find("\n_dest_dir_path " + parent + "9.00r1/\n"), std::string::npos)
                << saved;
        }
    }
}

TEST_F(FoldersTest, RenameOntoNonEmptyFolderFailsQuietly)
{
    dest_dir_path = dest + "Zudezud/";
    ::mkdir(dest_dir_path.c_str(), 0755);
    put("9.00r1/x", "taken");
    this_install_has_exes = 1;
    install_name = "9.00r1";
    AlertProbe probe;
    finish_installation();
    EXPECT_EQ(dest_dir_path, dest + "Zudezud/");
    EXPECT_EQ(probe.count(), 0u);
}

TEST_F(FoldersTest, NonEmptyFoldersStay)
{
    put("a/keep", "k");
    deleted_files = {dest + "a/", dest + "b/"};
    ::mkdir((dest + "b").c_str(), 0755);
    finish_installation();
    EXPECT_TRUE(is_dir(dest + "a"));
    EXPECT_FALSE(is_dir(dest + "b"));
}

// The folders of dropped files that are gone already (a stopped run deleted
// them): an empty one goes, as one this run's deletions emptied would, also
// the old spelling of a folder the release renamed; one that holds anything,
// a link, a folder the release uses (also as found in another letter case),
// and one of a file for another platform stay.
TEST_F(FoldersTest, FoldersOfDroppedFilesAlreadyGone)
{
    add("Z/Gone/a/b.txt", "GONE");
    add("Z/Linked/c.txt", "GONE");
    add("Z/Dotted/d.txt", "GONE");
    add("Z/Held/e.txt", "GONE");
    add("Z/Data/f.txt"); // shipped: its folder is the release's
    add("Z/data/g.txt", "GONE");
    add("Z/Output/movies/h.mov", "GONE");
    add("Z/MacOnly/i.txt", "GONE", kOsMac);
    // A release that renamed a folder: the old spelling's file was deleted.
    add("Z/Docs/j.txt");
    add("Z/docs/j.txt", "GONE");
    ::mkdir((tmp / "elsewhere").c_str(), 0755);
    ::mkdir((dest + "Gone").c_str(), 0755);
    ::mkdir((dest + "Gone/a").c_str(), 0755);
    ::symlink((tmp / "elsewhere").c_str(), (dest + "Linked").c_str());
    put("Dotted/.hidden", "h");
    put("Held/mine.txt", "the user's");
    ::mkdir((dest + "data").c_str(), 0755);
    ::mkdir((dest + "Output").c_str(), 0755);
    ::mkdir((dest + "Output/movies").c_str(), 0755);
    ::mkdir((dest + "MacOnly").c_str(), 0755);
    put("Docs/j.txt", "j");
    ::mkdir((dest + "docs").c_str(), 0755);
    stg._log_actions = 1;
    finish_installation();

    const struct {
        const char* folder;
        bool stays;
    } cases[] = {
        {"Gone/a", false}, {"Gone", false},        {"Linked", true},     {"Dotted", true},
        {"Held", true},    {"data", true},         {"Output", true},     {"Output/movies", true},
        {"MacOnly", true}, {"../elsewhere", true}, {"Docs/j.txt", true}, {"docs", false},
    };
    for (const auto& c : cases) {
        struct stat st;
        EXPECT_EQ(::lstat((dest + c.folder).c_str(), &st) == 0, c.stays) << c.folder;
    }
    EXPECT_TRUE(TempDir::exists(dest + "Held/mine.txt"));
    // Inner first, and each once.
    const std::string log = log_text();
    EXPECT_LT(log.find("cleanup: DELETING  file " + dest + "Gone/a/, with result=0."),
              log.find("cleanup: DELETING  file " + dest + "Gone/, with result=0."));
    EXPECT_EQ(log.find("Linked"), std::string::npos) << log;
}

// Folders reached through a link, the destination's own or one deeper,
// lie outside the destination: nothing there goes, whether a dropped file's
// folder or a deletion's names it, and the links stay.
TEST_F(FoldersTest, TheTidyingNeverFollowsALinkOutOfTheDestination)
{
    const std::string out = tmp / "outside/";
    for (const char* f : {"", "sub", "deep", "deep/er"})
        ::mkdir((out + f).c_str(), 0755);
    ::mkdir((dest + "Real").c_str(), 0755);
    ::symlink(out.c_str(), (dest + "Old").c_str());
    ::symlink((out + "deep").c_str(), (dest + "Real/Lnk").c_str());
    add("Z/Old/sub/x.txt", "GONE");
    add("Z/Real/Lnk/er/y.txt", "GONE");
    // As the deletions of this run record the folders of files they deleted.
    deleted_files = {dest + "Old/", dest + "Old/sub/", dest + "Real/", dest + "Real/Lnk/",
                     dest + "Real/Lnk/er/"};
    stg._log_actions = 1;
    finish_installation();
    for (const char* f : {"sub", "deep/er"})
        EXPECT_TRUE(is_dir(out + f)) << f;
    for (const char* f : {"Old", "Real/Lnk"}) {
        struct stat st;
        EXPECT_TRUE(::lstat((dest + f).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << f;
    }
    EXPECT_EQ(log_text().find("cleanup: DELETING"), std::string::npos) << log_text();
}

// An empty or "." part spells a folder another way: however a dropped
// file's path or a deletion names it, the fixed folders and those of the
// files the release ships stay. (A list with such a path is refused; the
// tidying holds on its own.)
TEST_F(FoldersTest, NoSpellingOfAPathTakesAFolderTheReleaseUses)
{
    add("Z/Maps/Deep/m.dat"); // shipped, not on the disk yet
    for (const char* d : {"Z/Output//movies/z", "Z/Output/./situations/s", "Z/Maps//Deep/old.dat",
                          "Z/Maps/./Deep/x", "Z/Resources/preferences//p"})
        add(d, "GONE");
    const char* const kept[] = {"Output",    "Output/movies", "Output/situations",    "Maps",
                                "Maps/Deep", "Resources",     "Resources/preferences"};
    for (const char* f : kept)
        ::mkdir((dest + f).c_str(), 0755);
    deleted_files = {dest + "Output//movies/", dest + "Output/./movies/", dest + "Maps/Deep//",
                     dest + "Resources//preferences/"};
    stg._log_actions = 1;
    finish_installation();
    for (const char* f : kept)
        EXPECT_TRUE(is_dir(dest + f)) << f;
    EXPECT_EQ(log_text().find("cleanup: DELETING"), std::string::npos) << log_text();
}

// Nothing standing at the release's name is replaced, an empty folder
// neither; a destination that is a link keeps its name too (the link is the
// user's: renamed, the folder would keep its name; the folder renamed, the
// link would lead nowhere). Each time Log.txt says why, in one line. A
// folder that has the release's name already is an update: not a word.
TEST_F(FoldersTest, TheRenameReplacesNothingAndSaysWhy)
{
    const struct {
        const char* name;
        std::function<void(const std::string& row)> before; // row ends in '/'
        const char* dest;                                   // below the row
        const char* why; // after "<dest> to the release name '9.00r1': "; null: no line
        const char* release = "9.00r1";
    } cases[] = {
        {"an empty folder", [](const std::string& row) { ::mkdir((row + "9.00r1").c_str(), 0755); },
         "Zudezud/", "@9.00r1 exists already"},
        {"a folder with a file",
         [](const std::string& row) {
             ::mkdir((row + "9.00r1").c_str(), 0755);
             std::ofstream(row + "9.00r1/mine.txt") << "mine\n";
         },
         "Zudezud/", "@9.00r1 exists already"},
        {"a file", [](const std::string& row) { std::ofstream(row + "9.00r1") << "mine\n"; },
         "Zudezud/", "@9.00r1 exists already"},
        {"a link to the installation",
         [](const std::string& row) { ::symlink("Zudezud", (row + "9.00r1").c_str()); }, "Zudezud/",
         "@9.00r1 exists already"},
        {"a destination through a link",
         [](const std::string& row) {
             ::mkdir((row + "real").c_str(), 0755);
             ::symlink((row + "real").c_str(), (row + "lnkA").c_str());
         },
         "lnkA/", "it is reached through the link @lnkA, which would no longer lead to it"},
        {"a release name that names no folder", [](const std::string&) {}, "Zudezud/",
         "it is not a name a folder can take", "a/b"},
        {"a destination named by \".\"", [](const std::string&) {}, "Zudezud/./",
         "its path ends in \".\", not in its name"},
        {"the release's name already, the user's things in it",
         [](const std::string& row) {
             ::mkdir((row + "9.00r1").c_str(), 0755);
             std::ofstream(row + "9.00r1/.bashrc") << "mine\n";
         },
         "9.00r1/", nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string row = dest + "row" + std::to_string(++n) + "/";
        ::mkdir(row.c_str(), 0755);
        ::mkdir((row + "Zudezud").c_str(), 0755);
        c.before(row);
        struct stat at_name_before {
        };
        ::lstat((row + c.release).c_str(), &at_name_before);
        dest_dir_path = row + c.dest;
        this_install_has_exes = 1;
        install_name = c.release;
        const std::size_t from = log_text().size();
        finish_installation();
        EXPECT_EQ(dest_dir_path, row + c.dest);
        EXPECT_TRUE(is_dir(dest_dir_path));
        // What stood at the release's name is what stands there now.
        struct stat at_name {
        };
        ::lstat((row + c.release).c_str(), &at_name);
        EXPECT_EQ(at_name.st_ino, at_name_before.st_ino);
        std::string why = c.why ? c.why : "";
        for (std::size_t at = why.find('@'); at != std::string::npos; at = why.find('@'))
            why.replace(at, 1, row);
        EXPECT_EQ(log_text().substr(from), c.why ? "Not renaming the folder " + dest_dir_path +
                                                       " to the release name '" + c.release +
                                                       "': " + why + ".\n"
                                                 : "");
    }
    EXPECT_EQ(TempDir::read(dest + "row2/9.00r1/mine.txt"), "mine\n");

    // A destination given with more than one final '/' is the folder before them.
    dest_dir_path = dest + "row1/Zudezud//";
    install_name = "9.00r2";
    finish_installation();
    EXPECT_EQ(dest_dir_path, dest + "row1/9.00r2/");
    EXPECT_TRUE(is_dir(dest + "row1/9.00r2"));
}

// A disk whose folders lose what they hold once renamed (fusefat's do): the
// installation keeps its name, and every file in it, and Log.txt says why.
// On every other kind of disk the folder takes the release's name, and the
// look at the disk leaves nothing behind in it.
int rename_losing_contents(const char* from, const char* to)
{
    struct stat st;
    const bool folder = ::lstat(from, &st) == 0 && S_ISDIR(st.st_mode);
    if (std::rename(from, to) != 0) return -1;
    if (folder) {
        std::filesystem::remove_all(to);
        ::mkdir(to, 0755);
    }
    return 0;
}

TEST_F(FoldersTest, AFolderIsNotRenamedOnADiskThatLosesWhatItHolds)
{
    const struct {
        const char* name;
        io_disk_calls calls;
        bool renamed;
    } cases[] = {
        {"a local disk", {}, true},
        {"exFAT", {disk_calls::answer_einval, disk_calls::answer_eperm, nullptr, nullptr}, true},
        {"a disk losing a renamed folder's files",
         {disk_calls::answer_einval, disk_calls::answer_eperm, rename_losing_contents, nullptr},
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string row = dest + "lose" + std::to_string(++n) + "/";
        ::mkdir(row.c_str(), 0755);
        dest_dir_path = row + "Zudezud/";
        ::mkdir(dest_dir_path.c_str(), 0755);
        put("lose" + std::to_string(n) + "/Zudezud/Resources/readme.txt", "readme\n");
        sim_info.clear();
        add("Z/Resources/readme.txt");
        this_install_has_exes = 1;
        install_name = "9.00r1";
        const std::size_t from = log_text().size();
        {
            disk_calls::DiskCalls disk(c.calls);
            finish_installation();
        }
        const std::string inst = c.renamed ? row + "9.00r1/" : row + "Zudezud/";
        EXPECT_EQ(dest_dir_path, inst);
        EXPECT_EQ(TempDir::read(inst + "Resources/readme.txt"), "readme\n");
        EXPECT_EQ(list_dir(inst), (std::vector<std::string>{"Resources"}));
        EXPECT_EQ(log_text().substr(from),
                  c.renamed
                      ? "Destination folder: " + inst + " (renamed from " + row + "Zudezud/)\n"
                      : "Not renaming the folder " + inst +
                            " to the release name '9.00r1': a folder renamed on this disk "
                            "loses what it holds (a fault of its file system).\n");
    }
}

// A disk that folds letter case as exfat-fuse does (a number per spelling)
// for the folder's rename to the release's spelling of its name: a no-replace
// rename between two spellings finds the entry there; one straight from a
// spelling onto another would do nothing and is counted; a rename away from
// a name of ours may be refused (EIO), or lose what the folder holds.
namespace respelt
{
int straight = 0; // renames straight between two spellings of one name
bool refuse_onto_spelling = false, refuse_back = false, lose_contents = false;

bool ours(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const std::string name = slash ? slash + 1 : path;
    return zip_is_temp_name(name) || zip_is_birth_name(name);
}
// Two spellings of one name, a folder's with its '/' too.
bool spellings(std::string from, std::string to)
{
    for (std::string* p : {&from, &to})
        if (p->size() > 1 && p->back() == '/') p->pop_back();
    return disk_calls::spellings_of_one_name(from.c_str(), to.c_str());
}
int fail(int err)
{
    errno = err;
    return -1;
}
int noreplace(const char* from, const char* to)
{
    if (spellings(from, to)) return fail(EEXIST);
    if (ours(from) && !ours(to)) {
        if (refuse_onto_spelling) return fail(EIO);
        if (lose_contents) return rename_losing_contents(from, to);
    }
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int rename(const char* from, const char* to)
{
    if (spellings(from, to)) {
        ++straight;
        return 0;
    }
    if (ours(from) && refuse_back) return fail(EIO);
    return std::rename(from, to);
}
} // namespace respelt

// The installation folder spelt as the release's name in another letter
// case, on a disk that takes the two for one entry: it moves through a name
// of ours, never straight onto the other spelling of itself, and is looked
// for afterwards. Where the move fails, the log says so and where the folder
// is, which dest_dir_path names, with every file in it; a folder found
// under neither name with what it held is never told renamed.
TEST_F(FoldersTest, AFolderRespeltOnAFoldingDiskIsLookedForAfterwards)
{
    const struct {
        const char* name;
        bool refuse_onto_spelling, refuse_back, lose_contents;
        const char* at;  // where the folder stands after: "" under a name of ours
        const char* why; // after "... 'Zudezud 9.00r1': "; '%' where it stands, '#' the error
    } cases[] = {
        {"every rename goes", false, false, false, "Zudezud 9.00r1", nullptr},
        {"the move onto the release's spelling refused", true, false, false, "zudezud 9.00r1",
         "the rename failed: #"},
        {"nothing renamed away from a name of ours", true, true, false, "",
         "the rename failed: #, and left the folder at %"},
        {"the folder's files lost on the way", false, false, true, "Zudezud 9.00r1",
         "after the rename, neither name finds the folder with what it held"},
    };
    const std::string eio = error_str(EIO);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string row = dest + "respelt" + std::to_string(++n) + "/";
        const std::string before = row + "zudezud 9.00r1/";
        ::mkdir(row.c_str(), 0755);
        ::mkdir(before.c_str(), 0755);
        put("respelt" + std::to_string(n) + "/zudezud 9.00r1/Resources/readme.txt", "readme\n");
        sim_info.clear();
        add("Z/Resources/readme.txt");
        dest_dir_path = before;
        this_install_has_exes = 1;
        install_name = "Zudezud 9.00r1";
        respelt::straight = 0;
        respelt::refuse_onto_spelling = c.refuse_onto_spelling;
        respelt::refuse_back = c.refuse_back;
        respelt::lose_contents = c.lose_contents;
        const std::size_t from = log_text().size();
        {
            disk_calls::FoldingDisk folds;
            disk_calls::DiskCalls disk({respelt::noreplace, nullptr, respelt::rename, nullptr});
            finish_installation();
        }
        io_folder_case_forget();
        EXPECT_EQ(respelt::straight, 0);
        const std::vector<std::string> listed = list_dir(row);
        ASSERT_EQ(listed.size(), 1u) << testing::PrintToString(listed);
        const std::string at = *c.at ? std::string(c.at) : listed[0];
        EXPECT_EQ(listed[0], at);
        if (!*c.at) {
            EXPECT_TRUE(zip_is_birth_name(at)) << at;
        }
        const std::string log = log_text().substr(from);
        if (!c.why) {
            EXPECT_EQ(dest_dir_path, row + at + "/");
            EXPECT_EQ(log,
                      "Destination folder: " + dest_dir_path + " (renamed from " + before + ")\n");
        } else {
            std::string why = c.why;
            for (const auto& r : {std::make_pair('%', row + at + "/"), std::make_pair('#', eio)})
                for (std::size_t k = why.find(r.first); k != std::string::npos;
                     k = why.find(r.first, k + r.second.size()))
                    why.replace(k, 1, r.second);
            EXPECT_EQ(log, "Not renaming the folder " + before +
                               " to the release name 'Zudezud 9.00r1': " + why + ".\n");
            EXPECT_EQ(dest_dir_path, c.lose_contents ? before : row + at + "/");
        }
        if (!c.lose_contents) {
            EXPECT_EQ(TempDir::read(row + at + "/Resources/readme.txt"), "readme\n");
        }
    }

    // Names alike beyond ASCII, where the disk cannot be asked whether they
    // are one entry: the folder keeps its name, and the log says why.
    const std::string row = dest + "unsure/", before = row + "\xC3\xBC"
                                                             "bungen 9.00r1/";
    ::mkdir(row.c_str(), 0755);
    ::mkdir(before.c_str(), 0755);
    dest_dir_path = before;
    install_name = "\xC3\x9C"
                   "bungen 9.00r1";
    const std::size_t from = log_text().size();
    {
        const io_case_probe old = io_set_case_probe_hook(
            {disk_calls::fuse_type, nullptr, disk_calls::folding_renumbering_lstat,
             [](const char*, const char*, const char*) { return respelt::fail(EACCES); }});
        disk_calls::DiskCalls disk({[](const char* from, const char* to) {
                                        return respelt::ours(from) || respelt::ours(to)
                                                   ? std::rename(from, to)
                                                   : respelt::fail(EEXIST);
                                    },
                                    nullptr, respelt::rename, nullptr});
        finish_installation();
        io_set_case_probe_hook(old);
    }
    io_folder_case_forget();
    EXPECT_EQ(dest_dir_path, before);
    EXPECT_EQ(list_dir(row), std::vector<std::string>{"\xC3\xBC"
                                                      "bungen 9.00r1"});
    EXPECT_EQ(log_text().substr(from), "Not renaming the folder " + before +
                                           " to the release name '" + install_name +
                                           "': this disk could not tell whether " + row +
                                           install_name + " is this folder.\n");
}

} // namespace
