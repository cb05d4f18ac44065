// The rules every act on the user's disk goes through.
#include "installer/disk_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "Files/case_desens.h"
#include "Files/case_fold.h"
#include "Files/io_utils.h"
#include "Files/io_zip.h"
#include "GenC/hl_alert.h"
#include "GenH/hl_stg.h"
#include "GenH/hl_types.h"
#include "OOPS_cpp/http.h"

int os_wanted(int os, int target_platform)
{
    if (os == kOsAny) return 1;
    if (os >= kOsMac && os <= kOsLinux) return os == target_platform;
    if (os == kOsLinuxData) return target_platform == kPlatLinux;
    return 0;
}

void trim_dest_folder(std::string& path)
{
    std::string::size_type slash = path.find('/');
    if (slash != std::string::npos) path.erase(0, slash + 1);
}

void local_path_into(std::string& out, const std::string& release_path)
{
    const std::string::size_type slash = release_path.find('/');
    out.assign(dest_dir_path);
    if (slash == std::string::npos)
        out.append(release_path);
    else
        out.append(release_path, slash + 1, std::string::npos);
}

std::string local_path_of(const std::string& release_path)
{
    std::string local;
    local_path_into(local, release_path);
    return local;
}

namespace
{
// What the rules keep: the files the decisions act on under several names,
// and the dropped names alike but for letter case to names kept.
struct disk_rules_state {
    io_name_book shared;
    std::multimap<std::string, std::string> kept; // dropped local -> kept local
    // Fetched: path below the destination -> listed signature. Read by the
    // extractions on the workers; set by the decisions, before any runs.
    std::map<std::string, std::string> coming;
    bool gone_told = false; // main thread only
};
disk_rules_state rules;
} // namespace

void note_acted_on(const std::vector<std::pair<std::string, io_file_stamp>>& names)
{
    rules.shared.set(names);
}

void note_coming(std::map<std::string, std::string> fetched)
{
    rules.coming = std::move(fetched);
}

void note_kept_spellings(const std::vector<std::pair<std::string, std::string>>& dropped_kept)
{
    rules.kept.clear();
    rules.kept.insert(dropped_kept.begin(), dropped_kept.end());
}

int one_entry_answer(const std::string& a, const std::string& b)
{
    // The destination is taken as spelt; below it, the disk is asked.
    const std::string::size_type top = dest_dir_path.size();
    if (a.compare(0, top, dest_dir_path) != 0 || b.compare(0, top, dest_dir_path) != 0) return 0;
    return io_one_entry_answer(a, b, top);
}

bool one_entry_folded(const std::string& a, const std::string& b)
{
    return one_entry_answer(a, b) == 1;
}

namespace
{
// The name the release keeps that is one entry with the dropped local,
// where the disk folds letter case; "" when none is. *unsure names one the
// disk could not tell apart from it, where none is known to be.
std::string kept_as_one_entry(const std::string& local, std::string* unsure)
{
    const auto range = rules.kept.equal_range(local);
    for (auto it = range.first; it != range.second; ++it) {
        const int one = one_entry_answer(local, it->second);
        if (one == 1) return it->second;
        if (one < 0 && unsure->empty()) *unsure = it->second;
    }
    return "";
}
} // namespace

