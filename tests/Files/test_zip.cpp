// Zip extraction: folders, modes, dates, links, damaged entries, and the
// refusal of entries that would write outside the target folder.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Files/io_md5.h"
#include "Files/io_temps.h"
#include "Files/io_utils.h"
#include "Files/io_zip.h"
#include "GenH/hl_types.h"
#include "support/alert_probe.h"
#include "support/disk_calls.h"
#include "support/fake_clock.h"
#include "support/file_fixtures.h"
#include "support/release_maker.h"
#include "support/temp_dir.h"

namespace
{

// Bytes that hardly compress, from a seed.
std::string noise_bytes(size_t n, unsigned seed)
{
    std::string noise(n, '\0');
    for (char& c : noise)
        c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    return noise;
}

// Text of a little over 7 MiB that compresses well: larger than what is
// inflated in one call.
std::string streamed_text(char fill)
{
    std::string text(7 * 1024 * 1024 + 5, fill);
    for (size_t i = 0; i < text.size(); i += 4099)
        text[i] = (char)('a' + i % 26);
    return text;
}

constexpr unsigned kRegular = 0100000;
constexpr unsigned kLink = 0120000;
constexpr unsigned kDir = 0040000;

struct Entry {
    std::string name;
    std::string data;
    unsigned mode = 0;                   // Unix mode for the upper half of the attributes; 0: none
    unsigned long low_attrs = 0;         // DOS attribute bits of the lower half
    tm_zip date = {8, 6, 5, 4, 2, 2021}; // 2021-03-04 05:06:08 (zip keeps even seconds)
    bool raw = false;                    // stored as given, with the size and crc below
    unsigned long raw_size = 0;
    unsigned long raw_crc = 0;
    bool raw_deflated = false; // raw: data is a raw deflate stream, not stored bytes
};

// Entry::date's default as local time, the file's date after extraction.
time_t entry_date()
{
    struct tm when = {};
    when.tm_year = 2021 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 4;
    when.tm_hour = 5;
    when.tm_min = 6;
    when.tm_sec = 8;
    when.tm_isdst = -1;
    return mktime(&when);
}

// The mode the system gives a new file under the current umask.
unsigned new_file_mode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~mask;
}

Entry file(const std::string& name, const std::string& data, unsigned mode = kRegular | 0644)
{
    Entry e;
    e.name = name;
    e.data = data;
    e.mode = mode;
    return e;
}
Entry folder(const std::string& name)
{
    return file(name, "", kDir | 0755);
}
Entry link(const std::string& name, const std::string& target)
{
    return file(name, target, kLink | 0777);
}

void make_zip(const std::string& path, const std::vector<Entry>& entries)
{
    zipFile z = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(z, nullptr);
    for (const Entry& e : entries) {
        zip_fileinfo zi = {};
        zi.tmz_date = e.date;
        zi.external_fa = ((uLong)e.mode << 16) | e.low_attrs;
        ASSERT_EQ(zipOpenNewFileInZip2(z, e.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                       e.raw && !e.raw_deflated ? 0 : Z_DEFLATED,
                                       e.raw ? 0 : Z_DEFAULT_COMPRESSION, e.raw ? 1 : 0),
                  ZIP_OK)
            << e.name;
        if (!e.data.empty()) {
            ASSERT_EQ(zipWriteInFileInZip(z, e.data.data(), (unsigned)e.data.size()), ZIP_OK);
        }
        int closed = e.raw ? zipCloseFileInZipRaw(z, e.raw_size, e.raw_crc) : zipCloseFileInZip(z);
        ASSERT_EQ(closed, ZIP_OK);
    }
    ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
}

unsigned long crc_of(const std::string& s)
{
    return crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(s.data()), (uInt)s.size());
}

// Stored as it is, with a checksum one bit off.
Entry bad_checksum(const std::string& name, const std::string& data)
{
    Entry e = file(name, data);
    e.raw = true;
    e.raw_size = data.size();
    e.raw_crc = crc_of(data) ^ 1;
    return e;
}

// Sends the log to a private file for the test's lifetime.
class LogCapture
{
  public:
    LogCapture() : path_(dir_ / "Log.txt")
    {
        if (xer.is_open()) xer.close();
        xer.clear();
        xer.open(path_);
    }
    ~LogCapture()
    {
        xer.close();
        xer.clear();
    }
    std::string text()
    {
        xer.flush();
        return TempDir::read(path_);
    }

  private:
    TempDir dir_;
    std::string path_;
};

// A work area: the archive goes to arc/, the extraction into out/.
struct Area {
    TempDir dir;
    std::string zip = dir / "a.zip";
    std::string out = dir / "out/";
    Area() { dir.mkdir("out"); }
    int extract(const std::vector<Entry>& entries)
    {
        make_zip(zip, entries);
        return zip_to_file(zip, out, nullptr, 0);
    }
};

TEST(Zip, FoldersFilesAndMacForksTwice)
{
    Area a;
    std::vector<Entry> entries = {folder("dir/"), file("dir/f.txt", "hello"),
                                  file("__MACOSX/dir/._f.txt", "fork"), folder("__MACOSX/"),
                                  file("top.bin", std::string(100000, 'z'))};
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(a.extract(entries), 0) << "round " << round;
        EXPECT_EQ(TempDir::read(a.out + "dir/f.txt"), "hello");
        EXPECT_EQ(TempDir::read(a.out + "top.bin"), std::string(100000, 'z'));
        EXPECT_EQ(list_dir(a.out), (std::vector<std::string>{"dir", "top.bin"}));
        EXPECT_EQ(list_dir(a.out + "dir"), (std::vector<std::string>{"f.txt"}));
    }
}

