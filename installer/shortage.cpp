// The installer's own shortage of open files or memory: the waits of the
// list phases and of an installation, and their one stop.
#include "installer/shortage.h"

#include "Files/io_shortage.h"
#include "Files/io_utils.h"
#include "GenC/hl_alert.h"
#include "GenH/hl_types.h"
#include "UTL/UTL_time.h"
#include "installer/retry.h"

constexpr int kLineShortStop = 60;

namespace
{
struct waiter_state {
    std::uint64_t since = 0; // first try that met the shortage, 0: not waiting
    std::uint64_t last = 0;  // the last such try
    int err = 0;
};

struct shortage_state {
    waiter_state waiters[kShortWaiters];
    int stopped = 0;    // the errno that stopped the work, 0
    std::string doing;  // what the stopped work was doing
    long waits = 0;     // waits begun since no waiter last waited
    bool turns = false; // an installation's waiter has waited since the reset
};
shortage_state sh;

bool installing_waiter(int waiter)
{
    return (waiter >= kNetSlotFirstStream && waiter < kNetSlots) || waiter == kShortExtraction;
}

// A spell of waits: some waiter waits.
bool any_waiting()
{
    for (const waiter_state& w : sh.waiters)
        if (w.since != 0) return true;
    return false;
}

const char* doing_of(int waiter)
{
    return installing_waiter(waiter) ? kShortInstalling : kShortLists;
}
} // namespace

std::string shortage_stopped_line(const std::string& doing, int err)
{
    return io_shortage_words(doing + " (" + error_str(err) + ")", "I have stopped") + " " +
           kShortageCure + ", then choose the folder again with the DESTINATION button below.";
}

std::string shortage_alert_cure()
{
    return std::string(kShortageCure) + ", then choose the destination again.";
}

int shortage_wait(int waiter, int err, const std::string& what, bool ours_running)
{
    waiter_state& w = sh.waiters[waiter];
    const std::uint64_t now = xtim_class::microsecs();
    if (w.since == 0) {
        // Once for a spell of waits, however many waiters and tries it
        // takes: a long installation short of descriptors would write a
        // line for every file.
        if (!any_waiting())
            xer << "Short of open files or memory (" << error_str(err) << ") at " << what
                << ": waiting for some to be free.\n"
                << std::flush;
        sh.turns = sh.turns || installing_waiter(waiter);
        ++sh.waits;
        w.since = now;
    }
    w.last = now;
    w.err = err;
    // Ours running give theirs back when they end: the wait goes on.
    if (ours_running || now - w.since < kShortWaitUs) return 1;
    const std::uint64_t waited_s = (now - w.since) / 1000000;
    sh.stopped = err;
    sh.doing = doing_of(waiter);
    for (waiter_state& any : sh.waiters)
        any = waiter_state();
    sh.waits = 0;
    xer << "Stopped " << sh.doing << ": the installer itself could not open more files ("
        << error_str(err) << ") at " << what << " for " << waited_s
        << " seconds; nothing more was fetched or changed.\n"
        << std::flush;
    __VOVARU_alert(kWinMain, io_shortage_words(sh.doing, "I have stopped"),
                   "Error: " + error_str(err), "File/" + what, shortage_alert_cure(), t_alert,
                   "shortage", kLineShortStop);
    return 0;
}

void shortage_over(int waiter)
{
    if (sh.waiters[waiter].since == 0) return;
    sh.waiters[waiter] = waiter_state();
    if (any_waiting()) return;
    xer << "Had open files again after " << sh.waits << " wait(s) for them.\n" << std::flush;
    sh.waits = 0;
}

bool shortage_may_try(int waiter)
{
    const waiter_state& w = sh.waiters[waiter];
    return w.since == 0 || xtim_class::microsecs() - w.last >= kShortRetryUs;
}

bool shortage_waits(int waiter)
{
    return sh.waiters[waiter].since != 0;
}

bool shortage_any()
{
    return any_waiting();
}

bool shortage_taking_turns()
{
    return sh.turns;
}

int shortage_stopped()
{
    return sh.stopped;
}

std::string shortage_status(bool installing)
{
    if (sh.stopped) return shortage_stopped_line(sh.doing, sh.stopped);
    for (int i = 0; i < kShortWaiters; ++i)
        if (sh.waiters[i].since != 0 && installing_waiter(i) == installing)
            return io_shortage_waiting_words(error_str(sh.waiters[i].err), doing_of(i));
    return "";
}

long shortage_due_us(std::uint64_t now)
{
    long due = -1;
    for (const waiter_state& w : sh.waiters)
        if (w.since != 0) due = sooner_due(due, due_in_us(now, w.last, kShortRetryUs));
    return due;
}

void shortage_reset()
{
    sh = shortage_state();
}
