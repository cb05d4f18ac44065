// The installation folder's rename to the release name, after the last file.
#include "installer/folder_rename.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <vector>

#include "Files/case_desens.h"
#include "Files/case_fold.h"
#include "Files/io_temps.h"
#include "Files/io_utils.h"
#include "GenH/hl_app.h"
#include "GenH/hl_types.h"
#include "OOPS_cpp/http.h"
#include "OOPS_cpp/pref.h"
#include "UTL/UTL_cmdline.h"
#include "installer/directory.h"
#include "installer/disk_rules.h"
#include "installer/folders.h"
#include "installer/globals.h"

// 1 when lstat of entry and stat of file find one file.
static int is_that_file(const std::string& entry, const std::string& file)
{
    struct stat a, b;
    return lstat(entry.c_str(), &a) == 0 && stat(file.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// The entries at the top of the destination that are neither the release's
// (the first name of a path of a file it ships for this platform, in any
// letter case, or of a fixed folder) nor the installer's own (its log, or
// the program itself, running from there, or a temporary file a killed
// extraction left), in byte order; *listed is 0 when the folder cannot be
// read. Hidden entries count like any other: a home folder's dot files are
// the user's. A path the list drops, or lists for another platform only,
// counts for nothing: this installation put nothing there, and a list may
// name anything (a .bashrc for Windows).
static std::vector<std::string> entries_not_of_the_release(int* listed)
{
    std::set<std::string> release;
    auto add_top = [&](std::string rel) {
        release.insert(fold_case(rel.substr(0, rel.find('/'))));
    };
    for (const file_history_struct& f : sim_info) {
        const file_version_struct& v = f.versions.back();
        if (v.sig_want == kSigGone || !os_wanted(v.os, stg.target_platform)) continue;
        std::string rel = v.path;
        trim_dest_folder(rel);
        add_top(rel);
    }
    for (const char* f : kFixedFolders)
        add_top(f);
    std::string app;
    get_OS_abs_path(kOsDirApp, app);

    std::vector<std::string> others;
    const std::vector<std::string>* names = folder_names(dest_dir_path);
    *listed = names != nullptr;
    if (!names) return others;
    for (const std::string& name : *names) {
        if (name == "." || name == ".." || release.count(fold_case(name))) continue;
        const std::string entry = dest_dir_path + name;
        if (zip_is_temp_name(name) || is_that_file(entry, app + "Log.txt") ||
            is_that_file(entry, "/proc/self/exe"))
            continue;
        others.push_back(name);
    }
    std::sort(others.begin(), others.end());
    return others;
}

// Why the installation folder at dest_dir_path, the entry name in parent,
// may not take the release's name; "" when it may.
static std::string why_not_renamed(const std::string& parent, const std::string& name)
{
    // The release name comes from the server: never let it name a folder
    // elsewhere.
    if (!is_safe_folder_name(install_name)) return "it is not a name a folder can take";
    if (name.empty()) return "it is the root folder";
    if (!is_safe_folder_name(name)) return "its path ends in \"" + name + "\", not in its name";
    // The link is the user's: renamed, it would keep the folder's name;
    // the folder renamed, the link would lead nowhere.
    struct stat st;
    if (lstat((parent + name).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return "it is reached through the link " + parent + name +
               ", which would no longer lead to it";
    // Only a folder that is the installation takes its name: never a home
    // folder, ~/Games or ~/Desktop the user named, with the user's own
    // things at its top.
    int listed = 0;
    const std::vector<std::string> others = entries_not_of_the_release(&listed);
    if (!listed) return "it cannot be listed";
    if (!others.empty())
        return "it holds \"" + others[0] + "\"" +
               (others.size() > 1 ? " and " + std::to_string(others.size() - 1) + " more" : "") +
               " that the release does not ship";
    return "";
}

// Whether a folder renamed on the disk of folder (ends in '/') still holds
// what it held. Some FUSE drivers lose it (fusefat shows the folder empty
// afterwards, for good): renaming the installation there would lose every
// file in it, the user's own too. So a trial folder of ours holding one file,
// its mark, is renamed first, inside the installation, under the extraction's
// temporary names, and looked into. The mark is locked while the check runs,
// so a check a kill cut short leaves a folder that the next scan of the
// folder, or the next check, removes (io_temps.h).
static bool folder_rename_keeps_contents(const std::string& folder)
{
    zip_remove_dead_trial_folders(folder);
    std::string probe;
    int err = 0;
    const int mark = zip_make_trial_folder(folder + "x", &probe, &err);
    if (mark < 0) return true; // nothing to learn: the rename tells
    const std::string moved = zip_temp_name_near(folder + "x");
    bool kept = true;
    std::string now = probe;
    if (rename_no_replace(probe, moved) == 0) {
        now = moved;
        // Listed, not looked up: the kernel's cache of names would still
        // show the file.
        const std::vector<std::string>* names = folder_names(moved + "/");
        kept = !names || std::find(names->begin(), names->end(), kZipTrialMark) != names->end();
    }
    zip_remove_trial_folder(now, mark);
    return kept;
}

// The preferences name the folder by its new name at once: a run killed
// before its end (a crash, a power cut) would leave them naming the old one,
// which no longer exists, and the next start would install the whole release
// again there. Written as the end of the run writes them (not at all with
// --fps_test).
static void save_renamed_destination()
{
    if (cmdline.has_option("--fps_test")) return;
    pref.IO_set(kPrefSetInstaller, kPrefWrite);
}

std::string why_programs_not_current()
{
    bool any = false;
    for (std::size_t i = 0; i < sim_info.size(); ++i) {
        const int vi = static_cast<int>(sim_info[i].versions.size()) - 1;
        const file_version_struct& v = sim_info[i].versions[vi];
        if (v.os < kOsMac || v.os > kOsLinux || v.sig_want == kSigGone ||
            !want_this_f(static_cast<int>(i), vi, v.kind))
            continue;
        any = true;
        // A link the decisions took for the release's reads what the file
        // it leads to holds: that file is the one kept, if any is.
        const file_version_struct* f = &v;
        for (std::size_t hops = 0; f->leads_to_listed >= 0 && hops < sim_info.size(); ++hops)
            f = &sim_info[static_cast<std::size_t>(f->leads_to_listed)].versions.back();
        // Found with the listed bytes, or put in place with them.
        if (f->have) continue;
        const std::string local = local_path_of(f->path);
        if (!f->download && !f->nuke && f->sig_have != kSigNone)
            return "you kept your own " + local + ", whose bytes are not the release's";
        return local + " does not hold the release's bytes";
    }
    return any ? "" : "the release has no program file for this platform";
}

// The names at the top of folder (ending in '/'), sorted, in *names; false
// where it cannot be listed.
static bool top_names(const std::string& folder, std::vector<std::string>* names)
{
    names->clear();
    const std::vector<std::string>* listed = folder_names_afresh(folder);
    if (!listed) return false;
    for (const std::string& n : *listed)
        if (n != "." && n != "..") names->push_back(n);
    std::sort(names->begin(), names->end());
    return true;
}

// Gives the installation folder parent + name the release's name, which the
// disk takes for the same entry (a spelling of the folder's own name):
// through a name of ours, never renamed straight onto the other spelling of
// itself, which lowntfs-3g mounted with uid= or gid= takes for a removal.
// Then looked for, as its parent lists it now, under its names, and where
// none holds it, under a name of ours the move may have left it at: *now is
// the first that holds all that the folder held at its top ("" where none
// does; the disk may keep a spelling of its own). 0, or the errno of the
// move.
static int respell_folder(const std::string& parent, const std::string& name, std::string* now)
{
    std::vector<std::string> held, found;
    top_names(parent + name + "/", &held);
    const int r = zip_move_through_ours(parent + name, parent + install_name, parent + name);
    folder_memo_forget(parent);
    std::vector<std::string> looks;
    for (const std::string& n : {install_name, name}) {
        const std::string listed = io_entry_name(parent, n);
        if (!listed.empty()) looks.push_back(listed);
    }
    if (const std::vector<std::string>* names = folder_names_afresh(parent))
        for (const std::string& n : std::vector<std::string>(*names))
            if (zip_is_temp_name(n) || zip_is_birth_name(n)) looks.push_back(n);
    now->clear();
    for (const std::string& n : looks) {
        if (top_names(parent + n + "/", &found) &&
            std::includes(found.begin(), found.end(), held.begin(), held.end())) {
            *now = n;
            break;
        }
    }
    return r;
}

// Renames the installation folder, the entry name in parent, to the
// release's name, replacing nothing: "" when done (dest_dir_path names the
// folder as its parent lists it, the log says so, the preferences are
// saved), else why not.
static std::string rename_to_release_name(const std::string& parent, const std::string& name)
{
    const std::string before = dest_dir_path, renamed = parent + install_name;
    // Whatever stands at the new name stays, an empty folder too.
    int r = rename_no_replace(before, renamed); // its '/': a folder, never a link
    std::string now = install_name;
    // The name may be taken by the folder itself, spelt otherwise, where the
    // disk takes the two names for one entry: its answer, never the numbers
    // the names lead to (exfat-fuse numbers each spelling anew).
    if (r == EEXIST) {
        const int one = io_names_one_entry(parent, name, install_name);
        if (one < 0) return "this disk could not tell whether " + renamed + " is this folder";
        if (one == 1) r = respell_folder(parent, name, &now);
    }
    const std::string failed = r == 0 ? "" : ": " + error_str(r);
    if (now.empty())
        return (r == 0 ? "after the rename," : "the rename failed" + failed + ", and") +
               std::string(" neither name finds the folder with what it held");
    if (zip_is_temp_name(now) || zip_is_birth_name(now)) {
        dest_dir_path = parent + now + "/";
        return "the rename failed" + failed + ", and left the folder at " + dest_dir_path;
    }
    if (r == EEXIST || r == ENOTEMPTY) return renamed + " exists already";
    if (r != 0) return "the rename failed" + failed;
    dest_dir_path = parent + now + "/";
    xer << "Destination folder: " << dest_dir_path << " (renamed from " << before;
    if (now != install_name)
        xer << " to the release name '" << http_visible(install_name)
            << "', which this disk lists in a letter case of its own";
    xer << ")\n" << std::flush;
    save_renamed_destination();
    return "";
}

void finish_installation(bool rename)
{
    remove_emptied_folders();

    if (!stg._rename_folder || dest_dir_path.empty()) return;
    std::string folder = dest_dir_path;
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    const std::string::size_type cut = folder.rfind('/') + 1; // 0 without a '/'
    const std::string parent = folder.substr(0, cut), name = folder.substr(cut);
    // An update of an installation that took the name before.
    if (!name.empty() && name == install_name) return;
    // The name tells the program's version: the folder takes the release's
    // once the release's program is whole in it. Until then it keeps the
    // version's name it had.
    std::string why;
    if (!rename)
        why = "the installation did not complete";
    else if (this_install_has_exes)
        why = why_not_renamed(parent, name);
    else if ((why = why_programs_not_current()).empty())
        why = "its program files do not hold the release's bytes";
    if (why.empty() && !folder_rename_keeps_contents(dest_dir_path))
        why = "a folder renamed on this disk loses what it holds (a fault of its file system)";
    const std::string at = dest_dir_path;
    if (why.empty() && (why = rename_to_release_name(parent, name)).empty()) return;
    xer << "Not renaming the folder " << at << " to the release name '"
        << http_visible(install_name) << "': " << why << ".\n"
        << std::flush;
}
