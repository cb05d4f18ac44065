// A lock that no installer holds: `flock -x <folder> sleep <seconds>`, run
// as "nobody" through setpriv when the test runs as root (another user's
// program: "nobody" must be able to open the folder), as the test's own user
// otherwise. flock(1) takes the lock in its own process, whose pid the
// kernel's lock table lists, and keeps it while its child sleeps. Both run
// in a process group of their own and are killed together when this ends;
// should the test die first, the lock goes when the sleep ends.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

class ForeignLock
{
  public:
    explicit ForeignLock(const std::string& folder, int seconds = 60)
    {
        const std::string time = std::to_string(seconds);
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            if (geteuid() == 0)
                execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                       "flock", "-x", folder.c_str(), "sleep", time.c_str(), nullptr);
            else
                execlp("flock", "flock", "-x", folder.c_str(), "sleep", time.c_str(), nullptr);
            _exit(127);
        }
        if (pid_ < 0) return;
        setpgid(pid_, pid_); // either side may come first
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(held_ = listed()) && std::chrono::steady_clock::now() < end) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) { // it could not take the lock
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~ForeignLock() { end(); }
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;

    // True once the lock table lists it as held (not waited for).
    bool held() const { return held_; }
    // The process that holds the lock, as the lock table names it.
    pid_t pid() const { return pid_; }
    void end()
    {
        if (pid_ <= 0) return;
        kill(-pid_, SIGKILL);
        int st = 0;
        waitpid(pid_, &st, 0);
        // The sleep, flock's child, holds the lock until it has ended too.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (listed() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pid_ = -1;
        held_ = false;
    }

  private:
    // Whether /proc/locks has an exclusive flock held by pid_.
    bool listed() const
    {
        std::ifstream in("/proc/locks");
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string number, kind, advisory, mode, pid;
            if (fields >> number >> kind >> advisory >> mode >> pid && kind == "FLOCK" &&
                mode == "WRITE" && pid == std::to_string(pid_))
                return true;
        }
        return false;
    }

    pid_t pid_ = -1;
    bool held_ = false;
};
