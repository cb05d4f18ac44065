// The log stream and the one line that tells of its lost writes.
#include "GenH/hl_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

log_file::log_file() : std::ostream(nullptr)
{
    init(&buf_);
}

void log_file::open(const std::string& path, std::ios::openmode mode)
{
    if (!buf_.open(path, mode | std::ios::out)) {
        setstate(std::ios::failbit);
        return;
    }
    buf_.path = path;
    buf_.told = false;
    clear();
}

bool log_file::is_open() const
{
    return buf_.is_open();
}

void log_file::close()
{
    const bool was_open = buf_.is_open();
    errno = 0;
    if (buf_.close()) return;
    // Writing out the rest has told of its own failure; the close itself
    // (a network disk reports lost writes there) may fail alone.
    if (was_open) buf_.failed(errno);
    setstate(std::ios::failbit);
}

void log_file::watched_buf::failed(int err)
{
    if (told.exchange(true)) return;
    std::fprintf(stderr, "Zudezud: cannot write the log file %s (%s); going on without it.\n",
                 path.c_str(), err ? std::strerror(err) : "unknown reason");
}

// Each write the file refuses is told, while it is open: writing to a
// closed log fails without saying anything, as std::ofstream's does.
log_file::watched_buf::int_type log_file::watched_buf::overflow(int_type c)
{
    const bool open = is_open();
    errno = 0;
    const int_type r = std::filebuf::overflow(c);
    if (open && traits_type::eq_int_type(r, traits_type::eof())) failed(errno);
    return r;
}

std::streamsize log_file::watched_buf::xsputn(const char* s, std::streamsize n)
{
    const bool open = is_open();
    errno = 0;
    const std::streamsize r = std::filebuf::xsputn(s, n);
    if (open && r < n) failed(errno);
    return r;
}

int log_file::watched_buf::sync()
{
    const bool open = is_open();
    errno = 0;
    const int r = std::filebuf::sync();
    if (open && r != 0) failed(errno);
    return r;
}
