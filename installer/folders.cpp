// The installation folders: made when the user presses INSTALL, tidied after
// the last file.
#include "installer/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <vector>

#include "Files/case_desens.h"
#include "Files/case_fold.h"
#include "Files/io_shortage.h"
#include "Files/io_temps.h"
#include "Files/io_utils.h"
#include "GenC/hl_alert.h"
#include "GenH/hl_string.h"
#include "GenH/hl_types.h"
#include "installer/directory.h"
#include "installer/disk_rules.h"
#include "installer/globals.h"

constexpr int kLineMakeDirError = 177;

const char* const kFixedFolders[kFixedFolderCount] = {
    "Output",    "Output/FMS plans",      "Output/logbooks", "Output/movies", "Output/situations",
    "Resources", "Resources/preferences",
};

void make_dir_error(std::string path, int code, int more)
{
    std::string where = "Install Path:" + path;
    if (more > 0)
        where += " (and " + std::to_string(more) + " more folder" + (more > 1 ? "s" : "") +
                 " that could not be made)";
    // The program's own want of descriptors says nothing of the user's access.
    if (io_own_shortage(code)) {
        __VOVARU_alert(
            kWinMain,
            io_shortage_words("making the folders of your installation", "I have stopped"),
            "Error: " + error_str(code), where,
            std::string(kShortageCure) + ", then press INSTALL again.", t_alert, "utils",
            kLineMakeDirError);
        return;
    }
    __VOVARU_alert(kWinMain,
                   "I am unable to install or update Zudezud. An error occurred while creating new "
                   "folders. Make sure you are installing to a directory that you have access to!",
                   "Error: " + error_str(code), "Install Location: " + dest_dir_path, where,
                   t_alert, "utils", kLineMakeDirError);
}

// 0 when the destination is a folder this process may write into.
static int dest_writable(const std::string& folder)
{
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (access(folder.c_str(), W_OK | X_OK) != 0) return errno;
    return 0;
}