std::string found_name(const std::string& local, const io_file_stamp& seen, bool* there)
{
    bool any = false;
    std::string found;
    // The list's spelling first: one stat when it is the file, and the
    // only name tried where its folder cannot be listed. A name is judged
    // by its own stamp (a link's own, as the scan kept it).
    const io_file_stamp own = io_file_stamp_at(local, &any);
    if (own.same_file(seen)) {
        found = local;
    } else {
        const std::vector<std::string> walked = findPath_spellings(local, dest_dir_path.size());
        for (const std::string& name : walked) {
            if (name == local) continue;
            bool here = false;
            const bool same = io_file_stamp_at(name, &here).same_file(seen);
            any = any || here;
            if (same) {
                found = name;
                break;
            }
        }
        // Then the other spellings of its folders: once the release's
        // Plugins/ is made beside the plugins/ the file was found in, the
        // repair's walk never looks into plugins/ again. A name there
        // stands in another folder than the walk's: no name of local's.
        if (found.empty() && seen.present)
            for (const std::string& name : findPath_every_spelling(local, dest_dir_path.size())) {
                if (name == local || std::find(walked.begin(), walked.end(), name) != walked.end())
                    continue;
                if (io_file_stamp_at(name).same_file(seen)) {
                    found = name;
                    break;
                }
            }
        // A disk that numbers a file anew keeps no mark of it but its name
        // once it changed: the list's spelling holding a file of the kind
        // seen is taken for it, and the act's check of its whole stamp keeps
        // it as changed (or replaced: that disk cannot tell which).
        if (found.empty() && seen.present && own.present && own.dev == seen.dev &&
            own.link == seen.link && io_disk_renumbers(own.dev))
            found = local;
    }
    if (there) *there = any;
    // Where the disk folds letter case any spelling finds the entry: the
    // one its folder lists is the one the user knows.
    return found.empty() ? found : io_listed_spelling(found, dest_dir_path.size());
}

namespace
{
// Deletes the file seen, found at local or under another spelling of it,
// while it is unchanged; what names it in the log lines.
dropped_deletion delete_seen(const std::string& local, const io_file_stamp& seen,
                             bool other_spelling_only, const std::string& what)
{
    dropped_deletion d;
    // Where the disk folds letter case, a name the release keeps in another
    // spelling is this very entry, and holds the release's file (or will).
    if (!other_spelling_only) {
        std::string unsure;
        const std::string kept = kept_as_one_entry(local, &unsure);
        if (!kept.empty() || !unsure.empty()) {
            d.name = io_listed_spelling(local, dest_dir_path.size());
            d.kept = !kept.empty();
            d.unsure = kept.empty() ? unsure : "";
            if (d.kept)
                xer << "Not deleting " << d.name << what << ": on this disk it is the release's "
                    << kept << ", which differs only in letter case.\n"
                    << std::flush;
            else
                xer << "Not deleting " << d.name << what << ": this disk could not tell whether it "
                    << "is the release's " << unsure << ".\n"
                    << std::flush;
            return d;
        }
    }
    bool there = false;
    io_name_turn turn(&rules.shared, seen);
    std::string found = found_name(local, seen, &there);
    // The entry the release's file went into, in any spelling.
    if (other_spelling_only && (found == local || one_entry_folded(found, local))) found.clear();
    d.name = found.empty() ? local : found;
    d.replaced = found.empty() && there;
    // The file itself, written since the decisions (the user, or the
    // simulator left running), is the user's too; of the changes, only
    // this installation's deletions and replacements of its other names
    // are not.
    const io_file_stamp now = found.empty() ? io_file_stamp{} : io_file_stamp_at(found);
    d.changed = !found.empty() && now != turn.expected();
    if (d.replaced && !other_spelling_only)
        xer << "Not deleting " << local << what << ": another file stands there since the scan.\n"
            << std::flush;
    else if (d.changed)
        xer << "Not deleting " << found << what
            << ": it was changed after the installer looked at it.\n"
            << std::flush;
    else if (!found.empty() && (d.result = delete_file(found)) == 0)
        turn.acted(now);
    return d;
}
} // namespace

dropped_deletion delete_dropped(const std::string& local, const io_file_stamp& seen)
{
    return delete_seen(local, seen, false, ", which the release drops");
}

dropped_deletion delete_other_spelling(const std::string& local, const io_file_stamp& seen)
{
    return delete_seen(local, seen, true, ", which the release's " + local + " replaces");
}

