// The program's own shortage of descriptors or memory, and its words.
#include "Files/io_shortage.h"

#include <atomic>
#include <cerrno>

namespace
{
// Null until a test installs a hook; atomic because opens on other threads read it while a test
// swaps it.
std::atomic<io_open_fault_fn> fault_hook{nullptr};
} // namespace

const char* const kShortageCure =
    "Close other programs or raise the limit of open files (ulimit -n)";

bool io_own_shortage(int err)
{
    // Only these four count as the program's own shortage: EAGAIN and EINTR, for example, answer
    // false.
    return err == EMFILE || err == ENFILE || err == ENOMEM || err == ENOBUFS;
}

std::string io_shortage_words(const std::string& doing, const std::string& outcome)
{
    return "I ran short of open files or memory while " + doing + ", so " + outcome + ".";
}

std::string io_shortage_waiting_words(const std::string& error, const std::string& doing)
{
    return "I am short of open files or memory (" + error + ") while " + doing +
           ": I will go on as soon as some are free. " + kShortageCure + ".";
}

io_open_fault_fn io_set_open_fault_hook(io_open_fault_fn fn)
{
    // Gives back the hook it replaced, so a test can put it back when done.
    return fault_hook.exchange(fn, std::memory_order_acq_rel);
}

int io_open_fault(io_open_kind kind, const std::string& path)
{
    const io_open_fault_fn fn = fault_hook.load(std::memory_order_acquire);
    // With no hook set, every open goes on (0).
    return fn ? fn(kind, path) : 0;
}
