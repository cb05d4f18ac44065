// Temporary files beside an entry's target: their names, making and writing
// one, and the sweep of those a dead run left behind.
#include "Files/zip_temps.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Files/case_desens.h"
#include "Files/io_shortage.h"
#include "GenH/hl_types.h"
#include "UTL/UTL_time.h"

namespace
{

// Letters of the random part of a temporary name.
constexpr const char kTempLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

} // namespace

std::string zip_temp_name_near(const std::string& path)
{
    // Per thread: a name may be asked for on any thread, and one generator
    // is not safe to share.
    static thread_local std::mt19937 rng(std::random_device{}());
    std::string folder;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) folder = path.substr(0, slash + 1);
    std::string name = folder + kZipTempPrefix;
    for (int i = 0; i < kZipTempRandom; ++i)
        name += kTempLetters[rng() % (sizeof(kTempLetters) - 1)];
    return name;
}

int zip_create_temp(const std::string& p, std::string* tmp, int* err, int dir)
{
    int fd = -1;
    for (int i = 0; i < kZipTempTries && fd < 0; ++i) {
        *tmp = zip_temp_name_near(p);
        if (const int fault = io_open_fault(kOpenTemp, *tmp)) {
            errno = fault;
            break;
        }
        fd = openat(dir, tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) *err = errno;
    return fd;
}

int zip_write_all(int fd, const char* data, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (w == 0) return EIO;
        data += w;
        n -= (size_t)w;
    }
    return 0;
}

bool zip_is_temp_name(const std::string& name)
{
    const size_t prefix = std::strlen(kZipTempPrefix);
    if (name.size() != prefix + kZipTempRandom || name.compare(0, prefix, kZipTempPrefix) != 0)
        return false;
    for (size_t i = prefix; i < name.size(); ++i)
        if (name[i] == '\0' || !std::strchr(kTempLetters, name[i])) return false;
    return true;
}

namespace
{

// Whether the entry of that name and kind is a dead run's temporary file:
// only what the extraction makes, a file or a link, never a folder; a file
// only once it is min_age_s old (when that is above 0).
bool is_stale_temp(const std::string& entry, const struct stat& st, int min_age_s)
{
    if (!zip_is_temp_name(entry)) return false;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return false;
    if (!S_ISREG(st.st_mode) || min_age_s <= 0) return true;
    const std::int64_t now_s = static_cast<std::int64_t>(UTL_raw_clock_now() / 1000000u);
    return now_s - static_cast<std::int64_t>(st.st_mtime) >= min_age_s;
}

} // namespace

int zip_remove_stale_temps(const std::string& folder, int min_age_s)
{
    std::string path = app_path + folder;
    const std::vector<std::string>* names = folder_names(path);
    if (!names) return 0;
    int removed = 0;
    for (const std::string& entry : *names) {
        struct stat st;
        if (!zip_is_temp_name(entry) || lstat((path + entry).c_str(), &st) != 0) continue;
        if (is_stale_temp(entry, st, min_age_s) && unlink((path + entry).c_str()) == 0) ++removed;
    }
    if (removed) folder_memo_forget(path);
    return removed;
}

int zip_remove_stale_temps_at(int dir, int min_age_s)
{
    const int list_fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0) return 0;
    DIR* d = fdopendir(list_fd);
    if (!d) {
        close(list_fd);
        return 0;
    }
    std::vector<std::string> names;
    while (const dirent* e = readdir(d))
        if (zip_is_temp_name(e->d_name)) names.push_back(e->d_name);
    closedir(d);
    int removed = 0;
    for (const std::string& entry : names) {
        struct stat st;
        if (fstatat(dir, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (is_stale_temp(entry, st, min_age_s) && unlinkat(dir, entry.c_str(), 0) == 0) ++removed;
    }
    return removed;
}
