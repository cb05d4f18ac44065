// Whether a folder folds letter case, asked of the disk: a table of test
// disks answering the question's calls as those disks do
// (io_set_case_probe_hook), then the real ones where they can be mounted
// (exfat-fuse, fusefat, tmpfs and ext4 with their casefold folders).
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Files/case_desens.h"
#include "Files/case_fold.h"
#include "Files/io_map.h"
#include "Files/io_utils.h"
#include "Files/io_zip.h"
#include "support/alert_probe.h"
#include "support/disk_calls.h"
#include "support/file_fixtures.h"
#include "support/fuse_disk.h"
#include "support/mount_namespace.h"
#include "support/nginx.h"
#include "support/release_maker.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace
{

using disk_calls::folding_lstat;
using disk_calls::folding_renumbering_lstat;

// ---------------------------------------------------------------------------
// Test disks

std::atomic<int> listings{0};
DIR* counted_opendir(const char* folder)
{
    ++listings;
    return ::opendir(folder);
}

long type_ext4(const char*)
{
    return EXT4_SUPER_MAGIC;
}
long type_tmpfs(const char*)
{
    return TMPFS_MAGIC;
}
long type_btrfs(const char*)
{
    return BTRFS_SUPER_MAGIC;
}
long type_exfat(const char*)
{
    return EXFAT_SUPER_MAGIC;
}
long type_fuse(const char*)
{
    return FUSE_SUPER_MAGIC;
}
int no_flags(const char*, unsigned* out)
{
    *out = 0;
    return 0;
}
int casefold_flag(const char*, unsigned* out)
{
    *out = FS_CASEFOLD_FL;
    return 0;
}
// The casefold flag, read only from the second look on: the first finds the
// program short of descriptors.
std::atomic<int> flag_looks{0};
int casefold_flag_after_a_shortage(const char* folder, unsigned* out)
{
    return flag_looks++ == 0 ? EMFILE : casefold_flag(folder, out);
}

// The disk's calls while it lives; the listings counted.
class ProbedDisk
{
  public:
    explicit ProbedDisk(const io_case_probe& probe)
        : old_(io_set_case_probe_hook(probe)), old_open_(folder_set_open_hook(counted_opendir))
    {
        listings = 0;
    }
    ~ProbedDisk()
    {
        io_set_case_probe_hook(old_);
        folder_set_open_hook(old_open_);
    }
    ProbedDisk(const ProbedDisk&) = delete;
    ProbedDisk& operator=(const ProbedDisk&) = delete;

  private:
    io_case_probe old_;
    folder_open_fn old_open_;
};

// What a folder holds before it is asked about.
enum class Holds { file, two_spellings, names_without_letters, nothing };

void fill(const TempDir& t, const std::string& rel, Holds holds)
{
    t.mkdir(rel);
    switch (holds) {
    case Holds::file:
        t.write(rel + "/Readme.txt", "r\n");
        break;
    case Holds::two_spellings:
        t.write(rel + "/a.txt", "a\n");
        t.write(rel + "/A.TXT", "A\n");
        break;
    case Holds::names_without_letters:
        t.write(rel + "/123", "1\n");
        t.write(rel + "/_-_", "2\n");
        break;
    case Holds::nothing:
        break;
    }
}

} // namespace

