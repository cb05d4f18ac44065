// The preferences file as the library keeps it: the fields an application
// registers, written and read in their order under their keys.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "GenH/hl_types.h"
#include "OOPS_cpp/pref.h"
#include "UTL/UTL_cmdline.h"
#include "support/alert_probe.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace
{

// The names in folder, sorted, one a line ("." and ".." left out).
std::string entries_of(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& n : names)
        all += n + "\n";
    return all;
}

int g_count = 0;
int g_flag = 0;
std::string g_name;
std::string g_taken;

// Refuses a value that begins with '!'.
bool take_bracketed(const std::string& value)
{
    if (!value.empty() && value[0] == '!') return false;
    g_taken = "<" + value + ">";
    return true;
}

const pref_field kFields[] = {
    {"_count", &g_count, nullptr, nullptr},
    {"_name", nullptr, &g_name, nullptr},
    {"_taken", nullptr, &g_taken, take_bracketed},
    {"_flag", &g_flag, nullptr, nullptr},
};

// HOME points at a private folder; the fields above are registered.
class PrefFields : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        file_ = home_ / ".zudezud/Zudezud Installer.prf";
        cmdline.options.clear();
        pref_register_fields(kFields, sizeof(kFields) / sizeof(kFields[0]));
        g_count = 0;
        g_flag = 0;
        g_name.clear();
        g_taken.clear();
    }
    void TearDown() override
    {
        cmdline.options.clear();
        pref_register_fields(nullptr, 0);
    }

    PrivateHome home_;
    std::string file_;
};

TEST_F(PrefFields, WrittenInTheirOrderWithoutEmptyTexts)
{
    struct {
        const char* name;
        const char* taken;
        const char* want;
    } cases[] = {
        {"a b", "", "_count 7\n_name a b\n_flag -1\n"},
        {"", "t", "_count 7\n_taken t\n_flag -1\n"},
    };
    for (const auto& c : cases) {
        g_count = 7;
        g_flag = -1;
        g_name = c.name;
        g_taken = c.taken;
        pref.IO_set(kPrefSetInstaller, kPrefWrite);
        EXPECT_EQ(TempDir::read(file_), std::string("I\n9001 version\n") + c.want) << c.want;
    }
}

TEST_F(PrefFields, ReadThroughTheirFieldsAndHooks)
{
    home_.mkdir(".zudezud");
    home_.write(".zudezud/Zudezud Installer.prf",
                "I\n9001 version\n_flag 3\n_taken x\n_name\n_count 12\n_other 1\n");
    g_name = "before";
    cmdline.options["--pref:_flag"] = "4";
    pref.IO_set(kPrefSetInstaller, kPrefRead);
    EXPECT_EQ(g_count, 12);
    EXPECT_EQ(g_flag, 4);  // the option wins over the file
    EXPECT_EQ(g_name, ""); // an empty value found is stored
    EXPECT_EQ(g_taken, "<x>");

    // Another set, and a set without fields, leave every field alone.
    pref.IO_set(kPrefSetInstaller + 1, kPrefRead);
    pref_register_fields(nullptr, 0);
    g_count = 1;
    pref.IO_set(kPrefSetInstaller, kPrefRead);
    EXPECT_EQ(g_count, 1);
}

// A value its hook refuses is not stored; a refused option is as if not
// given: the file's value is offered instead.
TEST_F(PrefFields, ARefusedOptionLeavesTheFilesValue)
{
    home_.mkdir(".zudezud");
    const struct {
        const char* file; // the _taken line's value, or null for none
        const char* option;
        const char* want;
    } cases[] = {
        {"x", "!bad", "<x>"},       {nullptr, "!bad", "before"}, {"!bad too", nullptr, "before"},
        {"!bad", "!bad", "before"}, {"x", "y", "<y>"},
    };
    for (const auto& c : cases) {
        home_.write(".zudezud/Zudezud Installer.prf",
                    std::string("I\n9001 version\n") +
                        (c.file ? "_taken " + std::string(c.file) + "\n" : ""));
        cmdline.options.clear();
        if (c.option) cmdline.options["--pref:_taken"] = c.option;
        g_taken = "before";
        pref.IO_set(kPrefSetInstaller, kPrefRead);
        EXPECT_EQ(g_taken, c.want)
            << (c.file ? c.file : "-") << ", " << (c.option ? c.option : "-");
    }
}

