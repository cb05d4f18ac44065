// A name the disk cannot hold is told as such (a kErrDiskBadName code, in
// the words of the disk's own kind), not as a missing folder or the user's
// access: a file put by an extraction and a
// folder made, on the real exFAT and FAT drives where they mount, and on a
// test disk that refuses names as exfat-fuse does.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "Files/io_utils.h"
#include "Files/io_zip.h"
#include "support/disk_calls.h"
#include "support/file_fixtures.h"
#include "support/fuse_disk.h"
#include "support/release_maker.h"
#include "support/temp_dir.h"

namespace
{

constexpr long kDate = 1500000000;

// The extraction of one file called name into folder, as an installation
// asks for it where none stood; its answer.
int extract_one(const std::string& work, const std::string& folder, const std::string& name)
{
    const std::string zip = work + "one.zip";
    const std::string bytes = "a name\n";
    if (!write_one_entry_zip(zip, name, bytes, S_IFREG | 0644, kDate)) return -1000;
    zip_expected expect{name, md5_text(bytes)};
    expect.check_replaces = true; // none stood there
    std::ostringstream log;
    zip_log_to(&log);
    const int r = zip_to_file(zip, folder, nullptr, 0, "", &expect);
    zip_log_to(nullptr);
    return r;
}

// exfat-fuse refuses a name with '?' by answering that it is not there.
int rename_noreplace_refusing_question(const char* from, const char* to)
{
    if (std::strchr(std::strrchr(to, '/'), '?')) {
        errno = ENOENT;
        return -1;
    }
    errno = EINVAL; // and has no no-replace rename
    return -1;
}
int link_refusing_question(const char* from, const char* to)
{
    if (std::strchr(std::strrchr(to, '/'), '?')) {
        errno = ENOENT;
        return -1;
    }
    return ::link(from, to);
}
int rename_noreplace_denied(const char*, const char*)
{
    errno = EACCES;
    return -1;
}

} // namespace

// The real drives: exFAT refuses '?' and takes any letter, FAT through
// fusefat refuses both; a name either holds goes in. Nothing of ours is left
// beside a refused one.
TEST(BadName, OnRealDrives)
{
    NEEDS_FUSE_DISK(FatKind::fat);
    TempDir t;
    FuseDisk exfat(t / "exfat/");
    ASSERT_TRUE(exfat.ok()) << exfat.why();
    FuseDisk fat(t / "fat/", FatKind::fat);
    ASSERT_TRUE(fat.ok()) << fat.why();
    const struct {
        bool on_fat;
        const char* name;
        bool folder; // made by make_folder, else put by an extraction
        int want;
    } rows[] = {
        {false, "what?.txt", false, kErrDiskBadNameExfat},
        {false, "what?", true, kErrDiskBadNameExfat},
        {false, "caf\xc3\xa9.txt", false, 0},
        {false, "plain.txt", false, 0},
        {true, "caf\xc3\xa9.txt", false, kErrDiskBadNameFat},
        {true, "caf\xc3\xa9", true, kErrDiskBadNameFat},
        {true, "what?.txt", false, kErrDiskBadNameFat},
        {true, "plain.txt", false, 0},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.on_fat ? "FAT: " : "exFAT: ") + row.name);
        const std::string folder =
            (row.on_fat ? fat.path() : exfat.path()) + "d" + std::to_string(++n) + "/";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const int r =
            row.folder ? make_folder(folder + row.name) : extract_one(t.path(), folder, row.name);
        EXPECT_EQ(r, row.want) << error_str(r);
        EXPECT_EQ(list_dir(folder).size(), row.want ? 0u : 1u);
    }
}

// A test disk refusing names as exfat-fuse does: the name is told as one it
// cannot hold; a refusal of the user's access stays one, and a folder whose
// parent is missing is still missing.
TEST(BadName, OnATestDisk)
{
    using namespace disk_calls;
    TempDir t;
    const std::string folder = t / "out/";
    t.mkdir("out");
    {
        DiskCalls calls(
            {rename_noreplace_refusing_question, link_refusing_question, nullptr, nullptr});
        EXPECT_EQ(extract_one(t.path(), folder, "what?.txt"), kErrDiskBadName);
        EXPECT_EQ(extract_one(t.path(), folder, "fine.txt"), 0);
    }
    {
        DiskCalls calls({rename_noreplace_denied, nullptr, nullptr, nullptr});
        EXPECT_EQ(extract_one(t.path(), folder, "denied.txt"), EACCES);
    }
    EXPECT_EQ(list_dir(folder), std::vector<std::string>{"fine.txt"});
    EXPECT_EQ(make_folder(t / "missing/sub"), ENOENT);
    EXPECT_EQ(make_folder(t / "out/sub"), 0);
}
