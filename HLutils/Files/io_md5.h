// MD5 digest (RFC 1321) and file signatures.
//
// A file is opened under the path rules (io_map) and signed through its
// descriptor in 32 KiB reads, which costs less than mapping it and walking the
// mapped pages;
// md5_file_signer feeds a file a budget of bytes at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Files/io_map.h"

struct MD5_CTX {
    uint32_t i[2];            // bits fed so far, mod 2^64, low word first
    uint32_t buf[4];          // state
    unsigned char in[64];     // current partial block
    unsigned char digest[16]; // filled by MD5Final
};

void MD5Init(MD5_CTX* ctx);
// Feeds length & 0xFFFF bytes: one call takes at most 65535 bytes.
void MD5Update(MD5_CTX* ctx, const unsigned char* data, unsigned int length);
// Feeds data of any length (64-bit, so files over 4 GiB sign correctly).
void MD5UpdateWide(MD5_CTX* ctx, const unsigned char* data, uint64_t length);
// Pads, appends the bit count and stores the digest; the context is kept.
void MD5Final(MD5_CTX* ctx);

// 32 lower-case hex digits of the digest, byte 0 first.
std::string md5_digest_text(const MD5_CTX& ctx);

// A file signed in pieces, so that the caller can stop between them (a scan
// that must keep its window answering while it reads a huge file):
//   md5_file_signer s; if (s.open_file(path) == 0) while (!s.done()) s.feed(budget);
// open_file starts over on another file; the buffer is kept.
class md5_file_signer
{
  public:
    md5_file_signer();
    ~md5_file_signer();
    md5_file_signer(const md5_file_signer&) = delete;
    md5_file_signer& operator=(const md5_file_signer&) = delete;

    // Opens the file as calc_file_md5 does. 0, 20006 when it cannot be
    // read, or the errno when the program itself is short of descriptors or
    // memory (io_short_of_resources): nothing is known of the file then, not
    // even its stamp, and it may be opened again; or EAGAIN when another
    // program holds the file (io_held_by_another): its stamp is kept, and it
    // may be opened again once the holder lets go. as_spelt: the name as
    // spelt only (io_open_read): one that is not there so answers ENOENT or
    // ENOTDIR, and the letter-case repair may find it.
    int open_file(const std::string& path, size_t user_part = 0, bool as_spelt = false);
    // Lets go of the file before its end (the signer may open another).
    void close();
    // Reads and feeds 32 KiB pieces (the last one shorter), at least one,
    // until max_bytes were fed or the file is done. 0, or 20006 when the file
    // cannot be read or is cut short: it then has no signature. A read that
    // fails for the program's own want (io_short_of_resources) answers its
    // errno and keeps the file open where it was: feed may go on later.
    int feed(uint64_t max_bytes);
    bool done() const { return at == size && signed_ok; }
    uint64_t bytes_done() const { return at; }
    uint64_t bytes_total() const { return size; }
    // 32 lower-case hex digits once done().
    const std::string& signature() const { return digest; }
    // The status of the file as it was opened; of one there that would not
    // open (no permission), as it was then; empty when none was there.
    const io_file_stamp& stamp() const { return opened; }

  private:
    io_mapping file; // open (not mapped) while signing
    MD5_CTX ctx;
    uint64_t at = 0, size = 0;
    io_file_stamp opened;
    bool signed_ok = false;
    std::vector<unsigned char> buf;
    std::string digest;
};

// Test hook: the signer reads its pieces through fn (a slow disk) instead of
// pread. nullptr restores pread; returns the previous hook.
using md5_read_fn = ssize_t (*)(int fd, void* buf, size_t count, off_t offset);
md5_read_fn md5_set_read_hook(md5_read_fn fn);

// Signs a whole file. 0 on success, 20006 when the file cannot be read, or
// the errno of the program's own shortage, or of another program's hold on
// the file, as open_file and feed answer it
// (the signature is then left as it was, so a preset "NONE" stays). The first
// user_part characters of path are a folder the user chose (io_map_open).
int calc_file_md5(const std::string& path, std::string& signature, size_t user_part = 0);