// One row per disk the installer meets, each with the folder's contents
// that decide how it is asked: its flags where the file system keeps the
// casefold flag (no listing), else a listed name looked up in another
// spelling, else an empty file of ours, removed at once.
TEST(FolderFoldsCase, TableOfDisks)
{
    const struct {
        const char* name;
        io_case_probe probe;
        Holds holds;
        bool folds;
        bool listed; // the folder was listed to tell
    } rows[] = {
        {"ext4", {type_ext4, no_flags, nullptr, nullptr}, Holds::file, false, false},
        {"ext4, a casefold folder",
         {type_ext4, casefold_flag, nullptr, nullptr},
         Holds::file,
         true,
         false},
        {"ext4, an empty casefold folder",
         {type_ext4, casefold_flag, nullptr, nullptr},
         Holds::nothing,
         true,
         false},
        {"tmpfs", {type_tmpfs, no_flags, nullptr, nullptr}, Holds::nothing, false, false},
        {"tmpfs, a casefold folder",
         {type_tmpfs, casefold_flag, nullptr, nullptr},
         Holds::file,
         true,
         false},
        {"btrfs", {type_btrfs, no_flags, nullptr, nullptr}, Holds::file, false, false},
        {"the kernel's exFAT",
         {type_exfat, nullptr, folding_lstat, nullptr},
         Holds::file,
         true,
         true},
        {"exFAT through FUSE: a number per spelling",
         {type_fuse, nullptr, folding_renumbering_lstat, nullptr},
         Holds::file,
         true,
         true},
        {"a FUSE disk that tells letter case apart",
         {type_fuse, nullptr, ::lstat, nullptr},
         Holds::file,
         false,
         true},
        {"a folder holding both spellings",
         {type_fuse, nullptr, ::lstat, nullptr},
         Holds::two_spellings,
         false,
         true},
        {"exFAT through FUSE, names without letters",
         {type_fuse, nullptr, folding_renumbering_lstat, nullptr},
         Holds::names_without_letters,
         true,
         true},
        {"exFAT through FUSE, an empty folder",
         {type_fuse, nullptr, folding_renumbering_lstat, nullptr},
         Holds::nothing,
         true,
         true},
        {"a FUSE disk that tells letter case apart, an empty folder",
         {type_fuse, nullptr, ::lstat, nullptr},
         Holds::nothing,
         false,
         true},
    };
    TempDir t;
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string rel = "f" + std::to_string(++n);
        fill(t, rel, row.holds);
        const std::vector<std::string> before = list_dir(t / rel);
        ProbedDisk disk(row.probe);
        EXPECT_EQ(io_folder_folds_case(t / rel), row.folds);
        EXPECT_EQ(listings > 0, row.listed);
        // Nothing of ours is left in the folder.
        EXPECT_EQ(list_dir(t / rel), before);
        // Kept: asked again, the folder is not listed again.
        listings = 0;
        EXPECT_EQ(io_folder_folds_case(t / (rel + "/")), row.folds);
        EXPECT_EQ(listings.load(), 0);
    }
}

// The answer is kept per folder until it is forgotten (a new installation),
// and a folder that is not there folds nothing and is not kept.
TEST(FolderFoldsCase, KeptUntilForgotten)
{
    TempDir t;
    fill(t, "d", Holds::file);
    ProbedDisk disk({type_fuse, nullptr, folding_lstat, nullptr});
    EXPECT_TRUE(io_folder_folds_case(t / "d"));
    EXPECT_EQ(listings.load(), 1);
    EXPECT_TRUE(io_folder_folds_case(t / "d/"));
    EXPECT_EQ(listings.load(), 1);
    io_folder_case_forget();
    EXPECT_TRUE(io_folder_folds_case(t / "d"));
    EXPECT_EQ(listings.load(), 2);

    EXPECT_FALSE(io_folder_folds_case(t / "later"));
    fill(t, "later", Holds::file);
    EXPECT_TRUE(io_folder_folds_case(t / "later"));
}

// A folder the program could not ask for want of descriptors (its flags
// not read) is asked again, not taken for one that tells letter case apart.
TEST(FolderFoldsCase, AskedAgainAfterTheProgramsOwnShortage)
{
    TempDir t;
    fill(t, "d", Holds::file);
    flag_looks = 0;
    ProbedDisk disk({type_ext4, casefold_flag_after_a_shortage, nullptr, nullptr});
    EXPECT_FALSE(io_folder_folds_case(t / "d"));
    EXPECT_TRUE(io_folder_folds_case(t / "d"));
    EXPECT_EQ(flag_looks.load(), 2);
    EXPECT_TRUE(io_folder_folds_case(t / "d")); // kept now
    EXPECT_EQ(flag_looks.load(), 2);
}

// A path as its folders list it, where its folder folds; elsewhere as it is.
TEST(FolderFoldsCase, ListedSpelling)
{
    TempDir t;
    t.mkdir("Docs");
    t.write("Docs/Guide.txt", "g\n");
    const std::size_t top = t.path().size();
    {
        ProbedDisk disk({type_fuse, nullptr, folding_lstat, nullptr});
        EXPECT_EQ(io_listed_spelling(t / "Docs/GUIDE.txt", top), t / "Docs/Guide.txt");
        EXPECT_EQ(io_listed_spelling(t / "Docs/Guide.txt", top), t / "Docs/Guide.txt");
        EXPECT_EQ(io_listed_spelling(t / "Docs/none.txt", top), t / "Docs/none.txt");
    }
    ProbedDisk disk({type_ext4, no_flags, nullptr, nullptr});
    EXPECT_EQ(io_listed_spelling(t / "Docs/GUIDE.txt", top), t / "Docs/GUIDE.txt");
    EXPECT_EQ(listings.load(), 0);
}

