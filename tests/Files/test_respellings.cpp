// A file given the release's spelling of its name on a disk that folds
// letter case, and the renames that must replace nothing there: never a
// rename of an entry straight onto another spelling of itself, which
// lowntfs-3g mounted with uid= takes for a removal; a disk that shows names
// in a case of its own keeps it; and a look after every respelling tells a
// file that is under none of its names, however the renames answered. On
// test disks forced to those answers, and on real NTFS drives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "Files/io_temps.h"
#include "Files/io_utils.h"
#include "support/disk_calls.h"
#include "support/file_fixtures.h"
#include "support/fuse_disk.h"
#include "support/nginx.h"
#include "support/temp_dir.h"

namespace
{

using namespace disk_calls;

// Whether any call of the disk renamed an entry onto another spelling of
// its own name.
bool onto_itself = false;

// lowntfs-3g mounted with uid=: a rename between two spellings of one name
// that reaches it removes the entry, and answers 0.
int rename_onto_itself_removes(const char* from, const char* to)
{
    if (!spellings_of_one_name(from, to)) return std::rename(from, to);
    onto_itself = true;
    return ::unlink(from);
}

// The last name of path in lower case, as a disk that keeps names in a case
// of its own (lowntfs-3g with ignore_case) stores every name it is given.
std::string lowered(const char* path)
{
    std::string p = path;
    for (std::string::size_type i = p.rfind('/') + 1; i < p.size(); ++i)
        p[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(p[i])));
    return p;
}
int noreplace_lowered(const char* from, const char* to)
{
    onto_itself = onto_itself || spellings_of_one_name(from, to);
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, lowered(to).c_str(), RENAME_NOREPLACE);
}
int rename_lowered(const char* from, const char* to)
{
    onto_itself = onto_itself || spellings_of_one_name(from, to);
    return std::rename(from, lowered(to).c_str());
}

// A disk that loses a file moved away from a name of ours, and says it
// moved it.
int noreplace_losing_ours(const char* from, const char* to)
{
    if (from_our_name(from)) return ::unlink(from);
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

} // namespace

// On test disks that fold letter case as far as the question whether they
// do sees it: readme.txt given the spelling README.txt. Where a rename of
// an entry onto another spelling of itself removes it, none is made and the
// file takes the spelling; where the disk keeps names in lower case, the
// file keeps that spelling, and that is no failure; where a rename says it
// moved the file and lost it, the respelling says the file is lost.
TEST(Respellings, OnTestDisks)
{
    const FoldingDisk folds;
    const struct {
        const char* name;
        io_disk_calls calls;
        int result;
        std::vector<std::string> after; // the folder's listing
    } rows[] = {
        {"a rename onto another spelling of itself removes the entry",
         {answer_einval, nullptr, rename_onto_itself_removes, nullptr},
         0,
         {"README.txt", "other.txt"}},
        {"a disk that keeps every name in lower case",
         {noreplace_lowered, answer_eperm, rename_lowered, nullptr},
         0,
         {"other.txt", "readme.txt"}},
        {"a rename away from a name of ours loses the file and answers 0",
         {noreplace_losing_ours, answer_eperm, nullptr, nullptr},
         kErrNameLost,
         {"other.txt"}},
    };
    TempDir t;
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string folder = t / ("d" + std::to_string(++n) + "/");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_TRUE(testnet::write_file(folder + "readme.txt", "release\n"));
        ASSERT_TRUE(testnet::write_file(folder + "other.txt", "other\n"));
        onto_itself = false;
        int result;
        {
            const DiskCalls calls(row.calls);
            result = io_take_spelling(folder + "README.txt");
        }
        EXPECT_EQ(result, row.result) << error_str(result);
        EXPECT_FALSE(onto_itself);
        EXPECT_EQ(list_dir(folder), row.after);
        for (const std::string& name : row.after)
            EXPECT_EQ(TempDir::read(folder + name), name == "other.txt" ? "other\n" : "release\n");
    }
}

// On NTFS through lowntfs-3g with ignore_case, with uid= and gid= as a user
// mounts it to write it, and without: the extraction replaces readme.txt
// under the release's spelling README.txt after a scan looked the file up
// under both, then gives it that spelling. The disk lists it in lower case
// whatever it is given, and with uid= the kernel keeps each spelling's entry
// a second, the listed one leading to the file replaced: the new bytes
// stand under readme.txt. A rename that replaces nothing between two
// spellings of one file answers that a file stands there, and keeps it, by
// each of its ways.
TEST(Respellings, OnNtfs)
{
    NEEDS_FUSE_DISK(FatKind::ntfs_owned);
    TempDir t;
    for (const FatKind kind : {FatKind::ntfs_owned, FatKind::ntfs}) {
        SCOPED_TRACE(kind == FatKind::ntfs ? "ignore_case" : "ignore_case,uid=,gid=");
        FuseDisk disk(t / (kind == FatKind::ntfs ? "ntfs/" : "owned/"), kind);
        ASSERT_TRUE(disk.ok()) << disk.why();
        const std::string folder = disk.path() + "Z/";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_TRUE(testnet::write_file(folder + "README.txt", "the old readme\n"));
        ASSERT_TRUE(testnet::write_file(folder + "Notes.txt", "notes\n"));
        struct stat st;
        for (const char* name : {"readme.txt", "README.txt", "notes.txt", "NOTES.txt"})
            ASSERT_EQ(::lstat((folder + name).c_str(), &st), 0) << name;
        ASSERT_EQ(list_dir(folder), (std::vector<std::string>{"notes.txt", "readme.txt"}));

        const std::string tmp = zip_temp_name_near(folder + "README.txt");
        ASSERT_TRUE(testnet::write_file(tmp, "the release's new readme\n"));
        ASSERT_EQ(std::rename(tmp.c_str(), (folder + "README.txt").c_str()), 0);
        EXPECT_EQ(io_take_spelling(folder + "README.txt"), 0);
        EXPECT_EQ(io_take_spelling(folder + "NOTES.txt"), 0);
        EXPECT_EQ(rename_no_replace(folder + "notes.txt", folder + "NOTES.txt"), EEXIST);
        {
            // Where the kernel's no-replace rename is not had, the link the
            // next way makes finds the file itself at the other spelling.
            const DiskCalls calls({answer_einval, nullptr, nullptr, nullptr});
            EXPECT_EQ(rename_no_replace(folder + "notes.txt", folder + "NOTES.txt"), EEXIST);
        }

        // What the disk holds, not what the kernel kept.
        ASSERT_EQ(forget_cached_files(disk.path()), "");
        EXPECT_EQ(list_dir(folder), (std::vector<std::string>{"notes.txt", "readme.txt"}));
        EXPECT_EQ(TempDir::read(folder + "readme.txt"), "the release's new readme\n");
        EXPECT_EQ(TempDir::read(folder + "notes.txt"), "notes\n");
    }
}
