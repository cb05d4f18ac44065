// The sweep of temporary files against the writers' locks: a file a writer
// holds stays, a dead writer's goes whatever its size, a file in the instant
// between its making and its lock (under its birth name) stays, and where a
// lock tells nothing (a FUSE disk, a file the sweep may not open) the age
// decides. Also the trial folders of the rename check and of the
// letter-case check, and a sweep short of descriptors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Files/io_temps.h"
#include "UTL/UTL_time.h"
#include "support/alert_probe.h"
#include "support/fake_clock.h"
#include "support/file_fixtures.h"
#include "support/fuse_disk.h"
#include "support/temp_dir.h"

namespace
{

// Whether some other open file holds the lock of the file at p.
bool held_by_another(const std::string& p)
{
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Whether anything stands at p (a link as itself).
bool there(const std::string& p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// A temporary file made in folder (ends in '/') as the extraction makes one,
// holding bytes; its descriptor (holding its lock) and its path.
int written_temp(const std::string& folder, std::string* path, const std::string& bytes = "data")
{
    int err = 0;
    const int fd = zip_create_temp(folder + "x", path, &err);
    EXPECT_GE(fd, 0) << strerror(err);
    if (fd >= 0) {
        EXPECT_EQ(zip_write_all(fd, bytes.data(), bytes.size()), 0);
    }
    return fd;
}

// What a row of the sweep's table leaves: after a sweep now, and after
// one an hour on.
struct Row {
    const char* what;
    std::string name; // filled by the row's set-up
    bool stays_now, stays_later;
};

TEST(ZipTempsLocks, TheSweepTakesOnlyWhatNoWriterHolds)
{
    TempDir dir;
    const std::string f = dir.path();
    std::vector<int> open_fds;
    std::vector<Row> rows;
    auto name_of = [&](const std::string& p) { return p.substr(f.size()); };
    {
        std::string p;
        open_fds.push_back(written_temp(f, &p));
        rows.push_back({"held by its writer, writing", name_of(p), true, true});
    }
    {
        std::string p;
        const int fd = written_temp(f, &p);
        int held = -1;
        EXPECT_EQ(zip_seal_temp(fd, &held, p), 0);
        open_fds.push_back(held);
        rows.push_back({"written and closed, not yet renamed", name_of(p), true, true});
    }
    {
        std::string p;
        ::close(written_temp(f, &p));
        rows.push_back({"its writer gone", name_of(p), false, false});
    }
    {
        std::string p;
        int err = 0;
        ::close(zip_create_temp(f + "x", &p, &err));
        rows.push_back(
            {"empty, its writer killed before its first write", name_of(p), false, false});
    }
    dir.write(".zdz-birth000", "");
    rows.push_back({"empty under a birth name: one made this instant looks the same",
                    ".zdz-birth000", true, false});
    dir.write(".zdz-moving00", "a file moving");
    rows.push_back({"a file under a birth name", ".zdz-moving00", true, true});
    ASSERT_EQ(::symlink("target", (f + ".zdz-link0000").c_str()), 0);
    rows.push_back({"a link under a birth name", ".zdz-link0000", true, true});
    ASSERT_EQ(::symlink("target", (f + ".zdz_link0000").c_str()), 0);
    rows.push_back({"a link", ".zdz_link0000", false, false});
    dir.write(".zdz_x", "the user's");
    rows.push_back({"the user's file of another name", ".zdz_x", true, true});
    dir.mkdir(".zdz_x1");
    rows.push_back({"the user's folder of another name", ".zdz_x1", true, true});
    dir.mkdir(".zdz_abcdefgh");
    dir.write(".zdz_abcdefgh/notes.txt", "the user's");
    rows.push_back({"the user's folder holding a file", ".zdz_abcdefgh", true, true});
    dir.mkdir(".zdz_emptyfld");
    ASSERT_EQ(::chmod((f + ".zdz_emptyfld").c_str(), 0755), 0);
    rows.push_back({"the user's empty folder of another mode", ".zdz_emptyfld", true, true});

    int gone_now = 0, gone_later = 0;
    for (const Row& r : rows) {
        gone_now += !r.stays_now;
        gone_later += r.stays_now && !r.stays_later;
    }
    EXPECT_EQ(zip_remove_stale_temps(f), gone_now);
    for (const Row& r : rows)
        EXPECT_EQ(there(f + r.name), r.stays_now) << r.what;
    {
        FakeClock later;
        later.advance(kZipTempStaleSeconds);
        EXPECT_EQ(zip_remove_stale_temps(f), gone_later);
    }
    for (const Row& r : rows)
        EXPECT_EQ(there(f + r.name), r.stays_later) << r.what;
    EXPECT_EQ(TempDir::read(f + rows[0].name), "data");
    for (int fd : open_fds)
        ::close(fd);
}

// What the made hook does to the file in the instant before its lock.
enum class InTheInstant { sweep, remove, lock };
struct InstantState {
    InTheInstant act = InTheInstant::sweep;
    std::string folder, first; // first: the birth name of the file made first
    ino_t first_ino = 0;
    int calls = 0;
    int lock_fd = -1; // the lock a sweep holds, or the file removed
};
InstantState& instant()
{
    static InstantState s;
    return s;
}
void in_the_instant(zip_temp_moment moment, int, const std::string& name)
{
    InstantState& s = instant();
    if (moment != zip_temp_moment::made || s.calls++ > 0) return;
    s.first = name;
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0) s.first_ino = st.st_ino;
    switch (s.act) {
    case InTheInstant::sweep:
        zip_remove_stale_temps(s.folder);
        break;
    case InTheInstant::remove:
        s.lock_fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC); // its number not given again
        ::unlink(name.c_str());
        break;
    case InTheInstant::lock:
        s.lock_fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        ::flock(s.lock_fd, LOCK_EX | LOCK_NB);
        break;
    }
}

// A file is there unlocked between its making and its lock, under its birth
// name: a sweep then leaves it, and a writer whose file someone took or
// holds makes another. The file takes its temporary name locked.
TEST(ZipTempsLocks, AFileInTheInstantBeforeItsLock)
{
    const struct {
        const char* what;
        InTheInstant act;
        bool same_file; // the writer keeps the file it made first
    } cases[] = {
        {"a sweep looks at it", InTheInstant::sweep, true},
        {"a sweep whose clock runs ahead removed it", InTheInstant::remove, false},
        {"a sweep holds its lock", InTheInstant::lock, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        instant() = InstantState();
        instant().act = c.act;
        instant().folder = dir.path();
        const zip_temp_hook_fn before = zip_set_temp_hook(in_the_instant);
        std::string p;
        int err = 0;
        const int fd = zip_create_temp(dir / "x", &p, &err);
        zip_set_temp_hook(before);
        ASSERT_GE(fd, 0) << strerror(err);
        struct stat st;
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_ino == instant().first_ino, c.same_file);
        EXPECT_TRUE(zip_is_temp_name(p.substr(dir.path().size()))) << p;
        EXPECT_TRUE(held_by_another(p));
        EXPECT_EQ(zip_write_all(fd, "bytes", 5), 0);
        EXPECT_EQ(zip_remove_stale_temps(dir.path()), 0);
        EXPECT_EQ(TempDir::read(p), "bytes");
        // The file another holds is left to it.
        EXPECT_EQ(there(instant().first), c.act == InTheInstant::lock);
        ::close(fd);
        if (instant().lock_fd >= 0) ::close(instant().lock_fd);
    }
}

// A writer killed mid-file leaves its file unlocked: the next sweep takes
// it; while the writer lives, none does.
TEST(ZipTempsLocks, AKilledWritersFileGoes)
{
    TempDir dir;
    int to_parent[2];
    ASSERT_EQ(::pipe(to_parent), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::string p;
        int err = 0;
        const int fd = zip_create_temp(dir / "big.dat", &p, &err);
        const std::string chunk(1 << 20, 'b');
        if (fd < 0 || zip_write_all(fd, chunk.data(), chunk.size()) != 0) _exit(1);
        p += "\n";
        if (::write(to_parent[1], p.data(), p.size()) != static_cast<ssize_t>(p.size())) _exit(1);
        for (;;)
            ::pause(); // mid-file, until killed
    }
    ::close(to_parent[1]);
    std::string p;
    char c;
    while (::read(to_parent[0], &c, 1) == 1 && c != '\n')
        p += c;
    ::close(to_parent[0]);
    ASSERT_TRUE(zip_is_temp_name(p.substr(dir.path().size()))) << p;
    EXPECT_EQ(zip_remove_stale_temps(dir.path()), 0);
    EXPECT_TRUE(TempDir::exists(p));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(zip_remove_stale_temps(dir.path()), 1);
    EXPECT_FALSE(TempDir::exists(p));
}

// The rename check's trial folder: its own while the check runs, a dead
// check's after, and never a folder of the user's.
TEST(ZipTempsLocks, TrialFolders)
{
    TempDir dir;
    const std::string f = dir.path();
    std::vector<Row> rows;
    std::string live;
    int err = 0;
    const int mark = zip_make_trial_folder(f + "x", &live, &err);
    ASSERT_GE(mark, 0) << strerror(err);
    const std::string mark_path = live + "/" + kZipTrialMark;
    EXPECT_TRUE(held_by_another(mark_path));
    EXPECT_NE(TempDir::read(mark_path), ""); // written: no instant's file
    struct stat st;
    ASSERT_EQ(::stat(live.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    rows.push_back({"a check running", live.substr(f.size()), true, true});
    {
        std::string dead;
        ::close(zip_make_trial_folder(f + "x", &dead, &err)); // killed meanwhile
        rows.push_back({"a killed check's", dead.substr(f.size()), false, false});
    }
    auto folder = [&](const char* name, unsigned mode, std::vector<std::string> files) {
        dir.mkdir(name);
        ASSERT_EQ(::chmod((f + name).c_str(), mode), 0);
        for (const std::string& file : files)
            dir.write(std::string(name) + "/" + file, "x");
    };
    folder(".zdz_0empty00", 0700, {});
    rows.push_back({"empty: a check between its mkdir and its mark", ".zdz_0empty00", true, false});
    folder(".zdz_0empty01", 0755, {});
    rows.push_back({"empty, of another mode", ".zdz_0empty01", true, true});
    folder(".zdz_0mark002", 0700, {kZipTrialMark, "photo.jpg"});
    rows.push_back({"the mark and the user's file", ".zdz_0mark002", true, true});
    folder(".zdz_0user003", 0700, {"photo.jpg"});
    rows.push_back({"the user's file alone", ".zdz_0user003", true, true});
    folder(".zdz_0link004", 0700, {});
    ASSERT_EQ(::symlink("/etc/hostname", (f + ".zdz_0link004/" + kZipTrialMark).c_str()), 0);
    rows.push_back({"a link at the mark's name", ".zdz_0link004", true, true});
    folder(".zdz_x", 0700, {kZipTrialMark});
    rows.push_back({"the mark in a folder of another name", ".zdz_x", true, true});
    // The letter-case check's: its mark, and the empty files it asks with.
    folder(".zdz_0case005", 0700, {kZipCaseMark});
    dir.write(std::string(".zdz_0case005/") + "\xcf\x83.txt", "");
    rows.push_back({"a killed letter-case check's, with a name it asked about", ".zdz_0case005",
                    false, false});
    folder(".zdz_0case006", 0700, {kZipCaseMark, "photo.jpg"});
    rows.push_back({"the letter-case mark and the user's file", ".zdz_0case006", true, true});
    folder(".zdz_0mark007", 0700, {kZipTrialMark});
    dir.write(".zdz_0mark007/empty.txt", "");
    rows.push_back({"the rename mark and an empty file", ".zdz_0mark007", true, true});

    int gone_now = 0, gone_later = 0;
    for (const Row& r : rows) {
        gone_now += !r.stays_now;
        gone_later += r.stays_now && !r.stays_later;
    }
    EXPECT_EQ(zip_remove_dead_trial_folders(f), gone_now);
    for (const Row& r : rows)
        EXPECT_EQ(TempDir::exists(f + r.name), r.stays_now) << r.what;
    {
        FakeClock later;
        later.advance(kZipTempStaleSeconds);
        EXPECT_EQ(zip_remove_stale_temps(f), gone_later);
    }
    for (const Row& r : rows)
        EXPECT_EQ(TempDir::exists(f + r.name), r.stays_later) << r.what;
    EXPECT_EQ(TempDir::read(f + ".zdz_0mark002/photo.jpg"), "x");

    zip_remove_trial_folder(live, mark);
    EXPECT_FALSE(TempDir::exists(live));
}

// A sweep that cannot open a file for want of descriptors leaves it: what
// it cannot lock, it cannot judge.
TEST(ZipTempsLocks, ShortOfDescriptorsTheSweepLeavesAFile)
{
    TempDir dir;
    std::string p;
    ::close(written_temp(dir.path(), &p)); // a dead writer's
    const ChildResult r = run_in_child([&] {
        HeldDescriptors hold(1); // the folder opens, the file does not
        const int n = zip_remove_stale_temps(dir.path());
        hold.release();
        std::cout << n << (TempDir::exists(p) ? " stays" : " gone") << std::flush;
    });
    EXPECT_EQ(r.out, "0 stays") << r.err;
    EXPECT_EQ(zip_remove_stale_temps(dir.path()), 1);
    EXPECT_FALSE(TempDir::exists(p));
}

// A file the sweeping user may not open (another user's, mode 0600) cannot
// be locked: it goes by its age alone.
TEST(ZipTempsLocks, AFileTheSweepMayNotOpenGoesByItsAge)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to sweep as another user";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    std::string p;
    ::close(written_temp(dir.path(), &p));
    ASSERT_EQ(::chmod(p.c_str(), 0600), 0);
    const ChildResult r = run_in_child([&] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 ||
            ::access(dir.path().c_str(), W_OK | X_OK) != 0)
            _exit(77);
        const int now = zip_remove_stale_temps(dir.path());
        FakeClock later;
        later.advance(kZipTempStaleSeconds);
        const int an_hour_on = zip_remove_stale_temps(dir.path());
        std::cout << now << " " << an_hour_on << std::flush;
    });
    if (r.exit_code == 77) GTEST_SKIP() << "nobody cannot reach the test folder here";
    EXPECT_EQ(r.out, "0 1") << r.err;
    EXPECT_FALSE(TempDir::exists(p));
}

} // namespace