namespace
{
// A disk's own folding of names, beyond what exFAT and NTFS fold: ASCII
// letters, and the dotless ı, the dotted İ, the long ſ and the Kelvin sign
// taken for i, i, s and k.
std::string fold_beyond(const std::string& name)
{
    static const std::pair<const char*, const char*> table[] = {
        {"\xc4\xb1", "i"}, {"\xc4\xb0", "i"}, {"\xc5\xbf", "s"}, {"\xe2\x84\xaa", "k"}};
    std::string out;
    for (std::size_t k = 0; k < name.size();) {
        bool done = false;
        for (const auto& t : table)
            if (name.compare(k, std::strlen(t.first), t.first) == 0) {
                out += t.second;
                k += std::strlen(t.first);
                done = true;
                break;
            }
        if (!done) out += static_cast<char>(std::tolower(static_cast<unsigned char>(name[k++])));
    }
    return out;
}
// lstat on that disk: a name not there as spelt is found under the listed
// name it folds to, under a number of its own (as exfat-fuse numbers).
int folding_beyond_lstat(const char* path, struct stat* st)
{
    static std::atomic<ino_t> next{ino_t(1) << 40};
    if (::lstat(path, st) == 0) return 0;
    if (disk_calls::folding_lstat_by(path, st, [](const char* listed, const char* asked) {
            return fold_beyond(listed) == fold_beyond(asked);
        }) != 0)
        return -1;
    st->st_ino = next++;
    return 0;
}
// That disk's own answer whether two names are one entry.
int folding_beyond_one_entry(const char*, const char* x, const char* y)
{
    return fold_beyond(x) == fold_beyond(y) ? 1 : 0;
}
} // namespace

