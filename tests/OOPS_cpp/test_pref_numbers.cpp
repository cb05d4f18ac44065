// A --pref: value for a number setting: only a whole number is taken; any
// other is named on stderr and in the log, and the saved value stays.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "GenH/hl_types.h"
#include "OOPS_cpp/pref.h"
#include "UTL/UTL_cmdline.h"
#include "support/temp_dir.h"

namespace
{

int g_port = 0;
std::string g_host;

const pref_field kFields[] = {
    {"_host", nullptr, &g_host, nullptr},
    {"_port", &g_port, nullptr, nullptr},
};

// HOME points at a private folder whose preferences file holds `_port 8080`
// and `_host proxy.lan`; the fields above are registered; the log is open.
class PrefNumbers : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        cmdline.options.clear();
        pref_register_fields(kFields, sizeof(kFields) / sizeof(kFields[0]));
        home_.mkdir(".zudezud");
        ASSERT_TRUE(open_log_in(home_));
    }
    void TearDown() override
    {
        close_log();
        cmdline.options.clear();
        pref_register_fields(nullptr, 0);
    }
    // Reads the preferences with the given file body and options; answers
    // what went to stderr.
    std::string read_with(const std::string& body,
                          const std::vector<std::pair<std::string, std::string>>& options)
    {
        home_.write(".zudezud/Zudezud Installer.prf", "I\n9001 version\n" + body);
        cmdline.options.clear();
        for (const auto& o : options)
            cmdline.options[o.first] = o.second;
        g_port = -7;
        g_host = "before";
        testing::internal::CaptureStderr();
        pref.IO_set(kPrefSetInstaller, kPrefRead);
        return testing::internal::GetCapturedStderr();
    }

    PrivateHome home_;
};

std::string refusal(const std::string& shown)
{
    return "ignoring \"--pref:_port=" + shown +
           "\": _port takes a whole number (-2147483648 to 2147483647).";
}

} // namespace

TEST_F(PrefNumbers, OnlyAWholeNumberIsTaken)
{
    const struct {
        const char* value;
        bool taken;
        int number; // when taken
    } cases[] = {
        {"3128", true, 3128},
        {"+3128", true, 3128},
        {"-1", true, -1},
        {"0", true, 0},
        {"08080", true, 8080},
        {"2147483647", true, INT_MAX},
        {"-2147483648", true, INT_MIN},
        {"abc", false, 0},
        {"80abc", false, 0},
        {"yes", false, 0},
        {"", false, 0},
        {" 80", false, 0},
        {"80 ", false, 0},
        {"0x10", false, 0},
        {"1e3", false, 0},
        {"8.0", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"+-1", false, 0},
        {"1-2", false, 0},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.value + "\"");
        const std::size_t logged = read_log_in(home_).size();
        const std::string err =
            read_with("_host proxy.lan\n_port 8080\n", {{"--pref:_port", c.value}});
        EXPECT_EQ(g_port, c.taken ? c.number : 8080); // refused: the saved value stays
        EXPECT_EQ(g_host, "proxy.lan");
        const std::string line = refusal(c.value);
        EXPECT_EQ(err, c.taken ? "" : "Zudezud: " + line + "\n");
        EXPECT_EQ(read_log_in(home_).substr(logged), c.taken ? "" : "Preferences: " + line + "\n");
    }
}

// Refused where the file has no value: the setting keeps what it held. A
// control character in the value is shown, not written out; a text setting
// takes any text, an empty one too (an empty proxy host means no proxy).
TEST_F(PrefNumbers, ARefusedValueChangesNothing)
{
    std::string err = read_with("", {{"--pref:_port", "abc"}});
    EXPECT_EQ(g_port, -7);
    EXPECT_EQ(err, "Zudezud: " + refusal("abc") + "\n");

    err = read_with("_port 8080\n", {{"--pref:_port", "1\n_host x"}});
    EXPECT_EQ(g_port, 8080);
    EXPECT_EQ(err, "Zudezud: " + refusal("1\\x0A_host x") + "\n");

    err = read_with("_host proxy.lan\n_port 8080\n", {{"--pref:_host", ""}, {"--pref:_port", "0"}});
    EXPECT_EQ(err, "");
    EXPECT_EQ(g_host, "");
    EXPECT_EQ(g_port, 0);

    // The file's own numbers are read as a save wrote them, and as before
    // when edited by hand.
    err = read_with("_port 8080 \n", {});
    EXPECT_EQ(err, "");
    EXPECT_EQ(g_port, 8080);
}

// The whole command line as the program reads it, then the save at exit: a
// refused value leaves the saved one in the file.
TEST_F(PrefNumbers, TheSavedValueStays)
{
    home_.write(".zudezud/Zudezud Installer.prf", "I\n9001 version\n_host proxy.lan\n_port 8080\n");
    const char* argv[] = {"zudezud_installer", "--pref:_port=80abc"};
    cmdline.options.clear();
    testing::internal::CaptureStderr();
    cmdline.init_unix(2, argv);
    pref.IO_set(kPrefSetInstaller, kPrefRead);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Zudezud: " + refusal("80abc") + "\n");
    pref.IO_set(kPrefSetInstaller, kPrefWrite);
    EXPECT_EQ(TempDir::read(home_ / ".zudezud/Zudezud Installer.prf"),
              "I\n9001 version\n_host proxy.lan\n_port 8080\n");
}
