// The installation folders: made before the licence window, cleared where
// the release puts a file before the downloads, tidied after the last file
// (the folders its deletions emptied removed). The installation folder's
// rename to the release name, which follows, is installer/folder_rename.h.
#pragma once

#include <string>
#include <vector>

constexpr int kFixedFolderCount = 7;
extern const char* const kFixedFolders[kFixedFolderCount];

// Creates the destination with its ancestors. A destination that cannot be
// made or written is reported and answers its error code: nothing more may
// be made, and the installation must not start.
int make_dest_folder();
// Creates the folder of every wanted file and the seven fixed folders. All
// are tried, and their failures reported in one alert; the answer is then
// the first one's code, and the installation must not start either. A
// folder that exists in another letter case will do (the scan found the
// files there). Where a file the release drops stands in a folder's place
// (under its name, or in another letter case as the scan found it, or
// under a name beside it that the disk takes for the folder's: Y/ax for
// Y/AX where it folds letter case, asked of the disk itself), that folder
// (and those inside) waits for make_folders_for_downloads.
int make_release_folders();
// A file of the release not put in its place, and why.
struct file_kept_out {
    std::string path, reason;
};
// After the decisions: deletes each dropped file standing where a folder
// must go that the decisions mark for deletion (then done: its nuke is
// cleared), under the name the scan found it as and only while that is
// still the file the scan signed, and makes, in the release's own spelling,
// the folder of every file to be downloaded (the extraction writes there)
// and every folder that waited; *deleted, when given, counts the files
// deleted. 0, or the first error as make_release_folders answers it (a file
// kept where a folder must go gives ENOTDIR). A folder where a file of the
// release itself stands, as one entry on a disk that folds letter case
// (K/dd for K/Dd/: the file listed first, or there before), is not made:
// its files are not downloaded (download cleared) and come back in
// *left_out with why, as make_release_folders left it unmade unreported.
int make_folders_for_downloads(int* deleted = nullptr,
                               std::vector<file_kept_out>* left_out = nullptr);
// After make_folders_for_downloads has answered 0 (a release that turns a
// folder into a file): where a file to be downloaded finds a folder (or a
// link) at its name, the files the release drops below that name that the
// decisions mark for deletion go first (then done: their nuke is cleared),
// each only while it is still the file decided about; then the folders of
// those files there that are now empty, inner ones first, and the folder
// itself while it is empty, each reached from the destination one name at a
// time, never through a link. A link at the name is not followed: the
// dropped files in the folder it leads to stay (and are done), and the
// extraction replaces the link as any file decided about. A folder that still
// holds anything (a file of the user's, a hidden one, a dropped file kept,
// an empty folder of the user's) stays; its file is not downloaded
// (download cleared) and comes back with the folder and why. A folder of the
// release's own that the disk takes for the file's name (K/Dd/ for K/dd, as
// it answers) is no folder turned into a file: the one the list names first
// stays, the other's files are not downloaded and come back with why (the
// disk cannot hold both); a folder that holds anything stays, its file left
// out. *deleted, when
// given, counts the files deleted. The stream could otherwise reach the file
// before the deletions inside: the extraction would meet the folder.
std::vector<file_kept_out> clear_folders_for_files(int* deleted = nullptr);
// make_dest_folder, then make_release_folders when it answered 0.
int make_dirs();
// The folder alert; more counts the further folders that failed.
void make_dir_error(std::string path, int code, int more = 0);
// A file deleted at name (a local path): every folder between the
// destination and it may now be empty, and the end of the installation
// looks at each (remove_emptied_folders).
void note_emptied_folders(const std::string& name);
// End of an installation: removes the folders that deletions left empty,
// and those of the dropped files already gone (a run stopped during its
// deletions emptied them), inner ones first; never one that holds anything
// (a hidden entry alone: its removal fails, which the log tells), nor one
// the release uses (a folder of a file it ships, a fixed folder; in any
// letter case), nor one reached through a link: each is reached from the
// destination's descriptor one name at a time, never following a link, and
// removed relative to its parent's.
void remove_emptied_folders();
