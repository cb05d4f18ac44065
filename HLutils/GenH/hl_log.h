// The log, "Log.txt": an output stream over a file, as std::ofstream is,
// that also says when the file stops taking what is written. A full disk
// lets the log be opened and then loses every write; so the first write,
// flush or close that fails prints one line on standard error naming the
// file and the cause ("No space left on device"), once for each open, and
// the run goes on without the log (the stream is bad from then on, and
// writing to it does nothing).
#pragma once

#include <atomic>
#include <fstream>
#include <ostream>
#include <string>

class log_file : public std::ostream
{
  public:
    log_file();
    log_file(const log_file&) = delete;
    log_file& operator=(const log_file&) = delete;

    // Opens path for writing (out is always added), as std::ofstream::open
    // does: the state is cleared, or failbit set when it cannot be opened.
    void open(const std::string& path, std::ios::openmode mode = std::ios::out);
    bool is_open() const;
    // Writes out what is buffered and closes; failbit when that fails.
    void close();

  private:
    class watched_buf : public std::filebuf
    {
      public:
        std::string path;
        std::atomic<bool> told{false};
        // A failed write of the file open: the line on standard error,
        // unless told already.
        void failed(int err);

      protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;
        int sync() override;
    };
    watched_buf buf_;
};
