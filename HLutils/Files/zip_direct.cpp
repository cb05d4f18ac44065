// The zip64 extra field, and entries read straight from the archive's file.
#include "Files/zip_direct.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace
{

// The zip64 extra field's header id (APPNOTE 4.5.3).
constexpr unsigned kZip64FieldId = 0x0001;
// A local header: its signature, its length before the name, and where its
// method, name length and extra length lie (APPNOTE 4.3.7).
constexpr unsigned long kLocalSignature = 0x04034b50;
constexpr size_t kLocalHeader = 30;
constexpr size_t kLocalMethod = 8;
constexpr size_t kLocalNameLength = 26;
constexpr size_t kLocalExtraLength = 28;
// Compressed bytes read at once.
constexpr size_t kReadAhead = 256u << 10;

unsigned long little_endian(const unsigned char* p, int bytes)
{
    unsigned long v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The current entry as minizip gives it (raw) and the 8-byte values of its
// zip64 field, in order: uncompressed size, compressed size, local header
// offset, each there only where the directory's 32-bit field holds
// 0xFFFFFFFF. How many there are; 0 without the field.
int zip64_values(unzFile zip, unz_file_info64* raw, ZPOS64_T values[3])
{
    if (unzGetCurrentFileInfo64(zip, raw, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return 0;
    std::vector<unsigned char> extra(raw->size_file_extra);
    if (extra.empty() || unzGetCurrentFileInfo64(zip, raw, nullptr, 0, extra.data(),
                                                 uLong(extra.size()), nullptr, 0) != UNZ_OK)
        return 0;
    for (size_t at = 0; at + 4 <= extra.size();) {
        const unsigned id = unsigned(little_endian(&extra[at], 2));
        const size_t size = little_endian(&extra[at + 2], 2);
        if (at + 4 + size > extra.size()) return 0;
        if (id == kZip64FieldId) {
            const int count = int(std::min<size_t>(3, size / 8));
            for (int k = 0; k < count; ++k)
                values[k] = ZPOS64_T(little_endian(&extra[at + 4 + 8 * k], 4)) |
                            ZPOS64_T(little_endian(&extra[at + 8 + 8 * k], 4)) << 32;
            return count;
        }
        at += 4 + size;
    }
    return 0;
}

// Reads [at, at + n) of fd into buf: how many bytes it got (fewer where the
// file ends), -1 when it fails.
ssize_t read_at(int fd, char* buf, size_t n, ZPOS64_T at)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = pread(fd, buf + got, n - got, off_t(at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += size_t(r);
    }
    return ssize_t(got);
}

} // namespace

bool zip64_sizes(unzFile zip, unz_file_info64* info)
{
    if (info->uncompressed_size != kZip64Marker && info->compressed_size != kZip64Marker)
        return false;
    unz_file_info64 raw;
    ZPOS64_T values[3];
    const int count = zip64_values(zip, &raw, values);
    int k = 0;
    if (raw.uncompressed_size == kZip64Marker && k < count) info->uncompressed_size = values[k++];
    if (raw.compressed_size == kZip64Marker && k < count) info->compressed_size = values[k++];
    return k > 0;
}

ZPOS64_T zip64_header(unzFile zip)
{
    unz_file_info64 raw;
    ZPOS64_T values[3];
    const int count = zip64_values(zip, &raw, values);
    const int sizes =
        (raw.uncompressed_size == kZip64Marker) + (raw.compressed_size == kZip64Marker);
    return sizes < count ? values[sizes] : kZip64NoHeader;
}

int zip_direct_data_at(int fd, ZPOS64_T header, const unz_file_info64& info, ZPOS64_T* at)
{
    unsigned char h[kLocalHeader];
    const ssize_t got = read_at(fd, reinterpret_cast<char*>(h), sizeof h, header);
    if (got != ssize_t(sizeof h)) return UNZ_ERRNO;
    if (little_endian(h, 4) != kLocalSignature ||
        little_endian(h + kLocalMethod, 2) != info.compression_method ||
        little_endian(h + kLocalNameLength, 2) != info.size_filename)
        return UNZ_BADZIPFILE;
    *at = header + kLocalHeader + info.size_filename + little_endian(h + kLocalExtraLength, 2);
    return UNZ_OK;
}

void zip_direct_open(zip_direct_entry& e, int fd, ZPOS64_T at, const unz_file_info64& info,
                     z_stream* z)
{
    e.fd = fd;
    e.z = z;
    e.at = at;
    e.left = info.compressed_size;
    e.size_left = info.uncompressed_size;
    e.crc = crc32(0, nullptr, 0);
    e.want_crc = info.crc;
    e.ended = false;
    if (z) {
        z->next_in = nullptr;
        z->avail_in = 0;
    }
}

int zip_direct_read(zip_direct_entry& e, char* buf, unsigned n)
{
    if (n > e.size_left) n = unsigned(e.size_left);
    size_t got = 0;
    if (!e.z) {
        const ssize_t r = read_at(e.fd, buf, size_t(std::min<ZPOS64_T>(n, e.left)), e.at);
        if (r < 0) return -1;
        got = size_t(r);
        e.at += got;
        e.left -= got;
    } else {
        z_stream& z = *e.z;
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = n;
        while (z.avail_out > 0 && !e.ended) {
            if (z.avail_in == 0) {
                if (!e.in) e.in.reset(new char[kReadAhead]);
                const size_t want = size_t(std::min<ZPOS64_T>(kReadAhead, e.left));
                const ssize_t r = want ? read_at(e.fd, e.in.get(), want, e.at) : 0;
                if (r < 0) return -1;
                if (r == 0) break; // the data ends early: the size tells
                e.at += ZPOS64_T(r);
                e.left -= ZPOS64_T(r);
                z.next_in = reinterpret_cast<Bytef*>(e.in.get());
                z.avail_in = uInt(r);
            }
            const int res = inflate(&z, Z_NO_FLUSH);
            if (res == Z_STREAM_END)
                e.ended = true;
            else if (res != Z_OK)
                return -1;
        }
        got = n - z.avail_out;
    }
    e.crc = crc32(e.crc, reinterpret_cast<const Bytef*>(buf), uInt(got));
    e.size_left -= got;
    return int(got);
}

int zip_direct_close(zip_direct_entry& e)
{
    return e.size_left == 0 && e.crc != e.want_crc ? UNZ_CRCERROR : UNZ_OK;
}