TEST(Zip, ModesAndDates)
{
    Area a;
    ASSERT_EQ(a.extract({file("tool", "#!/bin/sh\n", kRegular | 0755),
                         file("ro", "x", kRegular | 0444), file("plain", "y", 0)}),
              0);
    struct stat st;
    ASSERT_EQ(stat((a.out + "tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_mtime, entry_date());
    EXPECT_EQ(st.st_atime, entry_date());
    ASSERT_EQ(stat((a.out + "ro").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    // No attributes: what the system gives a new file, and today's date.
    ASSERT_EQ(stat((a.out + "plain").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, new_file_mode());
    EXPECT_GT(st.st_mtime, time(nullptr) - 3600);
}

TEST(Zip, DosAttributesKeepTheDefaultMode)
{
    // Only the "archive" bit, as archives made on Windows carry: the file
    // stays readable, and the entry's date still applies.
    Area a;
    Entry e = file("dos.txt", "x", 0);
    e.low_attrs = 0x20;
    ASSERT_EQ(a.extract({e}), 0);
    struct stat st;
    ASSERT_EQ(stat((a.out + "dos.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, new_file_mode());
    EXPECT_EQ(st.st_mtime, entry_date());
}

TEST(Zip, SymbolicLinks)
{
    Area a;
    ASSERT_EQ(a.extract({folder("Versions/"), folder("Versions/A/"), file("Versions/A/lib", "code"),
                         link("Versions/Current", "A"), link("lib", "Versions/Current/lib")}),
              0);
    char buf[256];
    ssize_t n = readlink((a.out + "lib").c_str(), buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, (size_t)n), "Versions/Current/lib");
    EXPECT_EQ(TempDir::read(a.out + "lib"), "code");
    struct stat st;
    ASSERT_EQ(lstat((a.out + "Versions/Current").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Again: links are replaced, not followed.
    ASSERT_EQ(a.extract({link("lib", "Versions/A/lib")}), 0);
    n = readlink((a.out + "lib").c_str(), buf, sizeof buf);
    EXPECT_EQ(std::string(buf, (size_t)n), "Versions/A/lib");
}

TEST(Zip, ReplacesAnOldLinkInsteadOfWritingThroughIt)
{
    Area a;
    a.dir.write("victim", "keep");
    ASSERT_EQ(symlink((a.dir / "victim").c_str(), (a.out + "f").c_str()), 0);
    ASSERT_EQ(a.extract({file("f", "new")}), 0);
    EXPECT_EQ(TempDir::read(a.dir / "victim"), "keep");
    struct stat st;
    ASSERT_EQ(lstat((a.out + "f").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(TempDir::read(a.out + "f"), "new");
}

TEST(Zip, DamagedEntriesWriteNothing)
{
    const std::string data = "the new content of the file";
    Entry bad_crc = bad_checksum("f", data);
    Entry short_data = bad_crc;
    short_data.raw_crc = crc_of(data);
    short_data.raw_size = data.size() + 100;

    struct {
        const char* what;
        Entry entry;
        int want;
    } cases[] = {{"crc mismatch", bad_crc, UNZ_CRCERROR},
                 {"shorter than declared", short_data, kErrZipRead}};
    for (auto& c : cases) {
        Area a;
        LogCapture log;
        a.dir.write("out/f", "old");
        EXPECT_EQ(a.extract({file("first", "1"), c.entry, file("last", "3")}), c.want) << c.what;
        EXPECT_EQ(TempDir::read(a.out + "f"), "old") << c.what;
        // Earlier entries stay, later ones are not touched, no temporary left.
        EXPECT_EQ(list_dir(a.out), (std::vector<std::string>{"f", "first"})) << c.what;
        std::string text = log.text();
        EXPECT_NE(text.find("Zip to file failed with error " + std::to_string(c.want) +
                            ". file = HLutils/Files/io_utils line = "),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("UNZIP zip_to_file failed with err=" + std::to_string(c.want) + "\n"),
                  std::string::npos);
        EXPECT_NE(text.find(". zip_file=" + a.zip + ", out_directory=" + a.out + ".\n"),
                  std::string::npos);
    }
}

// A local header that no longer matches the central directory: the entry is
// listed but cannot be opened.
TEST(Zip, EntryThatCannotBeOpenedIsLogged)
{
    struct {
        const char* what;
        Entry entry;
        const char* line;
    } cases[] = {
        {"file", file("f", "data"), "Zip to file failed with error "},
        {"link", link("f", "target"), "Zip to symlink failed with error "},
    };
    for (auto& c : cases) {
        Area a;
        LogCapture log;
        make_zip(a.zip, {c.entry});
        std::string bytes = TempDir::read(a.zip);
        ASSERT_EQ(bytes.substr(0, 4), std::string("PK\3\4", 4));
        bytes[8] = 99; // compression method of the local header
        std::ofstream(a.zip, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_EQ(zip_to_file(a.zip, a.out, nullptr, 0), UNZ_BADZIPFILE) << c.what;
        std::string text = log.text();
        std::string want = std::string(c.line) + std::to_string(UNZ_BADZIPFILE) +
                           ". file = HLutils/Files/io_utils line = ";
        size_t at = text.find(want);
        ASSERT_NE(at, std::string::npos) << c.what << "\n" << text;
        EXPECT_NE(text.find(". inFile=" + a.out + "f.\n", at), std::string::npos) << text;
        EXPECT_TRUE(list_dir(a.out).empty()) << c.what;
    }
}

// The extraction keeps where it failed in its own record: its log lines name
// the failing line, found by the extraction itself or by the folder it could
// not make, and the file operations' shared position is left alone.
TEST(Zip, FailurePlaceIsTheExtractionsOwn)
{
    const Entry bad_crc = bad_checksum("f", "the content");
    const std::string place = ". file = HLutils/Files/io_utils line = ";
    struct {
        const char* what;
        Entry entry;
        const char* line;      // the log line that names the place
        bool shared_untouched; // make_folder keeps writing the shared position
    } cases[] = {
        {"damaged file", bad_crc, "Zip to file failed with error ", true},
        {"link out", link("l", "../x"), "Zip to file failed with error err = ", true},
        {"folder without its parent", folder("no/such/"),
         "Zip to file failed with error err = ", false},
    };
    for (auto& c : cases) {
        Area a;
        LogCapture log;
        sErrFile = "elsewhere";
        sErrLine = -7;
        EXPECT_NE(a.extract({c.entry}), 0) << c.what;
        if (c.shared_untouched) {
            EXPECT_STREQ(sErrFile, "elsewhere") << c.what;
            EXPECT_EQ(sErrLine, -7) << c.what;
        }
        const std::string text = log.text();
        const size_t named = text.find(place, text.find(c.line));
        ASSERT_NE(named, std::string::npos) << c.what << "\n" << text;
        EXPECT_GT(std::atoi(text.c_str() + named + place.size()), 0) << c.what << "\n" << text;
    }
    sErrFile = "";
    sErrLine = -1;
}

TEST(Zip, MissingArchive)
{
    Area a;
    LogCapture log;
    const std::string missing = a.dir / "none.zip";
    EXPECT_EQ(zip_to_file(missing, a.out, nullptr, 0), kErrZipOpen);
    std::string want =
        "OK I am about to report that I could not open a zip file for extraction!\n"
        "That incoming file is " +
        missing +
        "\n"
        "In c-form, it is " +
        missing +
        "\n"
        "The size is " +
        std::to_string(missing.size()) +
        "\n"
        "Zip to file failed with error err = 20001. file = HLutils/Files/io_utils line = ";
    std::string text = log.text();
    EXPECT_EQ(text.substr(0, want.size()), want);
    EXPECT_NE(text.find(". zip_file=" + missing + ", out_directory=" + a.out + ".\n"),
              std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);

    // Not a zip at all.
    a.dir.write("junk.zip", "this is not an archive");
    EXPECT_EQ(zip_to_file(a.dir / "junk.zip", a.out, nullptr, 0), kErrZipOpen);
}

TEST(Zip, EmptyArchiveFails)
{
    // minizip refuses to open an archive without entries.
    Area a;
    EXPECT_EQ(a.extract({}), kErrZipOpen);
}

TEST(Zip, NameOutAndUseName)
{
    Area a;
    make_zip(a.zip, {file("stored name.txt", "abc")});
    std::string name;
    ASSERT_EQ(zip_to_file(a.zip, a.out, &name, 0), 0);
    EXPECT_EQ(name, "stored name.txt");
    name = "other.txt";
    ASSERT_EQ(zip_to_file(a.zip, a.out, &name, 1), 0);
    EXPECT_EQ(name, "stored name.txt");
    EXPECT_EQ(TempDir::read(a.out + "other.txt"), "abc");
}

TEST(Zip, UnsafeNamesAreRefused)
{
    struct {
        const char* what;
        Entry entry;
        int want;
    } cases[] = {
        {"absolute file", file("/abs_file", "x"), kErrZipUnsafeName},
        {"absolute folder", folder("/abs_dir/"), kErrZipUnsafeName},
        {"parent", file("../evil", "x"), kErrZipUnsafeName},
        {"parent inside", file("a/../../evil", "x"), kErrZipUnsafeName},
        {"parent folder", folder("../evil_dir/"), kErrZipUnsafeName},
        {"trailing parent", file("sub/..", "x"), kErrZipUnsafeName},
        {"empty name", file("", "x"), kErrZipBadName},
        {"the folder itself", file(".", "x"), kErrZipBadName},
        {"too long", file(std::string(300, 'n'), "x"), kErrZipNameTooLong},
        {"link out by parent", link("l", "../evil"), kErrZipUnsafeName},
        {"link out from a sub-folder", link("sub/l", "../../evil"), kErrZipUnsafeName},
        {"absolute link", link("l", "/etc/passwd"), kErrZipUnsafeName},
        {"link out through a link", link("l2", "up/../x"), kErrZipUnsafeName},
    };
    for (auto& c : cases) {
        Area a;
        a.dir.write("out/keep", "k");
        a.dir.mkdir("out/sub");
        ASSERT_EQ(symlink(".", (a.out + "up").c_str()), 0); // on disk, inside
        int err = a.extract({c.entry});
        EXPECT_EQ(err, c.want) << c.what;
        // Nothing outside the folder, nothing new inside it, the folder intact.
        EXPECT_EQ(list_dir(a.dir.path()), (std::vector<std::string>{"a.zip", "out"})) << c.what;
        EXPECT_EQ(list_dir(a.out), (std::vector<std::string>{"keep", "sub", "up"})) << c.what;
        EXPECT_TRUE(list_dir(a.out + "sub").empty()) << c.what;
        EXPECT_FALSE(TempDir::exists("/abs_file")) << c.what;
    }
}

TEST(Zip, NoWritingThroughLinks)
{
    TempDir elsewhere;
    Area a;
    // A link an earlier entry made, even one pointing inside.
    EXPECT_EQ(a.extract({folder("real/"), link("d", "real"), file("d/f", "x")}), kErrZipUnsafeName);
    EXPECT_TRUE(list_dir(a.out + "real").empty());
    // A link on disk that leads outside.
    ASSERT_EQ(symlink(elsewhere.path().c_str(), (a.out + "out_link").c_str()), 0);
    EXPECT_EQ(a.extract({file("out_link/f", "x")}), kErrZipUnsafeName);
    EXPECT_EQ(a.extract({folder("out_link/sub/")}), kErrZipUnsafeName);
    EXPECT_EQ(a.extract({link("out_link/l", "x")}), kErrZipUnsafeName);
    EXPECT_TRUE(list_dir(elsewhere.path()).empty());
    // A link on disk that stays inside is a folder like any other.
    ASSERT_EQ(symlink("real", (a.out + "in_link").c_str()), 0);
    EXPECT_EQ(a.extract({file("in_link/f", "ok")}), 0);
    EXPECT_EQ(TempDir::read(a.out + "real/f"), "ok");
}

// A ".." in a link target counts only right after a real folder: after a
// missing name, a file or a followed link, a later entry could put a link
// there and turn the target outside.
TEST(Zip, LinkTargetsThatCouldTurnOutside)
{
    struct {
        const char* what;
        std::vector<Entry> entries;
        int want;
    } cases[] = {
        {"after a missing name", {link("a", "d/../x"), link("d", ".")}, kErrZipUnsafeName},
        {"after a followed link",
         {folder("sub/"), link("L", "sub"), link("a", "L/../x"), link("L", ".")},
         kErrZipUnsafeName},
        {"after a file", {file("f", "x"), link("a", "f/../x"), link("f", ".")}, kErrZipUnsafeName},
        {"out of a real folder",
         {folder("bin/"), folder("lib/"), file("lib/t", "code"), link("bin/t", "../lib/t")},
         0},
    };
    for (auto& c : cases) {
        Area a;
        EXPECT_EQ(a.extract(c.entries), c.want) << c.what;
        EXPECT_FALSE(TempDir::exists(a.dir / "x")) << c.what;
        if (c.want == 0) {
            EXPECT_EQ(TempDir::read(a.out + "bin/t"), "code");
        } else {
            struct stat st;
            EXPECT_NE(lstat((a.out + "a").c_str(), &st), 0) << c.what;
        }
    }
}

// An installation unpacks each file into its own folder but confines links
// to the whole destination: a release may link between its folders.
TEST(Zip, LinksConfinedToTheRootNotTheFolder)
{
    struct {
        const char* what;
        Entry entry;
        int want;
    } cases[] = {
        {"into a sibling folder", link("libx.so", "../lib/libx.so.1"), 0},
        {"to the root", link("top", "../readme"), 0},
        {"up and down again", link("l", "../bin/../lib/libx.so.1"), 0},
        {"out of the root", link("l", "../../evil"), kErrZipUnsafeName},
        {"out and back in", link("l", "../../dest/lib/libx.so.1"), kErrZipUnsafeName},
        {"absolute into the root", link("l", "/dest/lib/libx.so.1"), kErrZipUnsafeName},
        {"name out of the root", file("../../evil", "x"), kErrZipUnsafeName},
        {"name into a sibling", file("../lib/f", "x"), kErrZipUnsafeName},
    };
    for (auto& c : cases) {
        TempDir dir;
        dir.mkdir("dest");
        dir.mkdir("dest/bin");
        dir.mkdir("dest/lib");
        dir.write("dest/lib/libx.so.1", "code");
        dir.write("dest/readme", "r");
        std::string zip = dir / "a.zip";
        make_zip(zip, {c.entry});
        EXPECT_EQ(zip_to_file(zip, dir / "dest/bin/", nullptr, 0, dir / "dest/"), c.want) << c.what;
        EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"a.zip", "dest"})) << c.what;
        EXPECT_EQ(list_dir(dir / "dest/lib"), (std::vector<std::string>{"libx.so.1"})) << c.what;
        if (c.want == 0)
            EXPECT_FALSE(TempDir::read(dir / "dest/bin/" + c.entry.name).empty()) << c.what;
        else
            EXPECT_TRUE(list_dir(dir / "dest/bin").empty()) << c.what;
    }
    // Without a root the folder itself is the limit, as before.
    TempDir dir;
    dir.mkdir("bin");
    dir.mkdir("lib");
    dir.write("lib/libx.so.1", "code");
    make_zip(dir / "a.zip", {link("libx.so", "../lib/libx.so.1")});
    EXPECT_EQ(zip_to_file(dir / "a.zip", dir / "bin/", nullptr, 0), kErrZipUnsafeName);
    // A folder outside the root is refused before anything is opened.
    EXPECT_EQ(zip_to_file(dir / "a.zip", dir / "bin/", nullptr, 0, dir / "lib/"),
              kErrZipUnsafeName);
    EXPECT_EQ(zip_to_file(dir / "a.zip", dir / "lib/../bin/", nullptr, 0, dir / "lib/"),
              kErrZipUnsafeName);
    EXPECT_TRUE(list_dir(dir / "bin").empty());
}

// The folders down to the target folder are the user's: a link there is
// entered as it is, but a ".." out of it is refused, since the kernel would
// step out of where the link leads.
TEST(Zip, TargetFolderReachedThroughTheUsersLink)
{
    TempDir elsewhere;
    TempDir dir;
    dir.mkdir("dest");
    dir.mkdir("dest/lib");
    dir.write("dest/lib/t", "code");
    ASSERT_EQ(symlink(elsewhere.path().c_str(), (dir / "dest/bin").c_str()), 0);
    std::string zip = dir / "a.zip";
    make_zip(zip, {file("f", "x"), link("same", "f")});
    EXPECT_EQ(zip_to_file(zip, dir / "dest/bin/", nullptr, 0, dir / "dest/"), 0);
    EXPECT_EQ(TempDir::read(elsewhere / "f"), "x");
    EXPECT_EQ(TempDir::read(elsewhere / "same"), "x");
    make_zip(zip, {link("up", "../lib/t")});
    EXPECT_EQ(zip_to_file(zip, dir / "dest/bin/", nullptr, 0, dir / "dest/"), kErrZipUnsafeName);
    EXPECT_EQ(list_dir(elsewhere.path()), (std::vector<std::string>{"f", "same"}));
}

TEST(Zip, TempNames)
{
    struct {
        const char* name;
        bool temp;
    } cases[] = {
        {".zdz_abcdefgh", true},
        {".zdz_0a1b2c3d", true},
        {".zdz_abcdefg", false},
        {".zdz_abcdefghi", false},
        {".zdz_ABCDEFGH", false},
        {".zdz_abc.efgh", false},
        {"zdz_abcdefgh", false},
        {".zdz-abcdefgh", false},
        {"x.zdz_abcdefgh", false},
        {".zdz_", false},
        {"", false},
        {".zdz_abcdefg\xe9", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(zip_is_temp_name(c.name), c.temp) << c.name;
    EXPECT_FALSE(zip_is_temp_name(std::string(".zdz_abcdefg\0", 13)));
}

TEST(Zip, StaleTempsRemovedNothingElse)
{
    TempDir dir;
    dir.mkdir("f");
    dir.write("f/.zdz_abcdefgh", "half a file");
    dir.write("f/.zdz_q1w2e3r4", "");
    ASSERT_EQ(symlink("target", (dir / "f/.zdz_link0000").c_str()), 0);
    // Not ours: other names, a folder with our pattern, a sub-folder's entry.
    for (const char* keep :
         {".zdz_notes", ".zdz_ABCDEFGH", "zdz_abcdefgh", ".zdz_abcdefgh.txt", "readme"})
        dir.write(std::string("f/") + keep, "user");
    dir.mkdir("f/.zdz_folder00");
    dir.mkdir("f/sub");
    dir.write("f/sub/.zdz_deeper00", "not scanned");
    // An hour on: the empty file is no writer's that has yet to lock it.
    FakeClock later;
    later.advance(kZipTempStaleSeconds);
    EXPECT_EQ(zip_remove_stale_temps(dir / "f/"), 3);
    EXPECT_EQ(list_dir(dir / "f"),
              (std::vector<std::string>{".zdz_ABCDEFGH", ".zdz_abcdefgh.txt", ".zdz_folder00",
                                        ".zdz_notes", "readme", "sub", "zdz_abcdefgh"}));
    EXPECT_EQ(list_dir(dir / "f/sub"), (std::vector<std::string>{".zdz_deeper00"}));
    EXPECT_EQ(zip_remove_stale_temps(dir / "missing/"), 0);
}

TEST(Zip, LargeEntryIsStreamed)
{
    Area a;
    std::string big(40 * 1024 * 1024 + 3, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (char)((i * 2654435761u) >> 13);
    ASSERT_EQ(a.extract({file("big", big)}), 0);
    EXPECT_TRUE(TempDir::read(a.out + "big") == big);
}

// An extraction holds no descriptor of an archive it has read whole while
// it writes the files: short of descriptors, the temporary file and its
// seal have them. A small archive is read whole at once; a larger one by
// the time its last file is sealed.
namespace
{
struct archive_watch {
    std::string archive;       // its path as the system names it
    bool every = true;         // looked at every moment, else only at the last `last`
    zip_temp_moment last = {}; // (the last file's)
    int looks = 0, held = 0;   // moments looked at; with every, how many found it open
    bool held_at_last = false; // without every: open at the last `last`
};
archive_watch watch_archive;

// Whether a descriptor of this process leads to the archive.
bool archive_open()
{
    for (const std::string& fd : list_dir("/proc/self/fd")) {
        char buf[4096];
        const ssize_t n = ::readlink(("/proc/self/fd/" + fd).c_str(), buf, sizeof buf);
        if (n > 0 && std::string(buf, (size_t)n) == watch_archive.archive) return true;
    }
    return false;
}

void look_for_the_archive(zip_temp_moment moment, int, const std::string&)
{
    const bool open = archive_open();
    if (watch_archive.every) {
        ++watch_archive.looks;
        watch_archive.held += open;
    } else if (moment == watch_archive.last) {
        watch_archive.held_at_last = open; // the last such moment counts
        ++watch_archive.looks;
    }
}
} // namespace

TEST(Zip, AnArchiveReadWholeHoldsNoDescriptorWhileItsFilesAreWritten)
{
    const struct {
        const char* what;
        std::vector<Entry> entries;
        bool every; // looked at every moment, else at the last file's seal
    } rows[] = {
        {"three small files", {file("a", "alpha"), file("b", "beta"), file("c", "gamma")}, true},
        {"a file of 1 MiB that hardly compresses, then a small one",
         {file("big", noise_bytes(1 << 20, 7)), file("small", "after")},
         false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        Area a;
        make_zip(a.zip, r.entries);
        char real[4096];
        ASSERT_NE(::realpath(a.zip.c_str(), real), nullptr);
        watch_archive = archive_watch();
        watch_archive.archive = real;
        watch_archive.every = r.every;
        watch_archive.last = zip_temp_moment::sealed;
        const zip_temp_hook_fn before = zip_set_temp_hook(look_for_the_archive);
        const int result = zip_to_file(a.zip, a.out, nullptr, 0);
        zip_set_temp_hook(before);
        ASSERT_EQ(result, 0);
        for (const Entry& e : r.entries)
            EXPECT_TRUE(TempDir::read(a.out + e.name) == e.data) << e.name;
        EXPECT_GT(watch_archive.looks, 0);
        EXPECT_EQ(watch_archive.held, 0);
        EXPECT_FALSE(watch_archive.held_at_last);
    }
}

TEST(Zip, FullDiskKeepsTheOldFile)
{
    Area a;
    a.dir.write("out/f", "old");
    make_zip(a.zip, {file("f", std::string(1 << 20, 'n'))});
    // A file-size limit makes the write fail part-way, as a full disk would.
    ChildResult r = run_in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {100000, 100000};
        setrlimit(RLIMIT_FSIZE, &lim);
        _exit(zip_to_file(a.zip, a.out, nullptr, 0));
    });
    ASSERT_TRUE(r.exited());
    EXPECT_EQ(r.exit_code, EFBIG);
    EXPECT_EQ(TempDir::read(a.out + "f"), "old");
    EXPECT_EQ(list_dir(a.out), (std::vector<std::string>{"f"}));
}

TEST(Zip, MissingParentFolder)
{
    Area a;
    EXPECT_EQ(a.extract({file("no/such/f", "x")}), ENOENT);
}

// Small archives are inflated whole from memory; every damage found there
// must still come back with the code the streamed reading gives, and leave
// the old file.
void put32(std::string& bytes, size_t at, unsigned long v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = (char)((v >> (8 * i)) & 0xff);
}

void damaged_entries(const std::string& data);

TEST(Zip, DeflatedEntryDamageWritesNothing)
{
    // Small entries are inflated in one call; from 64 KiB on in steps while
    // other threads write and checksum, so damage there is found after part
    // of the entry was written to the temporary file.
    for (const size_t n : {size_t(5000), size_t(3u << 20) + 11})
        damaged_entries(std::string(n, 'd'));
}

TEST(Zip, EntriesAroundTheSteppedSizesComeOutExact)
{
    Area a;
    std::vector<Entry> entries;
    std::vector<std::string> want;
    const size_t sizes[] = {(1u << 20) - 1,       1u << 20,           (1u << 20) + 1,
                            (64u << 10) * 17 + 3, (3u << 20) + 12345, 6u << 20};
    for (size_t k = 0; k < std::size(sizes); ++k) {
        std::string d(sizes[k], '\0');
        // Half text-like, half noise, so inflate has real work and stored blocks.
        for (size_t i = 0; i < d.size(); ++i)
            d[i] = i < d.size() / 2 ? (char)('a' + (i / 7 + k) % 23)
                                    : (char)(((i + k) * 2654435761u) >> 11);
        want.push_back(d);
        entries.push_back(file("e" + std::to_string(k), d, kRegular | 0640));
    }
    ASSERT_EQ(a.extract(entries), 0);
    for (size_t k = 0; k < std::size(sizes); ++k) {
        const std::string name = "e" + std::to_string(k);
        EXPECT_TRUE(TempDir::read(a.out + name) == want[k]) << sizes[k];
        struct stat st;
        ASSERT_EQ(stat((a.out + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << sizes[k];
        EXPECT_EQ(st.st_mtime, entry_date()) << sizes[k];
    }
    EXPECT_EQ(list_dir(a.out).size(), std::size(sizes)); // no temporary left
}

// From 64 KiB on, an entry is handed to two worker threads a span at a time,
// and whatever they have not taken when inflate ends is done by the
// extracting thread. Entries of every kind and of sizes on both sides of the
// read and write steps, back to back and extracted again over themselves,
// must come out exact wherever that hand-over falls.
TEST(Zip, EntriesHandedBetweenThreadsComeOutExact)
{
    Area a;
    std::vector<std::vector<Entry>> archives; // each small enough to be read into memory
    std::vector<std::string> want;
    const size_t sizes[] = {
        (64u << 10) - 1,  64u << 10, (96u << 10) + 5, 256u << 10,       (256u << 10) + 1,
        (512u << 10) - 3, 700000,    (1u << 20) + 17, (2u << 20) + 333, 65537};
    for (size_t k = 0; k < std::size(sizes); ++k) {
        archives.emplace_back();
        for (int kind = 0; kind < 3; ++kind) {
            std::string d(sizes[k], '\0');
            for (size_t i = 0; i < d.size(); ++i)
                d[i] = kind == 0 ? (char)('a' + (i / 5 + k) % 21)
                                 : (char)(((i + 31 * k + kind) * 2654435761u) >> 9);
            Entry e = file("e" + std::to_string(k) + "_" + std::to_string(kind), d);
            if (kind == 2) {
                e.raw = true; // stored: read from the archive as it is
                e.raw_size = d.size();
                e.raw_crc = crc_of(d);
            }
            archives.back().push_back(e);
            want.push_back(d);
        }
    }
    for (int round = 0; round < 5; ++round) {
        for (const std::vector<Entry>& entries : archives)
            ASSERT_EQ(a.extract(entries), 0) << round;
        size_t i = 0;
        for (const std::vector<Entry>& entries : archives)
            for (const Entry& e : entries)
                EXPECT_TRUE(TempDir::read(a.out + e.name) == want[i++]) << e.name << " " << round;
        EXPECT_EQ(list_dir(a.out).size(), want.size()); // no temporary left
    }
}

// Entries of 64 KiB or more are written by worker threads the process keeps.
// A child forked after they started has none of them: it must extract on its
// own rather than wait for threads that are not there.
TEST(Zip, ForkedChildExtractsWithoutTheWorkers)
{
    Area a;
    std::string d((3u << 20) + 7, '\0');
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = (char)('a' + (i * 7 / 3) % 19);
    const std::string small = d.substr(0, 100000);
    ASSERT_EQ(a.extract({file("parent", small)}), 0);
    make_zip(a.zip, {file("small", small), file("large", d)});
    ChildResult r = run_in_child([&] { _exit(zip_to_file(a.zip, a.out, nullptr, 0)); }, 20);
    ASSERT_TRUE(r.exited()) << r.out;
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(TempDir::read(a.out + "small") == small);
    EXPECT_TRUE(TempDir::read(a.out + "large") == d);
    // And the parent's workers still serve it.
    make_zip(a.zip, {file("again", d)});
    EXPECT_EQ(zip_to_file(a.zip, a.out, nullptr, 0), 0);
    EXPECT_TRUE(TempDir::read(a.out + "again") == d);
}

// Processor time, in milliseconds, that the process's other threads take
// while this one sleeps for ms.
double others_cpu_ms_over(int ms)
{
    auto now = [](clockid_t c) {
        timespec t;
        clock_gettime(c, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    };
    const double all0 = now(CLOCK_PROCESS_CPUTIME_ID), own0 = now(CLOCK_THREAD_CPUTIME_ID);
    usleep(ms * 1000);
    return (now(CLOCK_PROCESS_CPUTIME_ID) - all0) - (now(CLOCK_THREAD_CPUTIME_ID) - own0);
}

// The workers stay with the process, and an installer waits long stretches
// between extractions: once an entry they served is over, sound or damaged,
// they sleep until the next one instead of looking for it again and again.
TEST(Zip, IdleWorkersTakeNoProcessorTime)
{
    std::string d((256u << 10) + 9, '\0');
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = (char)('a' + (i * 7 / 3) % 19);
    Entry stored = file("f", d);
    stored.raw = true;
    stored.raw_size = d.size();
    stored.raw_crc = crc_of(d);
    const struct {
        const char* what;
        Entry entry;
        int want;
    } cases[] = {
        {"deflated", file("f", d), 0},
        {"stored", stored, 0},
        {"damaged", bad_checksum("f", d), UNZ_CRCERROR},
    };
    for (const auto& c : cases) {
        Area a;
        LogCapture log; // the damaged entry's lines
        ASSERT_EQ(a.extract({c.entry}), c.want) << c.what;
        usleep(100000); // past the short while they stay awake for a next entry
        // Looking 20 000 times a second costs tens of milliseconds here.
        EXPECT_LT(others_cpu_ms_over(300), 3.0) << c.what;
    }
}

void damaged_entries(const std::string& data)
{
    struct {
        const char* what;
        int field; // offset in the local header (crc 14, sizes 18 and 22)
        unsigned long value;
        int want;
    } cases[] = {
        {"checksum", 14, crc_of(data) ^ 0x10, UNZ_CRCERROR},
        {"declared larger", 22, data.size() + 7, kErrZipRead},
        {"declared smaller", 22, data.size() - 7, UNZ_CRCERROR},
    };
    for (auto& c : cases) {
        Area a;
        LogCapture log;
        a.dir.write("out/f", "old");
        make_zip(a.zip, {file("f", data)});
        std::string bytes = TempDir::read(a.zip);
        put32(bytes, c.field, c.value);
        // The central directory says the same, so the archive itself is sound.
        size_t central = bytes.find(std::string("PK\1\2", 4));
        ASSERT_NE(central, std::string::npos);
        put32(bytes, central + c.field + 2, c.value);
        std::ofstream(a.zip, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_EQ(zip_to_file(a.zip, a.out, nullptr, 0), c.want) << c.what << " " << data.size();
        EXPECT_EQ(TempDir::read(a.out + "f"), "old") << c.what << " " << data.size();
        EXPECT_EQ(list_dir(a.out), (std::vector<std::string>{"f"})) << c.what << " " << data.size();
        EXPECT_NE(log.text().find("UNZIP zip_to_file failed with err=" + std::to_string(c.want)),
                  std::string::npos)
            << c.what;
    }
}

TEST(Zip, StoredSmallAndLargeEntriesInOneArchive)
{
    Area a;
    const std::string stored_data = "kept as it is, not deflated";
    Entry stored = file("stored", stored_data, kRegular | 0600);
    stored.raw = true;
    stored.raw_size = stored_data.size();
    stored.raw_crc = crc_of(stored_data);
    // Larger than what is inflated in one call, in an archive small enough to
    // be read whole.
    const std::string large = streamed_text('x');
    ASSERT_EQ(a.extract({stored, file("small", "tiny", kRegular | 0640), file("large", large),
                         file("empty", "")}),
              0);
    EXPECT_EQ(TempDir::read(a.out + "stored"), stored_data);
    EXPECT_EQ(TempDir::read(a.out + "small"), "tiny");
    EXPECT_TRUE(TempDir::read(a.out + "large") == large);
    EXPECT_EQ(TempDir::read(a.out + "empty"), "");
    struct stat st;
    ASSERT_EQ(stat((a.out + "stored").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_mtime, entry_date());
    ASSERT_EQ(stat((a.out + "small").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(list_dir(a.out), (std::vector<std::string>{"empty", "large", "small", "stored"}));
}

std::string md5_of(const std::string& s)
{
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5UpdateWide(&ctx, reinterpret_cast<const unsigned char*>(s.data()), s.size());
    MD5Final(&ctx);
    return md5_digest_text(ctx);
}

// The file an extraction is asked for is digested on each route it may take
// (inflated whole, through the write pipeline, stored, streamed): the right
// bytes go in place; other bytes never do, the file there stays as it was
// and no temporary file is left; an archive that holds it under another name
// writes nothing and says the file is missing.
TEST(Zip, ListedFileIsCheckedAsItIsWritten)
{
    const std::string noise = noise_bytes(300 * 1024, 99);
    const std::string streamed = streamed_text('y');
    auto stored = [](const std::string& data) {
        Entry e = file("f", data);
        e.raw = true;
        e.raw_size = data.size();
        e.raw_crc = crc_of(data);
        return e;
    };
    struct {
        const char* what;
        Entry entry;
        std::string want; // the signature asked for
        int code;
        bool replaced;
    } cases[] = {
        {"small, right", file("f", "new bytes"), md5_of("new bytes"), 0, true},
        {"small, other bytes", file("f", "new bytes"), md5_of("other"), kErrZipEntryDiffers, false},
        {"pipeline, right", file("f", noise), md5_of(noise), 0, true},
        {"pipeline, other bytes", file("f", noise), md5_of(noise + "x"), kErrZipEntryDiffers,
         false},
        {"stored pipeline, right", stored(noise), md5_of(noise), 0, true},
        {"stored pipeline, other bytes", stored(noise), md5_of("x"), kErrZipEntryDiffers, false},
        {"streamed, right", file("f", streamed), md5_of(streamed), 0, true},
        {"streamed, other bytes", file("f", streamed), md5_of("y"), kErrZipEntryDiffers, false},
        {"another name", file("g", "new bytes"), md5_of("new bytes"), kErrZipEntryMissing, false},
        // Signed by what it leads to: nothing.
        {"a link of that name", link("f", "g"), md5_of("g"), kErrZipEntryDiffers, false},
    };
    for (const auto& c : cases) {
        LogCapture log;
        Area a;
        {
            std::ofstream(a.out + "f") << "old bytes";
        }
        make_zip(a.zip, {c.entry});
        const zip_expected expect{"f", c.want};
        EXPECT_EQ(zip_to_file(a.zip, a.out, nullptr, 0, "", &expect), c.code) << c.what;
        if (c.replaced) {
            EXPECT_TRUE(TempDir::read(a.out + "f") == c.entry.data) << c.what;
        } else if (c.code != 0) {
            EXPECT_EQ(TempDir::read(a.out + "f"), "old bytes") << c.what;
        }
        EXPECT_EQ(list_dir(a.out), (std::vector<std::string>{"f"})) << c.what;
        if (c.code == kErrZipEntryDiffers && c.entry.mode != (kLink | 0777)) {
            EXPECT_NE(log.text().find("The file's signature is " + md5_of(c.entry.data)),
                      std::string::npos)
                << c.what;
        }
    }
}

// A link asked for is signed as a scan signs it: by the file it leads to
// (every link on the way followed), or by the signature of a file the
// caller is still putting there. One of another signature, or leading to
// nothing that reads, is never made: the file there stays as it was, no
// temporary name is left, and the log says where it leads.
TEST(Zip, ListedLinkIsSignedByWhatItLeadsTo)
{
    const std::string right = "listed bytes", other = "other bytes";
    const struct {
        const char* what;
        const char* target;
        std::map<std::string, std::string> coming; // path -> the bytes it will hold
        int code;
        const char* want = nullptr; // the listed signature; null: the listed bytes'
    } cases[] = {
        {"to the listed bytes", "right", {}, 0},
        {"to a link to them", "chain", {}, 0},
        {"through a folder's link", "via/t", {}, 0},
        {"to other bytes", "other", {}, kErrZipEntryDiffers},
        {"to nothing", "nowhere", {}, kErrZipEntryDiffers},
        {"to a folder", "sub", {}, kErrZipEntryDiffers},
        {"to an empty file", "empty", {}, kErrZipEntryDiffers},
        {"to other bytes, the listed ones coming", "other", {{"other", right}}, 0},
        {"to nothing yet, the listed bytes coming", "nowhere", {{"nowhere", right}}, 0},
        {"through a folder's link, coming", "via/x", {{"sub/x", right}}, 0},
        {"to the listed bytes, others coming", "right", {{"right", other}}, kErrZipEntryDiffers},
        // Listed as leading to no file that reads, as a list signs a link to a
        // folder.
        {"to a folder, listed so", "sub", {}, 0, kZipNoSignature},
        {"to nothing, listed so", "nowhere", {}, 0, kZipNoSignature},
        {"to a file, listed as to none", "right", {}, kErrZipEntryDiffers, kZipNoSignature},
    };
    for (const bool was_there : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (was_there ? ", over a file" : ", where none was"));
            LogCapture log;
            Area a;
            a.dir.write("out/right", right);
            a.dir.write("out/other", other);
            a.dir.write("out/empty", "");
            a.dir.mkdir("out/sub");
            a.dir.write("out/sub/t", right);
            ASSERT_EQ(::symlink("sub", (a.out + "via").c_str()), 0);
            ASSERT_EQ(::symlink("right", (a.out + "chain").c_str()), 0);
            if (was_there) a.dir.write("out/f", "old bytes");
            const auto before = list_dir(a.out);
            make_zip(a.zip, {link("f", c.target)});
            std::map<std::string, std::string> coming;
            for (const auto& [path, bytes] : c.coming)
                coming[path] = md5_of(bytes);
            const std::string want = c.want ? c.want : md5_of(right);
            zip_expected expect{"f", want};
            expect.check_replaces = true;
            if (was_there) expect.replaces = io_file_stamp_at(a.out + "f");
            expect.coming = &coming;
            EXPECT_EQ(zip_to_file(a.zip, a.out, nullptr, 0, "", &expect), c.code) << log.text();
            char buf[64];
            const ssize_t n = ::readlink((a.out + "f").c_str(), buf, sizeof buf);
            if (c.code == 0) {
                EXPECT_EQ(std::string(buf, n < 0 ? 0 : size_t(n)), c.target);
                continue;
            }
            EXPECT_LT(n, 0);
            if (was_there) {
                EXPECT_EQ(TempDir::read(a.out + "f"), "old bytes");
            }
            EXPECT_EQ(list_dir(a.out), before);
            EXPECT_NE(log.text().find("The link's signature is "), std::string::npos) << log.text();
            EXPECT_NE(log.text().find(", not " + want + ": it leads to " + a.out),
                      std::string::npos)
                << log.text();
        }
    }
}

// A caller stops an extraction from another thread (the installer, when
// the run ends or the installation has stopped): before its first entry,
// between two entries, or part-way through an entry streamed in chunks. It
// stops there: the entries already in place stay, the file under the name
// of the one being written stays as it was, no temporary file is left, and
// the answer says so in words.
TEST(Zip, StopFlagEndsTheExtractionAtTheNextEntryOrChunk)
{
    // Far longer to extract than the watcher below takes to see a step.
    const std::string zeros(128u << 20, '\0');
    Area two, one;
    make_zip(two.zip, {file("a", "a"), file("big", zeros)});
    make_zip(one.zip, {file("big", zeros)});
    const struct {
        const char* what;
        const std::string& zip;
        const char* stop_at; // nullptr: set before; "a": once a is in place; "": a temporary file
                             // holds bytes
        std::vector<std::string> left;
    } cases[] = {
        {"before the first entry", two.zip, nullptr, {"big"}},
        {"between entries", two.zip, "a", {"a", "big"}},
        {"within an entry", one.zip, "", {"big"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string out = dir / "";
        dir.write("big", "old bytes");
        std::atomic<bool> stop{c.stop_at == nullptr};
        std::atomic<bool> over{false};
        std::thread watcher([&] {
            auto reached = [&] {
                for (const std::string& name : list_dir(out)) {
                    struct stat st;
                    if (*c.stop_at ? name == c.stop_at
                                   : zip_is_temp_name(name) &&
                                         stat((out + name).c_str(), &st) == 0 && st.st_size > 0)
                        return true;
                }
                return false;
            };
            while (c.stop_at && !over.load() && !stop.load()) {
                if (reached()) stop.store(true);
                usleep(100);
            }
        });
        std::ostringstream log;
        zip_log_to(&log);
        zip_stop_when(&stop);
        const int r = zip_to_file(c.zip, out, nullptr, 0);
        zip_stop_when(nullptr);
        zip_log_to(nullptr);
        over.store(true);
        watcher.join();
        EXPECT_EQ(r, kErrZipStopped) << c.what;
        EXPECT_EQ(list_dir(out), c.left) << c.what;
        EXPECT_TRUE(TempDir::read(out + "big") == "old bytes") << c.what;
    }
    EXPECT_EQ(error_str(kErrZipStopped), "The extraction was stopped before its end");
    // The flag is the calling thread's own: without it the same archive extracts whole.
    std::atomic<bool> set{true};
    zip_stop_when(&set);
    int other = -1;
    std::thread([&] { other = zip_to_file(two.zip, two.out, nullptr, 0); }).join();
    zip_stop_when(nullptr);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(list_dir(two.out), (std::vector<std::string>{"a", "big"}));
}

// An archive fetched for one file writes that file alone: another file, a
// link and a folder it also holds are passed over, even where the user keeps
// a file of that name, and the log names each; many are counted. Without a
// file asked for, every entry is extracted.
TEST(Zip, ArchiveFetchedForOneFileWritesItAlone)
{
    const std::vector<Entry> entries = {folder("sub/"), file("notes.txt", "the mirror's notes"),
                                        file("a.txt", "listed bytes"), link("l", "a.txt"),
                                        file("sub/x", "x")};
    const zip_expected expect{"a.txt", md5_of("listed bytes")};
    {
        Area a;
        LogCapture log;
        a.dir.write("out/notes.txt", "the user's notes");
        make_zip(a.zip, entries);
        EXPECT_EQ(zip_to_file(a.zip, a.out, nullptr, 0, "", &expect), 0);
        EXPECT_EQ(TempDir::read(a.out + "a.txt"), "listed bytes");
        EXPECT_EQ(TempDir::read(a.out + "notes.txt"), "the user's notes");
        EXPECT_EQ(list_dir(a.out), (std::vector<std::string>{"a.txt", "notes.txt"}));
        const std::string text = log.text();
        for (const char* name : {"sub/", "notes.txt", "l", "sub/x"})
            EXPECT_NE(text.find(std::string("Passed over ") + name +
                                ": the archive was fetched for a.txt.\n"),
                      std::string::npos)
                << name << "\n"
                << text;
        EXPECT_EQ(text.find("more entries"), std::string::npos) << text;
    }
    {
        Area a;
        LogCapture log;
        std::vector<Entry> many = {file("a.txt", "listed bytes")};
        for (int k = 0; k < 25; ++k)
            many.push_back(file("other" + std::to_string(k), "o"));
        make_zip(a.zip, many);
        EXPECT_EQ(zip_to_file(a.zip, a.out, nullptr, 0, "", &expect), 0);
        EXPECT_EQ(list_dir(a.out), (std::vector<std::string>{"a.txt"}));
        const std::string text = log.text();
        EXPECT_NE(text.find("Passed over other9: the archive was fetched for a.txt.\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("Passed over other10:"), std::string::npos) << text;
        EXPECT_NE(text.find("Passed over 15 more entries: the archive was fetched for a.txt.\n"),
                  std::string::npos)
            << text;
    }
    {
        Area a;
        a.dir.write("out/notes.txt", "the user's notes");
        EXPECT_EQ(a.extract(entries), 0);
        EXPECT_EQ(TempDir::read(a.out + "notes.txt"), "the mirror's notes");
        EXPECT_EQ(list_dir(a.out), (std::vector<std::string>{"a.txt", "l", "notes.txt", "sub"}));
        EXPECT_EQ(list_dir(a.out + "sub"), (std::vector<std::string>{"x"}));
    }
}

// Temporary files the extraction made while the hook below was set.
std::atomic<int> g_temps_made{0};
void count_temps(zip_temp_moment moment, int, const std::string&)
{
    if (moment == zip_temp_moment::made) ++g_temps_made;
}

// An entry f of a few bytes whose local and central sizes claim `claims`
// bytes, deflated or stored.
Entry claiming(const std::string& bytes, unsigned long claims, bool deflating)
{
    Entry e = file("f", deflating ? deflated(bytes, -MAX_WBITS) : bytes);
    e.raw = true;
    e.raw_deflated = deflating;
    e.raw_size = claims;
    e.raw_crc = crc_of(bytes);
    return e;
}

// A file asked for by name alone is taken whatever its bytes, within the
// caller's bound, on every route (inflated whole, through the workers,
// stored, streamed): at the bound it goes in place. One that declares more,
// by its true size or by sizes that claim more than its bytes hold, is never
// written: no temporary file is made, the file there stays as it was, and
// the log says why. Another entry beside it is passed over, however large.
TEST(Zip, FileAskedByNameIsHeldToItsBoundBeforeAnythingIsWritten)
{
    const std::string noise = noise_bytes(300 * 1024, 7);
    const std::string streamed = streamed_text('q');
    Entry stored = file("f", noise);
    stored.raw = true;
    stored.raw_size = noise.size();
    stored.raw_crc = crc_of(noise);
    const std::string list = "I\n900 version\nINSTALLER\n";
    struct {
        const char* what;
        std::vector<Entry> entries;
        std::uint64_t most;
        int code;
    } cases[] = {
        {"small, at the bound", {file("f", "new bytes")}, 9, 0},
        {"small, a byte over", {file("f", "new bytes")}, 8, kErrZipEntryTooLarge},
        {"pipeline, at the bound", {file("f", noise)}, noise.size(), 0},
        {"pipeline, a byte over", {file("f", noise)}, noise.size() - 1, kErrZipEntryTooLarge},
        {"stored, at the bound", {stored}, noise.size(), 0},
        {"stored, a byte over", {stored}, noise.size() - 1, kErrZipEntryTooLarge},
        {"streamed, at the bound", {file("f", streamed)}, streamed.size(), 0},
        {"streamed, a byte over", {file("f", streamed)}, streamed.size() - 1, kErrZipEntryTooLarge},
        {"deflated, claims a GiB",
         {claiming(list, 1ul << 30, true)},
         1u << 20,
         kErrZipEntryTooLarge},
        {"stored, claims a GiB",
         {claiming(list, 1ul << 30, false)},
         1u << 20,
         kErrZipEntryTooLarge},
        {"beside a larger entry", {file("big", streamed), file("f", "new bytes")}, 9, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Area a;
        a.dir.write("out/f", "old bytes");
        make_zip(a.zip, c.entries);
        const zip_expected expect = zip_expected::by_name("f", c.most);
        std::ostringstream log;
        zip_log_to(&log);
        g_temps_made = 0;
        const zip_temp_hook_fn before = zip_set_temp_hook(count_temps);
        EXPECT_EQ(zip_to_file(a.zip, a.out, nullptr, 0, "", &expect), c.code) << log.str();
        zip_set_temp_hook(before);
        zip_log_to(nullptr);
        EXPECT_EQ(list_dir(a.out), (std::vector<std::string>{"f"}));
        if (c.code == 0) {
            EXPECT_TRUE(TempDir::read(a.out + "f") == c.entries.back().data);
            EXPECT_EQ(g_temps_made, 1);
            continue;
        }
        EXPECT_EQ(TempDir::read(a.out + "f"), "old bytes");
        EXPECT_EQ(g_temps_made, 0);
        const unsigned long declares =
            c.entries.back().raw ? c.entries.back().raw_size : c.entries.back().data.size();
        EXPECT_NE(log.str().find("Not writing f: it declares " + std::to_string(declares) +
                                 " bytes, more than the " + std::to_string(c.most) +
                                 " it may hold."),
                  std::string::npos)
            << log.str();
    }
}

// An archive fetched for one file that holds its name twice, or a second
// entry spelled to reach the same file ("./", another letter case): the
// first entry of the listed name is the one that counts, and the file is
// written once. A second one would meet the file just put there and take it
// for one put there since, or overwrite it with bytes nobody checked.
TEST(Zip, TheFirstEntryOfTheListedNameCounts)
{
    const std::string right = "listed bytes", other = "a mirror's other bytes";
    const std::string noise = noise_bytes(300 * 1024, 5);
    const struct {
        const char* what;
        std::vector<Entry> entries;
        std::string want; // the listed bytes
        int code;
        const char* passed_over; // the log line's entry, "" for none
    } cases[] = {
        {"then other bytes", {file("f", right), file("f", other)}, right, 0, "f"},
        {"then the same bytes", {file("f", right), file("f", right)}, right, 0, "f"},
        {"large, then other bytes", {file("f", noise), file("f", other)}, noise, 0, "f"},
        {"then a link", {file("f", right), link("f", "g")}, right, 0, "f"},
        // The link leads to a file of the listed bytes (g, put there first).
        {"a link, then a file", {link("f", "g"), file("f", other)}, "", 0, "f"},
        {"then ./f", {file("f", right), file("./f", other)}, right, 0, "./f"},
        {"then F", {file("f", right), file("F", other)}, right, 0, "F"},
        {"./f first", {file("./f", other), file("f", right)}, right, 0, "./f"},
        // Only the first counts: other bytes there are a wrong archive.
        {"other bytes first", {file("f", other), file("f", right)}, "", kErrZipEntryDiffers, ""},
    };
    for (const bool was_there : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (was_there ? ", over a file" : ", where none was"));
            LogCapture log;
            Area a;
            if (was_there) a.dir.write("out/f", "old bytes");
            make_zip(a.zip, c.entries);
            const bool link_first = c.want.empty() && c.code == 0;
            if (link_first) a.dir.write("out/g", right);
            zip_expected expect{"f", md5_of(link_first ? right : c.want)};
            expect.check_replaces = true;
            if (was_there) expect.replaces = io_file_stamp_at(a.out + "f");
            EXPECT_EQ(zip_to_file(a.zip, a.out, nullptr, 0, "", &expect), c.code) << log.text();
            if (link_first) {
                char buf[16];
                const ssize_t n = ::readlink((a.out + "f").c_str(), buf, sizeof buf);
                EXPECT_EQ(std::string(buf, n < 0 ? 0 : size_t(n)), "g");
            } else {
                EXPECT_TRUE(TempDir::read(a.out + "f") ==
                            (c.code ? (was_there ? "old bytes" : "") : c.want));
            }
            std::vector<std::string> listing{"f"};
            if (c.code && !was_there) listing.clear();
            if (link_first) listing.push_back("g");
            EXPECT_EQ(list_dir(a.out), listing);
            const std::string text = log.text();
            EXPECT_EQ(text.find("changed after the installer looked"), std::string::npos) << text;
            if (*c.passed_over) {
                EXPECT_NE(text.find(std::string("Passed over ") + c.passed_over + ": "),
                          std::string::npos)
                    << text;
            }
        }
    }
}

// Every file and folder under root, by its path below it, with its bytes
// (a folder: "/").
std::map<std::string, std::string> tree_of(const std::string& root)
{
    std::map<std::string, std::string> tree;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string rel = e.path().string().substr(root.size());
        tree[rel] = e.is_directory() ? "/" : TempDir::read(e.path().string());
    }
    return tree;
}

// An installation extracts archives of two streams at once, on two threads,
// into one destination. Each extraction must come out as it does alone:
// every route an entry may take (inflated whole, handed to the workers,
// stored, streamed), the folders both archives make (extracted whole, with
// no file asked for), and the listed file's digest, which keeps other bytes
// out of place.
TEST(Zip, TwoExtractionsAtOnceComeOutAsOneAfterTheOther)
{
    auto bytes = [](size_t n, unsigned seed) {
        std::string d(n, '\0');
        for (size_t i = 0; i < d.size(); ++i)
            d[i] = i < d.size() / 2 ? (char)('a' + (i / 7 + seed) % 23)
                                    : (char)(((i + 97 * seed) * 2654435761u) >> 11);
        return d;
    };
    std::vector<Entry> archives[2];
    std::string listed[2];
    for (unsigned k = 0; k < 2; ++k) {
        const std::string n = std::to_string(k);
        listed[k] = bytes((900u << 10) + 7 * k, k);
        Entry stored = file("d/e/stored" + n, bytes(300000 + k, k + 5));
        stored.raw = true;
        stored.raw_size = stored.data.size();
        stored.raw_crc = crc_of(stored.data);
        archives[k] = {folder("d/"),
                       folder("d/e/"),
                       file("d/small" + n, bytes(3000 + k, k + 2)),
                       file("d/e/listed" + n, listed[k]),
                       stored,
                       file("d/large" + n, std::string((7u << 20) + k, char('p' + k)))};
    }
    const struct {
        const char* what;
        bool other_bytes[2]; // the listed file asked for with another signature
        int want[2];
        bool whole = false; // no file asked for: every entry extracted
    } cases[] = {
        {"every entry", {false, false}, {0, 0}, true},
        {"both right", {false, false}, {0, 0}},
        {"the second other bytes", {false, true}, {0, kErrZipEntryDiffers}},
        {"both other bytes", {true, true}, {kErrZipEntryDiffers, kErrZipEntryDiffers}},
    };
    for (const auto& c : cases) {
        for (int round = 0; round < 3; ++round) {
            TempDir dir;
            std::string zip[2], out[2];
            zip_expected expect[2];
            for (int k = 0; k < 2; ++k) {
                zip[k] = dir / ("a" + std::to_string(k) + ".zip");
                make_zip(zip[k], archives[k]);
                expect[k] = {"d/e/listed" + std::to_string(k),
                             md5_of(c.other_bytes[k] ? listed[k] + "x" : listed[k])};
            }
            // One after the other, then both at once into another folder.
            for (const char* f : {"one/", "two/", "one/d/", "two/d/", "one/d/e/", "two/d/e/"})
                dir.mkdir(f);
            for (int k = 0; k < 2; ++k) {
                std::ofstream(dir / ("one/d/e/listed" + std::to_string(k))) << "old";
                std::ofstream(dir / ("two/d/e/listed" + std::to_string(k))) << "old";
            }
            std::ostringstream quiet;
            zip_log_to(&quiet);
            for (int k = 0; k < 2; ++k)
                EXPECT_EQ(zip_to_file(zip[k], dir / "one/", nullptr, 0, "",
                                      c.whole ? nullptr : &expect[k]),
                          c.want[k])
                    << c.what;
            zip_log_to(nullptr);
            int got[2] = {-1, -1};
            std::atomic<int> ready{0};
            std::vector<std::thread> threads;
            for (int k = 0; k < 2; ++k)
                threads.emplace_back([&, k] {
                    std::ostringstream log;
                    zip_log_to(&log);
                    ready.fetch_add(1);
                    while (ready.load() < 2) {
                    }
                    got[k] = zip_to_file(zip[k], dir / "two/", nullptr, 0, "",
                                         c.whole ? nullptr : &expect[k]);
                    zip_log_to(nullptr);
                });
            for (std::thread& t : threads)
                t.join();
            for (int k = 0; k < 2; ++k)
                EXPECT_EQ(got[k], c.want[k]) << c.what << " " << round << " " << k;
            const auto alone = tree_of(dir / "one/"), together = tree_of(dir / "two/");
            EXPECT_EQ(alone.size(), together.size()) << c.what << " " << round;
            // Two folders and each archive's four files; else the folders
            // and the listed files made beforehand.
            EXPECT_EQ(together.size(), c.whole ? 10u : 4u) << c.what << " " << round;
            for (const auto& [name, data] : alone) {
                const auto it = together.find(name);
                ASSERT_NE(it, together.end()) << c.what << " " << round << " " << name;
                EXPECT_TRUE(it->second == data) << c.what << " " << round << " " << name;
            }
            for (int k = 0; k < 2; ++k)
                EXPECT_TRUE(together.at("d/e/listed" + std::to_string(k)) ==
                            (c.other_bytes[k] ? std::string("old") : listed[k]))
                    << c.what << " " << round << " " << k;
        }
    }
}

// ---------------------------------------------------------------------------
// Archives with zip64 fields, made by the machine's own tools.

// s in single quotes for the shell.
std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs command in folder; its output when it fails.
::testing::AssertionResult run_in(const std::string& folder, const std::string& command)
{
    const std::string out = run_command("cd " + quoted(folder) + " && " + command + "; echo rc=$?");
    if (out.size() >= 5 && out.compare(out.size() - 5, 5, "rc=0\n") == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << command << ":\n" << out;
}

// Python's zipfile writes the file f as the entry f with force_zip64 (the
// zip64 field in its local header): python3 make.py deflated|stored.
constexpr const char* kPythonMaker =
    "import sys, zipfile\n"
    "method = zipfile.ZIP_STORED if sys.argv[1] == 'stored' else zipfile.ZIP_DEFLATED\n"
    "with zipfile.ZipFile('a.zip', 'w', method) as z, open('f', 'rb') as f:\n"
    "    with z.open('f', 'w', force_zip64=True) as e:\n"
    "        e.write(f.read())\n";

// The ways the machine's tools write zip64 fields: each makes a.zip from the
// file f in its folder, holding it as entry.
struct zip64_maker {
    const char* what;
    const char* entry;
    const char* command;
};
const zip64_maker kZip64Makers[] = {
    // Sizes in the zip64 field of the directory and the local header.
    {"zip -fz", "f", "zip -q -fz a.zip f"},
    {"zip -fz, stored", "f", "zip -q -fz -0 a.zip f"},
    // From a pipe: a zip64 field in the local header.
    {"a pipe into zip", "-", "cat f | zip -q a.zip -"},
    // From a pipe to a pipe: the sizes follow the data too.
    {"zip from a pipe to a pipe", "-", "cat f | zip -q - - > a.zip"},
    {"Python's zipfile, force_zip64", "f", "python3 make.py deflated"},
    {"Python's zipfile, force_zip64, stored", "f", "python3 make.py stored"},
};

// Bytes that take each route of an entry: inflated whole, handed to the
// workers (from 64 KiB), streamed (an archive over 6 MiB: noise).
std::string zip64_data(size_t n)
{
    std::string d(n, '\0');
    unsigned x = unsigned(n);
    for (size_t i = 0; i < n; ++i)
        d[i] = i < n / 2 && n < (6u << 20) ? (char)('a' + (i / 7) % 23)
                                           : (char)((x = x * 1103515245u + 12345u) >> 23);
    return d;
}
const size_t kZip64Sizes[] = {5000, 300u << 10, 7u << 20};

// A folder holding f (data), a.zip made by maker, and out/ with an old
// file where the entry goes.
void make_zip64(const TempDir& dir, const zip64_maker& maker, const std::string& data)
{
    dir.write("f", data);
    dir.write("make.py", kPythonMaker);
    ASSERT_TRUE(run_in(dir.path(), maker.command));
    // The machine's unzip finds the archive sound.
    ASSERT_TRUE(run_in(dir.path(), "unzip -tq a.zip"));
    dir.mkdir("out");
    dir.write(std::string("out/") + maker.entry, "old");
}

// Archives with zip64 fields, as zip and Python write them, extract exactly
// on every route an entry may take, with a file asked for and without.
TEST(Zip64, ArchivesOfTheCommonToolsExtractOnEveryRoute)
{
    for (const size_t size : kZip64Sizes) {
        const std::string data = zip64_data(size);
        for (const zip64_maker& maker : kZip64Makers) {
            SCOPED_TRACE(std::string(maker.what) + ", " + std::to_string(size) + " bytes");
            TempDir dir;
            ASSERT_NO_FATAL_FAILURE(make_zip64(dir, maker, data));
            const std::string out = dir / "out/", got = out + maker.entry;
            const zip_expected expect{maker.entry, md5_of(data)};
            std::ostringstream log;
            zip_log_to(&log);
            EXPECT_EQ(zip_to_file(dir / "a.zip", out, nullptr, 0, "", &expect), 0) << log.str();
            EXPECT_TRUE(TempDir::read(got) == data);
            ASSERT_EQ(::unlink(got.c_str()), 0);
            EXPECT_EQ(zip_to_file(dir / "a.zip", out, nullptr, 0), 0) << log.str();
            zip_log_to(nullptr);
            EXPECT_TRUE(TempDir::read(got) == data);
            EXPECT_EQ(list_dir(out), (std::vector<std::string>{maker.entry}));
        }
    }
}

// Waits until a file changed now gets another change time than the file at
// p has: the kernel stamps files from a clock that moves in ticks of a few
// milliseconds.
void after_a_clock_tick(const std::string& p)
{
    struct stat was, now;
    ASSERT_EQ(::stat(p.c_str(), &was), 0);
    const std::string probe = p + ".tick";
    for (int i = 0; i < 1000; ++i) {
        std::ofstream(probe) << i;
        ASSERT_EQ(::stat(probe.c_str(), &now), 0);
        if (now.st_ctim.tv_sec != was.st_ctim.tv_sec || now.st_ctim.tv_nsec != was.st_ctim.tv_nsec)
            break;
        usleep(1000);
    }
    ::unlink(probe.c_str());
}

// The listed file goes in place over the file its caller decided to replace
// only while that file stands there as the caller saw it (its stamp): on
// every route an entry may take and for a link entry. A file written since
// (even to the same size and date), or one put where none was, stays as it
// is, with no temporary file left, and the answer says so; where nothing
// stands now, nothing is replaced and the file is written. A link there is
// judged by itself (its own lstat), never by the file it leads to, which
// stays as it is either way. A name of the file removed by someone else
// moves its change time: a change too.
TEST(Zip, ListedFileReplacesOnlyTheFileDecidedAbout)
{
    const std::string noise = noise_bytes(300 * 1024, 7);
    const std::string streamed = streamed_text('y');
    const std::string zip64 = zip64_data(5000);
    const struct {
        const char* what;
        std::vector<Entry> entries; // none: zip -fz of data
        std::string data;           // the entry's bytes, or its link's target
        bool link;
    } routes[] = {
        {"small", {file("f", "new bytes")}, "new bytes", false},
        {"pipeline", {file("f", noise)}, noise, false},
        {"streamed", {file("f", streamed)}, streamed, false},
        {"zip64", {}, zip64, false},
        // It leads to a file beside the folder, whose bytes the list signs.
        {"a link entry", {link("f", "../linked")}, "../linked", true},
    };
    auto link_target = [](const std::string& p) {
        char buf[4096];
        const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
        return n < 0 ? std::string() : std::string(buf, size_t(n));
    };
    enum Before { kOld, kNone, kLinkToOld, kOldTwoNames };
    enum After {
        kAsItWas,
        kAppended,
        kSameSizeAndDate,
        kDeleted,
        kPutThere,
        kOtherNameDeleted,
        kLinkedElsewhere,
        kReleasesPut,      // what the extraction puts, put there by another
        kLinkToListedBytes // a link to a file of the listed bytes elsewhere
    };
    const struct {
        const char* what;
        Before before; // what stands at f when the caller looks
        After after;   // what happens to it then, before the extraction
        bool replaced;
        bool in_place = false; // what stands there is what the extraction puts: it stays
    } states[] = {
        {"unchanged", kOld, kAsItWas, true},
        {"appended to", kOld, kAppended, false},
        {"rewritten, same size and date", kOld, kSameSizeAndDate, false},
        {"deleted", kOld, kDeleted, true},
        {"absent, still absent", kNone, kAsItWas, true},
        {"absent, then a file put there", kNone, kPutThere, false},
        {"a link to a file, unchanged", kLinkToOld, kAsItWas, true},
        // The link is what stands there; the file behind it keeps the change.
        {"a link to a file, the file appended to", kLinkToOld, kAppended, true},
        {"a link to a file, made again to another", kLinkToOld, kLinkedElsewhere, false},
        // The user's other name of it removed: the change time moves, as a
        // write that puts back the size and the date moves it.
        {"another name of it deleted", kOldTwoNames, kOtherNameDeleted, false},
        // Another installer's, through a folder both installations link.
        {"replaced by the release's", kOld, kReleasesPut, true, true},
        {"absent, then the release's put there", kNone, kReleasesPut, true, true},
        {"a link to a file, replaced by the release's", kLinkToOld, kReleasesPut, true, true},
        {"replaced by a link to the listed bytes", kOld, kLinkToListedBytes, false},
        {"absent, then a link to the listed bytes put there", kNone, kLinkToListedBytes, false},
    };
    for (const auto& r : routes) {
        for (const auto& s : states) {
            SCOPED_TRACE(std::string(r.what) + ", " + s.what);
            TempDir dir;
            const std::string out = dir / "out/", f = out + "f";
            if (r.entries.empty()) {
                ASSERT_NO_FATAL_FAILURE(make_zip64(dir, kZip64Makers[0], r.data)); // out/f: "old"
                ::unlink(f.c_str());
            } else {
                dir.mkdir("out");
                make_zip(dir / "a.zip", r.entries);
            }
            // The user's file behind a link lies beside the folder.
            const std::string mine = s.before == kLinkToOld ? dir / "mine" : f;
            if (s.before != kNone) std::ofstream(mine) << "old";
            if (s.before == kLinkToOld) {
                ASSERT_EQ(::symlink(mine.c_str(), f.c_str()), 0);
            }
            const std::string other = dir / "other";
            if (s.before == kOldTwoNames) {
                ASSERT_EQ(::link(f.c_str(), other.c_str()), 0);
            }
            if (r.link) dir.write("linked", "the linked file");
            // A link is signed by the file it leads to.
            zip_expected expect{"f", md5_of(r.link ? "the linked file" : r.data)};
            expect.check_replaces = true;
            expect.replaces = io_file_stamp_at(f); // as the caller saw it
            std::string kept = s.before == kNone ? "" : "old";
            switch (s.after) {
            case kAsItWas:
                break;
            case kAppended:
                std::ofstream(mine, std::ios::app) << " and more";
                kept = "old and more";
                break;
            case kSameSizeAndDate: {
                struct stat st;
                ASSERT_EQ(::stat(mine.c_str(), &st), 0);
                ASSERT_NO_FATAL_FAILURE(after_a_clock_tick(mine));
                std::ofstream(mine, std::ios::trunc) << "OLD";
                const struct timespec times[2] = {st.st_atim, st.st_mtim};
                ASSERT_EQ(::utimensat(AT_FDCWD, mine.c_str(), times, 0), 0);
                kept = "OLD";
                break;
            }
            case kDeleted:
                ASSERT_EQ(::unlink(mine.c_str()), 0);
                break;
            case kPutThere:
                std::ofstream(f) << "the user's new file";
                kept = "the user's new file";
                break;
            case kOtherNameDeleted:
                ASSERT_NO_FATAL_FAILURE(after_a_clock_tick(f));
                ASSERT_EQ(::unlink(other.c_str()), 0);
                break;
            case kLinkedElsewhere:
                ASSERT_EQ(::unlink(f.c_str()), 0);
                ASSERT_EQ(::symlink(other.c_str(), f.c_str()), 0);
                break;
            case kReleasesPut: {
                // Written beside and renamed into place, as an installer does.
                const std::string beside = out + ".beside";
                if (r.link) {
                    ASSERT_EQ(::symlink("../linked", beside.c_str()), 0);
                } else {
                    std::ofstream(beside, std::ios::binary) << r.data;
                }
                ASSERT_EQ(::rename(beside.c_str(), f.c_str()), 0);
                break;
            }
            case kLinkToListedBytes:
                dir.write("copy", r.link ? "the linked file" : r.data);
                ::unlink(f.c_str());
                ASSERT_EQ(::symlink((dir / "copy").c_str(), f.c_str()), 0);
                break;
            }
            const io_file_stamp put_there = io_file_stamp_at(f);
            std::ostringstream log;
            zip_log_to(&log);
            // The root holds the folder and the file the link leads to.
            const int got = zip_to_file(dir / "a.zip", out, nullptr, 0, dir / "", &expect);
            zip_log_to(nullptr);
            EXPECT_EQ(list_dir(out), (std::vector<std::string>{"f"})) << log.str();
            if (s.before == kLinkToOld) {
                EXPECT_EQ(TempDir::read(mine), kept);
            }
            if (s.in_place) {
                // Left as it is: the file put there, not this extraction's.
                EXPECT_EQ(got, 0) << log.str();
                EXPECT_TRUE(io_file_stamp_at(f) == put_there);
                EXPECT_NE(log.str().find("Found " + f +
                                         " in place with the listed bytes, put there since the "
                                         "installer looked at it: installed.\n"),
                          std::string::npos)
                    << log.str();
            }
            if (s.replaced) {
                EXPECT_EQ(got, 0) << log.str();
                if (r.link) {
                    EXPECT_EQ(link_target(f), "../linked");
                } else {
                    EXPECT_EQ(link_target(f), "");
                    EXPECT_TRUE(TempDir::read(f) == r.data);
                }
                continue;
            }
            EXPECT_EQ(got, kErrZipTargetChanged) << log.str();
            EXPECT_EQ(link_target(f), s.after == kLinkedElsewhere     ? other
                                      : s.after == kLinkToListedBytes ? dir / "copy"
                                      : s.before == kLinkToOld        ? mine
                                                                      : "");
            if (s.after != kLinkedElsewhere && s.after != kLinkToListedBytes) {
                EXPECT_EQ(TempDir::read(f), kept);
            }
            // A file put where none stood is told as one that came, not as
            // a change.
            EXPECT_NE(log.str().find(s.before == kNone
                                         ? "Not putting " + f + " in place: a file stands there now"
                                         : "Not replacing " + f +
                                               ": the file there was changed after the installer "
                                               "looked at it.\n"),
                      std::string::npos)
                << log.str();
        }
    }
    EXPECT_EQ(error_str(kErrZipTargetChanged),
              "The file there was changed after the installer looked at it");
}

// The no-replace rename of the disk in use, which put_meanwhile calls after
// it has put the user's file at the name.
int (*g_disk_noreplace)(const char*, const char*) = nullptr;
int put_meanwhile(const char* from, const char* to)
{
    std::ofstream(to) << "the user's";
    if (g_disk_noreplace) return g_disk_noreplace(from, to);
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// On every disk an installation's file (or link) goes in where no file
// stood, and a file the user put at the name after the look and before the
// rename stays. A link on a disk without links names the disk's limit.
TEST(Zip, TheAskedFileGoesInWhereNoneStoodOnEveryDisk)
{
    using namespace disk_calls;
    for (const Disk& disk : kDisks) {
        SCOPED_TRACE(disk.name);
        DiskCalls calls(disk.calls);
        TempDir dir;
        const std::string out = dir / "out/";
        dir.mkdir("out");
        std::ostringstream log;
        zip_log_to(&log);
        const auto link_target = [](const std::string& p) {
            char buf[256];
            const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
            return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
        };
        const auto extract = [&](const std::string& name, const Entry& entry) {
            make_zip(dir / "a.zip", {entry});
            // A link is signed by the file it leads to.
            const bool link = entry.mode == (kLink | 0777);
            zip_expected expect{name, md5_of(link ? TempDir::read(out + entry.data) : entry.data)};
            expect.check_replaces = true; // and none stood there
            return zip_to_file(dir / "a.zip", out, nullptr, 0, "", &expect);
        };
        EXPECT_EQ(extract("f", file("f", "release")), 0) << log.str();
        EXPECT_EQ(TempDir::read(out + "f"), "release");

        io_disk_calls meddled = disk.calls;
        g_disk_noreplace = disk.calls.rename_noreplace;
        meddled.rename_noreplace = put_meanwhile;
        {
            DiskCalls meddling(meddled);
            EXPECT_EQ(extract("g", file("g", "release")), kErrZipTargetChanged) << log.str();
        }
        g_disk_noreplace = nullptr;
        EXPECT_EQ(TempDir::read(out + "g"), "the user's");

        const int link_made = disk.calls.symlink ? kErrDiskNoSymlinks : 0;
        EXPECT_EQ(extract("l", link("l", "f")), link_made) << log.str();
        EXPECT_EQ(link_target(out + "l"), link_made ? "" : "f");
        if (link_made) {
            EXPECT_NE(log.str().find("Zip to symlink failed with error " +
                                     std::to_string(kErrDiskNoSymlinks)),
                      std::string::npos)
                << log.str();
        }
        zip_log_to(nullptr);
        EXPECT_EQ(list_dir(out), (link_made ? std::vector<std::string>{"f", "g"}
                                            : std::vector<std::string>{"f", "g", "l"}));
    }
}

// What a caller does to one name of a file it lists under several, as an
// installation deletes a dropped name: under a turn of its book, only while
// the file there is the one expected, telling the book what it did.
bool delete_in_turn(io_name_book* book, const std::string& name, const io_file_stamp& decided)
{
    io_name_turn turn(book, decided);
    const io_file_stamp there = io_file_stamp_at(name);
    if (there != turn.expected() || ::unlink(name.c_str()) != 0) return false;
    turn.acted(there);
    return true;
}

// The file at name replaced by an extraction that checks it against decided.
int replace_in_turn(io_name_book* book, const std::string& dir, const std::string& name,
                    const io_file_stamp& decided)
{
    const std::string zip = dir + "/" + name + ".zip";
    make_zip(zip, {file(name, "new " + name)});
    zip_expected expect{name, md5_of("new " + name)};
    expect.check_replaces = true;
    expect.replaces = decided;
    expect.book = book;
    std::ostringstream log;
    zip_log_to(&log);
    const int r = zip_to_file(zip, dir + "/out/", nullptr, 0, "", &expect);
    zip_log_to(nullptr);
    return r;
}

// Three names of one file the caller acts on one after another (a, then c
// deleted, then b): each act moves the file's change time and lowers its
// count of names. Told to the book, those moves are the caller's own and
// the next name still goes; a change of anyone else's (a name removed, a
// write back to the same size and date) stops every act after it, and so
// does each act's own change where the caller keeps no book.
TEST(Zip, ANameBookExcusesOnlyTheCallersOwnActs)
{
    enum Meddle { kNothing, kNameRemovedFirst, kWrittenAfterTheFirst };
    const struct {
        const char* what;
        bool book;
        Meddle meddle;
        bool a, c, b; // each act done
    } cases[] = {
        {"with the book", true, kNothing, true, true, true},
        {"without a book", false, kNothing, true, false, false},
        {"another name removed first", true, kNameRemovedFirst, false, false, false},
        {"written after the first act", true, kWrittenAfterTheFirst, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.mkdir("out");
        const std::string out = dir / "out/";
        std::ofstream(out + "a") << "same";
        for (const char* other : {"b", "c"})
            ASSERT_EQ(::link((out + "a").c_str(), (out + other).c_str()), 0);
        const std::string mine = dir / "mine"; // the user's name of it, not listed
        ASSERT_EQ(::link((out + "a").c_str(), mine.c_str()), 0);
        const io_file_stamp decided = io_file_stamp_at(out + "a");
        io_name_book book;
        book.set({{out + "a", decided}, {out + "b", decided}, {out + "c", decided}});
        io_name_book* used = c.book ? &book : nullptr;
        if (c.meddle == kNameRemovedFirst) {
            ASSERT_NO_FATAL_FAILURE(after_a_clock_tick(mine));
            ASSERT_EQ(::unlink(mine.c_str()), 0);
        }
        EXPECT_EQ(replace_in_turn(used, dir.path(), "a", decided) == 0, c.a);
        if (c.meddle == kWrittenAfterTheFirst) {
            struct stat st;
            ASSERT_EQ(::stat(mine.c_str(), &st), 0);
            ASSERT_NO_FATAL_FAILURE(after_a_clock_tick(mine));
            std::ofstream(mine, std::ios::in | std::ios::out) << "SAME";
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, mine.c_str(), times, 0), 0);
        }
        EXPECT_EQ(delete_in_turn(used, out + "c", decided), c.c);
        EXPECT_EQ(replace_in_turn(used, dir.path(), "b", decided) == 0, c.b);
        const std::string kept = c.meddle == kWrittenAfterTheFirst ? "SAME" : "same";
        EXPECT_EQ(TempDir::read(out + "a"), c.a ? "new a" : kept);
        EXPECT_EQ(TempDir::exists(out + "c"), !c.c);
        EXPECT_EQ(TempDir::read(out + "b"), c.b ? "new b" : kept);
    }
}

// Acts on the names of one file from three threads at once, as the pump
// deletes while workers extract: each check, act and new stamp is one
// turn, so none of them takes another's act for a change.
TEST(Zip, ANameBookTakesTurnsAcrossThreads)
{
    constexpr int kNames = 40; // each thread's
    TempDir dir;
    dir.mkdir("out");
    const std::string out = dir / "out/";
    auto name = [](int i) { return "n" + std::to_string(i); };
    std::ofstream(out + name(0)) << "same";
    for (int i = 1; i < 3 * kNames; ++i)
        ASSERT_EQ(::link((out + name(0)).c_str(), (out + name(i)).c_str()), 0);
    const io_file_stamp decided = io_file_stamp_at(out + name(0));
    std::vector<std::pair<std::string, io_file_stamp>> names;
    for (int i = 0; i < 3 * kNames; ++i)
        names.emplace_back(out + name(i), decided);
    io_name_book book;
    book.set(names);
    std::atomic<int> done{0}, ready{0};
    auto act = [&](int first, bool replace) {
        ++ready;
        while (ready.load() < 3) {
        }
        for (int i = first; i < first + kNames; ++i)
            done += replace ? replace_in_turn(&book, dir.path(), name(i), decided) == 0
                            : delete_in_turn(&book, out + name(i), decided);
    };
    std::thread worker(act, 0, true), other(act, kNames, false);
    act(2 * kNames, false);
    worker.join();
    other.join();
    EXPECT_EQ(done.load(), 3 * kNames);
    EXPECT_EQ(TempDir::read(out + name(0)), "new n0");
}

// A link stored with zip64 fields (zip -fz -y) is made as any other link.
TEST(Zip64, LinkFromZipFz)
{
    TempDir dir;
    dir.write("target.txt", "t");
    ASSERT_EQ(::symlink("target.txt", (dir / "l").c_str()), 0);
    ASSERT_TRUE(run_in(dir.path(), "zip -q -fz -y a.zip l target.txt && unzip -tq a.zip"));
    dir.mkdir("out");
    std::ostringstream log;
    zip_log_to(&log);
    EXPECT_EQ(zip_to_file(dir / "a.zip", dir / "out/", nullptr, 0), 0) << log.str();
    zip_log_to(nullptr);
    char buf[64];
    const ssize_t n = ::readlink((dir / "out/l").c_str(), buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, size_t(n)), "target.txt");
    EXPECT_EQ(TempDir::read(dir / "out/l"), "t");
}

// Where the directory's zip64 field of the first entry holds its values.
size_t zip64_field_values(const std::string& bytes)
{
    const size_t central = bytes.find(std::string("PK\1\2", 4));
    if (central == std::string::npos) return 0;
    auto u16 = [&](size_t at) {
        return size_t((unsigned char)bytes[at]) | size_t((unsigned char)bytes[at + 1]) << 8;
    };
    size_t at = central + 46 + u16(central + 28);
    const size_t end = at + u16(central + 30);
    for (; at + 4 <= end; at += 4 + u16(at + 2))
        if (u16(at) == 1) return at + 4;
    return 0;
}

void put64(std::string& bytes, size_t at, unsigned long long v)
{
    put32(bytes, at, (unsigned long)(v & 0xFFFFFFFFu));
    put32(bytes, at + 4, (unsigned long)(v >> 32));
}

// The checks around an entry hold for the sizes of its zip64 field: a
// checksum that differs, or a size larger or smaller than its data, writes
// nothing and answers the code minizip gives for an entry without the field.
TEST(Zip64, DamagedEntriesWriteNothing)
{
    for (const size_t size : kZip64Sizes) {
        const std::string data = zip64_data(size);
        const struct {
            const char* what;
            int want;
        } cases[] = {
            {"checksum", UNZ_CRCERROR},
            {"declared larger", kErrZipRead},
            {"declared smaller", UNZ_CRCERROR},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(size) + " bytes");
            TempDir dir;
            ASSERT_NO_FATAL_FAILURE(make_zip64(dir, kZip64Makers[0], data));
            std::string bytes = TempDir::read(dir / "a.zip");
            const size_t central = bytes.find(std::string("PK\1\2", 4));
            const size_t values = zip64_field_values(bytes);
            ASSERT_NE(central, std::string::npos);
            ASSERT_NE(values, 0u);
            if (c.want == UNZ_CRCERROR && std::string(c.what) == "checksum") {
                const unsigned long crc = crc_of(data) ^ 0x10;
                put32(bytes, 14, crc);
                put32(bytes, central + 16, crc);
            } else {
                put64(bytes, values, c.want == kErrZipRead ? size + 7 : size - 7);
            }
            std::ofstream(dir / "a.zip", std::ios::binary | std::ios::trunc) << bytes;
            std::ostringstream log;
            zip_log_to(&log);
            const zip_expected expect{"f", md5_of(data)};
            EXPECT_EQ(zip_to_file(dir / "a.zip", dir / "out/", nullptr, 0, "", &expect), c.want);
            EXPECT_EQ(zip_to_file(dir / "a.zip", dir / "out/", nullptr, 0), c.want);
            zip_log_to(nullptr);
            EXPECT_EQ(TempDir::read(dir / "out/f"), "old");
            EXPECT_EQ(list_dir(dir / "out"), (std::vector<std::string>{"f"}));
        }
    }
}

// Whether every byte of the file at path is 0, read a block at a time.
bool all_zeros(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(1u << 20), zeros(block.size());
    while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0)
        if (std::memcmp(block.data(), zeros.data(), size_t(in.gcount())) != 0) return false;
    return in.eof();
}

// Zeros past 4 GiB, and what the extraction asks of them.
constexpr long long kOver4GiB = 4400000000;
// The MD5 of that many zero bytes (head -c 4400000000 /dev/zero | md5sum).
constexpr const char* kOver4GiBZerosMd5 = "4e0ea66e3313c28e46148d11d11e3ace";

// Python's zipfile writes kOver4GiB zeros, in steps, as entry name of a.zip
// in folder: deflated (compresslevel 1), or stored into a sparse archive
// (blocks of zeros skipped, so it takes little room) followed by a small
// entry "after.txt" whose local header and the directory lie past 4 GiB.
void make_zeros_zip(const std::string& folder, const std::string& name, bool stored)
{
    const std::string script =
        "import io, sys, zipfile\n"
        "class Sparse(io.FileIO):\n"
        "    def write(self, b):\n"
        "        if len(b) >= 4096 and b.count(0) == len(b):\n"
        "            self.seek(len(b), io.SEEK_CUR)\n"
        "            return len(b)\n"
        "        return super().write(b)\n"
        "stored = sys.argv[1] == 'stored'\n"
        "with Sparse('a.zip', 'w') as f:\n"
        "    z = zipfile.ZipFile(f, 'w', zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED,\n"
        "                        compresslevel=None if stored else 1)\n"
        "    chunk = bytes(1 << 24)\n"
        "    left = " +
        std::to_string(kOver4GiB) +
        "\n"
        "    with z.open('" +
        name +
        "', 'w', force_zip64=True) as e:\n"
        "        while left:\n"
        "            e.write(chunk if left >= len(chunk) else chunk[:left])\n"
        "            left -= min(left, len(chunk))\n"
        "    if stored:\n"
        "        z.writestr('after.txt', 'a small entry after the large one\\n')\n"
        "    z.close()\n";
    std::ofstream(folder + "make.py") << script;
    ASSERT_TRUE(run_in(folder, std::string("python3 make.py ") + (stored ? "stored" : "deflated")));
}

// An entry of more than 4 GiB (zeros: the archive stays small) extracts
// whole, its size and MD5 exact; the file written is its one copy. Slow:
// making the archive and writing the file take several seconds each.
TEST(Zip64Slow, EntryOver4GiB)
{
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(make_zeros_zip(dir.path(), "zeros", false));
    dir.mkdir("out");
    std::ostringstream log;
    zip_log_to(&log);
    const zip_expected expect{"zeros", kOver4GiBZerosMd5};
    EXPECT_EQ(zip_to_file(dir / "a.zip", dir / "out/", nullptr, 0, "", &expect), 0) << log.str();
    zip_log_to(nullptr);
    struct stat st;
    ASSERT_EQ(stat((dir / "out/zeros").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, kOver4GiB);
    EXPECT_TRUE(all_zeros(dir / "out/zeros"));
    EXPECT_EQ(list_dir(dir / "out"), (std::vector<std::string>{"zeros"}));
}

// An archive of more than 4 GiB whose second entry's local header and whose
// directory lie past 4 GiB, its offsets in zip64 fields. The small entry is
// found where its field says. Extracting the large stored entry too writes
// 4.4 GB: only when ZUDEZUD_TEST_HUGE_ZIP is set.
TEST(Zip64Slow, EntriesPast4GiB)
{
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(make_zeros_zip(dir.path(), "zeros", true));
    struct stat st;
    ASSERT_EQ(stat((dir / "a.zip").c_str(), &st), 0);
    ASSERT_GT(st.st_size, kOver4GiB);
    if ((long long)st.st_blocks * 512 > (1ll << 30))
        GTEST_SKIP() << "this file system does not keep files sparse";
    dir.mkdir("out");
    dir.write("out/after.txt", "old");
    const std::string after = "a small entry after the large one\n";
    std::ostringstream log;
    zip_log_to(&log);
    const zip_expected expect{"after.txt", md5_of(after)};
    EXPECT_EQ(zip_to_file(dir / "a.zip", dir / "out/", nullptr, 0, "", &expect), 0) << log.str();
    EXPECT_EQ(TempDir::read(dir / "out/after.txt"), after);
    EXPECT_EQ(list_dir(dir / "out"), (std::vector<std::string>{"after.txt"}));
    if (std::getenv("ZUDEZUD_TEST_HUGE_ZIP")) {
        ASSERT_EQ(::unlink((dir / "out/after.txt").c_str()), 0);
        EXPECT_EQ(zip_to_file(dir / "a.zip", dir / "out/", nullptr, 0), 0) << log.str();
        ASSERT_EQ(stat((dir / "out/zeros").c_str(), &st), 0);
        EXPECT_EQ(st.st_size, kOver4GiB);
        EXPECT_TRUE(all_zeros(dir / "out/zeros"));
        EXPECT_EQ(TempDir::read(dir / "out/after.txt"), after);
    }
    zip_log_to(nullptr);
}

} // namespace
