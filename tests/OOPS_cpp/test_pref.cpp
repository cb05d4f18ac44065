// The preferences file as the library keeps it: the fields an application
// registers, written and read in their order under their keys.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "GenH/hl_types.h"
#include "OOPS_cpp/pref.h"
#include "UTL/UTL_cmdline.h"
#include "support/temp_dir.h"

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

void take_bracketed(const std::string& value)
{
    g_taken = "<" + value + ">";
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

TEST_F(PrefFields, WithoutFieldsTheFileHoldsItsHeaderOnly)
{
    pref_register_fields(nullptr, 0);
    g_count = 7;
    pref.IO_set(kPrefSetInstaller, kPrefWrite);
    EXPECT_EQ(TempDir::read(file_), "I\n9001 version\n");
}

} // namespace