// On a disk whose locks may not reach every writer (any FUSE disk), a lock
// the sweep takes tells nothing: a dead writer's file goes only once old. A
// lock held on this machine still keeps a file. An empty trial folder goes
// once old too, though the disk shows no mode 0700.
TEST(ZipTempsLocks, WhereLocksTellNothingTheAgeDecides)
{
    TempDir dir;
    {
        const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_TRUE(zip_disk_judges_locks(fd)) << "the test folder's own disk";
        ::close(fd);
    }
    NEEDS_FUSE_DISK(FatKind::fat);
    FuseDisk fat(dir / "fat/", FatKind::fat);
    ASSERT_TRUE(fat.ok()) << fat.why();
    const std::string mnt = fat.path();
    const int fd = ::open(mnt.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_FALSE(zip_disk_judges_locks(fd));
    ::close(fd);
    std::string dead, live;
    ::close(written_temp(mnt, &dead));
    const int held = written_temp(mnt, &live);
    // A trial folder a check killed after its mkdir left: FAT keeps no mode,
    // and shows it as every folder there.
    const std::string trial = mnt + ".zdz_0empty00";
    ASSERT_EQ(::mkdir(trial.c_str(), 0700), 0);
    EXPECT_EQ(zip_remove_stale_temps(mnt), 0);
    EXPECT_TRUE(TempDir::exists(dead));
    FakeClock later;
    later.advance(kZipTempStaleSeconds);
    EXPECT_EQ(zip_remove_stale_temps(mnt), 2);
    EXPECT_FALSE(TempDir::exists(dead));
    EXPECT_FALSE(TempDir::exists(trial));
    EXPECT_TRUE(TempDir::exists(live));
    ::close(held);
}

namespace
{
// Where the letter-case check's mark is held: a sweep then, of the folder
// the check asks in, and what the check's folder holds.
std::string case_check_folder;
int swept_during_check = -1;
void sweep_at_the_mark(zip_temp_moment moment, int, const std::string& name)
{
    if (moment != zip_temp_moment::held || name.find(kZipCaseMark) == std::string::npos) return;
    case_check_folder = name.substr(0, name.rfind('/'));
    swept_during_check =
        zip_remove_stale_temps(case_check_folder.substr(0, case_check_folder.rfind('/') + 1));
}
} // namespace

// Whether the disk takes two names for one entry, asked in a folder of ours
// that goes before the answer, and that a sweep meanwhile leaves: on the
// test's own disk, which tells letter case apart, every two names are two;
// on exFAT through exfat-fuse, names of one letter but for its case are one
// (the final sigma ς is σ there, Σφ is σφ), also of other lengths (Ⱥ, ⱥ),
// and names it refuses are never one with anything.
TEST(ZipTempsLocks, TheLetterCaseCheckAsksInAFolderOfItsOwn)
{
    TempDir dir;
    const std::string sigma = "\xcf\x83.txt", final_sigma = "\xcf\x82.txt";
    int err = 0;
    zip_set_temp_hook(sweep_at_the_mark);
    EXPECT_EQ(zip_ask_one_entry(dir.path(), sigma, final_sigma, &err), 0) << strerror(err);
    EXPECT_EQ(zip_ask_one_entry(dir.path(), "a.txt", "A.TXT", &err), 0) << strerror(err);
    zip_set_temp_hook(nullptr);
    EXPECT_EQ(swept_during_check, 0);
    EXPECT_EQ(case_check_folder.rfind(dir.path() + ".zdz_", 0), 0u) << case_check_folder;
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{});

    // A folder this process may not write in cannot be asked.
    if (::geteuid() != 0) {
        dir.mkdir("ro");
        ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
        EXPECT_EQ(zip_ask_one_entry(dir / "ro/", sigma, final_sigma, &err), -1);
        EXPECT_EQ(err, EACCES);
    }
}

