#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Files/io_utils.h"
#include "GenH/hl_types.h"
#include "support/disk_calls.h"
#include "support/file_fixtures.h"
#include "support/temp_dir.h"

TEST(ErrorStr, TextsAsTheyStand)
{
    struct Case {
        int code;
        const char* want;
    } cases[] = {
        {20001, "We were unable to open a zip file. It may be missing or damaged"},
        {20007, "We were unable to connct to the network due to an internal reconnect error"},
        {20008, "We wre unable to connect to the network due to a bad state error"},
        {20011, "We could not find the server over the network"},
        {20012, "Part of the downloaded zip file is corrupted (the resource fork header is bad)"},
        {20019, "The destination's file system cannot hold symbolic links (FAT and exFAT disks "
                "have none), and the release has one there"},
        {20020, "The destination's file system cannot hold this name (it refuses some characters "
                "or names)"},
        {20021, "The destination's file system cannot hold this name (FAT disks refuse some "
                "characters, such as ? * : \" < > |, and FAT through FUSE any letter beyond plain "
                "ASCII)"},
        {20022, "The destination's file system cannot hold this name (exFAT disks refuse some "
                "characters, such as ? * : \" < > |)"},
        {20023, "The destination's file system cannot hold this name (NTFS disks with Windows' "
                "rules refuse some characters, such as ? * : \" < > |, and names such as CON, AUX "
                "or NUL)"},
        {28, "No space left on device. Perhaps your hard drive is full"},
        {13, "Permission denied. Perhaps you do not have access to a directory or file system"},
        {1,
         "Operation not permitted. Perhaps you do not have access to a directory or file system"},
        {2, "No such file or directory"},
        {17, "File exists"},
        {39, "Directory not empty"},
        {19, "Operation not supported by device"},
        {30, "The destination file system is read-only"},
        {18, "Cross-device link"},
        // minizip's codes, which reach the user from an extraction.
        {-1, "A zip archive could not be read, or a link or a file's date could not be set"},
        {-102, "The zip reader was called wrongly (an internal error)"},
        {-103, "A damaged archive, or no zip archive: its headers do not agree"},
        {-104, "The zip reader failed (an internal error, or no memory)"},
        {-105, "A damaged archive: the CRC does not match"},
        // Codes without a row.
        {15, "Unknown error occurred (15)"},
        {0, "Unknown error occurred (0)"},
        {20013, "Unknown error occurred (20013)"},
        {-100, "Unknown error occurred (-100)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_str(c.code), c.want) << c.code;
}

TEST(ErrorStr, TableShape)
{
    std::set<int> codes;
    int rows = 0;
    for (const err_msg_row* r = kErrMsgs; r->text != nullptr; r++, rows++) {
        EXPECT_TRUE(codes.insert(r->code).second) << "duplicate " << r->code;
        EXPECT_EQ(error_str(r->code), r->text);
    }
    EXPECT_EQ(rows, 63);
    EXPECT_EQ(kErrMsgs[0].code, 20001);
    EXPECT_EQ(kErrMsgs[57].code, 18);
    EXPECT_EQ(kErrMsgs[62].code, -105);
    EXPECT_EQ(kErrMsgs[63].code, 0);
}

TEST(ErrorPolicy, WhichFailuresAreShown)
{
    for (int err : {0, 2, 13, 39})
        EXPECT_EQ(show_del_err(err), 0) << err;
    EXPECT_EQ(show_make_dir_err(0), 0);
    EXPECT_EQ(show_make_dir_err(EEXIST), 0);
    EXPECT_EQ(show_make_dir_err(ENOENT), 1);
    EXPECT_EQ(show_make_dir_err(EACCES), 1);
}

TEST(MakeFolder, TrailingSlashExistingAndMissingParent)
{
    TempDir t;
    EXPECT_EQ(make_folder(t / "one/"), 0);
    EXPECT_TRUE(TempDir::exists(t / "one"));
    EXPECT_EQ(make_folder(t / "one"), EEXIST);
    EXPECT_EQ(make_folder(t / "two//"), 0); // only one '/' is dropped; mkdir takes the other
    sErrFile = "";
    sErrLine = -1;
    EXPECT_EQ(make_folder(t / "missing/child/"), ENOENT); // one level only
    EXPECT_STREQ(sErrFile, "HLutils/Files/io_utils");
    EXPECT_GT(sErrLine, 0);
}

TEST(DeleteFile, FilesFoldersAndErrors)
{
    TempDir t;
    t.write("f.txt", "x");
    t.mkdir("empty");
    t.mkdir("full");
    t.write("full/inside", "y");
    ASSERT_EQ(symlink((t / "full").c_str(), (t / "link").c_str()), 0);

    EXPECT_EQ(delete_file(""), ENOENT);
    EXPECT_EQ(delete_file(t / "f.txt"), 0);
    EXPECT_FALSE(TempDir::exists(t / "f.txt"));
    EXPECT_EQ(delete_file(t / "f.txt"), ENOENT);
    EXPECT_EQ(delete_file(t / "empty/"), 0);
    EXPECT_FALSE(TempDir::exists(t / "empty"));
    EXPECT_EQ(delete_file(t / "full/"), ENOTEMPTY);
    EXPECT_EQ(TempDir::read(t / "full/inside"), "y"); // nothing lost
    EXPECT_EQ(delete_file(t / "link"), 0);            // the link goes, not its target
    EXPECT_FALSE(TempDir::exists(t / "link"));
    EXPECT_TRUE(TempDir::exists(t / "full/inside"));
}

TEST(DeleteFile, PrefixesAppPath)
{
    TempDir t;
    t.write("rel.txt");
    const std::string saved = app_path;
    app_path = t.path();
    const int r = delete_file("rel.txt");
    app_path = saved;
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(TempDir::exists(t / "rel.txt"));
}

TEST(RenameFile, ConcatenatesAndReplaces)
{
    TempDir t;
    t.write("a", "new");
    t.write("b", "old");
    EXPECT_EQ(rename_file(t.path(), "a", "b"), 0);
    EXPECT_FALSE(TempDir::exists(t / "a"));
    EXPECT_EQ(TempDir::read(t / "b"), "new");
    EXPECT_EQ(rename_file(t.path(), "a", "c"), ENOENT);

    // Without the trailing '/' the names are glued onto the last component.
    t.write("prea", "glued");
    const std::string no_slash = t.path().substr(0, t.path().size() - 1);
    EXPECT_EQ(rename_file(no_slash + "/pre", "a", "z"), 0);
    EXPECT_EQ(TempDir::read(t / "prez"), "glued");
}

// Whatever stands at the new name stays: a file, an empty folder, a link.
TEST(RenameFile, NoReplaceTakesOnlyAFreeName)
{
    TempDir t;
    t.write("file", "user");
    t.mkdir("empty");
    ASSERT_EQ(symlink("nowhere", (t / "link").c_str()), 0);
    t.write("a", "new");
    t.mkdir("d");
    for (const char* taken : {"file", "empty", "link"}) {
        SCOPED_TRACE(taken);
        EXPECT_EQ(rename_no_replace(t / "a", t / taken), EEXIST);
        EXPECT_EQ(rename_no_replace(t / "d", t / taken), EEXIST);
        EXPECT_EQ(TempDir::read(t / "a"), "new");
    }
    EXPECT_EQ(TempDir::read(t / "file"), "user");
    EXPECT_EQ(rename_no_replace(t / "a", t / "b"), 0);
    EXPECT_EQ(TempDir::read(t / "b"), "new");
    EXPECT_FALSE(TempDir::exists(t / "a"));
    EXPECT_EQ(rename_no_replace(t / "d", t / "e"), 0);
    EXPECT_TRUE(TempDir::exists(t / "e"));
    EXPECT_EQ(rename_no_replace(t / "a", t / "c"), ENOENT);
}

// On every disk a file or a folder takes a free name, and whatever stands
// at a taken one stays: a file, an empty folder, a folder with a file, a
// link. Nothing else is left behind: no empty file of ours, no second name.
TEST(RenameFile, NoReplaceOnEveryDisk)
{
    using namespace disk_calls;
    for (const Disk& disk : kDisks) {
        SCOPED_TRACE(disk.name);
        DiskCalls calls(disk.calls);
        TempDir t;
        t.write("file", "user");
        t.mkdir("empty");
        t.mkdir("full");
        t.write("full/mine", "kept");
        ASSERT_EQ(symlink("nowhere", (t / "link").c_str()), 0);
        t.write("a", "new");
        t.mkdir("d");
        t.write("d/inside", "in");
        for (const char* taken : {"file", "empty", "full", "link"}) {
            SCOPED_TRACE(taken);
            EXPECT_EQ(rename_no_replace(t / "a", t / taken), EEXIST);
            EXPECT_EQ(rename_no_replace(t / "d", t / taken), EEXIST);
            EXPECT_EQ(TempDir::read(t / "a"), "new");
            EXPECT_EQ(TempDir::read(t / "d/inside"), "in");
        }
        EXPECT_EQ(TempDir::read(t / "file"), "user");
        EXPECT_EQ(list_dir(t / "empty"), std::vector<std::string>{});
        EXPECT_EQ(list_dir(t / "full"), std::vector<std::string>{"mine"});
        struct stat st = {};
        EXPECT_TRUE(::lstat((t / "link").c_str(), &st) == 0 && S_ISLNK(st.st_mode));

        EXPECT_EQ(rename_no_replace(t / "a", t / "b"), 0);
        EXPECT_EQ(TempDir::read(t / "b"), "new");
        st = {};
        EXPECT_EQ(::lstat((t / "b").c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u); // its old name went
        EXPECT_EQ(rename_no_replace(t / "d", t / "e"), 0);
        EXPECT_EQ(TempDir::read(t / "e/inside"), "in");
        EXPECT_EQ(rename_no_replace(t / "a", t / "c"), ENOENT);
        EXPECT_EQ(list_dir(t.path()),
                  (std::vector<std::string>{"b", "e", "empty", "file", "full", "link"}));
    }
}

// On a disk that gives a file a new number at every look (exFAT or FAT
// through FUSE, once the kernel forgets a file), the empty file a rename
// puts at the name first is still known as ours: the file takes a free name
// on every disk, a taken one stays, and where the rename over the empty
// file fails, that file goes again.
TEST(RenameFile, NoReplaceOnADiskThatNumbersItsFilesAnew)
{
    using namespace disk_calls;
    RenumberingDisk numbers;
    for (const Disk& disk : kDisks) {
        SCOPED_TRACE(disk.name);
        DiskCalls calls(disk.calls);
        TempDir t;
        t.write("file", "user");
        t.write("a", "new");
        EXPECT_EQ(rename_no_replace(t / "a", t / "file"), EEXIST);
        EXPECT_EQ(rename_no_replace(t / "a", t / "b"), 0);
        EXPECT_EQ(TempDir::read(t / "b"), "new");
        EXPECT_EQ(TempDir::read(t / "file"), "user");
        EXPECT_EQ(list_dir(t.path()), (std::vector<std::string>{"b", "file"}));
    }
    DiskCalls calls({answer_einval, answer_eperm, rename_over_nothing<ENOSPC>, nullptr});
    TempDir t;
    t.write("a", "new");
    EXPECT_EQ(rename_no_replace(t / "a", t / "b"), ENOSPC);
    EXPECT_EQ(list_dir(t.path()), std::vector<std::string>{"a"});
}

// Where the rename over our empty file fails for a cause of its own, that
// cause is answered, the file keeps its name and the empty file goes.
TEST(RenameFile, NoReplaceWithoutLinksTellsWhyTheRenameFailed)
{
    using namespace disk_calls;
    DiskCalls calls({answer_einval, answer_eperm, rename_over_nothing<ENOSPC>, nullptr});
    TempDir t;
    t.write("a", "new");
    sErrFile = "";
    EXPECT_EQ(rename_no_replace(t / "a", t / "b"), ENOSPC);
    EXPECT_STREQ(sErrFile, "HLutils/Files/io_utils");
    EXPECT_EQ(TempDir::read(t / "a"), "new");
    EXPECT_EQ(list_dir(t.path()), std::vector<std::string>{"a"});
}

// A disk without symbolic links is named as such, never as the user's lack
// of access.
TEST(MakeSymlink, ADiskWithoutLinksIsNamed)
{
    using namespace disk_calls;
    const struct {
        const char* disk;
        int (*symlink)(const char*, const char*);
        int want;
    } cases[] = {
        {"a local disk", nullptr, 0},
        {"FAT (the kernel's driver)", answer_eperm, kErrDiskNoSymlinks},
        {"exFAT through FUSE", answer_enosys, kErrDiskNoSymlinks},
        {"CIFS without Unix extensions", answer_eopnotsupp, kErrDiskNoSymlinks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disk);
        DiskCalls calls({nullptr, nullptr, nullptr, c.symlink});
        TempDir t;
        EXPECT_EQ(io_make_symlink("target", t / "l"), c.want);
        EXPECT_EQ(TempDir::exists(t / "l"), c.want == 0);
        if (c.want == 0) {
            EXPECT_EQ(io_make_symlink("other", t / "l"), EEXIST);
        }
    }
    const std::string text = error_str(kErrDiskNoSymlinks);
    EXPECT_NE(text.find("file system cannot hold symbolic links"), std::string::npos) << text;
    EXPECT_EQ(text.find("access"), std::string::npos) << text;
}
