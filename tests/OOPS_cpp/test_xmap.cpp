// Mapped-file reader, versioned headers and ouf_open.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "GenH/hl_types.h"
#include "OOPS_cpp/xmap.h"
#include "support/alert_probe.h"
#include "support/temp_dir.h"

namespace
{

// One text-header row: `want` is what check_file must return, where 0 is a refusal. `want_rest`
// and `body` are null in rows that don't check them.
struct HeaderCase {
    const char* what;
    std::string data;
    std::vector<int> versions; // without the terminating 0
    const char* type_word;
    int want;              // result of check_file
    const char* want_rest; // expected rest, or null when not checked
    const char* body;      // text expected at the cursor, or null
};

// The file "f" is rewritten for every row, so one TempDir serves the whole table. The text from
// the cursor to the end is copied into `*at` so the caller can see where header parsing stopped.
int check(const TempDir& dir, const HeaderCase& c, int mode, std::string* rest, std::string* at)
{
    dir.write("f", c.data);
    xmap_class m(dir / "f");
    EXPECT_NE(m.start, nullptr) << c.what;
    std::vector<int> v = c.versions;
    // check_file takes a zero-terminated version list, so the 0 is added here. An empty `versions`
    // becomes {0}, which the "empty list" row expects to give 0.
    v.push_back(0);
    int got = m.check_file(mode, v.data(), c.type_word, rest);
    *at = std::string(m.cursor, (size_t)(m.end - m.cursor));
    return got;
}

TEST(Xmap, TextHeaders)
{
    const std::string bom = "\xEF\xBB\xBF";
    const HeaderCase cases[] = {
        {"plain", "I\n9001 version\n_key 1\n", {9001}, nullptr, 9001, "version", "_key 1\n"},
        {"A means I", "A\n9001 version\nbody", {9001}, nullptr, 9001, "version", "body"},
        {"rest of line 1 ignored",
         "Ifoo bar\n9001 version\nbody",
         {9001},
         nullptr,
         9001,
         "version",
         "body"},
        {"blank lines and blanks",
         "I\n\n\n  9001 version\n\n  body",
         {9001},
         nullptr,
         9001,
         "version",
         "body"},
        {"number only", "I\n9001\nbody", {9001}, nullptr, 9001, "", "body"},
        {"notice kept in rest",
         "I\n820 version (c) Maker\nx",
         {820},
         nullptr,
         820,
         "version (c) Maker",
         "x"},
        {"CR LF and NUL line ends",
         std::string("I\r\n840 version\r\n\0x", 18),
         {840},
         nullptr,
         840,
         "version",
         "x"},
        {"second of two versions", "I\n900 version\nx", {840, 900}, nullptr, 900, nullptr, "x"},
        {"blank first line", "\nI\n9001 version\n", {9001}, nullptr, 0, nullptr, nullptr},
        {"byte-order mark", bom + "I\n9001 version\n", {9001}, nullptr, 0, nullptr, nullptr},
        {"wrong letter", "X\n9001 version\n", {9001}, nullptr, 0, nullptr, nullptr},
        {"lower-case a is binary only", "a\n9001 version\n", {9001}, nullptr, 0, nullptr, nullptr},
        {"lower-case i is binary only", "i\n9001 version\n", {9001}, nullptr, 0, nullptr, nullptr},
        {"letter O in number", "I\n90O1 version\n", {9001}, nullptr, 0, nullptr, nullptr},
        {"other version, rest still set",
         "I\n9002 version xyz\nbody",
         {9001},
         nullptr,
         0,
         "version xyz",
         "body"},
        {"empty list", "I\n9001 version\n", {}, nullptr, 0, nullptr, nullptr},
        {"type word",
         "I\n820 version\nSERVERS and more\n\nFINAL x",
         {820},
         "SERVERS",
         820,
         nullptr,
         "FINAL x"},
        {"type word at the very end",
         "I\n820 version\nSERVERS",
         {820},
         "SERVERS",
         820,
         nullptr,
         ""},
        {"longer word is not the type word",
         "I\n820 version\nSERVERSX\n",
         {820},
         "SERVERS",
         0,
         nullptr,
         "SERVERSX\n"},
        {"other type word",
         "I\n900 version\n  SERVERS\nx",
         {900},
         "INSTALLER",
         0,
         nullptr,
         "SERVERS\nx"},
        {"type word with CR LF",
         "I\r\n840 version\r\nINSTALLER extra\r\nDIR a",
         {840},
         "INSTALLER",
         840,
         nullptr,
         "DIR a"},
    };
    // In the "CR LF and NUL line ends" row the length 18 keeps the embedded NUL: "I\r\n" is 3
    // bytes, "840 version\r\n" is 13 and "\0x" is 2. The "other version" row shows that `rest` is
    // filled even when the version is refused.
    TempDir dir;
    for (const HeaderCase& c : cases) {
        // `rest` starts as "unset" so a row that checks it shows whether check_file wrote it at
        // all.
        std::string rest = "unset", at;
        int got = check(dir, c, kFileText, &rest, &at);
        EXPECT_EQ(got, c.want) << c.what;
        if (c.want_rest) {
            EXPECT_EQ(rest, c.want_rest) << c.what;
        }
        if (c.body) {
            EXPECT_EQ(at, c.body) << c.what;
        }
    }
}

TEST(Xmap, BinaryHeaders)
{
    // 9001 is 0x2329. With 'i' the bytes 29 23 00 00 are read low byte first as 9001 and swap
    // stays 0. With 'a' the bytes in reverse order also give 9001, and swap becomes 1.
    const int v9001[] = {9001, 0};
    struct Case {
        const char* what;
        std::string data;
        int want;
        int want_swap;
        // For example, the 9-byte "swapped" row is 1 letter and 4 version bytes, leaving the 4
        // bytes "rest". A bad letter advances the cursor past the letter alone, leaving 4 of 5. A
        // 3-byte file reads its missing version bytes as zero and leaves 0.
        size_t left; // bytes after the cursor
    } cases[] = {
        {"swapped", std::string("a\x00\x00\x23\x29rest", 9), 9001, 1, 4},
        {"native", std::string("i\x29\x23\x00\x00rest", 9), 9001, 0, 4},
        {"native bytes of a swapped file", std::string("i\x00\x00\x23\x29", 5), 0, 0, 0},
        {"short version counts zeros", std::string("i\x29\x23", 3), 9001, 0, 0},
        {"bad letter", std::string("I\x29\x23\x00\x00", 5), 0, 0, 4},
        {"upper-case A is text only", std::string("A\x00\x00\x23\x29", 5), 0, 0, 4},
    };
    TempDir dir;
    for (const Case& c : cases) {
        dir.write("b", c.data);
        xmap_class m(dir / "b");
        EXPECT_EQ(m.check_file(kFileBinary, v9001, nullptr, nullptr), c.want) << c.what;
        EXPECT_EQ(m.swap, c.want_swap) << c.what;
        EXPECT_EQ((size_t)(m.end - m.cursor), c.left) << c.what;
    }
    // The swapped bytes read natively are a version of their own.
    dir.write("b", std::string("i\x00\x00\x23\x29", 5));
    xmap_class m(dir / "b");
    // Read without swapping, the bytes 00 00 23 29 give 0x29230000. That value is accepted once it
    // is in the list.
    const int odd[] = {0x29230000, 0};
    EXPECT_EQ(m.check_file(kFileBinary, odd, nullptr, nullptr), 0x29230000);
    // A type word follows the version directly.
    dir.write("b", std::string("i\x29\x23\x00\x00WORD\nbody", 14));
    xmap_class t(dir / "b");
    EXPECT_EQ(t.check_file(kFileBinary, v9001, "WORD", nullptr), 9001);
    EXPECT_EQ(std::string(t.cursor, (size_t)(t.end - t.cursor)), "body");
}

// A binary check sets swap to 1. A later text check on the same object, after retry, leaves swap
// as it was, so swap only describes the last binary header.
TEST(Xmap, TextHeaderLeavesSwapAlone)
{
    TempDir dir;
    dir.write("b", std::string("a\x00\x00\x23\x29", 5));
    dir.write("t", "A\n9001 version\n");
    const int v[] = {9001, 0};
    xmap_class m(dir / "b");
    ASSERT_EQ(m.check_file(kFileBinary, v, nullptr, nullptr), 9001);
    ASSERT_EQ(m.swap, 1);
    // retry maps another file into the same object and returns its new start.
    ASSERT_NE(m.retry(dir / "t"), nullptr);
    EXPECT_EQ(m.check_file(kFileText, v, nullptr, nullptr), 9001);
    EXPECT_EQ(m.swap, 1);
}

// Only regular files are read: a folder or a pipe is "cannot be opened",
// silently, and a pipe without a writer does not block the reader.
TEST(Xmap, FoldersAndPipesDoNotOpen)
{
    TempCwd cwd;
    TempDir dir;
    dir.mkdir("folder");
    for (int i = 0; i < 200; ++i) // large enough for an indexed folder
        dir.write("folder/entry_with_a_long_name_" + std::to_string(i));
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    // Each name is opened in a child process, so an open that blocked on the pipe could not hang
    // the test run. The child exits 0 only if nothing was mapped, fd is 0 and no alert was raised.
    for (const char* name : {"folder", "folder/", "pipe"}) {
        ChildResult r = run_in_child(
            [&] {
                AlertProbe probe;
                xmap_class m(dir / name);
                _exit(m.start == nullptr && m.fd == 0 && probe.count() == 0 ? 0 : 1);
            },
            20);
        ASSERT_TRUE(r.exited()) << name;
        EXPECT_EQ(r.exit_code, 0) << name;
    }
}

// An empty file still maps, with a non-null start equal to end. A missing file leaves start null
// and fd 0, and check_file then returns 0 without reading.
TEST(Xmap, EmptyMissingAndRetry)
{
    TempDir dir;
    dir.write("empty", "");
    dir.write("two", "I\n1 version\n");
    const int v1[] = {1, 0};

    xmap_class e(dir / "empty");
    ASSERT_NE(e.start, nullptr);
    EXPECT_EQ(e.start, e.end);
    EXPECT_EQ(e.cursor, e.start);
    EXPECT_EQ(e.check_file(kFileText, v1, nullptr, nullptr), 0);

    xmap_class none(dir / "missing");
    EXPECT_EQ(none.start, nullptr);
    EXPECT_EQ(none.fd, 0);
    EXPECT_EQ(none.check_file(kFileText, v1, nullptr, nullptr), 0);

    xmap_class blank;
    EXPECT_EQ(blank.start, nullptr);
    // A default-constructed object gets its mapping from retry. A failed retry afterwards resets
    // start and fd, even though a file had been mapped before.
    EXPECT_EQ(blank.retry(dir / "two"), blank.start);
    EXPECT_EQ(blank.check_file(kFileText, v1, nullptr, nullptr), 1);
    EXPECT_EQ(blank.retry(dir / "missing"), nullptr);
    EXPECT_EQ(blank.start, nullptr);
    EXPECT_EQ(blank.fd, 0);
}

// Resident kilobytes of the mapping that holds p (/proc/self/smaps).
long resident_kb(const char* p)
{
    // Each range line "lo-hi" in smaps starts a new mapping block and sets `in`. The first "Rss:"
    // line inside the block holding p gives its size: atol skips the blanks and stops before "kB".
    // The result is -1 when no block holds p.
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool in = false;
    while (std::getline(smaps, line)) {
        unsigned long lo = 0, hi = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2)
            in =
                reinterpret_cast<unsigned long>(p) >= lo && reinterpret_cast<unsigned long>(p) < hi;
        else if (in && line.rfind("Rss:", 0) == 0)
            return std::atol(line.c_str() + 4);
    }
    return -1;
}

