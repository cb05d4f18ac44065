// Entries whose directory record minizip reads short, and their reading
// straight from the archive's file. The zip format moves an entry's sizes and
// its local header's offset into the zip64 extra field (header id 0x0001)
// when they do not fit 32 bits, or when the writer did not know them in
// advance (Info-ZIP's `zip` reading a pipe or with -fz, Python's zipfile for
// large entries), and leaves 0xFFFFFFFF in the 32-bit fields. Debian's
// minizip (1.1) compares those with (unsigned long)-1, 64 bits wide on 64-bit
// Linux, so it never reads the field: its record keeps 0xFFFFFFFF, its
// reading of such an entry stops at 4 GiB - 1 bytes without checking the
// CRC, and it cannot find a local header past 4 GiB.
// Such an entry's sizes are taken from the field here (zip64_sizes); its
// local header offset is taken from there when minizip cannot open the entry
// at its own (zip64_header). Its bytes are then read by zip_direct_read from
// the archive's file: inflated here, never beyond its compressed bytes,
// counted against its size and checksummed against its CRC as minizip would.
// May call: POSIX pread, zlib's inflate and crc32, minizip's entry record.
// Called by: the zip extraction (io_zip).
#pragma once

#include <zlib.h>

#include <minizip/unzip.h>

#include <memory>

// The value of a 32-bit field whose true value is in the zip64 field.
constexpr ZPOS64_T kZip64Marker = 0xFFFFFFFFu;
// No offset from the zip64 field.
constexpr ZPOS64_T kZip64NoHeader = ~ZPOS64_T(0);

// Puts the zip64 field's sizes of the current entry of zip into info where
// minizip left 0xFFFFFFFF; true when it did so for any (the entry must then
// be read by zip_direct_read). A field that is absent or too short leaves
// the value as it is.
bool zip64_sizes(unzFile zip, unz_file_info64* info);

// The local header offset the current entry's zip64 field holds (after the
// sizes it holds); kZip64NoHeader when it holds none.
ZPOS64_T zip64_header(unzFile zip);

// Where the entry's compressed bytes begin, from its local header at
// header in the archive's file fd: UNZ_BADZIPFILE when no local header of
// this entry is there (another signature, method or name length),
// UNZ_ERRNO when it cannot be read.
int zip_direct_data_at(int fd, ZPOS64_T header, const unz_file_info64& info, ZPOS64_T* at);

// An entry being read from the archive's file.
struct zip_direct_entry {
    int fd = -1;                // the archive's file (not owned)
    z_stream* z = nullptr;      // deflated: the inflater, reset; null: stored
    ZPOS64_T at = 0;            // the next compressed byte
    ZPOS64_T left = 0;          // compressed bytes not yet read
    ZPOS64_T size_left = 0;     // bytes of the entry not yet given out
    uLong crc = 0;              // of the bytes given out
    uLong want_crc = 0;         // the entry's
    bool ended = false;         // inflate reached the stream's end
    std::unique_ptr<char[]> in; // compressed bytes read ahead, made on first use
};

// Starts reading the entry info whose compressed bytes begin at at in fd.
// z: a reset raw inflater for a deflated entry, null for a stored one.
void zip_direct_open(zip_direct_entry& e, int fd, ZPOS64_T at, const unz_file_info64& info,
                     z_stream* z);
// Up to n bytes of the entry into buf, no more than its size: how many (0
// at its end or where its data ends early), -1 when the archive cannot be
// read or its data is damaged.
int zip_direct_read(zip_direct_entry& e, char* buf, unsigned n);
// UNZ_CRCERROR when every byte of the entry was given out and their CRC is
// not the entry's, else UNZ_OK (a short entry is the caller's to tell).
int zip_direct_close(zip_direct_entry& e);