// Whether two names are one entry is the disk's answer, whatever letters it
// folds and however their lengths change: a disk that folds ı, ſ and the
// Kelvin sign (which exFAT and NTFS keep apart) beside one that folds
// nothing. The disk answers whether the names are one entry, made or not
// (nı.txt and nI.txt, which no file has yet); both listed are two.
TEST(OneEntry, AskedOfTheDisk)
{
    TempDir t;
    t.mkdir("D\xc4\xb1r");
    t.write("D\xc4\xb1r/\xc5\xbf"
            "an.txt",
            "long s\n");
    t.mkdir("two"); // two entries, as no disk that folds holds them
    t.write("two/a.txt", "a\n");
    t.write("two/A.TXT", "AA\n");
    const struct timeval past[2] = {{1500000000, 0}, {1500000000, 0}};
    ASSERT_EQ(::utimes((t / "two").c_str(), past), 0); // not a twin of Dır/ by its stamp
    t.write("D\xc4\xb1r/\xe2\x84\xaa"
            "ilo.txt",
            "kelvin k\n");
    const std::size_t top = t.path().size();
    const struct {
        const char *a, *b;
        bool folding, apart;
    } rows[] = {
        {"D\xc4\xb1r/\xc5\xbf"
         "an.txt",
         "D\xc4\xb1r/\xc5\xbf"
         "an.txt",
         true, true},
        {"D\xc4\xb1r/\xc5\xbf"
         "an.txt",
         "DIR/San.txt", true, false},
        {"D\xc4\xb1r/\xc5\xbf"
         "an.txt",
         "Dir/san.txt", true, false},
        {"DIR/SAN.TXT", "dir/san.txt", true, false},
        {"D\xc4\xb1r/\xe2\x84\xaa"
         "ilo.txt",
         "DIR/kilo.txt", true, false},
        {"D\xc4\xb1r/\xc5\xbf"
         "an.txt",
         "D\xc4\xb1r/tan.txt", false, false},
        {"two/a.txt", "two/A.TXT", false, false},
        // Found, but as the entry of another listed name.
        {"D\xc4\xb1r/\xe2\x84\xaa"
         "ilo.txt",
         "D\xc4\xb1r/SAN.txt", false, false},
        {"D\xc4\xb1r/\xc5\xbf"
         "an.txt",
         "D\xc4\xb1r/\xc5\xbf"
         "an.txt/x",
         false, false},
        {"D\xc4\xb1r/new.txt", "D\xc4\xb1r/NEW.txt", true, false},
        {"D\xc4\xb1r/n\xc4\xb1.txt", "D\xc4\xb1r/nI.txt", true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.a) + " " + r.b);
        {
            ProbedDisk disk({type_fuse, nullptr, folding_beyond_lstat, folding_beyond_one_entry});
            EXPECT_EQ(io_one_entry(t / r.a, t / r.b, top), r.folding);
            EXPECT_EQ(io_one_entry(t / r.b, t / r.a, top), r.folding);
        }
        io_folder_case_forget();
        EXPECT_EQ(io_one_entry(t / r.a, t / r.b, top), r.apart);
    }
    // The listed names a spelling is an entry of, and a path as listed.
    {
        ProbedDisk disk({type_fuse, nullptr, folding_beyond_lstat, folding_beyond_one_entry});
        EXPECT_EQ(io_entry_name(t / "D\xc4\xb1r/", "SAN.txt"), "\xc5\xbf"
                                                               "an.txt");
        EXPECT_EQ(io_entry_name(t.path(), "DIR"), "D\xc4\xb1r");
        EXPECT_EQ(io_entry_name(t / "D\xc4\xb1r/", "none.txt"), "");
        EXPECT_EQ(io_entry_path(t / "DIR/SAN.TXT", top), t / "D\xc4\xb1r/\xc5\xbf"
                                                             "an.txt");
        EXPECT_EQ(io_entry_path(t / "dir/none.txt", top), "");
    }
    io_folder_case_forget();
    EXPECT_EQ(io_entry_name(t / "D\xc4\xb1r/", "SAN.txt"), "");
    EXPECT_EQ(io_listed_spelling(t / "DIR/SAN.TXT", top), t / "DIR/SAN.TXT");
}

namespace
{
// The folding disk's answers, counted; and one that cannot be asked.
std::atomic<int> pair_questions{0};
int counted_one_entry(const char* dir, const char* x, const char* y)
{
    ++pair_questions;
    return folding_beyond_one_entry(dir, x, y);
}
int unaskable_one_entry(const char*, const char*, const char*)
{
    ++pair_questions;
    errno = EIO;
    return -1;
}
} // namespace

// A pair of names is asked of the disk once, until the answers are forgotten
// (each installation asks again); a disk that could not answer is asked
// again next time, and its "cannot tell" is never taken for two entries.
// Names alike but for ASCII letter case are one wherever the folder folds,
// without a question: that is what the folder was asked.
TEST(OneEntry, APairIsAskedOnce)
{
    TempDir t;
    t.mkdir("D");
    t.write("D/\xc5\xbf"
            "an.txt",
            "long s\n");
    const std::string d = t / "D/";
    {
        ProbedDisk disk({type_fuse, nullptr, folding_beyond_lstat, counted_one_entry});
        pair_questions = 0;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(io_names_one_entry(d,
                                         "\xc5\xbf"
                                         "an.txt",
                                         "San.txt"),
                      1);
            EXPECT_EQ(io_names_one_entry(d, "San.txt",
                                         "\xc5\xbf"
                                         "an.txt"),
                      1);
            EXPECT_EQ(io_names_one_entry(d, "SAN.txt", "san.txt"), 1);
            EXPECT_EQ(io_names_one_entry(d, "a.txt", "b.txt"), 0);
        }
        EXPECT_EQ(pair_questions.load(), 2);
        io_folder_case_forget();
        EXPECT_EQ(io_names_one_entry(d, "San.txt",
                                     "\xc5\xbf"
                                     "an.txt"),
                  1);
        EXPECT_EQ(pair_questions.load(), 3);
    }
    {
        ProbedDisk disk({type_fuse, nullptr, folding_beyond_lstat, unaskable_one_entry});
        pair_questions = 0;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(io_names_one_entry(d,
                                         "\xc5\xbf"
                                         "an.txt",
                                         "San.txt"),
                      -1);
            EXPECT_EQ(io_one_entry_answer(d + "\xc5\xbf"
                                              "an.txt",
                                          d + "San.txt", d.size()),
                      -1);
            EXPECT_FALSE(io_one_entry(d + "\xc5\xbf"
                                          "an.txt",
                                      d + "San.txt", d.size()));
        }
        EXPECT_EQ(pair_questions.load(), 6);
        // A later name that tells two entries tells it all the same: no
        // folder is there to hold q and r as one.
        EXPECT_EQ(io_one_entry_answer(d + "\xc5\xbf"
                                          "an.txt/q",
                                      d + "San.txt/r", d.size()),
                  0);
    }
    // Where the folder tells letter case apart, nothing is asked.
    ProbedDisk disk({type_ext4, no_flags, nullptr, counted_one_entry});
    pair_questions = 0;
    EXPECT_EQ(io_names_one_entry(d,
                                 "\xc5\xbf"
                                 "an.txt",
                                 "San.txt"),
              0);
    EXPECT_EQ(pair_questions.load(), 0);
}

