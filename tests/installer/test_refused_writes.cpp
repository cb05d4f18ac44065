// An installation meeting folders of the destination that refuse every new
// name (the user made them immutable with chattr +i on an ordinary ext4
// disk): told as an operation not permitted, with the path, never as a name
// the disk cannot hold; the user's files there stay.
#include "served_release.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

#include "Files/io_utils.h"
#include "support/alert_probe.h"
#include "support/fuse_disk.h"
#include "support/xvfb.h"

class RefusedWrites : public ServedRelease
{
};

// A folder of the release to be made inside an immutable folder stops the
// installation before any download, with the folder alert; a file to be put
// into an immutable folder is left out, its extraction told as not
// permitted.
TEST_F(RefusedWrites, AnImmutableFolderIsToldAsNotPermitted)
{
    NEEDS_PRIVATE_MOUNTS(why_no_ext4_image());
    // The destination is an ext4 disk of its own.
    const std::string image = tmp / "ext4.img";
    const std::string mounted = mount_ext4_image(image, dest);
    if (!mounted.empty()) GTEST_SKIP() << "no ext4 image can be mounted here: " << mounted;
    const auto frozen = [&](const std::string& rel, bool on) {
        ASSERT_EQ(
            run_capture(std::string("chattr ") + (on ? "+i " : "-i ") + shell_quote(dest + rel))
                .status,
            0);
    };
    const struct {
        const char* name;
        const char* folder; // made immutable, with a file of the user's in it
        std::map<std::string, std::string> files;
        const char* alert;
        std::string path; // the alert names it
    } cases[] = {
        {"a folder to make",
         "Docs",
         {{"Docs/sub/a.txt", "a\n"}},
         "I am unable to install or update Zudezud. An error occurred while creating new folders. "
         "Make sure you are installing to a directory that you have access to!",
         "Install Path:" + dest + "Docs/sub"},
        {"a file to put",
         "Docs",
         {{"Docs/b.txt", "b\n"}},
         "The installer cannot extract a file.",
         "Destination: " + dest + "Docs/b.txt"},
    };
    plan.servers = {{"files.test", "/files/", "Main"}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(std::string(c.folder) + "/mine.txt", "mine\n");
        frozen(c.folder, true);
        release("9.00r" + std::to_string(++n), c.files);
        if (HasFatalFailure()) return;
        start_run(1, {"--pref:_rename_folder=0"});
        AlertProbe probe;
        install();
        ASSERT_GE(probe.count(), 1u) << log_text();
        const AlertRecord& a = probe.last();
        EXPECT_EQ(a.lines[0], c.alert);
        EXPECT_EQ(a.lines[1], "Error: " + error_str(EPERM));
        EXPECT_TRUE(a.lines[2] == c.path || a.lines[3] == c.path) << a.lines[2] << "\n"
                                                                  << a.lines[3];
        for (const std::string& line : a.lines)
            EXPECT_EQ(line.find("cannot hold this name"), std::string::npos) << line;
        EXPECT_EQ(TempDir::read(dest + c.folder + "/mine.txt"), "mine\n");
        end_run();
        frozen(c.folder, false);
    }
    ::umount2(dest.c_str(), MNT_DETACH);
}
