#include <algorithm>
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "Files/case_desens.h"
#include "support/temp_dir.h"

namespace
{
std::string repaired(const std::string& in)
{
    std::vector<char> buf(in.begin(), in.end());
    buf.push_back('\0');
    findPath(buf.data());
    return std::string(buf.data());
}

// Folders whose names differ in letter case only, and a file in the
// spelling the tables look for in other cases.
void make_case_tree(TempDir& t)
{
    t.mkdir("Alpha");
    t.mkdir("Alpha/Beta");
    t.write("Alpha/Beta/file.TXT");
    t.mkdir("Data");
    t.mkdir("data");
}
} // namespace

TEST(FindPath, Table)
{
    TempDir t;
    make_case_tree(t);
    t.write("data/x");
    struct Case {
        const char* rel;
        const char* want;
    } cases[] = {
        {"Alpha/Beta/file.TXT", "Alpha/Beta/file.TXT"}, // exists: unchanged
        {"alpha/BETA/FILE.txt", "Alpha/Beta/file.TXT"},
        {"alpha/beta/", "Alpha/Beta/"},
        {"ALPHA/nothing/beta", "Alpha/nothing/beta"},             // stops at the first miss
        {"alpha/beta/file.TXT/more", "Alpha/Beta/file.TXT/more"}, // a file is no folder
        {"zzz/alpha", "zzz/alpha"},
        {"alpha//beta", "Alpha//beta"}, // an empty component matches nothing
        // Both "Data" and "data" exist: the exact spelling wins whichever the
        // listing returns first.
        {"Data/missing", "Data/missing"},
        {"data/missing", "data/missing"},
        {"data/X", "data/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(repaired(t / c.rel), t / c.want) << c.rel;

    // Only the two spellings on disk are possible for a third one.
    const std::string any = repaired(t / "DATA/missing");
    EXPECT_TRUE(any == t / "Data/missing" || any == t / "data/missing") << any;
}

TEST(FindPath, RelativeAndRootComponents)
{
    TempDir t;
    t.mkdir("Sub");
    t.write("Sub/Name.dat");
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(t.path().c_str()), 0);
    const std::string rel = repaired("sub/name.DAT");
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(rel, "Sub/Name.dat");

    // The first component of an absolute path is looked up in "/".
    const std::string root_dir = t.path().substr(0, t.path().find('/', 1));
    std::string upper = root_dir;
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (upper != root_dir && !TempDir::exists(upper)) {
        const std::string rest = t.path().substr(root_dir.size());
        EXPECT_EQ(repaired(upper + rest + "sub/x"), root_dir + rest + "Sub/x");
    }
}

TEST(FindPath, EmptyAndRootPathsUnchanged)
{
    EXPECT_EQ(repaired(""), "");
    EXPECT_EQ(repaired("/"), "/");
    EXPECT_EQ(repaired("/no-such-top-level-zudezud/x"), "/no-such-top-level-zudezud/x");
}

// Inside a memo a folder is listed once: a file added later is not seen
// until the folder is forgotten; after the memo every call lists afresh.
TEST(FindPath, MemoKeepsListingsUntilForgotten)
{
    TempDir t;
    t.mkdir("Dir");
    {
        folder_memo memo;
        EXPECT_EQ(repaired(t / "dir/file.txt"), t / "Dir/file.txt");
        t.write("Dir/File.TXT");
        EXPECT_EQ(repaired(t / "dir/file.txt"), t / "Dir/file.txt");
        folder_memo_forget(t / "Dir/"); // either spelling of the folder name
        EXPECT_EQ(repaired(t / "dir/file.txt"), t / "Dir/File.TXT");
        t.write("Dir/other.TXT");
        {
            folder_memo inner;
        }
        EXPECT_EQ(repaired(t / "Dir/OTHER.txt"), t / "Dir/OTHER.txt"); // still the outer memo
    }
    EXPECT_EQ(repaired(t / "Dir/OTHER.txt"), t / "Dir/other.TXT");
    ASSERT_NE(folder_names(t.path()), nullptr);
    EXPECT_EQ(folder_names(t / "missing"), nullptr);
}

// For a path that does not open, findPath_missing repairs as findPath does;
// inside a memo each folder's repair is kept for the files after it, and is
// dropped with a folder forgotten.
TEST(FindPath, MissingPathsRepairAsTheWholeWalkInsideAMemo)
{
    TempDir t;
    make_case_tree(t);
    const char* rels[] = {"alpha/BETA/FILE.txt",
                          "alpha/beta/other",
                          "ALPHA/nothing/beta",
                          "ALPHA/nothing/gamma",
                          "alpha/beta/file.TXT/more",
                          "zzz/alpha",
                          "alpha//beta",
                          "Data/missing",
                          "data/missing",
                          "alpha/Beta/"};
    auto missing = [](const std::string& in) {
        std::vector<char> buf(in.begin(), in.end());
        buf.push_back('\0');
        const bool changed = findPath_missing(buf.data());
        EXPECT_EQ(changed, std::string(buf.data()) != in) << in;
        return std::string(buf.data());
    };
    {
        folder_memo memo;
        for (int round = 0; round < 2; ++round)
            for (const char* rel : rels)
                EXPECT_EQ(missing(t / rel), repaired(t / rel)) << rel << " round " << round;
        // A folder made meanwhile is seen once its parent is forgotten.
        EXPECT_EQ(missing(t / "alpha/beta/sub/x"), t / "Alpha/Beta/sub/x");
        t.mkdir("Alpha/Beta/Sub");
        folder_memo_forget(t / "Alpha/Beta/");
        EXPECT_EQ(missing(t / "alpha/beta/sub/x"), t / "Alpha/Beta/Sub/x");
    }
    EXPECT_EQ(missing(t / "alpha/beta/sub/x"), t / "Alpha/Beta/Sub/x");
}

// The entries a path may stand for: its folder walked as findPath walks it
// (below the part taken as spelt), then every name of that folder equal to
// its own but for letter case, the one the walk takes first at the front. A
// hard link is a name of its own.
TEST(FindPath, SpellingsOfOneEntry)
{
    TempDir t;
    make_case_tree(t);
    t.write("data/x");
    t.write("data/X.txt");
    t.write("data/x.TXT");
    ASSERT_EQ(::link((t / "data/x").c_str(), (t / "data/y").c_str()), 0);
    const std::size_t whole = t.path().size();
    struct Case {
        const char* rel;
        std::size_t spelt; // characters of rel taken as spelt
        std::vector<std::string> want;
        bool any_order;
    } cases[] = {
        {"alpha/BETA/FILE.txt", 0, {"Alpha/Beta/file.TXT"}, false},
        {"Alpha/Beta/file.TXT", 0, {"Alpha/Beta/file.TXT"}, false},
        {"Alpha/beta/FILE.txt", 6, {"Alpha/Beta/file.TXT"}, false},
        {"ALPHA/beta/FILE.txt", 6, {}, false}, // the part taken as spelt is not repaired
        {"data/x", 0, {"data/x"}, false},
        {"data/y", 0, {"data/y"}, false},
        {"data/x.TXT", 0, {"data/x.TXT", "data/X.txt"}, false},
        {"data/X.TXT", 0, {"data/X.txt", "data/x.TXT"}, true},
        {"alpha/nothing/x", 0, {}, false},
        {"alpha/beta/", 0, {}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> want;
        for (const std::string& w : c.want)
            want.push_back(t / w);
        std::vector<std::string> got = findPath_spellings(t / c.rel, whole + c.spelt);
        if (c.any_order) {
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
        }
        EXPECT_EQ(got, want) << c.rel;
    }
}

// Every entry a path may stand for, in each spelling of its folders too: a
// folder beside another spelling of it (plugins/ beside Plugins/) is looked
// into, which the walk never does once it finds one. findPath_spellings'
// entries come first, in its order; in each folder the path's own spelling
// comes before the others. A tree of many spellings is walked only so far.
TEST(FindPath, EverySpellingOfTheFolders)
{
    TempDir t;
    t.mkdir("Plugins");
    t.mkdir("plugins");
    t.mkdir("plugins/sub");
    t.mkdir("plugins/SUB");
    t.write("plugins/sub/tool.txt");
    t.write("plugins/SUB/Tool.txt");
    t.write("Plugins/tool.txt");
    t.write("plugins/tool.txt");
    t.write("plugins/old.txt");
    t.write("plugins.txt");
    const std::size_t whole = t.path().size();
    const struct {
        const char* rel;
        std::size_t spelt; // characters of rel taken as spelt
        std::vector<std::string> want;
    } cases[] = {
        {"Plugins/tool.txt", 0, {"Plugins/tool.txt", "plugins/tool.txt"}},
        {"plugins/tool.txt", 0, {"plugins/tool.txt", "Plugins/tool.txt"}},
        {"Plugins/old.txt", 0, {"plugins/old.txt"}},
        {"PLUGINS/OLD.TXT", 0, {"plugins/old.txt"}},
        {"Plugins/sub/tool.txt", 0, {"plugins/sub/tool.txt", "plugins/SUB/Tool.txt"}},
        {"plugins/SUB/tool.txt", 0, {"plugins/SUB/Tool.txt", "plugins/sub/tool.txt"}},
        {"Plugins/nothing.txt", 0, {}},
        {"plugins.txt/x", 0, {}},   // a file is no folder
        {"Plugins/old.txt", 8, {}}, // the part taken as spelt keeps its spelling
        {"plugins/Old.txt", 8, {"plugins/old.txt"}},
        {"Plugins/", 0, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> want;
        for (const std::string& w : c.want)
            want.push_back(t / w);
        const std::vector<std::string> got = findPath_every_spelling(t / c.rel, whole + c.spelt);
        EXPECT_EQ(got, want) << c.rel;
        // The walk's own entries first.
        const std::vector<std::string> walked = findPath_spellings(t / c.rel, whole + c.spelt);
        ASSERT_LE(walked.size(), got.size()) << c.rel;
        EXPECT_TRUE(std::equal(walked.begin(), walked.end(), got.begin())) << c.rel;
    }

    // Both spellings of a folder at each of 7 levels, a file in each:
    // kMaxSpellings of the 128 at most.
    std::vector<std::string> level = {"deep/"};
    t.mkdir("deep");
    for (int i = 0; i < 7; ++i) {
        std::vector<std::string> below;
        for (const std::string& f : level)
            for (const char* d : {"d", "D"}) {
                t.mkdir(f + d);
                below.push_back(f + d + "/");
            }
        level.swap(below);
    }
    for (const std::string& f : level)
        t.write(f + "x");
    const std::vector<std::string> many =
        findPath_every_spelling(t / "deep/d/d/d/d/d/d/d/x", whole);
    EXPECT_FALSE(many.empty());
    EXPECT_LE(many.size(), kMaxSpellings);
    EXPECT_EQ(many.front(), t / "deep/d/d/d/d/d/d/d/x");
}
