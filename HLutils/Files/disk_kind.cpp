#include "Files/disk_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "Files/io_map.h"

namespace
{

// statfs's f_type of the kernel's own drivers (linux/magic.h; ntfs3 sets
// "ntfs" in its own source, no header names it).
constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011bab0;
constexpr long kNtfsMagic = 0x5346544e;
constexpr long kNtfs3Magic = 0x7366746e;
constexpr long kFuseMagic = 0x65735546;

constexpr std::size_t kSector = 512;

bool has_at(const unsigned char* s, std::size_t n, std::size_t at, const char* text)
{
    const std::size_t len = std::strlen(text);
    return at + len <= n && std::memcmp(s + at, text, len) == 0;
}

// The mount table writes a space, a tab, a line end and '\' as \ and three
// octal digits.
std::string unescaped(const std::string& s)
{
    const auto octal = [&](std::size_t i) { return s[i] >= '0' && s[i] <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out +=
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The boot sector of an image or a device this user may read; none where
// it cannot be read (a FIFO or anything else is never read).
io_disk_kind kind_of_source(const std::string& source)
{
    if (source.empty() || source[0] != '/') return io_disk_kind::none;
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return io_disk_kind::none;
    struct stat st;
    unsigned char sector[kSector];
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)))
        n = ::pread(fd, sector, sizeof sector, 0);
    ::close(fd);
    return n > 0 ? io_disk_kind_of_boot_sector(sector, static_cast<std::size_t>(n))
                 : io_disk_kind::none;
}

// udev's record of the device a block-device source is.
io_disk_kind kind_of_device(const std::string& source)
{
    struct stat st;
    if (::stat(source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return io_disk_kind::none;
    std::ifstream in("/run/udev/data/b" + std::to_string(major(st.st_rdev)) + ":" +
                     std::to_string(minor(st.st_rdev)));
    std::ostringstream record;
    record << in.rdbuf();
    return io_disk_kind_of_udev_record(record.str());
}

} // namespace

io_disk_kind io_disk_kind_of_boot_sector(const unsigned char* s, std::size_t n)
{
    n = n < kSector ? n : kSector;
    // The OEM name after the jump says NTFS and exFAT; FAT names its own
    // type in the BIOS parameter block (FAT12 and FAT16 at 54, FAT32 at 82).
    if (has_at(s, n, 3, "NTFS    ")) return io_disk_kind::ntfs;
    if (has_at(s, n, 3, "EXFAT   ")) return io_disk_kind::exfat;
    if (has_at(s, n, 54, "FAT") || has_at(s, n, 82, "FAT32   ")) return io_disk_kind::fat;
    return io_disk_kind::none;
}

io_disk_kind io_disk_kind_of_fuse_type(const std::string& type)
{
    const std::string prefix = "fuse.";
    if (type.compare(0, prefix.size(), prefix) != 0) return io_disk_kind::none;
    const std::string sub = type.substr(prefix.size());
    if (sub == "fusefat" || sub == "vfat" || sub == "fat" || sub == "msdos")
        return io_disk_kind::fat;
    if (sub == "exfat" || sub == "exfat-fuse") return io_disk_kind::exfat;
    if (sub == "ntfs" || sub == "ntfs-3g" || sub == "lowntfs-3g") return io_disk_kind::ntfs;
    return io_disk_kind::none;
}

io_disk_kind io_disk_kind_of_udev_record(const std::string& record)
{
    std::istringstream lines(record);
    const std::string key = "E:ID_FS_TYPE=";
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, key.size(), key) != 0) continue;
        const std::string type = line.substr(key.size());
        if (type == "vfat" || type == "msdos") return io_disk_kind::fat;
        if (type == "exfat") return io_disk_kind::exfat;
        if (type == "ntfs" || type == "ntfs3") return io_disk_kind::ntfs;
        return io_disk_kind::none;
    }
    return io_disk_kind::none;
}

io_disk_kind io_disk_kind_of(const std::string& path)
{
    // A name the disk refused is not there: its folder tells.
    std::string p = path.empty() ? "." : path;
    struct statfs sf;
    while (::statfs(p.c_str(), &sf) != 0) {
        while (p.size() > 1 && p.back() == '/')
            p.pop_back();
        const std::string::size_type slash = p.rfind('/');
        if (slash == std::string::npos)
            p = ".";
        else if (slash == 0)
            p = "/";
        else
            p.resize(slash);
        if (p == "/" || p == ".") {
            if (::statfs(p.c_str(), &sf) != 0) return io_disk_kind::none;
            break;
        }
    }
    switch (static_cast<long>(sf.f_type)) {
    case kMsdosMagic:
        return io_disk_kind::fat;
    case kExfatMagic:
        return io_disk_kind::exfat;
    case kNtfsMagic:
    case kNtfs3Magic:
        return io_disk_kind::ntfs;
    case kFuseMagic:
        break;
    default:
        return io_disk_kind::none;
    }
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return io_disk_kind::none;
    for (const io_mount& m : io_mount_table()) {
        if (m.major != major(st.st_dev) || m.minor != minor(st.st_dev)) continue;
        io_disk_kind k = io_disk_kind_of_fuse_type(m.type);
        const std::string source = unescaped(m.source);
        if (k == io_disk_kind::none) k = kind_of_source(source);
        if (k == io_disk_kind::none) k = kind_of_device(source);
        return k;
    }
    return io_disk_kind::none;
}
