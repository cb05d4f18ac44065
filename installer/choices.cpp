// The per-file decisions. A file changed locally is never overwritten or
// deleted without the user's consent, and a file a listed one was found as
// is never deleted for a dropped spelling of its name.
#include "installer/choices.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Files/case_desens.h"
#include "Files/case_fold.h"
#include "Files/io_map.h"
#include "Files/io_utils.h"
#include "GenH/hl_string.h"
#include "GenH/hl_types.h"
#include "installer/directory.h"
#include "installer/disk_rules.h"
#include "installer/sub_wins.h"

namespace
{
// The entries a local path may name below the destination, the one the
// letter-case repair takes first.
std::vector<std::string> spellings(const std::string& local)
{
    return findPath_spellings(local, dest_dir_path.size());
}

// The list's path below its top folder (the destination's part of the
// local path), without its letter case: equal folds hash alike (FNV-1a).
std::uint64_t folded_hash(const std::string& path)
{
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t k = path.find('/') + 1; k < path.size(); ++k) {
        h ^= static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(path[k])));
        h *= 1099511628211ull;
    }
    return h;
}
bool folded_equal(const std::string& a, const std::string& b)
{
    const std::size_t ia = a.find('/') + 1, ib = b.find('/') + 1;
    if (a.size() - ia != b.size() - ib) return false;
    for (std::size_t k = 0; ia + k < a.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(a[ia + k])) !=
            std::tolower(static_cast<unsigned char>(b[ib + k])))
            return false;
    return true;
}

// Every listed file by the hash of its path's folded letters, ascending,
// and in list order within a hash: names alike but for letter case are
// neighbours, found with no string made.
using folded_keys = std::vector<std::pair<std::uint64_t, std::size_t>>;
folded_keys keys_of_the_list()
{
    folded_keys keys;
    keys.reserve(sim_info.size());
    for (std::size_t i = 0; i < sim_info.size(); ++i)
        keys.emplace_back(folded_hash(sim_info[i].versions.back().path), i);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Listed names that are one entry on the disk, where it folds letter case.
struct one_entries {
    // Per name the release keeps: the one listed before it that is one
    // entry with it there (its index), which holds that entry; -1 for none.
    std::vector<int> first;
    // Per name it drops: one entry there with a name it keeps, that file
    // (the kept name's index); -1 for none.
    std::vector<int> kept_as;
    // Names the scan found as one entry of a folder that folds, not alike
    // but for ASCII letter case (Übungen/ and übungen/), by either index.
    std::map<std::size_t, std::vector<std::size_t>> mates;
};

// Pairs (earlier, later) of the names the scan found where their folders
// fold letter case that the disk lists as one entry (io_entry_path), and
// that are not alike but for ASCII letter case (the keys pair those): no
// table of letters says which names such a disk folds, so the disk does.
// A name found whose entry the disk could not tell is paired with every
// name of the other kind (dropped, kept) found in its folder: the act's own
// check asks again, and keeps what it cannot tell.
std::vector<std::pair<std::size_t, std::size_t>> pairs_by_entry()
{
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    const std::size_t top = dest_dir_path.size();
    folder_memo listings;                       // each folder listed once
    std::map<std::string, std::string> folders; // a folder -> its entry path, "" where it folds not
    std::map<std::string, std::vector<std::size_t>> by_entry;
    std::map<std::string, std::vector<std::size_t>> found_in, untold; // by folder entry path
    for (std::size_t i = 0; i < sim_info.size(); ++i) {
        const file_version_struct& v = sim_info[i].versions.back();
        if (!v.seen.present) continue;
        const std::string local = local_path_of(v.path);
        const std::string::size_type slash = local.rfind('/');
        if (slash == std::string::npos || slash + 1 < top) continue;
        const std::string folder = local.substr(0, slash + 1);
        auto f = folders.find(folder);
        if (f == folders.end()) {
            std::string entry;
            if (io_folder_folds_case(folder))
                entry = folder.size() == top ? folder : io_entry_path(folder.substr(0, slash), top);
            if (!entry.empty() && entry.back() != '/') entry += '/';
            f = folders.emplace(folder, entry).first;
        }
        if (f->second.empty()) continue;
        const std::string name = io_entry_name(f->second, local.substr(slash + 1));
        found_in[f->second].push_back(i);
        if (!name.empty())
            by_entry[f->second + name].push_back(i);
        else
            untold[f->second].push_back(i);
    }
    for (const auto& e : by_entry)
        for (std::size_t k = 1; k < e.second.size(); ++k)
            for (std::size_t j = 0; j < k; ++j)
                if (!folded_equal(sim_info[e.second[j]].versions.back().path,
                                  sim_info[e.second[k]].versions.back().path))
                    pairs.emplace_back(e.second[j], e.second[k]);
    auto dropped = [](std::size_t i) { return sim_info[i].versions.back().sig_want == kSigGone; };
    for (const auto& u : untold)
        for (std::size_t i : u.second)
            for (std::size_t j : found_in[u.first])
                if (dropped(i) != dropped(j)) pairs.emplace_back(std::min(i, j), std::max(i, j));
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return std::tie(a.second, a.first) < std::tie(b.second, b.first);
    });
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