TEST(ZipTempsLocks, TheLetterCaseCheckOnExfat)
{
    NEEDS_FUSE_DISK(FatKind::exfat);
    TempDir t;
    FuseDisk disk(t / "exfat/");
    ASSERT_TRUE(disk.ok()) << disk.why();
    const std::string in = disk.path() + "W/";
    ASSERT_EQ(::mkdir(in.c_str(), 0755), 0);
    const struct {
        const char *x, *y;
        int one;
    } rows[] = {
        {"\xcf\x83.txt", "\xcf\x82.txt", 1},         // σ ς
        {"\xce\xa3\xcf\x86", "\xcf\x83\xcf\x86", 1}, // Σφ σφ
        {"\xc8\xba"
         "tlas",
         "\xe2\xb1\xa5"
         "tlas",
         1}, // Ⱥ ⱥ: two bytes, three
        {"Readme.txt", "README.TXT", 1},
        {"a.txt", "b.txt", 0},
        {"\xcf\x83.txt", "s.txt", 0},
        {"what?.txt", "what.txt", 0}, // a name exFAT refuses
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.x) + " " + r.y);
        int err = 0;
        EXPECT_EQ(zip_ask_one_entry(in, r.x, r.y, &err), r.one) << strerror(err);
        EXPECT_EQ(zip_ask_one_entry(in, r.y, r.x, &err), r.one) << strerror(err);
    }
    EXPECT_EQ(list_dir(in), std::vector<std::string>{});
}

