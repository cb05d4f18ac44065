// Where the destination comes from: the default, -path and the picker.
#include "engine_fixture.h"

namespace
{

using DestinationPathTest = EngineTest;

TEST_F(DestinationPathTest, DefaultDestination)
{
    struct {
        const char* home;
        const char* want;
    } cases[] = {
        {"/home/user/", "/Zudezud/"},
        {"/a/b/c/d/e/f/g/h/i/j/k/l/", "/a/b/Zudezud/"},
        {"/", "/Zudezud/"},
        {"", "Zudezud/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(default_dest_path(c.home), c.want) << c.home;
}

TEST_F(DestinationPathTest, PathIsToASim)
{
    // Before the folders exist, path_is_to_a_sim answers 0.
    EXPECT_EQ(path_is_to_a_sim(), 0);
    for (const char* d : {"Airfoils", "Instructions", "Output"})
        tmp.mkdir(std::string("dest/") + d);
    // A plain file named Resources does not stand in for the folder, so the answer stays 0 with
    // only Airfoils, Instructions and Output present.
    put("Resources", "a file does not count");
    EXPECT_EQ(path_is_to_a_sim(), 0);
    ::unlink((dest + "Resources").c_str());
    tmp.mkdir("dest/Old Resources");
    // With the file removed and an "Old Resources" folder added beside the three folders, the
    // destination counts as a sim and the answer is 1.
    EXPECT_EQ(path_is_to_a_sim(), 1);
}

// Each folder taken is logged as the picker's, whenever the picker runs; a
// cancel logs nothing.
TEST_F(DestinationPathTest, PickDestination)
{
    // The log's length here is the mark, so only lines this test causes are compared below.
    const std::size_t start = log_text().size();
    // The scripted picker starts with no answer, which is a cancel: the result is 0 and the
    // fixture's dest stays.
    EXPECT_EQ(pick_dest_path(), 0); // cancelled
    EXPECT_EQ(dest_dir_path, dest);
    EXPECT_EQ(log_text().substr(start), "");
    scripted().picked = tmp / "elsewhere/";
    EXPECT_EQ(pick_dest_path(), 1);
    // A plain folder gets "Zudezud/" appended.
    EXPECT_EQ(dest_dir_path, tmp / "elsewhere/Zudezud/");
    // A folder answered without its final '/' gets one, before it is listed.
    scripted().picked = tmp / "elsewhere";
    EXPECT_EQ(pick_dest_path(), 1);
    EXPECT_EQ(dest_dir_path, tmp / "elsewhere/Zudezud/");
    for (const char* d : {"sim", "sim/Airfoils", "sim/Instructions", "sim/Output", "sim/Resources"})
        tmp.mkdir(d);
    scripted().picked = tmp / "sim";
    EXPECT_EQ(pick_dest_path(), 1);
    // A folder that already holds the sim folders is taken as it is, with only its final '/'
    // added.
    EXPECT_EQ(dest_dir_path, tmp / "sim/");
    scripted().picked = "";
    // An empty answer counts as a cancel, so it adds no log line.
    EXPECT_EQ(pick_dest_path(), 0);
    EXPECT_EQ(log_text().substr(start),
              "Destination folder: " + tmp / "elsewhere/Zudezud/" + " (the folder picker)\n" +
                  "Destination folder: " + tmp / "elsewhere/Zudezud/" + " (the folder picker)\n" +
                  "Destination folder: " + tmp / "sim/" + " (the folder picker)\n");
}

// A control character in a folder's name refuses it as the destination,
// and the reason shows the name with the character in hex.
TEST_F(DestinationPathTest, AFolderWithAControlCharacterIsRefused)
{
    const struct {
        const char* folder;
        const char* why; // "" when taken
    } cases[] = {
        {"/data/my sim/", ""},
        {"/data/\xc3\xa9t\xc3\xa9/", ""}, // UTF-8 is no control character
        {"", ""},
        {"/home/u/Zu\n_always_ask_dir 1\nx/",
         "the folder \"/home/u/Zu\\x0A_always_ask_dir 1\\x0Ax/\" holds a control character "
         "(\\x0A), which no destination may hold"},
        {"/a\tb/", "the folder \"/a\\x09b/\" holds a control character (\\x09), which no "
                   "destination may hold"},
        {"/a\rb\x7f/", "the folder \"/a\\x0Db\\x7F/\" holds a control character (\\x0D), "
                       "which no destination may hold"},
    };
    // Only the first control character is named in the reason, while the quoted name shows every
    // one in hex: "/a\rb\x7f/" reports \x0D although \x7F is escaped too. An empty folder is not
    // refused.
    for (const auto& c : cases)
        EXPECT_EQ(dest_folder_refusal(c.folder), c.why) << c.folder;

    // From the picker: told in an alert, and the destination stays.
    tmp.mkdir("a\nb");
    scripted().picked = tmp / "a\nb/";
    AlertProbe probe;
    const std::size_t start = log_text().size();
    EXPECT_EQ(pick_dest_path(), 0);
    EXPECT_EQ(dest_dir_path, dest);
    EXPECT_EQ(log_text().find("Destination folder:", start), std::string::npos) << log_text();
    ASSERT_EQ(probe.count(), 1u);
    EXPECT_EQ(probe.last().kind, t_alert);
    EXPECT_EQ(probe.last().lines[0], "This folder cannot be the destination.");
    // The alert's second line is the same text dest_folder_refusal gives, wrapped in "Because ...
    // .".
    EXPECT_EQ(probe.last().lines[1], "Because " + dest_folder_refusal(tmp / "a\nb/") + ".");
}

TEST_F(DestinationPathTest, PathArgument)
{
    struct {
        std::vector<const char*> args;
        int taken;
        const char* want;
    } cases[] = {
        {{"prog", "-path", "/data/sim/"}, 1, "/data/sim/"},
        {{"prog", "-path", "/data/sim"}, 1, "/data/sim/"},
        {{"prog", "-path"}, 0, nullptr},
        {{"prog", "-pathx", "/x/"}, 0, nullptr},
        {{"prog", "--path", "/x/"}, 0, nullptr},
        {{"prog", "/x/", "-path"}, 0, nullptr},
        {{"prog", "-path", "/home/u/Zu\n_always_ask_dir 1\nx/"}, 0, nullptr},
    };
    for (const auto& c : cases) {
        // The destination is reset before each case so that an argument that is not taken can be
        // seen to leave it unchanged.
        dest_dir_path = "/before/";
        std::vector<char*> argv;
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        // Only the exact "-path" followed by a value is taken. A missing final '/' is added. A
        // misspelt flag, a flag with no value after it, or a value holding a control character
        // returns 0.
        EXPECT_EQ(take_path_argument(static_cast<int>(argv.size()), argv.data()), c.taken);
        EXPECT_EQ(dest_dir_path, c.want ? c.want : "/before/");
    }
}

} // namespace
