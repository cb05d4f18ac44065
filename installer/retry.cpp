// Retry pacing of the network slots.
#include "installer/retry.h"

#include <algorithm>
#include <map>
#include <utility>

#include "OOPS_cpp/http.h"
#include "UTL/UTL_time.h"

namespace
{

// A file's failed tries in a row on one server, and when it may be asked
// again.
struct paced_try {
    int fails = 0;
    std::uint64_t due_us = 0;
};

// When each slot failed last, and whether it did since the last clearing;
// the paced tries of each file on each server, and the servers that asked
// for a wait.
struct retry_state {
    std::uint64_t fail_us[kNetSlots] = {};
    bool has_failed[kNetSlots] = {};
    std::map<std::pair<int, int>, paced_try> tries; // by file and server
    std::map<int, std::uint64_t> server_due_us;     // by server: its Retry-After
};
retry_state retries;

constexpr std::uint64_t kRetryUs = static_cast<std::uint64_t>(kRetrySeconds * 1000000);

std::uint64_t us_of(double secs)
{
    return static_cast<std::uint64_t>(secs * 1000000);
}

} // namespace

list_fetch_struct list_fetch;

int slot_may_start(int slot)
{
    if (!retries.has_failed[slot]) return 1;
    return xtim_class::microsecs() - retries.fail_us[slot] >= kRetryUs;
}

void slot_failed(int slot)
{
    retries.has_failed[slot] = true;
    retries.fail_us[slot] = xtim_class::microsecs();
}

void slot_failures_clear()
{
    for (int i = 0; i < kNetSlots; ++i)
        retries.has_failed[i] = false;
    list_fetch = list_fetch_struct();
}

long slot_retry_due_us(std::uint64_t now)
{
    long due = -1;
    for (int i = 0; i < kNetSlots; ++i)
        if (retries.has_failed[i])
            due = sooner_due(due, due_in_us(now, retries.fail_us[i], kRetryUs));
    return due;
}

void pace_reset()
{
    retries.tries.clear();
    retries.server_due_us.clear();
}

void pace_failed(int file, int server, double retry_after)
{
    const std::uint64_t now = xtim_class::microsecs();
    paced_try& t = retries.tries[{file, server}];
    t.fails += 1;
    double pause = kPaceFirstSecs;
    for (int k = 1; k < t.fails && pause < kPaceMostSecs; ++k)
        pause *= 2;
    t.due_us = now + us_of(std::min(pause, kPaceMostSecs));
    if (retry_after >= 0) {
        std::uint64_t& due = retries.server_due_us[server];
        due = std::max(due, now + us_of(std::min(retry_after, kRetryAfterMostSecs)));
    }
}

std::uint64_t pace_wait_us(int file, int server, std::uint64_t now)
{
    std::uint64_t due = 0;
    const auto t = retries.tries.find({file, server});
    if (t != retries.tries.end()) due = t->second.due_us;
    const auto s = retries.server_due_us.find(server);
    if (s != retries.server_due_us.end()) due = std::max(due, s->second);
    return due > now ? due - now : 0;
}

long due_in_us(std::uint64_t now, std::uint64_t since, std::uint64_t after)
{
    if (now - since >= after) return -1;
    return static_cast<long>(after - (now - since));
}

long sooner_due(long a, long b)
{
    if (a < 0) return b;
    if (b < 0) return a;
    return a < b ? a : b;
}
