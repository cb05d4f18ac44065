// What a refusal to make a name is told as: the disk refusing the name
// itself, in its own kind's words (an NTFS drive with Windows' rules is no
// FAT disk), and never a folder that takes no new name at all (one the user
// made immutable), nor a path with no name in it.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "Files/disk_kind.h"
#include "Files/io_temps.h"
#include "Files/io_utils.h"
#include "Files/io_zip.h"
#include "support/file_fixtures.h"
#include "support/fuse_disk.h"
#include "support/release_maker.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace
{

// The extraction of one file called name into folder, as an installation
// asks for it where none stood; its answer.
int extract_one(const std::string& work, const std::string& folder, const std::string& name)
{
    const std::string zip = work + "one.zip";
    const std::string bytes = "a name\n";
    if (!write_one_entry_zip(zip, name, bytes, S_IFREG | 0644, 1500000000)) return -1000;
    zip_expected expect{name, md5_text(bytes)};
    expect.check_replaces = true;
    std::ostringstream log;
    zip_log_to(&log);
    const int r = zip_to_file(zip, folder, nullptr, 0, "", &expect);
    zip_log_to(nullptr);
    return r;
}

bool no_temp_left(const std::string& folder)
{
    for (const std::string& name : list_dir(folder))
        if (zip_is_temp_name(name)) return false;
    return true;
}

} // namespace

// A path with no name left in it (after the one '/' make_folder drops) is
// a missing one, whatever folder the process stands in; the others as
// mkdir answers them.
TEST(MakeFolder, PathsWithoutANameAndTheirNeighbours)
{
    TempDir t;
    t.mkdir("there");
    t.write("file", "x");
    const struct {
        std::string path;
        int want;
    } rows[] = {
        {"", ENOENT},
        {"/", ENOENT},
        {"//", EEXIST}, // "/" is left: the root folder
        {t / "there", EEXIST},
        {t / "there/", EEXIST},
        {t / "missing/sub", ENOENT},
        {t / "file/sub", ENOTDIR},
        {t / "new/", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("'" + row.path + "'");
        EXPECT_EQ(make_folder(row.path), row.want) << error_str(make_folder(row.path));
    }
    EXPECT_TRUE(no_temp_left(t.path()));
    EXPECT_TRUE(no_temp_left("."));
}

// The kind of a disk, from what each source shows of it.
TEST(DiskKind, FromBootSectorsFuseTypesAndUdevRecords)
{
    const auto sector = [](std::size_t at, const char* text) {
        std::vector<unsigned char> s(512, 0);
        for (std::size_t i = 0; text[i]; ++i)
            s[at + i] = static_cast<unsigned char>(text[i]);
        return s;
    };
    const struct {
        std::vector<unsigned char> bytes;
        io_disk_kind want;
    } sectors[] = {
        {sector(3, "NTFS    "), io_disk_kind::ntfs}, {sector(3, "EXFAT   "), io_disk_kind::exfat},
        {sector(54, "FAT16   "), io_disk_kind::fat}, {sector(54, "FAT12   "), io_disk_kind::fat},
        {sector(82, "FAT32   "), io_disk_kind::fat}, {sector(3, "mkfs.fat"), io_disk_kind::none},
        {sector(0, ""), io_disk_kind::none},
    };
    for (const auto& s : sectors)
        EXPECT_EQ(io_disk_kind_of_boot_sector(s.bytes.data(), s.bytes.size()), s.want);
    // Too short to hold the name: nothing read past its end.
    const std::vector<unsigned char> ntfs = sector(3, "NTFS    ");
    EXPECT_EQ(io_disk_kind_of_boot_sector(ntfs.data(), 8), io_disk_kind::none);

    const struct {
        const char* type;
        io_disk_kind want;
    } types[] = {
        {"fuse.fusefat", io_disk_kind::fat},  {"fuse.exfat", io_disk_kind::exfat},
        {"fuse.ntfs-3g", io_disk_kind::ntfs}, {"fuse.sshfs", io_disk_kind::none},
        {"fuseblk", io_disk_kind::none},      {"fuse", io_disk_kind::none},
        {"ext4", io_disk_kind::none},
    };
    for (const auto& row : types)
        EXPECT_EQ(io_disk_kind_of_fuse_type(row.type), row.want) << row.type;

    EXPECT_EQ(io_disk_kind_of_udev_record("S:disk/by-label/X\nE:ID_FS_TYPE=ntfs\n"),
              io_disk_kind::ntfs);
    EXPECT_EQ(io_disk_kind_of_udev_record("E:ID_FS_TYPE=vfat\n"), io_disk_kind::fat);
    EXPECT_EQ(io_disk_kind_of_udev_record("E:ID_FS_TYPE=exfat\n"), io_disk_kind::exfat);
    EXPECT_EQ(io_disk_kind_of_udev_record("E:ID_FS_TYPE=ext4\n"), io_disk_kind::none);
    EXPECT_EQ(io_disk_kind_of_udev_record("E:ID_FS_TYPE_X=ntfs\n"), io_disk_kind::none);
    EXPECT_EQ(io_disk_kind_of_udev_record(""), io_disk_kind::none);

    // The test's own folder is none of them; a name not there asks its folder.
    TempDir t;
    EXPECT_EQ(io_disk_kind_of(t / "not/there/at/all"), io_disk_kind::none);
    EXPECT_EQ(io_bad_name_code(t.path()), kErrDiskBadName);
}

// A folder the user made immutable (chattr +i) on an ordinary disk takes no
// new name at all: a folder made in it and a file put there are told as not
// permitted, never as a name the disk cannot hold. An append-only one
// (chattr +a) takes new names but no rename into place. A plain folder
// beside them takes both.
TEST(DiskRefusals, ImmutableAndAppendOnlyFoldersAreNotBadNames)
{
    NEEDS_PRIVATE_MOUNTS(why_no_ext4_image());
    TempDir t;
    const std::string image = t / "ext4.img", mnt = t / "ext4/";
    ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
    const std::string mounted = mount_ext4_image(image, mnt);
    if (!mounted.empty()) GTEST_SKIP() << "no ext4 image with chattr flags here: " << mounted;
    const XvfbResult made = run_capture(
        "mkdir " + shell_quote(mnt + "frozen") + " " + shell_quote(mnt + "append") + " " +
        shell_quote(mnt + "plain") + " && chattr +i " + shell_quote(mnt + "frozen") +
        " && chattr +a " + shell_quote(mnt + "append") + " 2>&1");
    if (made.status != 0) {
        ::umount2(mnt.c_str(), MNT_DETACH);
        GTEST_SKIP() << "no ext4 image with chattr flags here: " << made.output;
    }
    const struct {
        const char* folder;
        bool make; // make_folder, else an extraction
        int want;
    } rows[] = {
        {"frozen/", true, EPERM},  {"frozen/", false, EPERM}, {"append/", true, 0},
        {"append/", false, EPERM}, {"plain/", true, 0},       {"plain/", false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.folder) + (row.make ? " make_folder" : " extraction"));
        const std::string folder = mnt + row.folder;
        const int r =
            row.make ? make_folder(folder + "sub") : extract_one(t.path(), folder, "a.txt");
        EXPECT_EQ(r, row.want) << error_str(r);
        EXPECT_FALSE(io_bad_name(r));
        EXPECT_EQ(error_str(r).find("cannot hold this name"), std::string::npos);
    }
    // Nothing of ours stays where it could be removed.
    EXPECT_TRUE(no_temp_left(mnt + "frozen/"));
    EXPECT_TRUE(no_temp_left(mnt + "plain/"));
    EXPECT_EQ(run_capture("chattr -i -a " + shell_quote(mnt + "frozen") + " " +
                          shell_quote(mnt + "append"))
                  .status,
              0);
    ::umount2(mnt.c_str(), MNT_DETACH);
}