int take_listed_spelling(const std::string& local, const io_file_stamp& seen)
{
    io_name_turn turn(&rules.shared, seen);
    // Looked at under the spelling its folder lists, the one a write of the
    // user's goes through: exfat-fuse keeps a file's status per spelling a
    // while, and another spelling's may not show that write yet.
    const io_file_stamp now = io_file_stamp_at(io_listed_spelling(local, dest_dir_path.size()));
    if (!now.present || now != turn.expected()) return 0; // the user's since: as it is
    const int err = io_take_spelling(local);
    if (err == 0) turn.acted(now);
    return err;
}

namespace
{
constexpr int kLineDiskGone = 395;

// What a disk that has gone away answers, in the user's words; "" for an
// error that says nothing of the kind.
std::string gone_words(int err)
{
    if (err == ENOTCONN)
        return "Transport endpoint is not connected (the program that serves this disk, such as "
               "exfat-fuse or ntfs-3g, has ended, or the disk was unmounted)";
    if (err == ENODEV) return "No such device (the disk was removed)";
    if (err != EIO && err != ECONNABORTED) return "";
    // A bad spot of a disk that is there answers EIO too, and a FUSE disk's
    // call cut off as its program ends ECONNABORTED: the destination itself
    // tells whether the disk is gone. Opened, not looked up: a FUSE disk's
    // kernel answers a look from what it keeps a while, an open never.
    const int fd = open(dest_dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) close(fd);
    if (fd >= 0 || (errno != EIO && errno != ENOTCONN && errno != ENODEV)) return "";
    if (err == ECONNABORTED)
        return "Software caused connection abort (the program that serves this disk, such as "
               "exfat-fuse or ntfs-3g, ended during the call)";
    return "Input/output error (the disk no longer answers: it was removed, or its program ended)";
}
} // namespace

bool tell_disk_gone(int err, const std::string& path)
{
    if (rules.gone_told)
        return err == ENOTCONN || err == ENODEV || err == EIO || err == ECONNABORTED;
    const std::string words = gone_words(err);
    if (words.empty()) return false;
    rules.gone_told = true;
    stg.extract_error = 1; // nothing more is done on that disk
    xer << "The disk of " << path << " has gone away: " << words << ".\n" << std::flush;
    __VOVARU_alert(kWinMain, "The installer cannot go on: the disk it installs to has gone away.",
                   "Error: " + words, "Path: " + path,
                   "Connect or mount the disk again, then start the installer again: what it "
                   "installed stays.",
                   t_alert, "disk_rules", kLineDiskGone);
    return true;
}

bool disk_gone_told()
{
    return rules.gone_told;
}

void disk_gone_forget()
{
    rules.gone_told = false;
}

int is_safe_folder_name(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

int is_safe_release_path(const std::string& path)
{
    if (path.empty() || path[0] == '/') return 0;
    if (path.size() > static_cast<std::string::size_type>(kMaxFilePath)) return 0;
    if (path.find_first_of("\\:") != std::string::npos) return 0;
    // A control character would break the request line that asks for it.
    if (!http_sendable_path(path)) return 0;
    // One spelling per path: "a//b" or "a/./b" would be a second name of a
    // folder, which every rule comparing names (the tidying's kept folders,
    // the histories) would take for another. A final '/' is the path without
    // a file, refused on its own.
    std::string::size_type start = 0;
    while (start < path.size()) {
        std::string::size_type slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string::size_type len = slash - start;
        if (len == 0 || (path[start] == '.' && (len == 1 || (len == 2 && path[start + 1] == '.'))))
            return 0;
        start = slash + 1;
    }
    return 1;
}

zip_expected listed_file(const std::string& local, const std::string& folder,
                         const std::string& signature, const io_file_stamp* seen)
{
    zip_expected e{local.substr(std::min(folder.size(), local.size())), signature};
    e.check_replaces = seen != nullptr;
    if (seen) e.replaces = *seen;
    e.book = &rules.shared;
    e.coming = &rules.coming;
    return e;
}
