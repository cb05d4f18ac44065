// A release that turns a folder into a file, and the files it renames in
// the same run.
#include "engine_fixture.h"

namespace
{

// A pass that finds the installation stopping (an archive that did not
// unpack, told at the pass's start) acts on nothing more: a file the
// release drops, maybe renamed to a name whose archive is now dropped
// unextracted, stays until a run that ends.
class StoppingInstallation : public EngineTest
{
};

TEST_F(StoppingInstallation, DeletesNothingMore)
{
    put("old.txt", "old\n");
    file_version_struct v;
    v.path = "Z/old.txt";
    v.sig_want = kSigGone;
    v.nuke = 1;
    v.seen = io_file_stamp_of(dest + "old.txt");
    sim_info.push_back(file_history_struct{{v}});
    next.reset_all_streams();
    stg.extract_error = 1;
    EXPECT_EQ(grab_files(), 1);
    EXPECT_EQ(TempDir::read(dest + "old.txt"), "old\n");
}

} // namespace