// On the real disks, the name a spelling is an entry of beside a twin of
// its size and time in one folder (exfat-fuse numbers each spelling anew,
// so neither a number nor a stamp tells them): σ.txt for ς.txt beside
// b.txt on exFAT, a folder Σφ for σφ beside the folder b, each holding
// x.txt; on NTFS through lowntfs-3g with ignore_case (which lists every
// name in lower case) Über.txt for ÜBER.txt, while σ and ς are two letters
// there, each its own entry: each disk its own table.
TEST(OneEntry, TwinsOnRealDisks)
{
    NEEDS_FUSE_DISK(FatKind::exfat);
    if (!why_no_fuse_disk(FatKind::ntfs).empty()) GTEST_SKIP() << why_no_fuse_disk(FatKind::ntfs);
    TempDir t;
    const std::string sigma = "\xcf\x83", final_sigma = "\xcf\x82", upper_sigma = "\xce\xa3",
                      phi = "\xcf\x86", u_upper = "\xc3\x9c";
    const struct {
        FatKind kind;
        std::string made, other, listed;                 // a file
        std::string folder, folder_other, folder_listed; // a folder
        bool sigmas_one;
    } disks[] = {
        {FatKind::exfat, sigma + ".txt", final_sigma + ".txt", sigma + ".txt", upper_sigma + phi,
         sigma + phi, upper_sigma + phi, true},
        {FatKind::ntfs, u_upper + "ber.txt", u_upper + "BER.txt",
         "\xc3\xbc"
         "ber.txt",
         u_upper + phi, "\xc3\xbc" + phi, "\xc3\xbc" + phi, false},
    };
    for (const auto& d : disks) {
        SCOPED_TRACE(d.kind == FatKind::exfat ? "exFAT" : "NTFS");
        io_folder_case_forget();
        FuseDisk disk(t / (d.kind == FatKind::exfat ? "exfat/" : "ntfs/"), d.kind);
        ASSERT_TRUE(disk.ok()) << disk.why();
        const std::string m = disk.path();
        const struct timeval when[2] = {{1500000000, 0}, {1500000000, 0}};
        for (const std::string& dir :
             {std::string("S"), std::string("W"), "W/" + d.folder, std::string("W/b")})
            ASSERT_EQ(::mkdir((m + dir).c_str(), 0755), 0) << dir;
        for (const std::string& f : {"S/" + d.made, std::string("S/b.txt"),
                                     "W/" + d.folder + "/x.txt", std::string("W/b/x.txt")}) {
            ASSERT_TRUE(testnet::write_file(m + f, "same size\n")) << f;
            ASSERT_EQ(::utimes((m + f).c_str(), when), 0) << f;
        }
        for (const std::string& dir : {"W/" + d.folder, std::string("W/b")})
            ASSERT_EQ(::utimes((m + dir).c_str(), when), 0) << dir;
        const std::size_t top = m.size();
        EXPECT_EQ(io_entry_name(m + "S/", d.other), d.listed);
        EXPECT_EQ(io_entry_name(m + "W/", d.folder_other), d.folder_listed);
        EXPECT_TRUE(io_one_entry(m + "S/" + d.made, m + "S/" + d.other, top));
        EXPECT_FALSE(io_one_entry(m + "S/b.txt", m + "S/" + d.other, top));
        EXPECT_TRUE(io_one_entry(m + "W/" + d.folder + "/x.txt",
                                 m + "W/" + d.folder_other + "/x.txt", top));
        EXPECT_FALSE(io_one_entry(m + "W/b/x.txt", m + "W/" + d.folder_other + "/x.txt", top));
        // Names no file has yet.
        EXPECT_EQ(io_one_entry(m + "S/n" + sigma, m + "S/n" + final_sigma, top), d.sigmas_one);
        EXPECT_EQ(list_dir(m + "S").size(), 2u); // nothing of the questions' left
    }
}

