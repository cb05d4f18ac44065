// Files and links given another spelling of their name through a name of
// ours while a second process sweeps their folder without pause: not one is
// lost, on each kind of disk the renames fall back for and on exFAT through
// FUSE. A respelling that cannot finish and leaves the file under neither
// spelling says so. A name of ours is judged by the time its run took it,
// never by the times a file moved through it keeps (an archive's date).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Files/io_temps.h"
#include "Files/io_utils.h"
#include "support/disk_calls.h"
#include "support/fake_clock.h"
#include "support/file_fixtures.h"
#include "support/fuse_disk.h"
#include "support/nginx.h"
#include "support/temp_dir.h"

namespace
{

using namespace disk_calls;

// A second process sweeping a folder as another installer's scan does,
// over and over, until this ends.
class Sweeper
{
  public:
    explicit Sweeper(const std::string& folder)
    {
        void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) return;
        sweeps_ = new (shared) std::atomic<long>(0);
        pid_ = ::fork();
        if (pid_ != 0) return;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (;;) {
            zip_remove_stale_temps_at(dir, 0);
            sweeps_->fetch_add(1);
        }
    }
    ~Sweeper()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (sweeps_) ::munmap(sweeps_, sizeof(std::atomic<long>));
    }
    Sweeper(const Sweeper&) = delete;
    Sweeper& operator=(const Sweeper&) = delete;
    // Whether it sweeps: it swept once at least (waited for, not timed).
    bool sweeping()
    {
        if (pid_ <= 0 || !sweeps_) return false;
        for (long i = 0; i < 100000000L && sweeps_->load() == 0; ++i)
            ::sched_yield();
        return sweeps_->load() > 0;
    }
    long sweeps() const { return sweeps_ ? sweeps_->load() : 0; }

  private:
    pid_t pid_ = -1;
    std::atomic<long>* sweeps_ = nullptr;
};

// The disk's rename between names that are not two spellings of one.
std::atomic<int (*)(const char*, const char*)> other_rename{std::rename};
// A folder that folds letter case as ext4's casefold folders rename: a rename
// between two spellings of one name does nothing, so the respelling goes
// through a name of ours.
int rename_between_spellings_does_nothing(const char* from, const char* to)
{
    return spellings_of_one_name(from, to) ? 0 : other_rename.load()(from, to);
}
// Such a rename refused, as some FUSE disks answer.
int rename_between_spellings_refused(const char* from, const char* to)
{
    if (!spellings_of_one_name(from, to)) return std::rename(from, to);
    errno = EINVAL;
    return -1;
}

// What an entry is: a file's bytes, a link's target.
std::string content(const std::string& p)
{
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return "(nothing)";
    if (!S_ISLNK(st.st_mode)) return TempDir::read(p);
    char buf[256];
    const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
    return n < 0 ? "(unreadable link)" : "-> " + std::string(buf, static_cast<size_t>(n));
}

// Gives the entry of folder named readme.txt (of what) the spellings
// README.txt and readme.txt in turn, times times, while sweeper sweeps;
// stops at the first respelling that fails or loses it. How many went well.
int respell_in_turn(const std::string& folder, const std::string& what, int times)
{
    int done = 0;
    for (int i = 0; i < times; ++i) {
        const std::string want = i % 2 == 0 ? "README.txt" : "readme.txt";
        const int r = io_take_spelling(folder + want);
        // Less what a FUSE disk hides a moment longer: the empty file a rename
        // replaced, whose close its server hears of only afterwards.
        std::vector<std::string> listed;
        for (const std::string& name : list_dir(folder))
            if (name.compare(0, 12, ".fuse_hidden") != 0) listed.push_back(name);
        const std::string now = content(folder + want);
        if (r == 0 && listed == std::vector<std::string>{want} && now == what) {
            ++done;
            continue;
        }
        ADD_FAILURE() << "respelling " << i << ": " << error_str(r) << "; the folder holds "
                      << ::testing::PrintToString(listed) << ", " << want << " is " << now;
        break;
    }
    return done;
}