// Every line of the file is one key's: a text holding a line end (which the
// reader ends a line at) is left out of the save, and the log says so.
TEST_F(PrefFields, AValueWithALineEndIsNotSaved)
{
    TempDir logs;
    ASSERT_TRUE(open_log_in(logs));
    const std::string header = "I\n9001 version\n";
    const struct {
        std::string name;
        const char* saved; // the _name line, "" when left out
    } cases[] = {
        {"plain", "_name plain\n"},
        {"a\n_flag 1", ""},
        {"a\r_flag 1", ""},
        {std::string("a\0_flag 1", 9), ""},
        {"a\tb\x1b", "_name a\tb\x1b\n"}, // no line end: the reader takes it whole
    };
    for (const auto& c : cases) {
        g_count = 7;
        g_name = c.name;
        pref.IO_set(kPrefSetInstaller, kPrefWrite);
        EXPECT_EQ(TempDir::read(file_), header + "_count 7\n" + c.saved + "_flag 0\n");
        g_name = "before";
        g_flag = 0;
        pref.IO_set(kPrefSetInstaller, kPrefRead);
        EXPECT_EQ(g_flag, 0);
    }
    const std::string log = read_log_in(logs);
    close_log();
    EXPECT_EQ(count_of(log, "Preferences: not saving _name: its value holds a line end.\n"), 3)
        << log;
}

// A link planted where a save could write (the fixed temporary name older
// versions used, a name like the fresh ones) is never written through: its
// target stays as it was, or missing, the link goes, and the file is saved
// as a file of its own with nothing left beside it.
TEST_F(PrefFields, SaveNeverWritesThroughAPlantedLink)
{
    TempDir elsewhere;
    const std::string victim = elsewhere / "victim";
    struct {
        const char* link;
        bool target_exists;
    } cases[] = {
        {"Zudezud Installer.prf.new", true},
        {"Zudezud Installer.prf.new", false},
        {".zdz_abcd1234", true},
    };
    home_.mkdir(".zudezud");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.link) + (c.target_exists ? ", to a file" : ", to nothing"));
        std::remove(victim.c_str());
        std::remove(file_.c_str());
        if (c.target_exists) elsewhere.write("victim", "the victim's own");
        const std::string link = home_ / (std::string(".zudezud/") + c.link);
        ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
        g_count = 7;
        pref.IO_set(kPrefSetInstaller, kPrefWrite);
        EXPECT_EQ(TempDir::exists(victim), c.target_exists);
        if (c.target_exists) {
            EXPECT_EQ(TempDir::read(victim), "the victim's own");
        }
        struct stat st;
        EXPECT_EQ(::lstat(link.c_str(), &st), -1);
        ASSERT_EQ(::lstat(file_.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(TempDir::read(file_), "I\n9001 version\n_count 7\n_flag 0\n");
        EXPECT_EQ(entries_of(home_ / ".zudezud"), "Zudezud Installer.prf\n");
    }
}