// The real disks, in a private mount namespace: exFAT through exfat-fuse
// and FAT through fusefat fold letter case in a folder with a file and in
// an empty one, which keeps nothing of ours; the disk the test folder is on
// does not.
TEST(FolderFoldsCase, RealFuseDisks)
{
    NEEDS_FUSE_DISK(FatKind::exfat);
    TempDir t;
    EXPECT_FALSE(io_folder_folds_case(t.path()));
    for (const FatKind kind : {FatKind::exfat, FatKind::fat}) {
        SCOPED_TRACE(kind == FatKind::exfat ? "exFAT" : "FAT");
        io_folder_case_forget();
        FuseDisk disk(t / (kind == FatKind::exfat ? "exfat/" : "fat/"), kind);
        ASSERT_TRUE(disk.ok()) << disk.why();
        const std::string full = disk.path() + "full/", empty = disk.path() + "empty/";
        ASSERT_EQ(::mkdir(full.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(empty.c_str(), 0755), 0);
        ASSERT_TRUE(testnet::write_file(full + "Readme.txt", "r\n"));
        EXPECT_TRUE(io_folder_folds_case(full));
        EXPECT_TRUE(io_folder_folds_case(empty));
        EXPECT_TRUE(io_folder_folds_case(disk.path()));
        EXPECT_EQ(list_dir(empty), std::vector<std::string>{});
        EXPECT_EQ(io_listed_spelling(disk.path() + "FULL/README.TXT", disk.path().size()),
                  full + "Readme.txt");
    }
}

namespace
{
// Whether a mount namespace of its own can be had, and in it a tmpfs with
// these options mounted: "" when it can, else why not (tried in a child).
std::string why_no_tmpfs(const char* options)
{
    TempDir t;
    const ChildResult r = run_in_child([&] {
        if (!own_mount_namespace()) {
            std::cout << "no private mount namespace here (not root, or no CAP_SYS_ADMIN)"
                      << std::flush;
            _exit(77);
        }
        if (::mount("tmpfs", t.path().c_str(), "tmpfs", 0, options) != 0) {
            std::cout << "this kernel mounts no tmpfs with \"" << options << "\" ("
                      << std::strerror(errno) << "; casefold needs CONFIG_UNICODE)" << std::flush;
            _exit(77);
        }
        _exit(0);
    });
    if (r.exited() && r.exit_code == 0) return "";
    return r.out.empty() ? "the trial mount of a tmpfs did not end: " + r.err : r.out;
}
} // namespace

// A casefold tmpfs folds in every folder.
TEST(FolderFoldsCase, CasefoldTmpfs)
{
    NEEDS_PRIVATE_MOUNTS(why_no_tmpfs("casefold"));
    TempDir t;
    const std::string cf = t / "cf/";
    ASSERT_EQ(::mkdir(cf.c_str(), 0755), 0);
    ASSERT_EQ(::mount("tmpfs", cf.c_str(), "tmpfs", 0, "casefold"), 0) << std::strerror(errno);
    ASSERT_EQ(::mkdir((cf + "sub").c_str(), 0755), 0);
    EXPECT_TRUE(io_folder_folds_case(cf + "sub"));
    EXPECT_TRUE(io_folder_folds_case(cf));
    ::umount2(cf.c_str(), MNT_DETACH);
}

// On ext4 made with casefold, only the folders given the flag (chattr +F
// on an empty folder) fold; a folder beside one without it tells letter
// case apart.
TEST(FolderFoldsCase, CasefoldFoldersOfExt4)
{
    NEEDS_PRIVATE_MOUNTS(why_no_tmpfs(""));
    TempDir t;
    const std::string image = t / "ext4.img", mnt = t / "ext4/";
    ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
    const XvfbResult made = run_capture(
        "truncate -s 32M " + shell_quote(image) + " && mkfs.ext4 -q -O casefold " +
        shell_quote(image) + " && mount -o loop " + shell_quote(image) + " " + shell_quote(mnt) +
        " && mkdir " + shell_quote(mnt + "cf") + " " + shell_quote(mnt + "plain") +
        " && chattr +F " + shell_quote(mnt + "cf") + " 2>&1");
    if (made.status != 0) {
        ::umount2(mnt.c_str(), MNT_DETACH);
        GTEST_SKIP() << "no casefold ext4 here (it needs CONFIG_UNICODE): " << made.output;
    }
    EXPECT_TRUE(io_folder_folds_case(mnt + "cf"));
    EXPECT_FALSE(io_folder_folds_case(mnt + "plain"));
    ::umount2(mnt.c_str(), MNT_DETACH);
}

namespace
{
// The rename to this path fails, as a disk's may for want of room.
std::string refused_target;
int rename_refusing_target(const char* from, const char* to)
{
    if (refused_target == to) {
        errno = EIO;
        return -1;
    }
    return std::rename(from, to);
}
} // namespace

// A file found under another spelling takes the release's: a rename, and
// where the disk keeps the old spelling all the same (the kernel's casefold
// folders) or refuses the rename, one through a temporary name. Where the
// way through fails, the file keeps its old spelling, never the temporary
// one. On a disk that tells letter case apart nothing is renamed.
TEST(TakeSpelling, TableOfDisks)
{
    NEEDS_FUSE_DISK(FatKind::exfat);
    using namespace disk_calls;
    TempDir t;
    FuseDisk exfat(t / "exfat/");
    ASSERT_TRUE(exfat.ok()) << exfat.why();
    FuseDisk fat(t / "fat/", FatKind::fat);
    ASSERT_TRUE(fat.ok()) << fat.why();
    enum class On { exfat, fat, apart };
    const struct {
        const char* name;
        On on;
        io_disk_calls calls;
        int result;
        const char* after; // the spelling listed after
    } rows[] = {
        {"exfat-fuse", On::exfat, {}, 0, "README.txt"},
        {"fusefat", On::fat, {}, 0, "README.txt"},
        {"a rename between spellings does nothing",
         On::exfat,
         {nullptr, nullptr, rename_keeping_spelling, nullptr},
         0,
         "README.txt"},
        {"a rename between spellings does nothing, FAT",
         On::fat,
         {nullptr, nullptr, rename_keeping_spelling, nullptr},
         0,
         "README.txt"},
        {"a rename between spellings refused",
         On::exfat,
         {answer_einval, answer_eperm, rename_refusing_spelling<EINVAL>, nullptr},
         0,
         "README.txt"},
        {"the last rename fails",
         On::exfat,
         {nullptr, nullptr, rename_refusing_target, nullptr},
         EIO,
         "readme.txt"},
        {"a disk that tells letter case apart", On::apart, {}, 0, "readme.txt"},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string root = row.on == On::exfat ? exfat.path()
                                 : row.on == On::fat ? fat.path()
                                                     : t.path();
        const std::string folder = root + "d" + std::to_string(++n) + "/";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_TRUE(testnet::write_file(folder + "readme.txt", "release\n"));
        ASSERT_TRUE(testnet::write_file(folder + "other.txt", "other\n"));
        refused_target = folder + "README.txt";
        int result;
        {
            DiskCalls calls(row.calls);
            result = io_take_spelling(folder + "README.txt");
        }
        EXPECT_EQ(result, row.result);
        std::vector<std::string> want = {row.after, "other.txt"};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(list_dir(folder), want);
        EXPECT_EQ(TempDir::read(folder + row.after), "release\n");
        // Spelt as listed already: nothing to do.
        EXPECT_EQ(io_take_spelling(folder + "other.txt"), 0);
    }
}

// On exFAT through FUSE the user writes a file under the spelling its folder
// lists after the installer looked at it under the release's: the
// extraction's check before its rename sees that write (exfat-fuse keeps a
// file's status per spelling a while) and leaves the file; one left alone
// is replaced and takes the release's spelling.
TEST(TakeSpelling, TheExtractionSeesAWriteUnderTheListedSpelling)
{
    NEEDS_FUSE_DISK(FatKind::exfat);
    TempDir t;
    FuseDisk exfat(t / "exfat/");
    ASSERT_TRUE(exfat.ok()) << exfat.why();
    for (const bool written : {false, true}) {
        SCOPED_TRACE(written ? "written since" : "left alone");
        const std::string folder = exfat.path() + (written ? "w/" : "a/");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_TRUE(testnet::write_file(folder + "Guide.txt", "guide v1\n"));
        const io_file_stamp decided = io_file_stamp_at(folder + "GUIDE.txt");
        if (written) {
            wait_past_change_time(folder + "Guide.txt");
            ASSERT_TRUE(testnet::write_file(folder + "Guide.txt", "my guide\n"));
        }
        const std::string zip = t / "guide.zip", bytes = "guide v2\n";
        ASSERT_TRUE(write_one_entry_zip(zip, "GUIDE.txt", bytes, S_IFREG | 0644, 1500000000));
        zip_expected expect{"GUIDE.txt", md5_text(bytes)};
        expect.check_replaces = true;
        expect.replaces = decided;
        std::ostringstream log;
        zip_log_to(&log);
        const int r = zip_to_file(zip, folder, nullptr, 0, exfat.path(), &expect);
        zip_log_to(nullptr);
        EXPECT_EQ(r, written ? kErrZipTargetChanged : 0) << log.str();
        const std::string name = written ? "Guide.txt" : "GUIDE.txt";
        EXPECT_EQ(list_dir(folder), std::vector<std::string>{name});
        EXPECT_EQ(TempDir::read(folder + name), written ? "my guide\n" : bytes);
        if (written) {
            EXPECT_NE(log.str().find("Not replacing " + folder +
                                     "Guide.txt: the file there was "
                                     "changed after the installer looked at it."),
                      std::string::npos)
                << log.str();
        }
    }
}

// Two names of the release that exFAT takes for one, put in place at once by
// two extractions (two streams of one installation): exfat-fuse ends, and
// the disk with it, when a file is renamed over one that is open under
// another spelling, as the other extraction's look at what came opens it.
// The disk keeps serving, and one of the two files stands, whole.
TEST(TakeSpelling, TwoSpellingsPutInPlaceAtOnceLeaveTheDiskServing)
{
    NEEDS_FUSE_DISK(FatKind::exfat);
    TempDir t;
    FuseDisk exfat(t / "exfat/");
    ASSERT_TRUE(exfat.ok()) << exfat.why();
    const std::string names[2] = {"\xc3\x84rger.txt", "\xc3\xa4rger.txt"};
    const std::string bytes[2] = {"first\n", "second one\n"};
    std::string zips[2];
    for (int k = 0; k < 2; ++k) {
        zips[k] = t / ("z" + std::to_string(k) + ".zip");
        ASSERT_TRUE(write_one_entry_zip(zips[k], names[k], bytes[k], S_IFREG | 0644, 1500000000));
    }
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string folder = exfat.path() + "r" + std::to_string(round) + "/";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        int result[2] = {-1, -1};
        std::atomic<int> ready{0};
        auto put = [&](int k) {
            zip_expected expect{names[k], md5_text(bytes[k])};
            expect.check_replaces = true; // nothing stood there when looked at
            ++ready;
            while (ready.load() < 2) {
            }
            result[k] = zip_to_file(zips[k], folder, nullptr, 0, exfat.path(), &expect);
        };
        std::thread a(put, 0), b(put, 1);
        a.join();
        b.join();
        ASSERT_TRUE(testnet::write_file(folder + "after.txt", "x"))
            << "the disk no longer answers: " << result[0] << " " << result[1];
        ASSERT_EQ(::unlink((folder + "after.txt").c_str()), 0);
        const std::vector<std::string> listed = list_dir(folder);
        ASSERT_EQ(listed.size(), 1u);
        const int kept = listed[0] == names[0] ? 0 : 1;
        EXPECT_EQ(listed[0], names[kept]);
        EXPECT_EQ(TempDir::read(folder + names[kept]), bytes[kept]);
        EXPECT_EQ(result[kept], 0);
        EXPECT_EQ(result[1 - kept], kErrZipTargetChanged);
    }
}
