#include "engine_fixture.h"

#include <memory>

#include "support/disk_calls.h"
#include "support/release_maker.h"
#include "support/text.h"

namespace
{

class ChoicesTest : public EngineTest
{
  protected:
    // One file: its versions' signatures (last = current), what is on disk.
    void add(const std::string& rel, std::vector<std::string> sigs, const std::string& have,
             int os = 0)
    {
        file_history_struct h;
        for (const std::string& s : sigs) {
            file_version_struct v;
            v.os = os;
            v.sig_want = s;
            v.path = "Z/" + rel;
            h.versions.push_back(v);
        }
        h.versions.back().sig_have = have;
        sim_info.push_back(h);
    }
    const file_version_struct& cur(int i) { return sim_info[i].versions.back(); }
    const std::vector<std::string> kOne = {"1"};
};

TEST_F(ChoicesTest, OutcomeTable)
{
    struct {
        std::vector<std::string> sigs;
        std::string have;
        int os, answer, download, nuke, asked_gone; // asked_gone -1: no question
    } cases[] = {
        {{"a"}, "NONE", 0, 0, 1, 0, -1},
        {{"a", "GONE"}, "NONE", 0, 0, 0, 0, -1},
        {{"a"}, "a", 0, 0, 0, 0, -1},
        {{"o", "a"}, "o", 0, 0, 1, 0, -1},
        {{"o", "GONE"}, "o", 0, 0, 0, 1, -1},
        {{"a"}, "x", 0, kAskActOnFile, 1, 0, 0},
        {{"a"}, "x", 0, kAskKeepFile, 0, 0, 0},
        {{"o", "GONE"}, "x", 0, kAskActOnFile, 0, 1, 1},
        {{"o", "GONE"}, "x", 0, kAskKeepFile, 0, 0, 1},
        {{"a"}, "x", 1, kAskActOnFile, 0, 0, -1}, // another platform: never asked
    };
    for (const auto& c : cases) {
        SetUp();
        add("f.txt", c.sigs, c.have, c.os);
        sim_info[0].versions.back().download = sim_info[0].versions.back().nuke = 7;
        scripted().answers = {c.answer};
        EXPECT_EQ(choose_files(), 1);
        EXPECT_EQ(cur(0).download, c.download) << c.have << " " << c.sigs.back();
        EXPECT_EQ(cur(0).nuke, c.nuke) << c.have << " " << c.sigs.back();
        if (c.asked_gone < 0) {
            EXPECT_TRUE(scripted().asked.empty());
        } else {
            ASSERT_EQ(scripted().asked.size(), 1u);
            EXPECT_EQ(scripted().asked[0].first, dest + "f.txt");
            EXPECT_EQ(scripted().asked[0].second, c.asked_gone);
            EXPECT_NE(log_text().find("File: " + dest + "f.txt  sig_want=" + c.sigs.back() +
                                      "  sig_have=x\n"),
                      std::string::npos);
        }
    }
}

TEST_F(ChoicesTest, FolderAnswersAndSubfolders)
{
    add("d/a", {"1"}, "x");
    add("d/b", {"1"}, "x");   // same folder: no question
    add("d/s/c", {"1"}, "x"); // a subfolder is its own folder: asked
    add("e/a", {"1"}, "x");
    add("e/b", {"0", "1"}, "0"); // unchanged older copy: replaced without a question
    add("e/c", {"1"}, "x");      // kept by the folder answer
    scripted().answers = {kAskActOnFolder, kAskKeepFile, kAskKeepFolder};
    EXPECT_EQ(choose_files(), 1);
    int want[] = {1, 1, 0, 0, 1, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(cur(i).download, want[i]) << i;
    ASSERT_EQ(scripted().asked.size(), 3u);
    EXPECT_EQ(scripted().asked[1].first, dest + "d/s/c");
}

// A folder answer to act holds for its own kind of change only: overwriting
// every changed file the release updates in a folder is no consent to delete
// a changed file it drops there, nor the reverse; that file is asked about.
// Keeping every file keeps both kinds.
TEST_F(ChoicesTest, FolderAnswerHoldsForItsOwnKindOfChange)
{
    const std::vector<std::string> kUpdated = {"1"}, kDropped = {"o", "GONE"};
    struct File {
        const char* rel;
        bool dropped;
        int download, nuke;
        bool asked;
    };
    const struct {
        const char* name;
        std::vector<int> answers;
        std::vector<File> files; // each changed by the user
    } cases[] = {
        {"overwrite every, then a dropped file",
         {kAskActOnFolder, kAskKeepFile},
         {{"d/a", false, 1, 0, true}, {"d/b", true, 0, 0, true}, {"d/c", false, 1, 0, false}}},
        {"delete every, then an updated file",
         {kAskActOnFolder, kAskKeepFile},
         {{"d/a", true, 0, 1, true}, {"d/b", false, 0, 0, true}, {"d/c", true, 0, 1, false}}},
        {"both answered, each for its own kind",
         {kAskActOnFolder, kAskActOnFolder},
         {{"d/a", false, 1, 0, true},
          {"d/b", true, 0, 1, true},
          {"d/c", false, 1, 0, false},
          {"d/d", true, 0, 1, false},
          {"d/s/e", true, 0, 0, true}}}, // a subfolder is a folder of its own
        {"overwrite every, then keep every at a dropped file",
         {kAskActOnFolder, kAskKeepFolder},
         {{"d/a", false, 1, 0, true},
          {"d/b", true, 0, 0, true},
          {"d/c", false, 1, 0, false},
          {"d/d", true, 0, 0, false}}},
        {"keep every keeps both kinds",
         {kAskKeepFolder},
         {{"d/a", false, 0, 0, true}, {"d/b", true, 0, 0, false}, {"d/c", false, 0, 0, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const File& f : c.files)
            add(f.rel, f.dropped ? kDropped : kUpdated, "x");
        scripted().answers.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(choose_files(), 1);
        std::vector<std::pair<std::string, int>> asked;
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            const File& f = c.files[i];
            EXPECT_EQ(cur(static_cast<int>(i)).download, f.download) << f.rel;
            EXPECT_EQ(cur(static_cast<int>(i)).nuke, f.nuke) << f.rel;
            if (f.asked) asked.emplace_back(dest + f.rel, f.dropped ? 1 : 0);
        }
        EXPECT_EQ(scripted().asked, asked);
    }
}

// The question and its log line name the file as it is on the disk, the
// one the scan signed and a deletion takes: found in another letter case
// than the list's, or the list's own spelling beside one in another case.
TEST_F(ChoicesTest, TheQuestionNamesTheFileOnTheDisk)
{
    const struct {
        const char* name;
        std::vector<const char*> on_disk; // the first is the file the scan signed
        bool dropped;
    } cases[] = {
        {"dropped, in another case", {"Docs/notes.txt"}, true},
        {"updated, in another case", {"Docs/notes.txt"}, false},
        {"folder and name in another case", {"docs/NOTES.txt"}, true},
        {"the list's spelling beside another", {"Docs/Notes.txt", "Docs/notes.txt"}, true},
        {"another beside the list's spelling", {"Docs/notes.txt", "Docs/NOTES.txt"}, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        dest = tmp / ("disk-" + std::to_string(++n) + "/");
        dest_dir_path = dest;
        ::mkdir(dest.c_str(), 0755);
        for (const char* f : c.on_disk)
            put(f, std::string("mine: ") + f + "\n");
        // A second changed file of the same kind in the folder on the disk:
        // the answer for every file in the named file's folder covers it.
        const std::vector<std::string> kind =
            c.dropped ? std::vector<std::string>{"o", "GONE"} : kOne;
        add("Docs/Notes.txt", kind, "x");
        add("Docs/Other.txt", kind, "x");
        const std::string signed_one = dest + c.on_disk[0];
        std::string other = signed_one.substr(0, signed_one.rfind('/') + 1) + "Other.txt";
        put(other.substr(dest.size()), "mine\n");
        sim_info[0].versions.back().seen = io_file_stamp_at(signed_one);
        sim_info[1].versions.back().seen = io_file_stamp_at(other);
        scripted().answers = {kAskActOnFolder};
        EXPECT_EQ(choose_files(), 1);
        EXPECT_EQ(scripted().asked,
                  (std::vector<std::pair<std::string, int>>{{signed_one, c.dropped ? 1 : 0}}));
        EXPECT_NE(log_text().find("File: " + signed_one + "  sig_want="), std::string::npos)
            << log_text();
        EXPECT_EQ(log_text().find("File: ", log_text().find("File: ") + 1), std::string::npos)
            << log_text();
        EXPECT_EQ(cur(0).nuke, c.dropped ? 1 : 0);
        EXPECT_EQ(cur(1).nuke, c.dropped ? 1 : 0);
    }
}

// A release that changes only the letter case of a name drops the old
// spelling; where the disk holds one file under both, it is the new one's
// and stays, also on a disk that gives a file one number per name it is
// looked up by (exFAT through FUSE), or a new one at every look. Two files,
// one per spelling, are two files there too: the old one goes.
TEST_F(ChoicesTest, ALetterCaseRenameKeepsTheFileOnEveryDisk)
{
    const struct {
        const char* name;
        std::vector<const char*> on_disk;
        int nuke; // the old spelling's
    } cases[] = {
        {"one file", {"Docs/Readme.txt"}, 0},
        {"a file per spelling", {"Docs/Readme.txt", "Docs/README.txt"}, 1},
    };
    int n = 0;
    for (bool renumbering : {false, true}) {
        std::unique_ptr<disk_calls::RenumberingDisk> numbers;
        if (renumbering) numbers.reset(new disk_calls::RenumberingDisk);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (renumbering ? ", renumbering" : ", keeping"));
            SetUp();
            dest = tmp / ("disk-" + std::to_string(++n) + "/");
            dest_dir_path = dest;
            ::mkdir(dest.c_str(), 0755);
            for (const char* f : c.on_disk)
                put(f, "a\n");
            add("Docs/Readme.txt", {"a", "GONE"}, "a");
            add("Docs/README.txt", {"a"}, "a");
            // As the scan takes them: README.txt through the letter-case
            // repair where the disk holds no file of that spelling.
            sim_info[0].versions.back().seen = io_file_stamp_at(dest + c.on_disk[0]);
            sim_info[1].versions.back().seen = io_file_stamp_at(dest + c.on_disk.back());
            EXPECT_EQ(choose_files(), 1);
            EXPECT_EQ(cur(0).nuke, c.nuke);
            EXPECT_EQ(cur(0).download, 0);
            EXPECT_EQ(cur(1).nuke, 0);
            EXPECT_EQ(cur(1).download, 0);
            EXPECT_TRUE(scripted().asked.empty());
        }
    }
}

TEST_F(ChoicesTest, CancelStopsAtOnce)
{
    add("a", {"1"}, "NONE");
    add("b", {"1"}, "x");
    add("c", {"1"}, "NONE");
    scripted().answers = {kAskCancelAll};
    EXPECT_EQ(choose_files(), 0);
    EXPECT_EQ(cur(0).download, 1);
    EXPECT_EQ(cur(2).download, 0); // never examined
}

} // namespace

namespace
{

// The log tells each answer with the file it was about, and what a folder
// answer then decided without a question: one line for the folder, not one
// for every file.
TEST_F(ChoicesTest, TheLogTellsEachAnswerWithItsFile)
{
    const std::vector<std::string> kDropped = {"o", "GONE"};
    struct {
        const char* what;
        bool dropped;
        int answer;
        std::string line; // after "Answer for <dest>d/a: "
    } cases[] = {
        {"overwrite", false, kAskActOnFile, "OVERWRITE THE OLD FILE.\n"},
        {"keep", false, kAskKeepFile, "KEEP THE OLD FILE.\n"},
        {"delete", true, kAskActOnFile, "DELETE THE OLD FILE.\n"},
        {"keep a dropped one", true, kAskKeepFile, "KEEP THE OLD FILE.\n"},
        {"cancel", false, kAskCancelAll,
         "CANCEL THE WHOLE INSTALLATION! Nothing was fetched or deleted.\n"},
        {"overwrite the folder", false, kAskActOnFolder,
         "OVERWRITE EVERY OLD FILE IN THIS DIRECTORY. It holds, without a question, for every "
         "other changed file in @d/ that the release updates (not in the folders inside it).\n"},
        {"delete the folder", true, kAskActOnFolder,
         "DELETE EVERY OLD FILE IN THIS DIRECTORY. It holds, without a question, for every "
         "other changed file in @d/ that the release drops (not in the folders inside it).\n"},
        {"keep the folder", false, kAskKeepFolder,
         "KEEP EVERY OLD FILE IN THIS DIRECTORY. It holds, without a question, for every other "
         "changed file in @d/ (not in the folders inside it).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        add("d/a", c.dropped ? kDropped : kOne, "x");
        scripted().answers = {c.answer};
        choose_files();
        std::string line = c.line;
        if (line.find('@') != std::string::npos) line.replace(line.find('@'), 1, dest);
        EXPECT_EQ(count_of(log_text(), "Answer for " + dest + "d/a: " + line), 1) << log_text();
        EXPECT_EQ(count_of(log_text(), "Answer for "), 1) << log_text();
    }

    // A folder answer decides three more files there, one a line at the end;
    // the file in a folder inside it is asked about, and its answer told.
    SetUp();
    add("d/a", kOne, "x");
    for (const char* rel : {"d/b", "d/c", "d/e"})
        add(rel, kOne, "x");
    add("d/s/f", kOne, "x");
    scripted().answers = {kAskKeepFolder, kAskActOnFile};
    EXPECT_EQ(choose_files(), 1);
    const std::string log = log_text();
    EXPECT_EQ(count_of(log, "Answer for "), 2) << log;
    EXPECT_EQ(count_of(log, "Answer for " + dest + "d/s/f: OVERWRITE THE OLD FILE.\n"), 1) << log;
    EXPECT_EQ(count_of(log, "KEEP EVERY OLD FILE IN THIS DIRECTORY, answered for " + dest +
                                "d/, held for 3 more changed file(s) there.\n"),
              1)
        << log;
    EXPECT_EQ(count_of(log, "held for"), 1) << log;
}

// The program quit while a question is up (its window closed, a signal):
// the log names the file it was asked about, and no answer.
int quit_at_question(std::string path, int gone)
{
    scripted_ask(path, gone);
    app_done = 1;
    return kAskCancelAll;
}

TEST_F(ChoicesTest, AQuitAtAQuestionIsLoggedWithItsFile)
{
    add("d/a", {"1"}, "x");
    add("d/b", {"1"}, "x");
    engine_windows_struct w = engine_windows;
    w.ask_modified = quit_at_question;
    const engine_windows_struct before = engine_set_windows_hook(w);
    EXPECT_EQ(choose_files(), 0);
    engine_set_windows_hook(before);
    app_done = 0;
    EXPECT_EQ(count_of(log_text(), "The installer was quit at the question about " + dest +
                                       "d/a: the installation did not start, and nothing was "
                                       "fetched or deleted.\n"),
              1)
        << log_text();
    EXPECT_EQ(count_of(log_text(), "Answer for "), 0) << log_text();
}

} // namespace