// Two installers of one user save at once (both end at a logout): neither
// removes the other's fresh temporary file, so every save lands, and the
// file read meanwhile is always one whole version of one of them.
TEST_F(PrefFields, SavesOfTwoProcessesAtOnceAllLand)
{
    TempCwd cwd; // a failed save's alert writes MemoryLog.txt in the current folder
    home_.mkdir(".zudezud");
    constexpr int kSaves = 300;
    constexpr int kWriters = 2;
    const std::string pad(4000, 'x'); // a file read half-written would show
    pid_t writers[kWriters];
    for (int w = 0; w < kWriters; ++w) {
        writers[w] = ::fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] > 0) continue;
        AlertProbe probe; // each failed save alerts once
        for (int i = 0; i < kSaves; ++i) {
            g_count = i;
            g_name = std::string(1, static_cast<char>('a' + w)) + pad;
            pref.IO_set(kPrefSetInstaller, kPrefWrite);
        }
        ::_exit(static_cast<int>(std::min<std::size_t>(probe.count(), 100)));
    }
    // One whole version: the header and the three lines of one save.
    auto whole = [&](const std::string& text) {
        const std::string head = "I\n9001 version\n_count ";
        if (text.compare(0, head.size(), head) != 0) return false;
        std::size_t at = head.size(), digits = 0;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
            ++at, ++digits;
        const std::string rest = text.substr(at);
        return digits > 0 && (rest == "\n_name a" + pad + "\n_flag 0\n" ||
                              rest == "\n_name b" + pad + "\n_flag 0\n");
    };
    int failed[kWriters] = {-1, -1};
    int running = kWriters, reads = 0, torn = 0;
    bool seen = false;
    std::string bad;
    while (running > 0) {
        const std::string text = TempDir::read(file_);
        if (!text.empty()) seen = true;
        ++reads;
        // Once saved, the file is never missing: each save renames over it.
        if (seen && !whole(text)) {
            ++torn;
            bad = text.substr(0, 80);
        }
        for (int w = 0; w < kWriters; ++w) {
            int status = 0;
            if (writers[w] <= 0 || ::waitpid(writers[w], &status, WNOHANG) != writers[w]) continue;
            failed[w] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            writers[w] = 0;
            --running;
        }
    }
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(failed[w], 0) << "saves that failed (or the signal) of writer " << w;
    EXPECT_EQ(torn, 0) << "of " << reads << " reads, for example: " << bad;
    EXPECT_TRUE(whole(TempDir::read(file_)));
    EXPECT_EQ(entries_of(home_ / ".zudezud"), "Zudezud Installer.prf\n");
}

// What a save killed midway left under a fresh name goes with the next save
// once it is old; a younger file may be another save's, and stays.
TEST_F(PrefFields, SaveSweepsOnlyTemporaryFilesOldEnough)
{
    home_.mkdir(".zudezud");
    const struct {
        const char* name;
        long age_s;
        bool stays;
    } cases[] = {
        {".zdz_0ld00001", kPrefStaleTempSeconds + 60, false},
        {".zdz_0ld00002", 3L * 24 * 3600, false},
        {".zdz_fresh001", 0, true},
        {".zdz_fresh002", kPrefStaleTempSeconds - 60, true},
    };
    const long now = static_cast<long>(::time(nullptr));
    for (const auto& c : cases) {
        home_.write(std::string(".zudezud/") + c.name, "left");
        const struct timeval tv[2] = {{now - c.age_s, 0}, {now - c.age_s, 0}};
        ASSERT_EQ(::utimes((home_ / ".zudezud/" + c.name).c_str(), tv), 0);
    }
    g_count = 7;
    pref.IO_set(kPrefSetInstaller, kPrefWrite);
    EXPECT_EQ(TempDir::read(file_), "I\n9001 version\n_count 7\n_flag 0\n");
    for (const auto& c : cases)
        EXPECT_EQ(TempDir::exists(home_ / ".zudezud/" + c.name), c.stays) << c.name;
}