// A name of ours carries the minute its run took it: after the prefix, two
// random letters of [a-z0-9], then six of [0-9a-z], the time of day's minutes
// in base 36. A name of other letters, of a run before names carried their
// time, is ours too; no other length is. Files' dates are of the time of day,
// and so are the stamps, whatever the clock that never steps reads.
TEST(ZipTempsLocks, NamesCarryTheMinuteTheyAreTaken)
{
    FakeClock clock;
    clock.step_wall(-7 * 24 * 3600.0);
    const std::string folder = "/some/folder/";
    const std::string name = zip_temp_name_near(folder + "file.txt").substr(folder.size());
    ASSERT_EQ(name.size(), std::strlen(kZipTempPrefix) + kZipTempRandom) << name;
    std::uint64_t minutes = UTL_wall_clock_now() / 60000000u;
    std::string stamp(kZipNameStamp, '0');
    for (int i = kZipNameStamp - 1; i >= 0; --i, minutes /= 36)
        stamp[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[minutes % 36];
    EXPECT_EQ(name.substr(name.size() - kZipNameStamp), stamp);
    EXPECT_TRUE(zip_is_temp_name(name));
    const std::string birth = kZipBirthPrefix + name.substr(std::strlen(kZipTempPrefix));
    EXPECT_TRUE(zip_is_birth_name(birth));
    EXPECT_FALSE(zip_is_temp_name(birth));
}
