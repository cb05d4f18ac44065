// Small file fixtures shared by the file tests: folder listings, shell
// commands run for their output, sparse files past 4 GiB, and a process
// short of descriptors.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// The names in a folder, sorted, without "." and ".."; empty when the
// folder cannot be read.
std::vector<std::string> list_dir(const std::string& path);

// How many of the extraction's temporary files (zip_is_temp_name) a folder
// (ending in '/') holds; with_bytes: only those that hold bytes already.
int zip_temps_in(const std::string& folder, bool with_bytes = false);

// Returns once a file written now gets another change time than the file
// at p has (the disk's clock ticks coarsely), so a write to p moves it.
void wait_past_change_time(const std::string& p);

// Puts another file, holding bytes, in the place of the one at p, with its
// dates (as a copy that keeps dates does): a new file under the old name.
void replace_keeping_dates(const std::string& p, const std::string& bytes);

// Standard output and standard error of a shell command, as one text.
std::string run_command(const std::string& cmd);

// Offsets of the marks write_sparse_marked puts into a file of size bytes:
// the start, across the 4 GiB line, and the end.
std::vector<off_t> sparse_mark_offsets(off_t size);
// The mark written at each of them (7 bytes).
constexpr const char* kSparseMark = "zudezud";

// Makes a sparse file of size bytes holding kSparseMark at the offsets
// above, so a length or offset cut to 32 bits changes what is read. False
// when the file system keeps it whole (the caller skips); a file that
// cannot be made fails the test.
bool write_sparse_marked(const std::string& path, off_t size);

// Descriptors held while it lives, so that the process may open only `left`
// more: its limit of open files is lowered to those open now plus `room`
// first (the lower limit stays), so that the hold itself stays small. For a
// child process (run_in_child): the limit is the whole process's.
class HeldDescriptors
{
  public:
    HeldDescriptors(int left, int room = 64);
    ~HeldDescriptors() { release(); }
    HeldDescriptors(const HeldDescriptors&) = delete;
    HeldDescriptors& operator=(const HeldDescriptors&) = delete;
    void release();
    std::size_t held() const { return fds_.size(); }

  private:
    std::vector<int> fds_;
};

// The descriptors this process has open.
int open_descriptors();