// What a link holds ("" when path is no link).
std::string link_target(const std::string& path)
{
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// The preferences file kept as the user's link, to a file among their
// dotfiles, stays that link: the save writes the file at the end of the
// chain, each relative target taken from its own link's folder, and leaves
// nothing beside either. A dangling link's file is made; one whose folder is
// missing, or a loop, fails with the alert and changes nothing.
TEST_F(PrefFields, SaveThroughTheUsersLinkKeepsTheLink)
{
    TempCwd cwd; // a failed save's alert writes MemoryLog.txt in the current folder
    TempDir outside;
    const std::string saved = "I\n9001 version\n_count 7\n_flag 0\n";
    const std::string dots = home_ / "dotfiles/";
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links; // where, and what it holds
        std::string file; // the file the save writes, "" when it fails
    } rows[] = {
        {"absolute", {{file_, dots + "installer.prf"}}, dots + "installer.prf"},
        {"relative", {{file_, "../dotfiles/installer.prf"}}, dots + "installer.prf"},
        {"a chain, absolute then relative from the second link's folder",
         {{file_, outside / "deep/hop"}, {outside / "deep/hop", "../prefs/installer.prf"}},
         outside / "prefs/installer.prf"},
        {"a chain of relative links",
         {{file_, "../links/deep/hop"}, {home_ / "links/deep/hop", "../../dotfiles/installer.prf"}},
         dots + "installer.prf"},
        {"dangling", {{file_, "../dotfiles/new.prf"}}, dots + "new.prf"},
        {"dangling, its folder missing", {{file_, "../nowhere/installer.prf"}}, ""},
        {"a loop",
         {{file_, "other.prf"}, {home_ / ".zudezud/other.prf", "Zudezud Installer.prf"}},
         ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        for (const std::string& f : {home_.path(), outside.path()})
            ASSERT_EQ(std::system(
                          ("cd '" + f + "' && rm -rf .zudezud dotfiles links deep prefs").c_str()),
                      0);
        for (const std::string& f : {home_ / ".zudezud", dots, home_ / "links",
                                     home_ / "links/deep", outside / "deep", outside / "prefs"})
            ASSERT_EQ(::mkdir(f.c_str(), 0755), 0) << f;
        for (const auto& l : r.links)
            ASSERT_EQ(::symlink(l.second.c_str(), l.first.c_str()), 0) << l.first;
        const bool dangling = std::string(r.what).rfind("dangling", 0) == 0;
        if (!r.file.empty() && !dangling) {
            std::ofstream(r.file) << "the user's own";
        }
        const std::string folder = r.file.substr(0, r.file.rfind('/') + 1);
        const std::string before = r.file.empty() ? "" : entries_of(folder);

        AlertProbe probe;
        g_count = 7;
        pref.IO_set(kPrefSetInstaller, kPrefWrite);
        for (const auto& l : r.links)
            EXPECT_EQ(link_target(l.first), l.second) << l.first; // every link stays
        if (r.file.empty()) {
            EXPECT_EQ(probe.count(), 1u);
            EXPECT_FALSE(TempDir::exists(home_ / "nowhere"));
            EXPECT_EQ(entries_of(dots), "");
            continue;
        }
        EXPECT_EQ(probe.count(), 0u);
        EXPECT_EQ(TempDir::read(r.file), saved);
        EXPECT_EQ(entries_of(folder),
                  dangling ? before + r.file.substr(folder.size()) + "\n" : before);
        g_count = 0;
        pref.IO_set(kPrefSetInstaller, kPrefRead); // read back through the links
        EXPECT_EQ(g_count, 7);
    }
}

// With the preferences file a link, the temporary file is still never
// written through a link planted at its name: those in the preferences
// folder go as ever, their targets untouched; those beside the linked file
// are the user's folder's, and stay as they are.
TEST_F(PrefFields, SaveThroughALinkNeverWritesThroughAPlantedLink)
{
    TempDir elsewhere;
    home_.mkdir(".zudezud");
    home_.mkdir("dotfiles");
    const std::string dots = home_ / "dotfiles/";
    home_.write("dotfiles/installer.prf", "the user's own");
    ASSERT_EQ(::symlink("../dotfiles/installer.prf", file_.c_str()), 0);
    const struct {
        std::string link;
        bool stays;
    } planted[] = {
        {home_ / ".zudezud/Zudezud Installer.prf.new", false},
        {home_ / ".zudezud/.zdz_abcd1234", false},
        {dots + "installer.prf.new", true},
        {dots + ".zdz_abcd1234", true},
    };
    int n = 0;
    for (const auto& p : planted) {
        const std::string victim = elsewhere / ("victim" + std::to_string(++n));
        elsewhere.write("victim" + std::to_string(n), "the victim's own");
        ASSERT_EQ(::symlink(victim.c_str(), p.link.c_str()), 0);
    }
    g_count = 7;
    pref.IO_set(kPrefSetInstaller, kPrefWrite);
    n = 0;
    for (const auto& p : planted) {
        SCOPED_TRACE(p.link);
        EXPECT_EQ(TempDir::read(elsewhere / ("victim" + std::to_string(++n))), "the victim's own");
        EXPECT_EQ(link_target(p.link) != "", p.stays);
    }
    EXPECT_EQ(link_target(file_), "../dotfiles/installer.prf");
    EXPECT_EQ(TempDir::read(dots + "installer.prf"), "I\n9001 version\n_count 7\n_flag 0\n");
    EXPECT_EQ(entries_of(home_ / ".zudezud"), "Zudezud Installer.prf\n");
    EXPECT_EQ(entries_of(dots), ".zdz_abcd1234\ninstaller.prf\ninstaller.prf.new\n");
}

// A save replaces the file under a fresh name: the permissions the user
// gave the file stay, through a link too, but never a set-id or sticky bit;
// a new file takes the umask's.
TEST_F(PrefFields, SaveKeepsTheFilesPermissions)
{
    home_.mkdir(".zudezud");
    home_.mkdir("dotfiles");
    const std::string dotfile = home_ / "dotfiles/installer.prf";
    const struct {
        const char* what;
        bool linked;
        mode_t mode, kept;
    } rows[] = {{"private", false, 0600, 0600},
                {"through a link", true, 0600, 0600},
                {"shared", false, 0644, 0644},
                {"set-id and sticky", false, 07755, 0755}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ::unlink(file_.c_str());
        const std::string file = r.linked ? dotfile : file_;
        if (r.linked) {
            ASSERT_EQ(::symlink(dotfile.c_str(), file_.c_str()), 0);
        }
        std::ofstream(file) << "the user's own";
        ASSERT_EQ(::chmod(file.c_str(), r.mode), 0);
        pref.IO_set(kPrefSetInstaller, kPrefWrite);
        struct stat st;
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, r.kept);
        EXPECT_EQ(TempDir::read(file).rfind("I\n9001 version\n", 0), 0u);
    }
}