// make_folder, where a file in the folder's place is no folder. With
// any_case, a folder there under another letter case will do: it is the one
// the scan found the files in, and a second spelling beside it would hide
// them from the next scan. A file downloaded into it needs its own spelling.
static int make_one_folder(const std::string& path, bool any_case)
{
    if (any_case && dir_exists(path)) return EEXIST;
    int r = make_folder(path);
    if (r == 0) {
        std::string parent;
        get_path_with_path(parent, path);
        folder_memo_forget(parent);
    }
    struct stat st;
    if (!show_make_dir_err(r) && r != 0 && (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        r = ENOTDIR;
    return r;
}

int make_dest_folder()
{
    if (dest_dir_path.empty()) return 0; // nothing to make: there is no destination

    // The destination and every missing ancestor. Past the first failure
    // nothing more is made: the user must choose another destination.
    std::string p = dest_dir_path.substr(0, dest_dir_path.size() - 1);
    for (std::string::size_type k = 1; k <= p.size(); ++k) {
        if (k < p.size() && p[k] != '/') continue;
        const std::string folder = p.substr(0, k);
        int r = make_folder(folder);
        // An ancestor that exists is fine; the destination must also take files.
        if (!show_make_dir_err(r)) r = k == p.size() ? dest_writable(folder) : 0;
        if (r != 0) {
            make_dir_error(folder, r);
            return r;
        }
    }
    return 0;
}

// fn(index, current version, path below the destination) for each wanted
// file of the list, listed or dropped, in list order.
template <typename Fn> static void for_each_wanted(Fn&& fn)
{
    for (std::size_t i = 0; i < sim_info.size(); ++i) {
        const int vi = static_cast<int>(sim_info[i].versions.size()) - 1;
        file_version_struct& v = sim_info[i].versions[vi];
        if (!want_this_f(static_cast<int>(i), vi, v.kind)) continue;
        std::string rel = v.path;
        trim_dest_folder(rel);
        fn(i, v, rel);
    }
}

// The current version of each wanted file the release drops, by its path
// below the destination.
static std::map<std::string, file_version_struct*> dropped_files()
{
    std::map<std::string, file_version_struct*> dropped;
    for_each_wanted([&](std::size_t, file_version_struct& v, const std::string& rel) {
        if (v.sig_want == kSigGone) dropped[rel] = &v;
    });
    return dropped;
}

// The folder of rel, below the destination ("" or ending in '/').
static std::string parent_of(const std::string& rel)
{
    return rel.substr(0, rel.rfind('/') + 1);
}

// Of names (paths below the destination, in rel's folder), the first the
// disk takes for rel (one_entry_folded), "" when none is. Asked first about
// the name that folder lists for the entry at rel, then those alike but for
// ASCII letter case (asked of nobody), then the rest.
static std::string one_entry_beside(const std::string& rel, std::vector<std::string> names)
{
    const std::string parent = parent_of(rel);
    const std::string listed = io_entry_name(dest_dir_path + parent, rel.substr(parent.size()));
    auto rank = [&](const std::string& n) {
        return n.compare(parent.size(), std::string::npos, listed) == 0 ? 0
               : fold_case(n) == fold_case(rel)                         ? 1
                                                                        : 2;
    };
    std::stable_sort(names.begin(), names.end(),
                     [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    for (const std::string& n : names)
        if (n != rel && one_entry_folded(dest_dir_path + n, dest_dir_path + rel)) return n;
    return "";
}

// The folders of the release that a file it drops stands in the place of,
// each with that file (by their paths below the destination): under the
// folder's own name, or under another letter case as the scan found it (a
// folder made beside it would hide it from every later scan), or, where a
// file stands at the folder's name, a file the release drops beside it that
// the disk takes for that name (Y/ax for Y/AX, Y/ωx for Y/Ωx: the disk's
// own answer, Files/case_fold.h). The last is asked only where something
// that is no folder stands at the name, which a disk that tells letter case
// apart never shows.
static std::vector<std::pair<std::string, std::string>>
in_the_way(const std::set<std::string>& folders,
           const std::map<std::string, file_version_struct*>& dropped)
{
    std::vector<std::pair<std::string, std::string>> found;
    std::map<std::string, std::vector<std::string>> by_parent; // dropped files found, by folder
    for (const auto& d : dropped)
        if (d.second->seen.present) by_parent[parent_of(d.first)].push_back(d.first);
    for (const std::string& f : folders) {
        const std::string local = dest_dir_path + f;
        struct stat st;
        const auto d = dropped.find(f);
        if (d != dropped.end()) {
            if (lstat(local.c_str(), &st) == 0 ? !S_ISDIR(st.st_mode)
                                               : !found_name(local, d->second->seen).empty())
                found.emplace_back(f, f);
            continue;
        }
        const auto beside = by_parent.find(parent_of(f));
        if (beside == by_parent.end() || lstat(local.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        const std::string one = one_entry_beside(f, beside->second);
        if (!one.empty()) found.emplace_back(f, one);
    }
    return found;
}

// The folders above each path, below the destination: "a/b/c.txt" gives
// "a/b" and "a".
static void add_folders_above(std::string rel, std::set<std::string>& folders)
{
    for (std::string::size_type cut = rel.rfind('/'); cut != std::string::npos;
         cut = rel.rfind('/')) {
        rel.erase(cut);
        if (!rel.empty()) folders.insert(rel);
    }
}

// The folders above each wanted file (that only_downloads, that is to be
// downloaded), parents first (byte order does that).
static std::set<std::string> release_folders(bool only_downloads = false)
{
    std::set<std::string> folders;
    for_each_wanted([&](std::size_t, const file_version_struct& v, const std::string& rel) {
        if (v.sig_want != kSigGone && (!only_downloads || v.download))
            add_folders_above(rel, folders);
    });
    return folders;
}

// The file the release keeps (its index) that stands where its folder rel
// must go, as one entry on the disk (K/dd where the release has K/Dd/a.txt
// too, on a disk that folds letter case); -1 for none. Asked only of a name
// that holds no folder.
static int release_file_at(const std::string& rel)
{
    std::vector<std::string> beside;
    std::map<std::string, int> index;
    const std::string parent = parent_of(rel);
    for_each_wanted([&](std::size_t i, const file_version_struct& v, const std::string& path) {
        if (v.sig_want == kSigGone || parent_of(path) != parent) return;
        beside.push_back(path);
        index.emplace(path, static_cast<int>(i));
    });
    const std::string one = one_entry_beside(rel, beside);
    return one.empty() ? -1 : index[one];
}

// Makes each folder of wanted, below the destination. Each is tried; one
// alert tells the first failure and how many more there were, and the
// installation does not start: its files could not be written there. With
// held, a folder where a file of the release stands (release_file_at) is
// no failure: it goes to held with that file, and the folders inside it
// are not made either.
static int make_each(const std::vector<std::string>& wanted, bool any_case,
                     std::map<std::string, int>* held = nullptr)
{
    // Lookups of folders in another letter case list each parent once.
    folder_memo listings;
    std::string first;
    int first_code = 0, failed = 0;
    auto inside_held = [&](const std::string& f) {
        for (const auto& h : *held)
            if (f.compare(0, h.first.size() + 1, h.first + "/") == 0) return true;
        return false;
    };
    for (const std::string& f : wanted) {
        if (held && inside_held(f)) continue;
        const int r = make_one_folder(dest_dir_path + f, any_case);
        if (!show_make_dir_err(r)) continue;
        if (held && r == ENOTDIR) {
            const int file = release_file_at(f);
            if (file >= 0) {
                (*held)[f] = file;
                continue;
            }
        }
        if (failed++ == 0) {
            first = dest_dir_path + f;
            first_code = r;
        }
    }
    if (failed) make_dir_error(first, first_code, failed - 1);
    return first_code;
}

// Why a file of the release is left out where the disk takes two of its
// names for one: the start of each such reason.
static const char kCannotHoldBoth[] =
    "Error: this disk does not tell letter case apart, so it cannot hold both ";

int make_release_folders()
{
    if (dest_dir_path.empty()) return 0;
    const std::set<std::string> folders = release_folders();
    const std::vector<std::pair<std::string, std::string>> blocked =
        in_the_way(folders, dropped_files());
    auto waits = [&](const std::string& f) {
        for (const auto& b : blocked)
            if (f == b.first || f.compare(0, b.first.size() + 1, b.first + "/") == 0) return true;
        return false;
    };
    std::vector<std::string> wanted;
    for (const std::string& f : folders)
        if (!waits(f)) wanted.push_back(f);
    for (const char* f : kFixedFolders)
        if (!folders.count(f) && !waits(f)) wanted.push_back(f);
    std::map<std::string, int> held; // told after the decisions
    return make_each(wanted, true, &held);
}

int make_folders_for_downloads(int* deleted, std::vector<file_kept_out>* left_out)
{
    if (dest_dir_path.empty()) return 0;
    std::set<std::string> needed = release_folders(true);
    const std::map<std::string, file_version_struct*> dropped = dropped_files();
    for (const auto& f : in_the_way(release_folders(), dropped)) {
        needed.insert(f.first); // a kept file there is told, whatever is downloaded
        file_version_struct& v = *dropped.at(f.second);
        if (!v.nuke) continue;
        v.nuke = 0; // done: the stream has nothing left to delete
        // The file the decisions judged, under the name it was found as;
        // one put in its place since is the user's, and stays.
        const dropped_deletion d = delete_dropped(dest_dir_path + f.second, v.seen);
        if (d.replaced || d.changed || d.kept || !d.unsure.empty()) continue;
        xer << "Deleted " << d.name
            << ", which the release drops, to make a folder in its place: result=" << d.result
            << ".\n"
            << std::flush;
        if (d.result == 0 && deleted) ++*deleted;
    }
    std::map<std::string, int> held;
    const int r = make_each(std::vector<std::string>(needed.begin(), needed.end()), false, &held);
    // The files the release puts in a folder one of its files stands in the
    // place of are not downloaded, and are named at the end: that file
    // stays (the first of them the list names, or the one the disk held).
    for (const auto& h : held) {
        const std::string file = kept_name_beside(h.second, dest_dir_path + h.first);
        for (file_history_struct& f : sim_info) {
            file_version_struct& v = f.versions.back();
            std::string rel = v.path;
            trim_dest_folder(rel);
            if (!v.download || rel.compare(0, h.first.size() + 1, h.first + "/") != 0) continue;
            v.download = 0;
            if (left_out)
                left_out->push_back({dest_dir_path + rel,
                                     kCannotHoldBoth + std::string("its folder ") + dest_dir_path +
                                         h.first + "/ and " + file + ", which it keeps"});
        }
    }
    return r;
}

int make_dirs()
{
    const int r = make_dest_folder();
    return r != 0 ? r : make_release_folders();
}

// The folders the release still uses, by their names folded as the
// letter-case repair takes them: those above each file it ships (for any
// platform) and keeps (one the decisions delete is not kept), and the fixed
// folders.
static std::multimap<std::string, std::string> folders_in_use()
{
    std::set<std::string> folders;
    for (const file_history_struct& f : sim_info) {
        const file_version_struct& v = f.versions.back();
        if (v.sig_want == kSigGone || v.nuke) continue;
        std::string rel = v.path;
        trim_dest_folder(rel);
        add_folders_above(rel, folders);
    }
    for (const char* f : kFixedFolders)
        folders.insert(f);
    std::multimap<std::string, std::string> by_fold;
    for (const std::string& f : folders)
        by_fold.emplace(fold_case(f), f);
    return by_fold;
}

// Whether folder (below the destination, ending in '/') is one the release
// uses, as its folders were made or found: under its own spelling where that
// is on the disk, else under the one the letter-case repair takes. Another
// spelling beside it (one a release that renamed it emptied) is not.
static bool release_uses(const std::string& folder,
                         const std::multimap<std::string, std::string>& used)
{
    const std::string::size_type top = dest_dir_path.size();
    const std::string rel = folder.substr(top, folder.size() - top - 1);
    const auto range = used.equal_range(fold_case(rel));
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == rel) return true;
        const std::vector<std::string> found =
            findPath_spellings(dest_dir_path + it->second, dest_dir_path.size());
        if (!found.empty() && found.front() == dest_dir_path + rel) return true;
    }
    return false;
}

// The folders of the dropped files already gone from the disk (under every
// spelling), each as the letter-case repair finds it, ending in '/': a run
// stopped during its deletions emptied them, and no deletion of this run
// records them.
static void add_folders_of_gone_files(std::set<std::string>& folders)
{
    folder_memo listings; // each folder listed once
    std::set<std::string> above;
    for (const auto& d : dropped_files()) {
        bool there = false;
        found_name(dest_dir_path + d.first, d.second->seen, &there);
        if (!there) add_folders_above(d.first, above);
    }
    for (const std::string& rel : above)
        for (const std::string& name :
             findPath_spellings(dest_dir_path + rel, dest_dir_path.size()))
            folders.insert(name + "/");
}

// The parent folder of rel (names joined by '/', below the folder top is
// the descriptor of), reached from top one name at a time without following
// a link, with rel's last name in *name. -1 when a name on the way is a
// link, no folder or missing, or a name is empty, "." or "..": a path that
// could lead elsewhere leads nowhere. Named by descriptors, the folders
// cannot be swapped for links meanwhile. through_links: a link on the way
// is followed, as the deletions of files follow it (the user's Custom
// Scenery, a link to a folder elsewhere); rel's last name never is.
static int open_parent_below(int top, const std::string& rel, std::string* name,
                             bool through_links = false)
{
    int fd = openat(top, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (std::string::size_type start = 0; fd >= 0;) {
        const std::string::size_type slash = rel.find('/', start);
        const std::string part =
            rel.substr(start, slash == std::string::npos ? slash : slash - start);
        if (!is_safe_folder_name(part)) break;
        if (slash == std::string::npos) {
            *name = part;
            return fd;
        }
        const int below = openat(
            fd, part.c_str(), O_PATH | O_DIRECTORY | (through_links ? 0 : O_NOFOLLOW) | O_CLOEXEC);
        close(fd);
        fd = below;
        start = slash + 1;
    }
    if (fd >= 0) close(fd);
    return -1;
}

// Whether the folder name in parent holds an entry whose name does not
// begin with '.'. One that cannot be read holds none that we know of.
static bool holds_entries(int parent, const std::string& name)
{
    const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    bool any = false;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') {
            any = true;
            break;
        }
    closedir(dir);
    return any;
}

// Removes the folder rel below top, reached as open_parent_below reaches
// it: 0 or the errno. -1, and nothing done, when it is no folder (a link
// neither), holds an entry not hidden, or cannot be reached.
static int remove_empty_below(int top, const std::string& rel, bool through_links = false)
{
    std::string name;
    const int parent = open_parent_below(top, rel, &name, through_links);
    if (parent < 0) return -1;
    int r = -1;
    struct stat st;
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        !holds_entries(parent, name))
        r = unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
    close(parent);
    return r;
}

// Why the folder rel below top, standing where the release puts a file,
// stays: "" once it is removed. It goes only while empty, reached as
// open_parent_below reaches it through links (never one at its own name);
// a hidden entry keeps it too.
static std::string remove_folder_in_place_of_file(int top, const std::string& rel)
{
    const std::string folder = dest_dir_path + rel + "/";
    std::string name;
    const int parent = open_parent_below(top, rel, &name, true);
    if (parent < 0)
        return "Error: the folder " + folder + " stands in its place and cannot be reached";
    const int err = unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
    close(parent);
    if (err == 0 || err == ENOENT) return "";
    if (err != ENOTEMPTY && err != EEXIST)
        return "Error: the folder " + folder +
               " stands in its place and cannot be removed: " + error_str(err);
    std::vector<std::string> held;
    if (const std::vector<std::string>* names = folder_names(folder))
        for (const std::string& n : *names)
            if (n != "." && n != "..") held.push_back(n);
    std::sort(held.begin(), held.end());
    // The alert's font has no double quote.
    std::string what = held.empty() ? std::string("files") : "'" + held[0] + "'";
    if (held.size() > 1) what += " and " + std::to_string(held.size() - 1) + " more";
    return "Error: the folder " + folder + " stands in its place and holds " + what +
           ", which the installer does not delete";
}

// The names of rel.
static std::size_t depth_of(const std::string& rel)
{
    return static_cast<std::size_t>(std::count(rel.begin(), rel.end(), '/')) + 1;
}

// Whether the dropped path lies below folder (both below the destination):
// under its spelling, or under one the disk takes for it (docs/x.txt below
// Docs where the disk folds letter case), as the disk answers it now; asked
// once per first names of a path, kept in asked.
static bool lies_below(const std::string& path, const std::string& folder,
                       std::map<std::string, bool>& asked)
{
    if (path.compare(0, folder.size() + 1, folder + "/") == 0) return true;
    std::string::size_type cut = 0;
    for (std::size_t k = depth_of(folder); k > 0; --k) {
        cut = path.find('/', cut == 0 ? 0 : cut + 1);
        if (cut == std::string::npos) return false;
    }
    const std::string first = path.substr(0, cut);
    auto it = asked.find(first);
    if (it == asked.end())
        it = asked.emplace(first, one_entry_folded(dest_dir_path + first, dest_dir_path + folder))
                 .first;
    return it->second;
}

// Where the release's folder that the disk takes for the name rel of its
// file i (K/Dd/ for K/dd) stands at that name: false when the file is left
// out (the folder is listed first, or holds anything), told in kept; true
// when the folder's own files are left out instead, also told, and the
// folder, made empty for them, may go. True where no such folder stands.
static bool one_folder_for_a_file(std::size_t i, const std::string& rel,
                                  const std::set<std::string>& release,
                                  std::vector<file_kept_out>& kept)
{
    const std::string parent = parent_of(rel);
    std::vector<std::string> beside;
    for (const std::string& f : release)
        if (parent_of(f) == parent) beside.push_back(f);
    const std::string folder = one_entry_beside(rel, beside);
    if (folder.empty()) return true;
    std::vector<std::size_t> inside; // its files, as listed
    for_each_wanted([&](std::size_t j, const file_version_struct& o, const std::string& path) {
        if (o.sig_want != kSigGone && path.compare(0, folder.size() + 1, folder + "/") == 0)
            inside.push_back(j);
    });
    const std::string local = dest_dir_path + rel;
    const std::string on_disk = io_listed_spelling(dest_dir_path + folder, dest_dir_path.size());
    // Anything in it, a hidden entry too, keeps it.
    const std::vector<std::string>* names = folder_names_afresh(dest_dir_path + folder);
    const bool holds =
        !names || std::any_of(names->begin(), names->end(),
                              [](const std::string& n) { return n != "." && n != ".."; });
    if (holds || (!inside.empty() && inside.front() < i)) {
        sim_info[i].versions.back().download = 0;
        kept.push_back({local, kCannotHoldBoth + std::string("this file and ") + on_disk +
                                   "/, which it keeps"});
        return false;
    }
    for (std::size_t j : inside) {
        file_version_struct& o = sim_info[j].versions.back();
        if (!o.download) continue;
        o.download = 0;
        kept.push_back({local_path_of(o.path), kCannotHoldBoth + std::string("its folder ") +
                                                   on_disk + "/ and " + local +
                                                   ", which it keeps"});
    }
    return true;
}

std::vector<file_kept_out> clear_folders_for_files(int* deleted)
{
    std::vector<file_kept_out> kept;
    if (dest_dir_path.empty()) return kept;
    const std::map<std::string, file_version_struct*> dropped = dropped_files();
    const std::set<std::string> release = release_folders();
    int dest_fd = -1;
    for (std::size_t i = 0; i < sim_info.size(); ++i) {
        file_version_struct& v = sim_info[i].versions.back();
        if (!v.download) continue;
        std::string rel = v.path;
        trim_dest_folder(rel);
        // A list that makes the name a folder of its own too cannot have it both ways.
        if (release.count(rel)) continue;
        const std::string local = dest_dir_path + rel;
        struct stat st;
        if (lstat(local.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)))
            continue;
        // A folder of the release's own that the disk takes for this name:
        // the first the list names stays, the other is left out and named.
        if (S_ISDIR(st.st_mode) && !one_folder_for_a_file(i, rel, release, kept)) continue;
        // The files the release drops below that name go first, each while
        // it is still the file decided about; done, whatever came of it: one
        // that stays keeps the folder, which is told. A link there is
        // replaced as itself, never followed: the folder it leads to, and
        // what it holds, stay as they are.
        const bool link = S_ISLNK(st.st_mode);
        std::map<std::string, bool> below; // the disk's answers, by a dropped path's first names
        std::set<std::string> inner;
        int passed_over = 0;
        for (const auto& d : dropped) {
            if (!lies_below(d.first, rel, below)) continue;
            add_folders_above(d.first, inner);
            if (!d.second->nuke) continue;
            d.second->nuke = 0;
            if (link) {
                ++passed_over;
                continue;
            }
            const dropped_deletion gone = delete_dropped(dest_dir_path + d.first, d.second->seen);
            if (gone.replaced || gone.changed || gone.result == ENOENT) continue;
            xer << "Deleting " << gone.name << ", which the release drops, where the release puts "
                << "the file " << local << ": result=" << gone.result << ".\n"
                << std::flush;
            if (gone.result == 0 && deleted) ++*deleted;
        }
        if (link && passed_over)
            xer << "Not deleting what the release drops in the folder the link " << local
                << " leads to: the release's file takes the link's place.\n"
                << std::flush;
        if (link) continue;
        if (dest_fd < 0) dest_fd = open(dest_dir_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dest_fd < 0) break;
        // The emptied folders of those files, inner ones first, as the disk
        // spells them; then the folder itself.
        for (auto f = inner.rbegin(); f != inner.rend(); ++f) {
            if (depth_of(*f) <= depth_of(rel)) continue;
            for (const std::string& name :
                 findPath_spellings(dest_dir_path + *f, dest_dir_path.size()))
                remove_empty_below(dest_fd, name.substr(dest_dir_path.size()), true);
        }
        std::string why = remove_folder_in_place_of_file(dest_fd, rel);
        if (why.empty()) {
            xer << "Removed the folder " << local << "/, emptied of what the release drops, to "
                << "put the release's file in its place.\n"
                << std::flush;
            continue;
        }
        v.download = 0;
        kept.push_back({local, why});
    }
    if (dest_fd >= 0) close(dest_fd);
    return kept;
}

void note_emptied_folders(const std::string& name)
{
    std::string f;
    get_path_with_path(f, name);
    while (f.size() > dest_dir_path.size()) {
        deleted_files.insert(f);
        std::string parent;
        get_path_with_path(parent, f);
        if (parent.size() >= f.size()) break;
        f = parent;
    }
}

void remove_emptied_folders()
{
    std::set<std::string> folders = deleted_files;
    add_folders_of_gone_files(folders);
    const std::multimap<std::string, std::string> used = folders_in_use();
    const std::string::size_type top = dest_dir_path.size();
    // The destination itself may be reached through links: the user chose it.
    const int dest_fd = open(dest_dir_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dest_fd < 0) return;
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        const std::string& f = *it;
        if (f.size() <= top + 1 || f.compare(0, top, dest_dir_path) != 0) continue;
        if (release_uses(f, used)) continue;
        const int r = remove_empty_below(dest_fd, f.substr(top, f.size() - top - 1));
        if (r >= 0 && stg._log_actions)
            xer << "cleanup: DELETING  file " << f << ", with result=" << r << ".\n" << std::flush;
    }
    close(dest_fd);
}