// The pages given back leave the process; what they held reads the same
// after, from the file, and the pages at the ends of a range, which hold
// bytes outside it, stay.
TEST(Xmap, PagesGivenBackReadTheSameAfter)
{
    TempDir dir;
    // 1 << 20 is 1048576 bytes. i / 4096 shifts the pattern on each 4096-byte page, so a page read
    // back from the wrong file offset would differ.
    std::string bytes(1 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 4096);
    dir.write("big", bytes);
    xmap_class m(dir / "big");
    ASSERT_NE(m.start, nullptr);
    // Reading every 512th byte faults in every page of the mapping. The sum is checked at the end,
    // so these reads have an observable use.
    long sum = 0;
    for (const char* p = m.start; p < m.end; p += 512)
        sum += *p;
    EXPECT_GE(resident_kb(m.start), 1000);
    // Only whole pages inside [start+100, end-100) are dropped. The first and last pages hold
    // bytes outside the range and stay, which with 4096-byte pages is 8 KB.
    m.give_back(m.start + 100, m.end - 100);
    EXPECT_LE(resident_kb(m.start), 8);
    // Reading the whole range again faults the dropped pages back in from the file.
    EXPECT_EQ(std::string(m.start, m.end), bytes);
    m.give_back(m.start, m.start + 10); // no whole page: nothing
    m.give_back(m.end, m.end);
    EXPECT_EQ(std::string(m.start, m.end), bytes);
    EXPECT_NE(sum, 0);

    // A missing file's null range must be a harmless no-op for give_back.
    xmap_class none(dir / "missing");
    none.give_back(none.start, none.end);
}