// The disk is asked only about names alike but for letter case, and those
// it lists as one entry, which a list seldom holds. Every dropped name of
// those to a kept one is noted for the act's own check
// (note_kept_spellings).
one_entries find_one_entries(const folded_keys& keys)
{
    const std::size_t n = sim_info.size();
    one_entries found{std::vector<int>(n, -1), std::vector<int>(n, -1), {}};
    std::vector<std::pair<std::string, std::string>> noted; // dropped, kept
    auto wanted = [](std::size_t i) {
        const int vi = static_cast<int>(sim_info[i].versions.size()) - 1;
        return want_this_f(static_cast<int>(i), vi, sim_info[i].versions[vi].kind) != 0;
    };
    auto dropped = [](std::size_t i) { return sim_info[i].versions.back().sig_want == kSigGone; };
    std::vector<std::pair<std::size_t, std::size_t>> pairs; // earlier, later
    for (std::size_t a = 0, b = 0; a < keys.size(); a = b) {
        for (b = a + 1; b < keys.size() && keys[b].first == keys[a].first; ++b) {
        }
        for (std::size_t k = a + 1; k < b; ++k)
            for (std::size_t e = a; e < k; ++e)
                if (folded_equal(sim_info[keys[k].second].versions.back().path,
                                 sim_info[keys[e].second].versions.back().path))
                    pairs.emplace_back(keys[e].second, keys[k].second);
    }
    for (const auto& p : pairs_by_entry()) {
        pairs.push_back(p);
        found.mates[p.first].push_back(p.second);
        found.mates[p.second].push_back(p.first);
    }
    for (const auto& p : pairs) {
        const std::size_t earlier = p.first, later = p.second;
        if ((dropped(later) && dropped(earlier)) || !wanted(later) || !wanted(earlier)) continue;
        const std::string l = local_path_of(sim_info[later].versions.back().path);
        const std::string o = local_path_of(sim_info[earlier].versions.back().path);
        if (!dropped(later) && !dropped(earlier)) {
            // The first of them holds the entry.
            if (found.first[later] < 0 && found.first[earlier] < 0 && one_entry_folded(o, l))
                found.first[later] = static_cast<int>(earlier);
            continue;
        }
        const std::size_t gone = dropped(later) ? later : earlier;
        noted.emplace_back(gone == later ? l : o, gone == later ? o : l);
        if (one_entry_folded(l, o))
            found.kept_as[gone] = static_cast<int>(gone == later ? earlier : later);
    }
    note_kept_spellings(noted);
    return found;
}

