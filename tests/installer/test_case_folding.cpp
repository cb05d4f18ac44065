// The decisions and the acts on a disk that folds letter case, beside the
// same on the test's own disk, which tells letter case apart: a real exFAT
// drive through exfat-fuse where one mounts (a private mount namespace),
// and a disk whose folders fold as far as the question whether they do sees
// it (disk_calls::FoldingDisk) for the rules that ask nothing else.
#include "engine_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "Files/case_desens.h"
#include "Files/case_fold.h"
#include "Files/io_map.h"
#include "support/alert_probe.h"
#include "support/disk_calls.h"
#include "support/file_fixtures.h"
#include "support/fuse_disk.h"

namespace
{

// One listed file: its path below the top folder and its versions'
// signatures, the last the current one ("GONE": dropped). A signature is
// the file's bytes, as the scan's signatures are compared.
struct Listed {
    std::string rel;
    std::vector<std::string> sigs;
};

class CaseFolding : public EngineTest
{
  protected:
    // The list, its files as the scan signs them on the disk: each listed
    // spelling opened as it is, or through the letter-case repair.
    void list(const std::vector<Listed>& files)
    {
        sim_info.clear();
        for (const Listed& l : files) {
            file_history_struct h;
            for (const std::string& s : l.sigs) {
                file_version_struct v;
                v.sig_want = s;
                v.path = "Z/" + l.rel;
                h.versions.push_back(v);
            }
            file_version_struct& v = h.versions.back();
            v.seen = io_file_stamp_of(dest + l.rel);
            std::vector<char> buf(dest.begin(), dest.end());
            buf.insert(buf.end(), l.rel.begin(), l.rel.end());
            buf.push_back('\0');
            findPath(buf.data());
            v.sig_have = v.seen.present ? TempDir::read(buf.data()) : std::string(kSigNone);
            sim_info.push_back(h);
        }
    }
    const file_version_struct& cur(int i) { return sim_info[i].versions.back(); }
    // A fresh destination in folder, holding files (path -> bytes).
    void destination(const std::string& folder, const std::map<std::string, std::string>& files)
    {
        ::mkdir(folder.c_str(), 0755);
        dest = dest_dir_path = folder;
        for (const auto& f : files)
            if (f.first.back() == '/')
                ::mkdir((dest + f.first).c_str(), 0755); // as INSTALL makes the release's
            else
                put(f.first, f.second);
    }
};

// What the decisions make of a listed file.
struct Outcome {
    int download, nuke, other_spelling;
    int one_entry_with = -1;
    int respell = 0;
};

// One row of the decisions: the disk, the list, the answers, and what the
// decisions make of each listed file where the disk folds and where not.
struct DecisionRow {
    const char* name;
    std::map<std::string, std::string> on_disk; // "x/": an empty folder
    std::vector<Listed> listed;
    std::vector<int> answers;
    std::vector<std::string> asked; // below the destination, on every disk
    std::vector<Outcome> folding, apart;
};

// The decisions, row by row. A dropped spelling whose entry is a name the
// release keeps is that file where the disk folds: it stays, unasked; where
// the disk tells letter case apart it is a file of its own, and goes once
// the kept name comes anew. The question names a changed file as the folder
// lists it, once; an overwrite of a file found under another spelling
// retires that spelling only where it is a file of its own. Two names the
// release keeps that the disk takes for one (in an empty folder too, asked
// through a file of ours): the first is fetched, the other neither fetched
// nor deleted, and of other bytes named at the end.
const std::vector<DecisionRow>& decision_rows()
{
    static const std::vector<DecisionRow> rows = {
        {"a folder renamed in letter case",
         {{"plugins/f.txt", "a"}},
         {{"Plugins/f.txt", {"a", "b"}}, {"plugins/f.txt", {"a", "GONE"}}},
         {},
         {},
         {{1, 0, 0}, {0, 0, 0}},
         {{1, 0, 0}, {0, 1, 0}}},
        {"a changed file, spelt anew and its old spelling dropped",
         {{"Docs/Guide.txt", "mine"}},
         {{"Docs/GUIDE.txt", {"g1", "g2"}}, {"Docs/Guide.txt", {"g1", "GONE"}}},
         {kAskActOnFile},
         {"Docs/Guide.txt"},
         {{1, 0, 0}, {0, 0, 0}},
         {{1, 0, 0}, {0, 1, 0}}},
        {"a name spelt anew, of the same bytes",
         {{"Docs/Guide.txt", "g"}},
         {{"Docs/GUIDE.txt", {"g"}}, {"Docs/Guide.txt", {"g", "GONE"}}},
         {},
         {},
         {{0, 0, 0, -1, 1}, {0, 0, 0}},
         {{0, 0, 0}, {0, 0, 0}}},
        {"the user's own file under another spelling",
         {{"Docs/readme.txt", "mine"}},
         {{"Docs/README.txt", {"r"}}},
         {kAskActOnFile},
         {"Docs/readme.txt"},
         {{1, 0, 0}},
         {{1, 0, 1}}},
        {"an unchanged older copy under another spelling",
         {{"Docs/notes.txt", "o"}},
         {{"Docs/Notes.txt", {"o", "n"}}},
         {},
         {},
         {{1, 0, 0}},
         {{1, 0, 1}}},
        {"two names of a new folder the disk takes for one, of other bytes",
         {{"A/", ""}},
         {{"A/README.txt", {"u"}}, {"A/Readme.txt", {"m"}}, {"A/other.txt", {"o"}}},
         {},
         {},
         {{1, 0, 0}, {0, 0, 0, 0}, {1, 0, 0}},
         {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}},
        {"two names the disk takes for one, of the same bytes",
         {{"A/", ""}},
         {{"A/README.txt", {"s"}}, {"A/Readme.txt", {"s"}}},
         {},
         {},
         {{1, 0, 0}, {0, 0, 0}},
         {{1, 0, 0}, {1, 0, 0}}},
        {"two folders the disk takes for one",
         {{"A/", ""}},
         {{"A/x.txt", {"1"}}, {"a/x.txt", {"2"}}},
         {},
         {},
         {{1, 0, 0}, {0, 0, 0, 0}},
         {{1, 0, 0}, {1, 0, 0}}},
    };
    return rows;
}

class CaseFoldingDecisions : public CaseFolding
{
  protected:
    // Every row in a folder of its own under root, a disk that folds or not.
    void decide_every_row(const std::string& root, bool folding)
    {
        ::mkdir(root.c_str(), 0755);
        int n = 0;
        for (const DecisionRow& row : decision_rows()) {
            SCOPED_TRACE(row.name);
            SetUp();
            destination(root + "d" + std::to_string(++n) + "/", row.on_disk);
            list(row.listed);
            scripted().answers.assign(row.answers.begin(), row.answers.end());
            ASSERT_EQ(choose_files(), 1);
            std::vector<std::string> asked;
            for (const auto& a : scripted().asked)
                asked.push_back(a.first.substr(dest.size()));
            EXPECT_EQ(asked, row.asked);
            const std::vector<Outcome>& want = folding ? row.folding : row.apart;
            for (std::size_t i = 0; i < want.size(); ++i) {
                SCOPED_TRACE(row.listed[i].rel);
                EXPECT_EQ(cur(static_cast<int>(i)).download, want[i].download);
                EXPECT_EQ(cur(static_cast<int>(i)).nuke, want[i].nuke);
                EXPECT_EQ(cur(static_cast<int>(i)).other_spelling, want[i].other_spelling);
                EXPECT_EQ(cur(static_cast<int>(i)).one_entry_with, want[i].one_entry_with);
                EXPECT_EQ(cur(static_cast<int>(i)).respell, want[i].respell);
            }
            const std::string log = log_text();
            for (const std::string& a : row.asked)
                EXPECT_NE(log.find("File: " + dest + a + "  "), std::string::npos) << log;
        }
    }
};

// On a real exFAT drive, and on the test's own disk, which tells letter
// case apart.
TEST_F(CaseFoldingDecisions, OnExfatAndOnADiskThatTellsApart)
{
    NEEDS_FUSE_DISK(FatKind::exfat);
    FuseDisk disk(tmp / "exfat/");
    ASSERT_TRUE(disk.ok()) << disk.why();
    {
        SCOPED_TRACE("exFAT");
        decide_every_row(disk.path(), true);
    }
    SCOPED_TRACE("a disk that tells apart");
    decide_every_row(tmp / "apart/", false);
}

// The same where no drive can be mounted: on the test's own disk, whose
// folders fold as far as the question whether they do sees it, which is
// all the decisions ask besides what the scan found.
TEST_F(CaseFoldingDecisions, OnATestDiskThatFolds)
{
    disk_calls::FoldingDisk folds;
    decide_every_row(tmp / "folding/", true);
}

// The acts on exFAT: a dropped name that is one entry with a name the
// release keeps is neither deleted nor called changed, also after the kept
// name's file was replaced in it; found_name names a file as its folder
// lists it; the deletion of another spelling after an overwrite leaves the
// entry the release's file went into. On the test's own disk the dropped
// name is a file of its own, and goes.
TEST_F(CaseFolding, ActsOnBothDisks)
{
    NEEDS_FUSE_DISK(FatKind::exfat);
    FuseDisk disk(tmp / "exfat/");
    ASSERT_TRUE(disk.ok()) << disk.why();
    for (const bool folding : {true, false}) {
        SCOPED_TRACE(folding ? "exFAT" : "a disk that tells apart");
        SetUp();
        destination((folding ? disk.path() : tmp.path()) + "acts/", {{"plugins/f.txt", "a"}});
        if (!folding) put("Plugins/f.txt", "a");
        const std::string kept = dest + "Plugins/f.txt", dropped = dest + "plugins/f.txt";
        const io_file_stamp seen = io_file_stamp_at(dropped);
        note_kept_spellings({{dropped, kept}});
        EXPECT_EQ(found_name(kept, io_file_stamp_at(kept)), folding ? dropped : kept);

        // The release's file replaces the kept name's, with the old one's size.
        const std::string fresh = dest + "fresh";
        ASSERT_TRUE(testnet::write_file(fresh, "b"));
        ASSERT_EQ(::rename(fresh.c_str(), kept.c_str()), 0);
        const dropped_deletion d = delete_dropped(dropped, seen);
        EXPECT_EQ(d.kept, folding);
        EXPECT_FALSE(d.changed);
        EXPECT_FALSE(d.replaced);
        EXPECT_EQ(TempDir::read(kept), "b");
        EXPECT_EQ(TempDir::exists(dropped), folding);
        const std::string log = log_text();
        EXPECT_EQ(log.find("Not deleting " + dest +
                           "plugins/f.txt, which the release drops: on "
                           "this disk it is the release's " +
                           kept + ", which differs only in letter case.\n") != std::string::npos,
                  folding)
            << log;
        note_kept_spellings({});

        // The overwrite of the user's readme.txt under README.txt: the old
        // spelling goes only where it is a file of its own.
        put("Docs/readme.txt", "mine");
        const std::string listed = dest + "Docs/README.txt", mine = dest + "Docs/readme.txt";
        const io_file_stamp user = io_file_stamp_at(mine);
        EXPECT_EQ(found_name(listed, io_file_stamp_of(listed)), mine);
        ASSERT_TRUE(testnet::write_file(fresh, "release"));
        ASSERT_EQ(::rename(fresh.c_str(), listed.c_str()), 0);
        const dropped_deletion o = delete_other_spelling(listed, user);
        EXPECT_FALSE(o.changed);
        EXPECT_EQ(TempDir::read(listed), "release");
        EXPECT_EQ(TempDir::exists(mine), folding);

        // The same where a folder of the path differs: the release's Tools/
        // made beside tools/ (as the folders of the downloads are), the
        // older file in tools/ goes where it is a file of its own; on exFAT
        // the two are one entry, and nothing is deleted.
        put("tools/t.txt", "old");
        const std::string in_new = dest + "Tools/t.txt", in_old = dest + "tools/t.txt";
        const io_file_stamp old_one = io_file_stamp_at(in_old);
        EXPECT_EQ(found_name(in_new, old_one), in_old);
        ::mkdir((dest + "Tools").c_str(), 0755);
        ASSERT_TRUE(testnet::write_file(fresh, "release"));
        ASSERT_EQ(::rename(fresh.c_str(), in_new.c_str()), 0);
        const dropped_deletion t = delete_other_spelling(in_new, old_one);
        EXPECT_FALSE(t.changed);
        EXPECT_EQ(t.result, folding ? ENOENT : 0);
        EXPECT_EQ(TempDir::read(in_new), "release");
        EXPECT_EQ(TempDir::exists(in_old), folding);

        // The release's Guide.txt, unchanged, listed as GUIDE.txt: it takes
        // that spelling where the disk folds, also where a rename between
        // spellings does nothing (the kernel's casefold folders); written
        // since, it stays as it is. Where the disk tells apart, GUIDE.txt is
        // no name of it.
        for (const bool written : {false, true}) {
            SCOPED_TRACE(written ? "written since" : "as decided");
            const std::string folder = dest + (written ? "w/" : "d/");
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            ASSERT_TRUE(testnet::write_file(folder + "Guide.txt", "g"));
            const io_file_stamp decided = io_file_stamp_of(folder + "GUIDE.txt");
            if (written) {
                wait_past_change_time(folder + "Guide.txt");
                ASSERT_TRUE(testnet::write_file(folder + "Guide.txt", "G"));
            }
            int r;
            {
                disk_calls::DiskCalls calls(
                    {nullptr, nullptr, disk_calls::rename_keeping_spelling, nullptr});
                r = take_listed_spelling(folder + "GUIDE.txt", decided);
            }
            EXPECT_EQ(r, 0);
            EXPECT_EQ(list_dir(folder),
                      std::vector<std::string>{folding && !written ? "GUIDE.txt" : "Guide.txt"});
        }
    }
}

namespace
{
// A disk that folds letter case and cannot be asked which names it takes
// for one (its folders may not be written in, say).
int cannot_tell(const char*, const char*, const char*)
{
    errno = EACCES;
    return -1;
}
} // namespace

// A dropped name the disk could not tell from a name the release keeps is
// never deleted: the streams keep it, and the end names it with why.
TEST_F(CaseFolding, ADroppedNameTheDiskCannotTellStaysAndIsNamed)
{
    const io_case_probe old = io_set_case_probe_hook(
        {disk_calls::fuse_type, nullptr, disk_calls::folding_lstat, cannot_tell});
    put("S/\xcf\x83.txt", "s v1\n");
    const std::string dropped = dest + "S/\xcf\x83.txt", kept = dest + "S/\xcf\x82.txt";
    list({{"S/\xcf\x82.txt", {"s v2"}}, {"S/\xcf\x83.txt", {"s v1\n", "GONE"}}});
    note_kept_spellings({{dropped, kept}});
    sim_info[1].versions.back().nuke = 1;
    next.reset_all_streams();
    AlertProbe alerts;
    int r = 0;
    for (int pass = 0; pass < 10 && r == 0; ++pass)
        r = grab_files();
    io_set_case_probe_hook(old);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(TempDir::read(dropped), "s v1\n");
    const std::string log = log_text();
    EXPECT_NE(log.find("Could not delete " + dropped +
                       ": Error: this disk could not tell whether this file is the release's " +
                       kept + ", which may differ from it in letter case alone, so it stays.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(alerts.count(), 1u);
    note_kept_spellings({});
}

// Two paths alike but for letter case are one entry where each name in which
// they differ lies in a folder that folds; the destination is taken as spelt.
TEST_F(CaseFolding, OneEntryWhereEveryFolderThatDiffersFolds)
{
    put("A/x.txt", "x");
    const struct {
        const char* a;
        const char* b;
        bool folding, apart;
    } rows[] = {
        {"A/x.txt", "A/x.txt", true, true},   {"A/x.txt", "A/X.TXT", true, false},
        {"A/x.txt", "a/x.txt", true, false},  {"A/x.txt", "a/X.txt", true, false},
        {"A/x.txt", "A/y.txt", false, false}, {"A/x.txt", "A/x.txt2", false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.a) + " " + r.b);
        {
            disk_calls::FoldingDisk folds;
            EXPECT_EQ(one_entry_folded(dest + r.a, dest + r.b), r.folding);
        }
        io_folder_case_forget();
        EXPECT_EQ(one_entry_folded(dest + r.a, dest + r.b), r.apart);
    }
    // The destination's own spelling is never asked about.
    disk_calls::FoldingDisk folds;
    std::string upper = dest;
    upper[upper.size() - 2] = static_cast<char>(std::toupper(upper[upper.size() - 2]));
    EXPECT_FALSE(one_entry_folded(dest + "A/x.txt", upper + "A/x.txt"));
}

} // namespace
