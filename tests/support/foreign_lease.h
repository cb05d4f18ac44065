// A lease another program holds on a file (fcntl F_SETLEASE, as Samba's
// oplocks are kept): a child process, named "zz_lease_holder" in
// /proc/<pid>/comm, opens the file, takes a lease of the given type (F_WRLCK:
// every other open waits for it; F_RDLCK: only opens for writing do) and
// keeps it until let_go() or the end. It does not obey the kernel's request
// to let go (its SIGIO is ignored), so the test decides when it does; the
// kernel itself breaks the lease only at an open after
// /proc/sys/fs/lease-break-time (45 s by default). A lease needs the file's
// owner or CAP_LEASE: the test's own file. The child makes only system
// calls, so it may be forked from a process with threads; it is killed when
// this ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

class ForeignLease
{
  public:
    ForeignLease(const std::string& file, int type)
    {
        int down[2], up[2]; // to the child, from it
        if (pipe2(down, O_CLOEXEC) != 0) return;
        if (pipe2(up, O_CLOEXEC) != 0) {
            close(down[0]);
            close(down[1]);
            return;
        }
        const char* path = file.c_str();
        pid_ = fork();
        if (pid_ == 0) {
            signal(SIGIO, SIG_IGN);
            prctl(PR_SET_NAME, "zz_lease_holder", 0, 0, 0);
            close(down[1]);
            close(up[0]);
            const int fd = open(path, O_RDONLY | O_CLOEXEC);
            const char taken = fd >= 0 && fcntl(fd, F_SETLEASE, type) == 0 ? 'y' : 'n';
            if (write(up[1], &taken, 1) != 1) _exit(1);
            char command = 0;
            if (read(down[0], &command, 1) == 1) { // let go; else the test has ended
                fcntl(fd, F_SETLEASE, F_UNLCK);
                if (write(up[1], "u", 1) != 1) _exit(1);
                while (read(down[0], &command, 1) == 1) {
                }
            }
            _exit(0);
        }
        close(down[0]);
        close(up[1]);
        to_ = down[1];
        from_ = up[0];
        held_ = pid_ > 0 && answer() == 'y';
    }
    ~ForeignLease()
    {
        if (to_ >= 0) close(to_);
        if (from_ >= 0) close(from_);
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int st = 0;
        waitpid(pid_, &st, 0);
    }
    ForeignLease(const ForeignLease&) = delete;
    ForeignLease& operator=(const ForeignLease&) = delete;

    // True once the lease is taken.
    bool held() const { return held_; }
    pid_t pid() const { return pid_; }
    // The holder lets go of the lease (and keeps the file open): true once
    // it has.
    bool let_go()
    {
        if (!held_ || write(to_, "g", 1) != 1) return false;
        held_ = false;
        return answer() == 'u';
    }

  private:
    // The child's next byte, waited for up to 10 s.
    char answer()
    {
        pollfd p = {from_, POLLIN, 0};
        char c = 0;
        if (poll(&p, 1, 10000) != 1 || read(from_, &c, 1) != 1) return 0;
        return c;
    }

    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    bool held_ = false;
};
