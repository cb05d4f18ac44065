// The installation folder's rename to the release name, at the end of an
// installation, after its folders are tidied (installer/folders.h).
//
// When renaming is on, the folder is renamed to the release name, replacing
// nothing that stands at that name (an empty folder neither). Only a folder
// that is the installation is renamed: every entry at its top is the
// release's (a file it ships for this platform, the first folder of the path
// of one, a fixed folder; in any letter case) or the installer's own (its
// Log.txt, or the program, running from there, or a temporary file a killed
// extraction left, or the trial folder of a killed rename check), whatever
// the user keeps inside those. A path the list drops, or lists for another
// platform only, makes nothing the release's. Any other entry (a home
// folder's dot files too), an installation that did not complete (rename
// false: a file left out), one whose program files for this platform do not
// all hold the release's bytes (this_install_has_exes,
// why_programs_not_current: the name tells the program's version), a
// destination that is a link (the user's: renamed, the folder keeps its
// name; the folder renamed, the link leads nowhere), a release name that is
// no folder name, or a taken name or failed rename keeps the folder's name,
// and Log.txt says why in one line ("Not renaming the folder ..."). A folder
// that has the release's name already (an update) is left as it is, without
// a word.
//
// A name taken by the folder itself, spelt otherwise, as the disk answers
// (io_names_one_entry: never by the numbers the two names lead to, as
// exfat-fuse numbers each spelling anew), is no taken name: the folder moves
// through a name of ours (zip_move_through_ours), never straight onto the
// other spelling of itself (lowntfs-3g mounted with uid= or gid= takes that
// for a removal), and is then looked for under its names as its folder lists
// them, holding all it held at its top. A disk that lists it in a letter
// case of its own (lowntfs-3g with ignore_case: lower case) keeps that
// spelling: the folder is the installation under it. Where the disk cannot
// tell, the folder keeps its name. A move that failed is told, and where it
// left the folder under a name of ours, that place (which dest_dir_path then
// names); one after which neither name finds the folder with what it held is
// never told done.
//
// A rename done, dest_dir_path names the folder as its folder lists it,
// Log.txt says so in a "Destination folder: " line naming both (with "to the
// release name '...', which this disk lists in a letter case of its own"
// where the disk keeps its own spelling), and the preferences are saved at
// once (as at the end of the run), so a run killed afterwards leaves them
// naming the folder that exists. Before the rename, a trial folder of ours
// (zip_make_trial_folder) is renamed inside the folder to see that the disk
// keeps what a renamed folder holds; the dead ones of killed checks go first
// (zip_remove_dead_trial_folders).
#pragma once

#include <string>

// End of an installation: remove_emptied_folders (installer/folders.h), then
// the rename above; rename false: the installation did not complete.
void finish_installation(bool rename = true);
// Why the release's program files for this platform (platform codes kOsMac
// to kOsLinux, wanted, not dropped) do not all hold its current bytes on the
// disk as the installation leaves them: "" when they do, each found so by
// the scan or put in place since, by this run or by an earlier one (a run
// that left a file out, was quit or killed leaves the rename to the one that
// completes). A program file the user kept (the question's KEEP: its bytes
// are not the release's), or a release without one for this platform, is
// why not; another platform's files count neither way. A link the decisions
// took for the release's (leads_to_listed) holds what its file holds, and
// that file is named.
std::string why_programs_not_current();
