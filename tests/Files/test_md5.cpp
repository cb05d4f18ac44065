// MD5 digests (RFC 1321) and file signatures, checked against md5sum.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Files/io_md5.h"
#include "Files/io_utils.h"
#include "support/alert_probe.h"
#include "support/file_fixtures.h"
#include "support/foreign_lease.h"
#include "support/temp_dir.h"

namespace
{

std::string digest_of(const std::string& data)
{
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5UpdateWide(&ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    MD5Final(&ctx);
    return md5_digest_text(ctx);
}

// md5sum of a file, started now and read later, so both can run at once.
class Md5sum
{
  public:
    explicit Md5sum(const std::string& path)
    {
        std::string cmd = "md5sum '" + path + "'";
        pipe_ = popen(cmd.c_str(), "r");
    }
    std::string result()
    {
        if (!pipe_) return "popen failed";
        char buf[256] = {0};
        std::string out = fgets(buf, sizeof buf, pipe_) ? std::string(buf, 32) : "";
        pclose(pipe_);
        pipe_ = nullptr;
        return out;
    }
    ~Md5sum()
    {
        if (pipe_) pclose(pipe_);
    }

  private:
    FILE* pipe_ = nullptr;
};

// Deterministic bytes that are not a repeating pattern of block size.
std::string pseudo_random(size_t n, uint32_t seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = (char)(seed >> 23);
    }
    return s;
}

TEST(Md5, Rfc1321Vectors)
{
    const struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (auto& c : cases)
        EXPECT_EQ(digest_of(c.in), c.want) << '"' << c.in << '"';
}

TEST(Md5, SplitFeedingGivesTheSameDigest)
{
    const std::string data = pseudo_random(200000, 7);
    const std::string whole = digest_of(data);
    for (size_t step : {1u, 63u, 64u, 65u, 4096u, 65535u}) {
        MD5_CTX ctx;
        MD5Init(&ctx);
        for (size_t at = 0; at < data.size(); at += step) {
            size_t n = std::min(step, data.size() - at);
            MD5Update(&ctx, reinterpret_cast<const unsigned char*>(data.data()) + at, (unsigned)n);
        }
        MD5Final(&ctx);
        EXPECT_EQ(md5_digest_text(ctx), whole) << "step " << step;
    }
}

TEST(Md5, UpdateCountsSixteenBitsOfLength)
{
    const std::string data = pseudo_random(65537, 3);
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, p, 65536); // feeds nothing
    MD5Final(&ctx);
    EXPECT_EQ(md5_digest_text(ctx), digest_of(""));

    MD5Init(&ctx);
    MD5Update(&ctx, p, 65537); // feeds one byte
    MD5Final(&ctx);
    EXPECT_EQ(md5_digest_text(ctx), digest_of(data.substr(0, 1)));
}