// Respellings per disk and kind of entry: thousands, each a few renames.
constexpr int kRespellings = 2000;

} // namespace

// On each kind of disk the renames fall back for (test disks answering as
// those do), where a rename between two spellings does nothing: a file and
// a link given one spelling and then the other, while another process
// sweeps the folder, always stand under the spelling asked for. The file
// moves locked, the link under a name no sweep takes.
TEST(MovesThroughOurNames, ARespellingASweepMeetsLosesNothing)
{
    const FoldingDisk folds;
    TempDir t;
    int n = 0;
    for (const Disk& disk : kDisks) {
        for (const bool link : {false, true}) {
            SCOPED_TRACE(std::string(disk.name) + (link ? ", a link" : ", a file"));
            const std::string folder = t / ("d" + std::to_string(++n) + "/");
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            std::string what;
            if (link) {
                ASSERT_EQ(::symlink("Docs/notes.txt", (folder + "readme.txt").c_str()), 0);
                what = "-> Docs/notes.txt";
            } else {
                ASSERT_TRUE(testnet::write_file(folder + "readme.txt", "the user's kept file\n"));
                // Old: a sweep that went by age would take it too.
                const struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
                ASSERT_EQ(::utimes((folder + "readme.txt").c_str(), old), 0);
                what = "the user's kept file\n";
            }
            io_disk_calls calls = disk.calls;
            other_rename = calls.rename ? calls.rename : std::rename;
            if (calls.rename == rename_keeping_spelling) other_rename = std::rename;
            calls.rename = rename_between_spellings_does_nothing;
            const DiskCalls on(calls);
            Sweeper sweeper(folder);
            ASSERT_TRUE(sweeper.sweeping());
            EXPECT_EQ(respell_in_turn(folder, what, kRespellings), kRespellings);
            EXPECT_GT(sweeper.sweeps(), 0);
        }
    }
    other_rename = std::rename;
}

// The same on a FAT drive of that kind (kind) through FUSE, whose renames
// between two spellings are refused here: no hard links, no no-replace
// rename, and a sweep that goes by age, which a lock held on this machine
// still stops.
void respell_on(const std::string& mnt)
{
    const std::string folder = mnt + "d/";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(testnet::write_file(folder + "readme.txt", "the user's kept file\n"));
    const struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimes((folder + "readme.txt").c_str(), old), 0);
    const DiskCalls on({nullptr, nullptr, rename_between_spellings_refused, nullptr});
    Sweeper sweeper(folder);
    ASSERT_TRUE(sweeper.sweeping());
    constexpr int kOnFuse = 1000; // each rename a round trip to the disk's server
    EXPECT_EQ(respell_in_turn(folder, "the user's kept file\n", kOnFuse), kOnFuse);
}

// body on a fresh drive of kind, mounted in a folder of the test's.
void on_drive(FatKind kind, void (*body)(const std::string& mnt))
{
    TempDir t;
    FuseDisk disk(t / "disk/", kind);
    ASSERT_TRUE(disk.ok()) << disk.why();
    body(disk.path());
}

TEST(MovesThroughOurNames, ARespellingASweepMeetsLosesNothingOnExfat)
{
    NEEDS_FUSE_DISK(FatKind::exfat);
    on_drive(FatKind::exfat, respell_on);
}

TEST(MovesThroughOurNames, ARespellingASweepMeetsLosesNothingOnFat)
{
    NEEDS_FUSE_DISK(FatKind::fat);
    on_drive(FatKind::fat, respell_on);
}

// A respelling whose file can go neither on to its new spelling nor back
// to its old one is under neither: it says so, for the installation to
// name it, rather than the errno of a rename as if the file stayed.
TEST(MovesThroughOurNames, AFileLeftUnderNeitherSpellingIsTold)
{
    const FoldingDisk folds;
    TempDir t;
    ASSERT_TRUE(testnet::write_file(t / "readme.txt", "release\n"));
    const DiskCalls on({noreplace_stuck_in_ours, answer_eperm, rename_stuck_in_ours, nullptr});
    EXPECT_EQ(io_take_spelling(t / "README.txt"), kErrNameLost);
    EXPECT_NE(error_str(kErrNameLost).find("lost"), std::string::npos);
}