// The path below the destination that a link at rel (below it) leads to by
// its own text, "." and ".." taken as written; "" where the text is
// absolute or leaves the destination.
std::string text_leads_to(const std::string& rel, const std::string& text)
{
    if (text.empty() || text.front() == '/') return std::string();
    const std::string walk = rel.substr(0, rel.rfind('/') + 1) + text;
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= walk.size();) {
        std::size_t end = walk.find('/', at);
        if (end == std::string::npos) end = walk.size();
        const std::string part = walk.substr(at, end - at);
        if (part == "..") {
            if (parts.empty()) return std::string();
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string to;
    for (const std::string& part : parts)
        to += (to.empty() ? "" : "/") + part;
    return to;
}

// A folder answered for every changed file in it, and how many more it
// decided without a question.
struct folder_answer {
    std::string dir;
    const char* label;
    long more = 0;
};

// The log says what the user answered about each file, and what a folder
// answer covers, so that what a file holds afterwards can be traced.
void log_answer(const std::string& file, const std::string& dir, int answer, int gone)
{
    if (answer == kAskCancelAll && app_done) {
        // The window closed, or a signal came, while the question was up.
        xer << "The installer was quit at the question about " << file
            << ": the installation did not start, and nothing was fetched or deleted.\n"
            << std::flush;
        return;
    }
    const char* label = question_answer_label(answer, gone);
    if (!*label) label = question_answer_label(kAskKeepFile, gone);
    xer << "Answer for " << file << ": " << label;
    if (answer == kAskCancelAll)
        xer << " Nothing was fetched or deleted.";
    else if (answer == kAskActOnFolder || answer == kAskKeepFolder)
        xer << ". It holds, without a question, for every other changed file in " << dir
            << (answer == kAskKeepFolder ? ""
                : gone                   ? " that the release drops"
                                         : " that the release updates")
            << " (not in the folders inside it).";
    else
        xer << ".";
    xer << "\n" << std::flush;
}
} // namespace