TEST(Md5, FilesMatchMd5sum)
{
    TempDir dir;
    for (size_t n : {0u, 1u, 55u, 56u, 64u, 65535u, 65536u, 131071u, 1000003u}) {
        const std::string name = "f" + std::to_string(n);
        dir.write(name, pseudo_random(n, (uint32_t)n));
        std::string sig;
        ASSERT_EQ(calc_file_md5(dir / name, sig), 0) << n;
        EXPECT_EQ(sig, Md5sum(dir / name).result()) << n;
        EXPECT_EQ(sig.size(), 32u);
        EXPECT_EQ(sig.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

TEST(Md5, MissingFileKeepsTheSignature)
{
    TempDir dir;
    std::string sig = "NONE";
    EXPECT_EQ(calc_file_md5(dir / "nothing here", sig), kErrFileOpenRead);
    EXPECT_EQ(sig, "NONE");
    // A folder where a file is expected is not a file either.
    dir.mkdir("folder");
    EXPECT_EQ(calc_file_md5(dir / "folder", sig), kErrFileOpenRead);
    EXPECT_EQ(sig, "NONE");
    // Names are repaired for letter case before they count as missing.
    dir.write("Present.bin", "abc");
    EXPECT_EQ(calc_file_md5(dir / "PRESENT.bin", sig), 0);
    EXPECT_EQ(sig, "900150983cd24fb0d6963f7d28e17f72");
}

// Writes n bytes of a repeating pseudo-random block without holding them all.
void write_big(const std::string& path, size_t n)
{
    const std::string block = pseudo_random(1 << 20, 11);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (size_t at = 0; at < n; at += block.size())
        ASSERT_EQ(std::fwrite(block.data(), 1, std::min(block.size(), n - at), f),
                  std::min(block.size(), n - at));
    ASSERT_EQ(std::fclose(f), 0);
}

// A file signed in pieces gives the file's digest; each feed moves on by
// whole pieces, so a caller sees the progress within a big file.
TEST(Md5, SignerInPiecesMatchesMd5sum)
{
    TempDir dir;
    struct {
        size_t size;
        uint64_t budget;
    } cases[] = {{0, 1}, {1, 1}, {32768, 1}, {32769, 32768}, {1000003, 100000}, {1000003, 1}};
    for (const auto& c : cases) {
        const std::string path = dir / ("f" + std::to_string(c.size));
        dir.write("f" + std::to_string(c.size), pseudo_random(c.size, 7));
        md5_file_signer s;
        ASSERT_EQ(s.open_file(path), 0) << c.size;
        EXPECT_EQ(s.bytes_total(), c.size);
        uint64_t last = 0;
        int feeds = 0;
        while (!s.done()) {
            ASSERT_EQ(s.feed(c.budget), 0) << c.size;
            EXPECT_GT(s.bytes_done(), last) << c.size; // every feed makes progress
            EXPECT_LE(s.bytes_done() - last, c.budget + 32768) << c.size;
            last = s.bytes_done();
            ASSERT_LT(++feeds, 1000) << c.size;
        }
        EXPECT_EQ(s.signature(), Md5sum(path).result()) << c.size;
    }
}

// A file cut short between two pieces is unreadable, not signed short.
TEST(Md5, SignerOfAFileCutShortFails)
{
    TempDir dir;
    dir.write("f", pseudo_random(200000, 3));
    md5_file_signer s;
    ASSERT_EQ(s.open_file(dir / "f"), 0);
    ASSERT_EQ(s.feed(1), 0);
    ASSERT_EQ(::truncate((dir / "f").c_str(), 40000), 0);
    int err = 0;
    while (err == 0 && !s.done())
        err = s.feed(1 << 20);
    EXPECT_EQ(err, kErrFileOpenRead);
    EXPECT_FALSE(s.done());
    // No signature: the caller keeps "NONE".
    EXPECT_EQ(s.signature(), "");
}

TEST(Md5, SeveralHundredMegabytes)
{
    TempDir dir;
    const std::string path = dir / "big";
    write_big(path, (size_t)300 * 1000 * 1000 + 17);
    Md5sum want(path);
    std::string sig;
    ASSERT_EQ(calc_file_md5(path, sig), 0);
    EXPECT_EQ(sig, want.result());
}

TEST(Md5, SparseFileOverFourGigabytes)
{
    TempDir dir;
    const std::string path = dir / "sparse";
    const off_t size = (off_t(1) << 32) + 4097; // lengths past 32 bits
    // A little data at the start, across the 4 GiB mark and at the end, so a
    // wrapped length or offset changes the digest.
    if (!write_sparse_marked(path, size))
        GTEST_SKIP() << "this file system does not keep files sparse";

    Md5sum want(path);
    std::string sig;
    ASSERT_EQ(calc_file_md5(path, sig), 0);
    EXPECT_EQ(sig, want.result());
}

// The program's own want of descriptors or memory tells nothing of a file:
// the signer answers the errno, no stamp and no letter-case repair, and
// opens the same file once a descriptor is free; a read that fails so
// leaves the file open where it was, and the signature comes out whole.
std::atomic<int> g_failing_reads{0};
ssize_t read_short_of_memory(int fd, void* buf, size_t count, off_t offset)
{
    if (g_failing_reads.fetch_sub(1) > 0) {
        errno = ENOMEM;
        return -1;
    }
    return ::pread(fd, buf, count, offset);
}

TEST(Md5, ShortOfDescriptorsOrMemoryTellsNothingOfTheFile)
{
    TempDir dir;
    dir.write("Present.bin", "abc");
    ASSERT_EQ(::symlink("Present.bin", (dir / "link").c_str()), 0);
    const std::string big = pseudo_random(200000, 5);
    dir.write("big", big);
    ChildResult r = run_in_child([&] {
        std::string out;
        {
            HeldDescriptors none(0);
            for (const char* name : {"Present.bin", "PRESENT.bin", "link", "missing"}) {
                md5_file_signer s;
                const int err = s.open_file(dir / name);
                out += std::string(name) + " " + std::to_string(err) + " " +
                       std::to_string(s.stamp().present) + "\n";
            }
            none.release();
        }
        md5_file_signer s;
        const int err = s.open_file(dir / "PRESENT.bin");
        out += "again " + std::to_string(err) + " " + std::to_string(s.stamp().present) + "\n";
        md5_set_read_hook(read_short_of_memory);
        ASSERT_EQ(s.open_file(dir / "big"), 0);
        for (int k = 0; k < 100 && !s.done(); ++k) {
            g_failing_reads = k % 3 == 0 ? 1 : 0;
            const uint64_t before = s.bytes_done();
            const int err = s.feed(1);
            out += std::to_string(err);
            if (err != 0 && s.bytes_done() != before) out += "(moved)";
        }
        md5_set_read_hook(nullptr);
        out += "\n" + s.signature() + "\n";
        std::fputs(out.c_str(), stdout);
    });
    ASSERT_TRUE(r.exited()) << r.err;
    EXPECT_EQ(r.out, "Present.bin 24 0\nPRESENT.bin 24 0\nlink 24 0\nmissing 24 0\n"
                     "again 0 1\n120012001200120\n" +
                         digest_of(big) + "\n");
}

// Whose an error is: the program's own (a shortage, tried again and never
// telling of the file), another program's hold on the file (a lease), or
// the file's (unreadable, missing).
TEST(Md5, AnErrorIsTheProgramsShortageOrAnotherProgramsHoldOrTheFiles)
{
    const struct {
        int err;
        bool short_of, held;
    } rows[] = {
        {EMFILE, true, false},  {ENFILE, true, false},  {ENOMEM, true, false},
        {ENOBUFS, true, false}, {EINTR, true, false},   {EAGAIN, false, true},
        {EACCES, false, false}, {ENOENT, false, false}, {EIO, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::strerror(r.err));
        EXPECT_EQ(io_short_of_resources(r.err), r.short_of);
        EXPECT_EQ(io_held_by_another(r.err), r.held);
    }
}

// A file another program holds under a write lease does not open (EAGAIN)
// until the holder lets go, but is there: its stamp is kept, under its name
// as spelt or as the letter-case repair finds it. A read lease holds back
// only opens for writing.
TEST(Md5, AFileUnderAnotherProgramsLeaseIsThereAndOpensOnceLetGo)
{
    TempDir dir;
    const std::string bytes = pseudo_random(100000, 9);
    dir.write("held.bin", bytes);
    dir.write("read.bin", "read lease");
    ForeignLease write_lease(dir / "held.bin", F_WRLCK);
    ForeignLease read_lease(dir / "read.bin", F_RDLCK);
    if (!write_lease.held() || !read_lease.held())
        GTEST_SKIP() << "no lease can be taken here (/proc/sys/fs/leases-enable, or the disk)";

    for (const char* name : {"held.bin", "HELD.bin"}) {
        SCOPED_TRACE(name);
        md5_file_signer s;
        EXPECT_EQ(s.open_file(dir / name), EAGAIN);
        EXPECT_TRUE(s.stamp().present);
        EXPECT_TRUE(s.stamp() == io_file_stamp_at(dir / "held.bin"));
    }
    io_mapping m;
    EXPECT_EQ(io_open_read(&m, dir / "held.bin", 0, true), -1);
    EXPECT_EQ(m.error, EAGAIN);
    EXPECT_TRUE(m.stamp == io_file_stamp_at(dir / "held.bin"));
    EXPECT_EQ(io_open_read(&m, dir / "HELD.bin", 0, true), -1); // as spelt only
    EXPECT_EQ(m.error, ENOENT);
    md5_file_signer s;
    ASSERT_EQ(s.open_file(dir / "read.bin"), 0);
    ASSERT_EQ(s.feed(UINT64_MAX), 0);
    EXPECT_EQ(s.signature(), digest_of("read lease"));

    ASSERT_TRUE(write_lease.let_go());
    ASSERT_EQ(s.open_file(dir / "held.bin"), 0);
    ASSERT_EQ(s.feed(UINT64_MAX), 0);
    EXPECT_EQ(s.signature(), digest_of(bytes));
}

} // namespace
