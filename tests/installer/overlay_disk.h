// For tests of the temporary folder on the disks a live system's /tmp lies
// on: a mount namespace of the process's own, and in it an overlay whose
// layers lie on two tmpfs disks, without xino, so that a folder in it reports
// the overlay's device and a file the upper layer's.
#pragma once

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/mount_namespace.h"

// Whether own_mount_namespace() can be had here, tried in a child: a test
// that re-runs its body elsewhere (under Xvfb) skips before it does.
inline bool mount_namespace_possible()
{
    const pid_t pid = ::fork();
    if (pid == 0) _exit(own_mount_namespace() ? 0 : 1);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// An overlay mounted at the new folder `at` while it lives, its lower and
// upper layers on tmpfs disks of their own at `at` + ".lower" and ".upper".
// Needs own_mount_namespace() first.
class OverlayDisk
{
  public:
    explicit OverlayDisk(const std::string& at) : at_(at)
    {
        const std::string lower = at + ".lower", upper = at + ".upper";
        for (const std::string& d : {at, lower, upper})
            ::mkdir(d.c_str(), 0755);
        if (!mount_on(lower, "tmpfs", "tmpfs", "size=8m") ||
            !mount_on(upper, "tmpfs", "tmpfs", "size=8m"))
            return;
        ::mkdir((upper + "/data").c_str(), 0755);
        ::mkdir((upper + "/work").c_str(), 0755);
        ok_ = mount_on(at, "overlay", "overlay",
                       "lowerdir=" + lower + ",upperdir=" + upper + "/data,workdir=" + upper +
                           "/work,xino=off");
    }
    ~OverlayDisk()
    {
        for (auto m = mounted_.rbegin(); m != mounted_.rend(); ++m)
            ::umount2(m->c_str(), MNT_DETACH);
    }
    OverlayDisk(const OverlayDisk&) = delete;
    OverlayDisk& operator=(const OverlayDisk&) = delete;

    bool ok() const { return ok_; }
    const std::string& why() const { return why_; } // when not ok

    // Whether a folder and a file in it report two devices, as a live
    // system's do.
    bool shows_two_devices() const
    {
        const std::string file = at_ + "/.two-devices";
        std::FILE* f = std::fopen(file.c_str(), "w");
        if (!f) return false;
        std::fclose(f);
        struct stat folder, in;
        const bool two = ::stat(at_.c_str(), &folder) == 0 && ::stat(file.c_str(), &in) == 0 &&
                         folder.st_dev != in.st_dev;
        ::unlink(file.c_str());
        return two;
    }

  private:
    bool mount_on(const std::string& where, const char* what, const char* type,
                  const std::string& options)
    {
        if (::mount(what, where.c_str(), type, 0, options.c_str()) != 0) {
            why_ =
                std::string("cannot mount ") + type + " on " + where + ": " + std::strerror(errno);
            return false;
        }
        mounted_.push_back(where);
        return true;
    }

    std::string at_, why_;
    std::vector<std::string> mounted_;
    bool ok_ = false;
};

// The names in folder that begin with "zudezud-", one a line.
inline std::string temps_in(const std::string& folder)
{
    std::string found;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::strncmp(e->d_name, "zudezud-", 8) == 0) found += std::string(e->d_name) + "\n";
        ::closedir(d);
    }
    return found;
}