int choose_files()
{
    // Each installation asks its folders afresh whether they fold letter case.
    io_folder_case_forget();
    const folded_keys by_fold = keys_of_the_list();
    const one_entries one_entry = find_one_entries(by_fold);

    // Folders answered for every changed file inside them, for this call only.
    // An answer to act holds for its own kind of change: overwriting the
    // files the release updates there is no consent to delete those it
    // drops, nor the reverse. Keeping holds for both.
    std::vector<folder_answer> overwrite_dirs, delete_dirs, keep_dirs;
    auto listed = [](std::vector<folder_answer>& list, const std::string& dir) -> folder_answer* {
        for (folder_answer& a : list)
            if (a.dir == dir) return &a;
        return nullptr;
    };

    // Listed files the scan found as one file on the disk: a release that
    // changes the letter case of a name lists the old spelling as dropped,
    // and on a disk that keeps the old one both are found as it. Such names
    // are alike but for letter case, and their stamps name one file (by
    // their number, or all else where the disk gives one number per name:
    // exFAT through FUSE).
    auto found_as_same = [&](std::size_t i) {
        std::vector<std::size_t> others;
        const io_file_stamp& seen = sim_info[i].versions.back().seen;
        if (!seen.present) return others;
        const std::string& path = sim_info[i].versions.back().path;
        const std::uint64_t h = folded_hash(path);
        for (auto it = std::lower_bound(by_fold.begin(), by_fold.end(),
                                        std::make_pair(h, std::size_t{0}));
             it != by_fold.end() && it->first == h; ++it) {
            const file_version_struct& o = sim_info[it->second].versions.back();
            if (it->second != i && o.seen.present && folded_equal(o.path, path) &&
                o.seen.same_file(seen))
                others.push_back(it->second);
        }
        if (!others.empty()) {
            const std::string local = local_path_of(path);
            // A hard link is the file under a name of its own: only names
            // that are one entry of one folder count, as the letter-case
            // repair finds them. (A link is stamped as itself, never as the
            // file.)
            const std::vector<std::string> entry = spellings(local);
            others.erase(
                std::remove_if(others.begin(), others.end(),
                               [&](std::size_t j) {
                                   const std::vector<std::string> e =
                                       spellings(local_path_of(sim_info[j].versions.back().path));
                                   return entry.empty() || e.empty() || e.front() != entry.front();
                               }),
                others.end());
        }
        // And those the disk lists as one entry, whatever their letters.
        const auto m = one_entry.mates.find(i);
        if (m != one_entry.mates.end())
            for (std::size_t j : m->second)
                if (sim_info[j].versions.back().seen.present) others.push_back(j);
        return others;
    };
    // Dropped spellings of a listed file, decided once every file is.
    std::vector<std::size_t> old_spellings;

    // Listed files by their path below the destination, indexed at the
    // first link found changed: a list without one pays nothing.
    std::unordered_map<std::string, std::size_t> by_place;
    auto listed_at = [&](const std::string& rel) -> int {
        if (by_place.empty())
            for (std::size_t j = 0; j < sim_info.size(); ++j)
                by_place.emplace(
                    local_path_of(sim_info[j].versions.back().path).substr(dest_dir_path.size()),
                    j);
        const auto it = by_place.find(rel);
        return it == by_place.end() ? -1 : static_cast<int>(it->second);
    };
    // The scan signs a link by the file it leads to. One found on the disk
    // that leads, by its own text and within the destination, to a listed
    // file of its own listed signature, which reads as it does, is the
    // release's link: it differs only as that file does, and that file is
    // decided (and asked about) under its own name. Asked about too, it
    // would be a question about a link the user never touched. That file's
    // index, else -1.
    auto release_link_to = [&](std::size_t i, const std::string& local,
                               const std::string& on_disk) -> int {
        const file_version_struct& v = sim_info[i].versions.back();
        if (v.sig_want == kSigGone) return -1;
        const std::string to =
            text_leads_to(local.substr(dest_dir_path.size()), io_link_text(on_disk));
        const int j = to.empty() ? -1 : listed_at(to);
        if (j < 0 || static_cast<std::size_t>(j) == i) return -1;
        const int tv = static_cast<int>(sim_info[j].versions.size()) - 1;
        const file_version_struct& t = sim_info[j].versions[tv];
        if (!want_this_f(j, tv, t.kind)) return -1;
        return t.sig_want == v.sig_want && t.sig_have == v.sig_have ? j : -1;
    };

    for (std::size_t i = 0; i < sim_info.size(); ++i) {
        std::vector<file_version_struct>& versions = sim_info[i].versions;
        int vi = static_cast<int>(versions.size()) - 1;
        file_version_struct& v = versions[vi];
        v.one_entry_with = -1;
        v.respell = 0;
        v.leads_to_listed = -1;
        if (!want_this_f(static_cast<int>(i), vi, v.kind)) {
            v.download = 0;
            v.nuke = 0;
            continue;
        }
        // A name the disk takes for one listed before it: that file holds the
        // entry. Of other bytes, this one cannot be there too, and is told at
        // the end; nothing is written over the first. A dropped name the disk
        // takes for one the release keeps is that file, decided under that
        // name.
        const int first = one_entry.first[i];
        if (first >= 0 || one_entry.kept_as[i] >= 0) {
            if (first >= 0 && sim_info[first].versions.back().sig_want != v.sig_want)
                v.one_entry_with = first;
            v.download = 0;
            v.nuke = 0;
            v.other_spelling = 0;
            continue;
        }
        std::string local = local_path_of(v.path);
        int gone = v.sig_want == kSigGone;
        int present = v.sig_have != kSigNone;

        const std::vector<std::size_t> same = found_as_same(i);
        auto older = [&](const std::vector<file_version_struct>& list) {
            return std::any_of(list.begin(), list.end(), [&](const file_version_struct& o) {
                return o.sig_want == v.sig_have;
            });
        };
        // The name the file was found as on the disk, once asked for.
        std::optional<std::string> found;
        auto on_disk_name = [&]() -> const std::string& {
            if (!found) found = found_name(local, v.seen);
            return *found;
        };
        int act;
        if (!present) {
            act = !gone;
        } else if (gone && std::any_of(same.begin(), same.end(), [](std::size_t j) {
                       return sim_info[j].versions.back().sig_want != kSigGone;
                   })) {
            old_spellings.push_back(i);
            act = 0;
        } else if (v.sig_have == v.sig_want) {
            act = 0;
        } else if (older(versions) || std::any_of(same.begin(), same.end(), [&](std::size_t j) {
                       return older(sim_info[j].versions);
                   })) {
            act = 1; // an unchanged copy of an older release, under this name or another
        } else if (v.seen.link &&
                   (v.leads_to_listed = release_link_to(
                        i, local, on_disk_name().empty() ? local : on_disk_name())) >= 0) {
            act = 0;
        } else {
            // The user hears of the file as it is on the disk: the one the
            // answer deletes or keeps, maybe in another letter case than
            // the list's, or beside a file of that spelling.
            const std::string& on_disk = on_disk_name().empty() ? local : on_disk_name();
            std::string dir;
            get_path_with_path(dir, on_disk);
            std::vector<folder_answer>& act_dirs = gone ? delete_dirs : overwrite_dirs;
            if (folder_answer* a = listed(act_dirs, dir)) {
                ++a->more;
                act = 1;
            } else if (folder_answer* k = listed(keep_dirs, dir)) {
                ++k->more;
                act = 0;
            } else {
                xer << "File: " << on_disk << "  sig_want=" << v.sig_want
                    << "  sig_have=" << v.sig_have << "\n"
                    << std::flush;
                const int answer = engine_windows.ask_modified(on_disk, gone);
                log_answer(on_disk, dir, answer, gone);
                switch (answer) {
                case kAskActOnFile:
                    act = 1;
                    break;
                case kAskActOnFolder:
                    act_dirs.push_back({dir, question_answer_label(answer, gone)});
                    act = 1;
                    break;
                case kAskKeepFolder:
                    keep_dirs.push_back({dir, question_answer_label(answer, gone)});
                    act = 0;
                    break;
                case kAskCancelAll:
                    return 0;
                default: // kAskKeepFile, and anything unknown keeps the file
                    act = 0;
                    break;
                }
            }
        }
        v.download = act && !gone;
        v.nuke = act && gone;
        // A file replaced under another spelling than the list's: the
        // download goes in under the list's, and the answer (or the older
        // copy) was about the file as it is on the disk, which goes then.
        // A release that changes the case itself lists the old spelling as
        // dropped, and that entry deletes it.
        v.other_spelling = 0;
        // Where the disk folds letter case, the name found is the entry the
        // download goes into.
        if (v.download && present && same.empty())
            v.other_spelling = !on_disk_name().empty() && on_disk_name() != local &&
                               !one_entry_folded(on_disk_name(), local);
    }
    // One line per folder answer, not one per file it covered: a folder of
    // thousands of changed files keeps the log short.
    for (const auto* list : {&overwrite_dirs, &delete_dirs, &keep_dirs})
        for (const folder_answer& a : *list)
            if (a.more > 0)
                xer << a.label << ", answered for " << a.dir << ", held for " << a.more
                    << " more changed file(s) there.\n"
                    << std::flush;
    // A kept name whose entry holds a dropped spelling's file, unchanged
    // and not fetched anew, takes its own spelling.
    for (std::size_t i = 0; i < sim_info.size(); ++i) {
        const int kept = one_entry.kept_as[i];
        if (kept < 0) continue;
        file_version_struct& k = sim_info[kept].versions.back();
        k.respell = !k.download && !k.nuke && k.sig_have == k.sig_want;
    }
    // The file is the listed one's: it goes only when every listed file
    // found as it comes anew under its own spelling, a file of its own.
    // (Where the disk folds letter case, that spelling is this very entry,
    // kept above.)
    for (std::size_t i : old_spellings) {
        int keep = 0;
        for (std::size_t j : found_as_same(i)) {
            const file_version_struct& o = sim_info[j].versions.back();
            if (o.sig_want != kSigGone && !o.download) keep = 1;
        }
        sim_info[i].versions.back().nuke = !keep;
    }
    // The release's own hard links: an act on one name must not make the
    // file look changed to the acts on its others.
    std::vector<std::pair<std::string, io_file_stamp>> acted_on;
    for (const file_history_struct& h : sim_info) {
        const file_version_struct& v = h.versions.back();
        if ((v.download || v.nuke) && v.seen.links > 1)
            acted_on.emplace_back(local_path_of(v.path), v.seen);
    }
    note_acted_on(acted_on);
    // What the release's links that lead to a file fetched now will find;
    // one that leads to a file the user keeps as their own is the release's
    // link all the same, and is judged by that file's listed signature too.
    std::map<std::string, std::string> fetched;
    for (std::size_t i = 0; i < sim_info.size(); ++i) {
        const int vi = static_cast<int>(sim_info[i].versions.size()) - 1;
        const file_version_struct& v = sim_info[i].versions[vi];
        const bool kept = !v.download && !v.nuke && v.sig_want != kSigGone &&
                          v.sig_have != kSigNone && v.sig_have != v.sig_want &&
                          v.one_entry_with < 0 && want_this_f(static_cast<int>(i), vi, v.kind);
        if (v.download || kept)
            fetched[local_path_of(v.path).substr(dest_dir_path.size())] = v.sig_want;
    }
    note_coming(std::move(fetched));
    return 1;
}
