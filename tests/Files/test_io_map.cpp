// A file's stamp, which tells whether the file at a name is still the one
// seen before: by its number only where the disk keeps it.
#include <gtest/gtest.h>

#include <cstdint>

#include "Files/io_map.h"

namespace
{

bool g_renumbers = false;
bool judged(std::uint64_t)
{
    return g_renumbers;
}

// A disk that keeps its files' numbers, or one that numbers them anew
// (exFAT or FAT through FUSE once the kernel forgets a file), as the stamps
// hear of it.
class Numbering
{
  public:
    explicit Numbering(bool renumbers) : old_(io_set_numbering_hook({nullptr, judged}))
    {
        g_renumbers = renumbers;
    }
    ~Numbering() { io_set_numbering_hook(old_); }
    Numbering(const Numbering&) = delete;
    Numbering& operator=(const Numbering&) = delete;

  private:
    io_numbering old_;
};

} // namespace

// Two stamps of one name: on a disk that keeps numbers another number is
// another file; on one that numbers anew, only the rest tells, and any of it
// that moved is a change.
TEST(FileStamp, TheNumberCountsOnlyOnADiskThatKeepsIt)
{
    io_file_stamp seen;
    seen.present = true;
    seen.dev = 2049;
    seen.ino = 12;
    seen.size = 100;
    seen.mtime_ns = 1500000000000000000;
    seen.ctime_ns = 1500000000000000001;
    seen.links = 1;
    const struct {
        const char* what;
        void (*change)(io_file_stamp&);
        bool equal, same;           // on a disk that keeps numbers
        bool equal_anew, same_anew; // on one that numbers anew
    } rows[] = {
        {"as seen", [](io_file_stamp&) {}, true, true, true, true},
        {"another number", [](io_file_stamp& s) { s.ino = 13; }, false, false, true, true},
        {"another number and size",
         [](io_file_stamp& s) {
             s.ino = 13;
             s.size = 101;
         },
         false, false, false, false},
        {"another number and modification time",
         [](io_file_stamp& s) {
             s.ino = 13;
             s.mtime_ns += 1000000000;
         },
         false, false, false, false},
        {"another number and change time",
         [](io_file_stamp& s) {
             s.ino = 13;
             s.ctime_ns += 1;
         },
         false, false, false, false},
        {"another number and count of names",
         [](io_file_stamp& s) {
             s.ino = 13;
             s.links = 2;
         },
         false, false, false, false},
        {"another number, a link",
         [](io_file_stamp& s) {
             s.ino = 13;
             s.link = true;
         },
         false, false, false, false},
        {"another number and device",
         [](io_file_stamp& s) {
             s.ino = 13;
             s.dev = 2050;
         },
         false, false, false, false},
        {"the number seen, another size", [](io_file_stamp& s) { s.size = 101; }, false, true,
         false, true},
        {"nothing there", [](io_file_stamp& s) { s = io_file_stamp{}; }, false, false, false,
         false},
    };
    for (bool anew : {false, true}) {
        Numbering disk(anew);
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.what) + (anew ? ", numbered anew" : ", numbers kept"));
            io_file_stamp now = seen;
            r.change(now);
            EXPECT_EQ(now == seen, anew ? r.equal_anew : r.equal);
            EXPECT_EQ(seen == now, anew ? r.equal_anew : r.equal);
            EXPECT_EQ(now != seen, !(anew ? r.equal_anew : r.equal));
            EXPECT_EQ(now.same_file(seen), anew ? r.same_anew : r.same);
            EXPECT_EQ(seen.same_file(now), anew ? r.same_anew : r.same);
        }
    }
    EXPECT_TRUE(io_file_stamp{} == io_file_stamp{});
    EXPECT_FALSE(io_file_stamp{}.same_file(io_file_stamp{}));
}