// An NTFS drive mounted with Windows' rules refuses CON and '?': told as a
// name NTFS cannot hold, in NTFS's words, not FAT's; a plain name goes in.
TEST(DiskRefusals, NtfsWithWindowsNamesNamesItsOwnKind)
{
    NEEDS_FUSE_DISK(FatKind::ntfs_windows_names);
    TempDir t;
    FuseDisk disk(t / "ntfs/", FatKind::ntfs_windows_names);
    ASSERT_TRUE(disk.ok()) << disk.why();
    EXPECT_EQ(io_disk_kind_of(disk.path()), io_disk_kind::ntfs);
    const struct {
        const char* name;
        bool make;
        int want;
    } rows[] = {
        {"CON", true, kErrDiskBadNameNtfs},
        {"Odd?Dir", true, kErrDiskBadNameNtfs},
        {"Odd?.txt", false, kErrDiskBadNameNtfs},
        {"aux.txt", false, kErrDiskBadNameNtfs},
        {"Plain", true, 0},
        {"plain.txt", false, 0},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string folder = disk.path() + "d" + std::to_string(++n) + "/";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const int r =
            row.make ? make_folder(folder + row.name) : extract_one(t.path(), folder, row.name);
        EXPECT_EQ(r, row.want) << error_str(r);
        EXPECT_EQ(list_dir(folder).size(), row.want ? 0u : 1u);
        if (row.want) {
            EXPECT_NE(error_str(r).find("NTFS"), std::string::npos) << error_str(r);
            EXPECT_EQ(error_str(r).find("FAT"), std::string::npos) << error_str(r);
        }
    }
}
