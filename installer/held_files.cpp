// The files of a scan another program holds: when each is tried again, and
// when the wait for it ends.
#include "installer/held_files.h"

#include <fstream>
#include <utility>

#include "GenH/hl_types.h"

namespace
{
constexpr long kLeaseBreakSeconds = 45; // the kernel's default
} // namespace

std::uint64_t lease_break_us()
{
    std::ifstream in("/proc/sys/fs/lease-break-time");
    long seconds = kLeaseBreakSeconds;
    if (!(in >> seconds) || seconds < 0) seconds = kLeaseBreakSeconds;
    return static_cast<std::uint64_t>(seconds) * 1000000;
}

void held_files::hold(int k, const std::string& local, std::uint64_t now)
{
    if (break_us == 0) break_us = lease_break_us();
    held_file f;
    f.k = k;
    f.local = local;
    f.holder = file_lease_holder(local);
    f.looked = f.met = f.since = f.tried = now;
    xer << "Another program holds " << local
        << " for itself (a lease: " << file_lease_holder_name(f.holder)
        << "); the other files are looked at meanwhile, and this one once it is let go.\n"
        << std::flush;
    files.push_back(std::move(f));
}

int held_files::due(std::uint64_t now, std::uint64_t* next) const
{
    *next = UINT64_MAX;
    for (int h = 0; h < size(); ++h) {
        const std::uint64_t at = files[h].tried + kHeldRetryUs;
        if (at <= now) return h;
        if (at < *next) *next = at;
    }
    return -1;
}

bool held_files::met_again(int h, std::uint64_t now)
{
    held_file& f = files[h];
    // Tries far apart may meet a new lease, whose break starts anew.
    if (now - f.tried > break_us) f.since = now;
    f.tried = now;
    if (now - f.looked >= kHeldLookUs) {
        f.holder = file_lease_holder(f.local);
        f.looked = now;
    }
    return now - f.since < break_us + kHeldPastUs;
}

void held_files::let_go(int h, std::uint64_t now)
{
    xer << "Signed " << files[h].local << " once it was let go, after "
        << (now - files[h].met) / 1000000 << " s.\n"
        << std::flush;
    files.erase(files.begin() + h);
}
