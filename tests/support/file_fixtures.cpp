/*
 * Implements the shared file-test fixtures: sorted folder listings, counting extraction
 * temporaries, waiting out a coarse change-time clock, swapping a file while keeping its dates,
 * running shell commands, sparse files marked across the 4 GiB line, and running short of
 * descriptors. zip_temps_in builds on list_dir, and HeldDescriptors sizes its lowered limit from
 * open_descriptors.
 */
#include "support/file_fixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Files/io_temps.h"

std::vector<std::string> list_dir(const std::string& path)
{
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

int zip_temps_in(const std::string& folder, bool with_bytes)
{
    int n = 0;
    for (const std::string& name : list_dir(folder)) {
        struct stat st;
        // The name is appended to folder as is, so folder must end in '/'. With with_bytes, a
        // temporary that stat cannot find or that is empty adds 0.
        n += zip_is_temp_name(name) &&
             (!with_bytes || (stat((folder + name).c_str(), &st) == 0 && st.st_size > 0));
    }
    return n;
}

void wait_past_change_time(const std::string& p)
{
    struct stat was, now;
    ASSERT_EQ(::stat(p.c_str(), &was), 0);
    const std::string probe = p + ".tick";
    // At most 1000 tries about 1 ms apart, so roughly a second; if the change time never moves, it
    // returns anyway without failing.
    for (int i = 0; i < 1000; ++i) {
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << probe;
        const bool written = ::write(fd, "t", 1) == 1 && ::fstat(fd, &now) == 0;
        ::close(fd);
        ASSERT_TRUE(written) << probe;
        if (now.st_ctim.tv_sec != was.st_ctim.tv_sec || now.st_ctim.tv_nsec != was.st_ctim.tv_nsec)
            break;
        ::usleep(1000);
    }
    ::unlink(probe.c_str());
}

void replace_keeping_dates(const std::string& p, const std::string& bytes)
{
    struct stat st;
    ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
    const std::string other = p + ".new";
    const int fd = ::open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << other;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size();
    ::close(fd);
    ASSERT_TRUE(written) << other;
    // Only the access and modification times are copied; the new file keeps its own inode and
    // change time, so it is another file under the old name.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0) << other;
    ASSERT_EQ(::rename(other.c_str(), p.c_str()), 0) << p;
}

std::string run_command(const std::string& cmd)
{
    std::string out;
    // 2>&1 sends standard error into the same pipe; the exit status pclose returns is dropped.
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

std::vector<off_t> sparse_mark_offsets(off_t size)
{
    // For a 5 GiB file (5368709120 bytes) this gives 0, 4294967293 and 5368709113: the middle
    // 7-byte mark spans byte 4294967296, and the last one fills the file's final bytes.
    return {0, (off_t(1) << 32) - 3, size - 7};
}

bool write_sparse_marked(const std::string& path, off_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ftruncate(fd, size) != 0) {
        ADD_FAILURE() << "cannot make " << path;
        if (fd >= 0) close(fd);
        return false;
    }
    const size_t n = std::strlen(kSparseMark);
    for (off_t at : sparse_mark_offsets(size))
        if (pwrite(fd, kSparseMark, n, at) != (ssize_t)n) ADD_FAILURE() << "mark at " << at;
    if (close(fd) != 0) ADD_FAILURE() << "close " << path;
    struct stat st;
    // st_blocks counts 512-byte units, so the file is taken as sparse only if at most 1 GiB is
    // allocated.
    return stat(path.c_str(), &st) == 0 && (off_t)st.st_blocks * 512 <= (off_t(1) << 30);
}

int open_descriptors()
{
    int n = -3; // ".", ".." and the listing's own
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (readdir(d))
        ++n;
    closedir(d);
    return n;
}

HeldDescriptors::HeldDescriptors(int left, int room)
{
    rlimit limit;
    EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The limit is only lowered: with 10 open and room 64 it becomes 74, and a limit already at or
    // below that is kept.
    const rlim_t low = static_cast<rlim_t>(open_descriptors() + room);
    if (limit.rlim_cur > low) {
        limit.rlim_cur = low;
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    // Opens /dev/null until the limit stops it, then frees `left` slots, or fewer if fewer were
    // held.
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fds_.push_back(fd);
    EXPECT_EQ(errno, EMFILE);
    for (int k = 0; k < left && !fds_.empty(); ++k) {
        close(fds_.back());
        fds_.pop_back();
    }
}

void HeldDescriptors::release()
{
    for (int fd : fds_)
        close(fd);
    fds_.clear();
}
