// A mount namespace of the test process's own, for tests that mount disks.
#pragma once

#include <sched.h>
#include <sys/mount.h>

// Puts this process in a mount namespace of its own, every mount private:
// what it mounts then is seen by it and its children alone, and goes with
// them. False where that cannot be (no CAP_SYS_ADMIN).
inline bool own_mount_namespace()
{
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}
