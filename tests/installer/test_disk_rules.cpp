// The rules of acting on the disk that need no files: the platform filter
// and where a listed path lies below the destination.
#include "engine_fixture.h"

namespace
{

using DirectoryTest = EngineTest;

TEST_F(DirectoryTest, PlatformRuleAndLocalPath)
{
    struct {
        int os, target, want;
    } cases[] = {{0, 3, 1}, {1, 1, 1}, {1, 3, 0}, {2, 2, 1}, {3, 3, 1},
                 {3, 2, 0}, {4, 3, 0}, {5, 1, 0}, {6, 3, 1}, {6, 1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(os_wanted(c.os, c.target), c.want) << c.os << c.target;
    std::string p = "top/Resources/a";
    trim_dest_folder(p);
    EXPECT_EQ(p, "Resources/a");
    p = "plain";
    trim_dest_folder(p);
    EXPECT_EQ(p, "plain");
    EXPECT_EQ(local_path_of("top/x/y"), dest + "x/y");
}

} // namespace