// Root saving into a home folder another user controls (sudo -E, or a sudo
// that keeps HOME): that user's link is never followed. One where the file
// goes is replaced by the file, its target untouched; one where a folder
// must be passed (the preferences folder itself, or a folder on a chain of
// root's own links) refuses the save with the alert, and nothing is
// written or removed behind it. Root's own links are followed as ever, and
// a file of that user's keeps its permissions without a set-id bit.
TEST_F(PrefFields, AsRootAnotherUsersLinkIsNeverFollowed)
{
    if (::geteuid() != 0) GTEST_SKIP() << "another user's links and home need root to set up";
    constexpr uid_t kNobody = 65534;
    TempCwd cwd;       // a failed save's alert writes MemoryLog.txt in the current folder
    TempDir root_only; // root's folder, closed to others, with root's secret
    ASSERT_EQ(::chmod(root_only.path().c_str(), 0700), 0);
    const std::string secret = root_only / "secret";
    const std::string saved = "I\n9001 version\n_count 7\n_flag 0\n";
    const std::string dots = home_ / "dots/";
    std::string root_only_name = root_only.path();
    root_only_name.pop_back();
    root_only_name = root_only_name.substr(root_only_name.rfind('/') + 1);
    const auto empty = [](const std::string& folder) {
        return std::system(("find '" + folder + "' -mindepth 1 -delete").c_str()) == 0;
    };
    struct link_row {
        std::string where, target;
        bool nobodys;
    };
    const struct {
        const char* what;
        std::vector<link_row> links;
        std::string file; // the file the save writes, "" when it is refused
    } rows[] = {
        {"the file is another user's link", {{file_, secret, true}}, file_},
        {"the file is another user's relative link",
         {{file_, "../../" + root_only_name + "/secret", true}},
         file_},
        {"the preferences folder is another user's link",
         {{home_ / ".zudezud", root_only.path(), true}},
         ""},
        {"root's link, then another user's where the file goes",
         {{file_, dots + "x.prf", false}, {dots + "x.prf", secret, true}},
         dots + "x.prf"},
        {"root's link, then another user's where a folder goes",
         {{file_, dots + "sub/secret", false}, {dots + "sub", root_only.path(), true}},
         ""},
        {"root's own link", {{file_, secret, false}}, secret},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(empty(home_.path()) && empty(root_only.path()));
        root_only.write("secret", "root's own\n");
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        // What a dead save would have left, were the save to land there.
        root_only.write(".zdz_0ld00001", "old");
        const struct timeval old[2] = {{1000, 0}, {1000, 0}};
        ASSERT_EQ(::utimes((root_only / ".zdz_0ld00001").c_str(), old), 0);
        root_only.write("Zudezud Installer.prf.new", "root's too");
        const std::string before = entries_of(root_only.path());
        // The home folder and all in it are the other user's.
        home_.mkdir("dots");
        if (r.links[0].where != home_ / ".zudezud") home_.mkdir(".zudezud");
        for (const auto& l : r.links) {
            ASSERT_EQ(::symlink(l.target.c_str(), l.where.c_str()), 0) << l.where;
            if (l.nobodys) {
                ASSERT_EQ(::lchown(l.where.c_str(), kNobody, kNobody), 0);
            }
        }
        ASSERT_EQ(
            std::system(("chown -h " + std::to_string(kNobody) + ":" + std::to_string(kNobody) +
                         " '" + home_.path() + "' '" + home_.path() + ".zudezud' '" + dots + "'")
                            .c_str()),
            0);

        AlertProbe probe;
        g_count = 7;
        pref.IO_set(kPrefSetInstaller, kPrefWrite);
        if (r.file != secret) {
            EXPECT_EQ(TempDir::read(secret), "root's own\n");
            EXPECT_EQ(entries_of(root_only.path()), before);
        }
        if (r.file.empty()) {
            EXPECT_EQ(probe.count(), 1u);
            for (const auto& l : r.links)
                EXPECT_EQ(link_target(l.where), l.target) << l.where; // every link stays
            continue;
        }
        EXPECT_EQ(probe.count(), 0u);
        struct stat st;
        ASSERT_EQ(::lstat(r.file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(TempDir::read(r.file), saved);
    }

    // A file of the other user's, set-id: the file saved is root's, so it
    // keeps the permission bits alone.
    ASSERT_TRUE(empty(home_.path()));
    home_.mkdir(".zudezud");
    home_.write(".zudezud/Zudezud Installer.prf", "theirs");
    ASSERT_EQ(::chown(file_.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(file_.c_str(), 06755), 0);
    pref.IO_set(kPrefSetInstaller, kPrefWrite);
    struct stat st;
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(TempDir::read(file_), saved);
}

TEST_F(PrefFields, WithoutFieldsTheFileHoldsItsHeaderOnly)
{
    pref_register_fields(nullptr, 0);
    g_count = 7;
    pref.IO_set(kPrefSetInstaller, kPrefWrite);
    EXPECT_EQ(TempDir::read(file_), "I\n9001 version\n");
}

} // namespace
