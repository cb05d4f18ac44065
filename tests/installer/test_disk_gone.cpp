// A disk that goes away in the middle of an installation (its FUSE server
// ends, as exfat-fuse did once under the letter-case tests): the engine
// against nginx on loopback, the server of a real exFAT mount killed once
// the installation has begun.
#include "served_release.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "installer/disk_rules.h"
#include "support/alert_probe.h"
#include "support/fuse_disk.h"
#include "support/text.h"

namespace
{

class DiskGone : public ServedRelease
{
  protected:
    void SetUp() override
    {
        ServedRelease::SetUp();
        plan.servers = {{"files.test", "/files/", "Main server"}};
    }
};

// Every path of the disk then answers "Transport endpoint is not
// connected": the installation stops, told once with the path it met that
// at, and nothing more is tried there (no alert for each file).
TEST_F(DiskGone, ADiskWhoseServerEndsIsToldOnceAndTheInstallationStops)
{
    NEEDS_FUSE_DISK(FatKind::exfat);
    FuseDisk disk(tmp / "exfat/");
    ASSERT_TRUE(disk.ok()) << disk.why();
    dest_dir_path = disk.path() + "Zudezud/";
    std::map<std::string, std::string> v1, v2;
    std::map<std::string, std::vector<std::string>> older;
    for (int i = 0; i < 12; ++i) {
        const std::string rel = "F" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt";
        v1[rel] = "file " + std::to_string(i) + " v1\n";
        v2[rel] = "file " + std::to_string(i) + " v2\n";
        older[rel] = {v1[rel]};
    }
    v1["old.txt"] = "old\n";
    release("1", v1);
    start_run();
    ASSERT_TRUE(install()) << log_text();
    end_run();
    ASSERT_EQ(TempDir::read(dest_dir_path + "F0/f0.txt"), "file 0 v1\n");

    release("2", v2, {{"old.txt", "old\n"}}, older);
    start_run();
    const std::size_t from = log_text().size();
    AlertProbe probe;
    bool killed = false;
    const run_end end = frames_to_the_end(true, 90, true, [&] {
        if (!killed && stg.install_state == kInstalling) {
            disk.kill_server();
            killed = true;
        }
    });
    end_run();
    const std::string log = log_text().substr(from);
    EXPECT_TRUE(killed);
    EXPECT_EQ(end, run_end::finished) << log;
    ASSERT_EQ(probe.count(), 1u) << log;
    EXPECT_EQ(probe.last().lines[0],
              "The installer cannot go on: the disk it installs to has gone away.");
    EXPECT_EQ(probe.last().lines[1].rfind("Error: Transport endpoint is not connected", 0), 0u)
        << probe.last().lines[1];
    EXPECT_EQ(probe.last().lines[2].rfind("Path: " + dest_dir_path, 0), 0u)
        << probe.last().lines[2];
    EXPECT_EQ(count_of(log, "has gone away: "), 1) << log;
    EXPECT_EQ(log.find("File: "), std::string::npos) << log;
    EXPECT_NE(log.find("Installation stopped: the disk of " + dest_dir_path + " has gone away.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("cannot extract"), std::string::npos) << log;
    EXPECT_EQ(log.find("Installation finished"), std::string::npos) << log;
    EXPECT_EQ(next.all_done, 0);
}

// The call the disk's server was serving as it ended answers ECONNABORTED
// (exfat-fuse ends so at a rename over a file open under another spelling):
// the disk gone, told as such, once; while the disk answers, that code says
// nothing of the kind.
TEST_F(DiskGone, ACallCutOffAsTheServerEndsIsTheDiskGone)
{
    NEEDS_FUSE_DISK(FatKind::exfat);
    FuseDisk disk(tmp / "exfat/");
    ASSERT_TRUE(disk.ok()) << disk.why();
    dest_dir_path = disk.path() + "Zudezud/";
    ASSERT_EQ(::mkdir(dest_dir_path.c_str(), 0755), 0);
    const std::string path = dest_dir_path + "A/readme.txt";
    AlertProbe probe;
    disk_gone_forget();
    EXPECT_FALSE(tell_disk_gone(ECONNABORTED, path));
    EXPECT_EQ(probe.count(), 0u);

    disk.kill_server();
    EXPECT_TRUE(tell_disk_gone(ECONNABORTED, path));
    EXPECT_TRUE(tell_disk_gone(ENOTCONN, dest_dir_path + "B/other.txt"));
    ASSERT_EQ(probe.count(), 1u);
    EXPECT_EQ(probe.last().lines[0],
              "The installer cannot go on: the disk it installs to has gone away.");
    EXPECT_EQ(probe.last().lines[1].rfind("Error: Software caused connection abort", 0), 0u)
        << probe.last().lines[1];
    EXPECT_EQ(probe.last().lines[2], "Path: " + path);
    disk_gone_forget();
}

} // namespace