TEST(Xmap, RepairsLetterCase)
{
    TempDir dir;
    dir.mkdir("Data");
    dir.write("Data/List.txt", "I\n5 version\n");
    // The file was created as Data/List.txt, but it is found under different letter case in both
    // the folder and the file name.
    xmap_class m(dir / "data/LIST.TXT");
    EXPECT_NE(m.start, nullptr);
}

// Digits are taken as c - '0' without range checks. "90O1" gives 90*10 + ('O'-'0' = 31) = 931,
// then 9311. In "!!!…" each '!' adds -15, driving the value below INT_MIN, where it clamps.
// Overflow clamps to INT_MAX or INT_MIN, and the cursor still passes every digit.
TEST(Xmap, ScanInt)
{
    struct Case {
        std::string text;
        int want;
        std::string left;
    } cases[] = {
        {"123 x", 123, " x"},
        {"  42\n", 42, "\n"},
        {"-5", -5, ""},
        {"-+7", 7, ""},
        {"+7", 7, ""},
        {"-", 0, ""},
        {" \n7", 0, "\n7"},
        {"90O1", 9311, ""}, // every character counts as a digit
        {"2147483647", INT_MAX, ""},
        {"-2147483648", INT_MIN, ""},
        {"99999999999999999999999999 y", INT_MAX, " y"},
        {"-99999999999999999999999999", INT_MIN, ""},
        {"!!!!!!!!!!!!!!!!!!!!!!!!!!", INT_MIN, ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // " \n7" yields 0 and stops at the newline: leading blanks are skipped, but a line end is
        // not.
        dir.write("n", c.text);
        xmap_class m(dir / "n");
        EXPECT_EQ(m.scan_int(), c.want) << c.text;
        EXPECT_EQ(std::string(m.cursor, (size_t)(m.end - m.cursor)), c.left) << c.text;
    }
}

TEST(Xmap, WordsAndLines)
{
    TempDir dir;
    dir.write("w", "  FILE a b\tc\r\nnext");
    xmap_class m(dir / "w");
    // A prefix of the word does not match. The blanks before it are skipped anyway, leaving the
    // cursor at start + 2.
    EXPECT_FALSE(m.match_word("FIL"));
    EXPECT_EQ(m.cursor, m.start + 2);
    EXPECT_TRUE(m.match_word("FILE"));
    m.skip_blanks();
    EXPECT_EQ(m.scan_word(), "a");
    m.skip_blanks();
    // scan_to_line_end keeps the tab and stops before the CR LF. skip_white then crosses the line
    // end, which skip_blanks does not.
    EXPECT_EQ(m.scan_to_line_end(), "b\tc");
    m.skip_white();
    EXPECT_EQ(m.scan_word(), "next");
    EXPECT_TRUE(m.at_end());
}

struct OufCase {
    const char* what;
    int type;
    int version;
    std::string notice;
    std::string body;
    std::string want;
};

// The notice is written right after "version", so its own leading space is what separates them.
// The binary header is 'i' followed by the four bytes of 9001, low byte first.
TEST(Xmap, OufOpenWritesExactHeaders)
{
    const OufCase cases[] = {
        {"text, no notice", kFileText, 9001, kNoNotice, "_k 1\n", "I\n9001 version\n_k 1\n"},
        {"text with notice", kFileText, 820, " (c) Maker", "", "I\n820 version (c) Maker\n"},
        {"binary", kFileBinary, 9001, kNoNotice, "", std::string("i\x29\x23\x00\x00", 5)},
    };
    TempDir dir;
    for (const OufCase& c : cases) {
        ASSERT_EQ(ouf_open(dir / "out", c.type, c.version, c.notice), 1) << c.what;
        ouf << c.body;
        ouf.close();
        EXPECT_EQ(TempDir::read(dir / "out"), c.want) << c.what;
    }
    // The text stream stays in fixed notation for the body.
    ASSERT_EQ(ouf_open(dir / "out", kFileText, 1, kNoNotice), 1);
    ouf << 1.5f;
    ouf.close();
    // 1.5f prints as 1.500000, fixed notation with six decimals.
    EXPECT_EQ(TempDir::read(dir / "out"), "I\n1 version\n1.500000");
}

TEST(Xmap, OufOpenLowersLastThreeLetters)
{
    TempDir dir;
    struct {
        const char* given;
        const char* written;
    } cases[] = {{"SETTINGS.PRF", "SETTINGS.prf"}, {"README", "REAdme"}, {"ab", "ab"}};
    for (auto& c : cases) {
        ASSERT_EQ(ouf_open(dir / c.given, kFileText, 1, kNoNotice), 1) << c.given;
        ouf.close();
        EXPECT_TRUE(TempDir::exists(dir / c.written)) << c.given;
    }
}

TEST(Xmap, OufOpenMakesOneFolderLevel)
{
    TempCwd cwd; // the alert writes MemoryLog.txt here
    TempDir dir;
    ASSERT_EQ(ouf_open(dir / "new/f.txt", kFileText, 7, kNoNotice), 1);
    ouf.close();
    EXPECT_EQ(TempDir::read(dir / "new/f.txt"), "I\n7 version\n");

    AlertProbe probe;
    // With two missing folder levels, ouf_open returns 0 and raises one t_alert naming the path.
    // The shared ouf stream is left closed, and writes to it fail.
    EXPECT_EQ(ouf_open(dir / "a/b/f.txt", kFileText, 7, kNoNotice), 0);
    ASSERT_EQ(probe.count(), 1u);
    AlertRecord r = probe.last();
    EXPECT_EQ(r.kind, t_alert);
    EXPECT_EQ(r.lines[0].rfind("I could not save the file!", 0), 0u);
    EXPECT_EQ(r.lines[1], dir / "a/b/f.txt");
    EXPECT_FALSE(ouf.is_open());
    ouf << "lost";
    EXPECT_FALSE(ouf.good());
    // ouf is shared by every test, so its fail state is cleared before later writes.
    ouf.clear();
}

TEST(Xmap, FatalPathAlerts)
{
    TempCwd cwd;
    TempDir dir;
    // kMaxFilePath characters are added on top of the folder path, so the path is over the limit
    // whatever the folder's length.
    const std::string too_long = dir.path() + std::string(kMaxFilePath, 'x');
    const std::vector<std::string> bad = {dir / "a:b", dir / "a\\b", too_long};
    for (const std::string& p : bad) {
        ChildResult r = run_in_child([&] { xmap_class m(p); });
        EXPECT_TRUE(r.aborted()) << p;
    }
    ChildResult r = run_in_child([&] {
        dir.write("f", "x");
        xmap_class m(dir / "f");
        const int v[] = {1, 0};
        // Type 3 is neither kFileText nor kFileBinary here, and check_file aborts with "Bad
        // check_file type!". ouf_open aborts the same way on type 5.
        m.check_file(3, v, nullptr, nullptr);
    });
    EXPECT_TRUE(r.aborted());
    EXPECT_NE(r.out.find("Bad check_file type!"), std::string::npos);
    r = run_in_child([&] { ouf_open(dir / "f", 5, 1, kNoNotice); });
    EXPECT_TRUE(r.aborted());
    EXPECT_NE(r.out.find("Bad ouf_open type!"), std::string::npos);
}

// A folder the user chose may hold ':' or '\\' (Linux allows both); the rule
// stays for the part of the path that follows it.
TEST(Xmap, UserFolderMayHoldAnyCharacter)
{
    TempCwd cwd;
    TempDir dir;
    dir.mkdir("games:2024");
    dir.mkdir("back\\slash");
    dir.write("games:2024/f", "colon");
    dir.write("back\\slash/f", "backslash");
    struct {
        std::string folder;
        const char* content;
    } ok[] = {{dir / "games:2024/", "colon"}, {dir / "back\\slash/", "backslash"}};
    for (const auto& c : ok) {
        ChildResult r = run_in_child([&] {
            // The second argument is the length of the user's folder part. ':' and '\\' within it
            // are not checked, and the path is read normally both through the constructor and
            // through retry.
            xmap_class m(c.folder + "f", c.folder.size());
            if (m.start) std::printf("%.*s", (int)(m.end - m.start), m.start);
            xmap_class again;
            again.retry(c.folder + "f", c.folder.size());
            std::printf(" %d", again.start != nullptr);
        });
        EXPECT_TRUE(r.exited()) << c.folder;
        EXPECT_EQ(r.out, std::string(c.content) + " 1") << c.folder;
        // Past the user's part, the character is still fatal.
        r = run_in_child([&] { xmap_class m(c.folder + "x:y", c.folder.size()); });
        EXPECT_TRUE(r.aborted()) << c.folder;
        EXPECT_NE(r.out.find("I got a bad dirchar!"), std::string::npos);
        // Passing only the temp folder's length puts "games:2024" or "back\\slash" past the user's
        // part, so the constructor aborts.
        r = run_in_child([&] { xmap_class m(c.folder + "f", dir.path().size()); });
        EXPECT_TRUE(r.aborted()) << c.folder;
    }
}

} // namespace
