// The empty "MemoryLog.txt" each alert makes in the working folder, where
// another user may have put something under that name first: only the run's
// own regular file is ever made or emptied there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "UTL/UTL_memory.h"

namespace
{

constexpr uid_t kNobody = 65534;
constexpr const char* kName = "MemoryLog.txt";

// What stands at "MemoryLog.txt" in the working folder before the alerts.
enum class At {
    nothing,
    own_file,      // the run's own, with text in it: the first dump empties it
    link_to_file,  // a symbolic link to a file in another folder
    dangling_link, // a link to a name where nothing stands
    hard_link,     // a second name of a file in another folder
    fifo,          // nobody reads it: opening it to write would wait for ever
    fifo_read,     // somebody reads it
    folder,
    others_file, // another user's file (root only)
    others_link, // another user's link to a file only root may read (root only)
};

struct DumpCase {
    const char* name;
    At at;
    bool needs_root;
};

const DumpCase kCases[] = {
    {"nothing", At::nothing, false},
    {"own file", At::own_file, false},
    {"link to a file", At::link_to_file, false},
    {"dangling link", At::dangling_link, false},
    {"hard link", At::hard_link, false},
    {"FIFO without a reader", At::fifo, false},
    {"FIFO with a reader", At::fifo_read, false},
    {"folder", At::folder, false},
    {"another user's file", At::others_file, true},
    {"another user's link", At::others_link, true},
};

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int fail(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
}

// What the case's name holds after a dump; "" when it is as it must be.
std::string check_after(const DumpCase& c, const std::string& secret, int reader, mode_t mask)
{
    struct stat st;
    const bool there = ::lstat(kName, &st) == 0;
    if (!there) return "nothing stands at the name";
    if (read_all(secret) != "kept\n") return "the other folder's file was written";
    switch (c.at) {
    case At::nothing:
    case At::own_file:
        if (!S_ISREG(st.st_mode) || st.st_size != 0 || st.st_uid != ::geteuid())
            return "not the run's own empty file";
        if (c.at == At::nothing && (st.st_mode & 0777) != (0666 & ~mask))
            return "made with another mode";
        return "";
    case At::link_to_file:
    case At::dangling_link:
    case At::others_link:
        if (!S_ISLNK(st.st_mode)) return "the link was replaced";
        if (c.at == At::dangling_link && ::access((secret + ".none").c_str(), F_OK) == 0)
            return "the link's target was made";
        return "";
    case At::hard_link:
        return S_ISREG(st.st_mode) && st.st_nlink == 2 ? "" : "the hard link was replaced";
    case At::fifo:
    case At::fifo_read: {
        if (!S_ISFIFO(st.st_mode)) return "the FIFO was replaced";
        char byte;
        if (reader >= 0 && ::read(reader, &byte, 1) > 0) return "the FIFO was written";
        return "";
    }
    case At::folder:
        return S_ISDIR(st.st_mode) ? "" : "the folder was replaced";
    case At::others_file:
        return S_ISREG(st.st_mode) && st.st_uid == kNobody && read_all(kName) == "theirs\n"
                   ? ""
                   : "another user's file was changed";
    }
    return "";
}

// Runs in a fresh process (the first dump of a run is the one that
// empties), as nobody when as_nobody: the case's working folder is a sticky
// folder anyone may write in, as /tmp is; the files its name may lead to are
// in a folder of their own. Two dumps; 0 when both left everything as it
// must be, else 1 with the reason on stderr.
int run_case(const DumpCase& c, bool as_nobody)
{
    if (as_nobody && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
        return fail("cannot become nobody");
    ::alarm(20); // a dump that waits on a FIFO ends the process by SIGALRM
    const mode_t mask = ::umask(022);
    ::umask(mask);
    char work[] = "/tmp/zudezud-memlog-XXXXXX", other[] = "/tmp/zudezud-memlog-XXXXXX";
    if (!::mkdtemp(work) || !::mkdtemp(other)) return fail("no temporary folder");
    const std::string secret = std::string(other) + "/secret";
    {
        std::ofstream(secret, std::ios::binary) << "kept\n";
    }
    int reader = -1;
    bool made =
        ::chmod(work, 01777) == 0 && ::chmod(secret.c_str(), 0600) == 0 && ::chdir(work) == 0;
    switch (c.at) {
    case At::nothing:
        break;
    case At::own_file:
        std::ofstream(kName, std::ios::binary) << "before\n";
        break;
    case At::link_to_file:
    case At::others_link:
        made = made && ::symlink(secret.c_str(), kName) == 0;
        if (c.at == At::others_link) made = made && ::lchown(kName, kNobody, kNobody) == 0;
        break;
    case At::dangling_link:
        made = made && ::symlink((secret + ".none").c_str(), kName) == 0;
        break;
    case At::hard_link:
        made = made && ::link(secret.c_str(), kName) == 0;
        break;
    case At::fifo:
    case At::fifo_read:
        made = made && ::mkfifo(kName, 0666) == 0;
        if (c.at == At::fifo_read) {
            reader = ::open(kName, O_RDONLY | O_NONBLOCK);
            made = made && reader >= 0;
        }
        break;
    case At::folder:
        made = made && ::mkdir(kName, 0755) == 0;
        break;
    case At::others_file:
        std::ofstream(kName, std::ios::binary) << "theirs\n";
        made = made && ::chown(kName, kNobody, kNobody) == 0;
        break;
    }
    std::string why = made ? "" : "cannot set the case up";
    for (const char* who : {"first alert", "second alert"}) {
        if (!why.empty()) break;
        dump_mem_stats(who);
        why = check_after(c, secret, reader, mask);
        if (!why.empty()) why = std::string("after the ") + who + ": " + why;
    }
    if (reader >= 0) ::close(reader);
    // This process ends without running destructors: tidy its folders here.
    if (::chdir("/") != 0) return fail("cannot leave the folder");
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    std::filesystem::remove_all(other, ignored);
    return why.empty() ? 0 : fail(std::string(kName) + " was " + c.name + ": " + why);
}

} // namespace

// Each case as the user running the tests; run as root, every case that an
// ordinary user can meet also as nobody.
TEST(MemoryLogDeathTest, OnlyTheRunsOwnFileIsMadeOrEmptied)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: no dump yet
    const bool root = ::geteuid() == 0;
    for (const DumpCase& c : kCases) {
        if (c.needs_root && !root) continue;
        EXPECT_EXIT(std::_Exit(run_case(c, false)), testing::ExitedWithCode(0), "") << c.name;
        if (root && !c.needs_root) {
            EXPECT_EXIT(std::_Exit(run_case(c, true)), testing::ExitedWithCode(0), "")
                << c.name << ", as nobody";
        }
    }
}