namespace
{

// Sweeps folder in another process, as another installer's scan does, and
// waits for its end.
void sweep_from_another_process(const std::string& folder)
{
    const pid_t child = ::fork();
    if (child == 0) {
        zip_remove_stale_temps(folder);
        _exit(0);
    }
    ::waitpid(child, nullptr, 0);
}

// The folder swept whenever a file moves away from a birth name, and how
// often it was.
std::string swept_folder;
std::atomic<int> sweeps_at_birth{0};
// The kernel's no-replace rename, once another process swept the folder of
// a file that moves away from a birth name.
int noreplace_after_a_sweep_at_birth(const char* from, const char* to)
{
    const char* slash = std::strrchr(from, '/');
    if (zip_is_birth_name(slash ? slash + 1 : from)) {
        sweep_from_another_process(swept_folder);
        ++sweeps_at_birth;
    }
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// An empty file dated as an archive of 2020 dates it: on exFAT through FUSE
// its change time says 2020 too.
constexpr time_t kArchiveDate = 1577880000;

// On a FAT drive through FUSE at mnt, where the sweep goes by age: an empty
// file of the archive's date, respelt through a birth name, is not swept
// while it moves.
void old_dates_on(const std::string& mnt)
{
    const std::string folder = mnt + "d/";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(testnet::write_file(folder + "readme.txt", ""));
    const struct timeval dated[2] = {{kArchiveDate, 0}, {kArchiveDate, 0}};
    ASSERT_EQ(::utimes((folder + "readme.txt").c_str(), dated), 0);
    swept_folder = folder;
    sweeps_at_birth = 0;
    {
        const DiskCalls on({noreplace_after_a_sweep_at_birth, nullptr, nullptr, nullptr});
        EXPECT_EQ(io_take_spelling(folder + "README.txt"), 0);
    }
    EXPECT_GT(sweeps_at_birth.load(), 0);
    EXPECT_EQ(list_dir(folder), std::vector<std::string>{"README.txt"});
    EXPECT_EQ(TempDir::read(folder + "README.txt"), "");
}

} // namespace

TEST(MovesThroughOurNames, AnArchivesDateIsNoAgeOnExfat)
{
    NEEDS_FUSE_DISK(FatKind::exfat);
    on_drive(FatKind::exfat, old_dates_on);
}

TEST(MovesThroughOurNames, AnArchivesDateIsNoAgeOnFat)
{
    NEEDS_FUSE_DISK(FatKind::fat);
    on_drive(FatKind::fat, old_dates_on);
}

// A name of ours goes by the time its run took it: an empty file under a
// birth name taken now stays, however long ago the file was written or
// dated, until that name is old too; one of a run before names carried
// their time goes by the file's times, as ever. On this disk, with the
// clock moved on.
TEST(MovesThroughOurNames, ANameOfOursIsAsOldAsItsTaking)
{
    TempDir t;
    FakeClock clock;
    const std::string f = t.path();
    ASSERT_TRUE(testnet::write_file(f + ".zdz-unstampd", ""));
    clock.advance(kZipTempStaleSeconds);
    // A birth name is a temporary one of the other prefix.
    std::string birth = zip_temp_name_near(f + "readme.txt");
    birth.replace(f.size(), std::strlen(kZipTempPrefix), kZipBirthPrefix);
    ASSERT_TRUE(zip_is_birth_name(birth.substr(f.size()))) << birth;
    ASSERT_TRUE(testnet::write_file(birth, ""));
    const struct timeval dated[2] = {{kArchiveDate, 0}, {kArchiveDate, 0}};
    ASSERT_EQ(::utimes(birth.c_str(), dated), 0);
    EXPECT_EQ(zip_remove_stale_temps(f), 1);
    EXPECT_EQ(list_dir(f), std::vector<std::string>{birth.substr(f.size())});
    clock.advance(kZipTempStaleSeconds);
    EXPECT_EQ(zip_remove_stale_temps(f), 1);
    EXPECT_TRUE(list_dir(f).empty());
}
