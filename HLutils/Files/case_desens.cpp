// Letter-case repair (findPath) and the folder listings it reads, kept for
// the length of a scan by folder_memo.
#include "Files/case_desens.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

namespace
{
folder_open_fn open_hook = nullptr; // null: opendir

// One listing, with the lookups findPath needs.
struct listing {
    bool opened = false;
    std::vector<std::string> names;
    std::unordered_map<std::string, size_t> exact;  // name -> its index
    std::unordered_map<std::string, size_t> folded; // lower-case name -> first index
};

// The memo is its own thread's (the main one): on any other thread the
// depth stays 0, listings are read afresh into that thread's own holders and
// the memo's maps are never touched.
thread_local int g_memo_depth = 0;
std::map<std::string, std::unique_ptr<listing>> g_memo;

// The folder part of a path repaired once while a memo lives: the files of
// one folder share it, so each later file costs one lookup of its own name.
struct folder_fix {
    std::string spelling; // the folder as the disk spells it, as far as it matched
    bool whole = false;   // every component matched
};
std::unordered_map<std::string, folder_fix> g_folder_fixes;

std::string fold(const char* s, size_t len)
{
    std::string out(s, len);
    for (char& c : out)
        c = (char)std::tolower((unsigned char)c);
    return out;
}

std::string memo_key(const std::string& folder)
{
    std::string key = folder;
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    return key;
}

std::unique_ptr<listing> read_listing(const std::string& folder)
{
    auto l = std::make_unique<listing>();
    DIR* dir = open_hook ? open_hook(folder.c_str()) : opendir(folder.c_str());
    if (dir == nullptr) return l;
    l->opened = true;
    while (dirent* e = readdir(dir)) {
        size_t i = l->names.size();
        l->names.emplace_back(e->d_name);
        l->exact.emplace(l->names.back(), i);
        l->folded.emplace(fold(e->d_name, l->names.back().size()), i); // keeps the first
    }
    closedir(dir);
    return l;
}

// The listing of folder: from the memo while one lives, else read afresh
// into holder.
const listing& get_listing(const std::string& folder, std::unique_ptr<listing>& holder)
{
    if (g_memo_depth == 0) {
        holder = read_listing(folder);
        return *holder;
    }
    std::unique_ptr<listing>& slot = g_memo[memo_key(folder)];
    if (!slot) slot = read_listing(folder);
    return *slot;
}

// Replaces the component comp (len characters) with the spelling of a
// matching entry of folder. An entry spelled exactly like it wins over an
// earlier one that only matches without regard to case, so a folder holding
// both "Data" and "data" never sends us to the wrong one.
bool match_component(const char* folder, char* comp, size_t len)
{
    if (len == 0 || len > NAME_MAX) return false;
    std::unique_ptr<listing> holder;
    const listing& l = get_listing(folder, holder);
    if (!l.opened) return false;
    if (l.exact.count(std::string(comp, len))) return true;
    auto it = l.folded.find(fold(comp, len));
    if (it == l.folded.end()) return false;
    std::memcpy(comp, l.names[it->second].data(), len);
    return true;
}

} // namespace

folder_open_fn folder_set_open_hook(folder_open_fn fn)
{
    return std::exchange(open_hook, fn);
}

folder_memo::folder_memo()
{
    ++g_memo_depth;
}

folder_memo::~folder_memo()
{
    if (--g_memo_depth == 0) {
        g_memo.clear();
        g_folder_fixes.clear();
    }
}

void folder_memo_forget(const std::string& folder)
{
    if (g_memo_depth == 0) return; // nothing kept for this thread
    g_memo.erase(memo_key(folder));
    g_folder_fixes.clear(); // a folder may now match that did not
}

const std::vector<std::string>* folder_names(const std::string& folder)
{
    // The last listing this thread read outside a memo.
    static thread_local std::unique_ptr<listing> holder;
    const listing& l = get_listing(folder, holder);
    return l.opened ? &l.names : nullptr;
}

std::string folder_listed_name(const std::string& folder, const std::string& name)
{
    static thread_local std::unique_ptr<listing> holder;
    const listing& l = get_listing(folder, holder);
    if (!l.opened) return "";
    if (l.exact.count(name)) return name;
    const auto it = l.folded.find(fold(name.data(), name.size()));
    return it == l.folded.end() ? std::string() : l.names[it->second];
}

const std::vector<std::string>* folder_names_afresh(const std::string& folder)
{
    static thread_local std::unique_ptr<listing> holder;
    holder = read_listing(folder);
    return holder->opened ? &holder->names : nullptr;
}

namespace
{
// Repairs the components of path from the first on (from the one at
// path + from, which follows a '/', when from is not 0); false when one has
// no match (the walk stops there).
bool repair_components(char* path, size_t from = 0)
{
    char* comp = path + from;
    if (from == 0 && *comp == '/') comp++;
    while (*comp != '\0') {
        char* end = std::strchr(comp, '/');
        const size_t len = end ? static_cast<size_t>(end - comp) : std::strlen(comp);

        bool found;
        if (comp == path) {
            found = match_component(".", comp, len);
        } else if (comp == path + 1 && path[0] == '/') {
            found = match_component("/", comp, len);
        } else {
            // Cut the path at the '/' before the component to name the folder.
            char* slash = comp - 1;
            *slash = '\0';
            found = match_component(path, comp, len);
            *slash = '/';
        }
        if (!found) return false;
        if (end == nullptr) return true;
        comp = end + 1;
    }
    return true;
}

void repair_missing(char* path)
{
    char* last = std::strrchr(path, '/');
    // A path in the root or with an empty last folder name walks as a whole.
    if (g_memo_depth == 0 || last == nullptr || last == path || last[-1] == '/') {
        repair_components(path);
        return;
    }
    std::string key(path, static_cast<size_t>(last - path));
    auto it = g_folder_fixes.find(key);
    if (it == g_folder_fixes.end()) {
        *last = '\0';
        folder_fix fix;
        fix.whole = repair_components(path);
        fix.spelling.assign(path, key.size());
        *last = '/';
        it = g_folder_fixes.emplace(std::move(key), std::move(fix)).first;
    }
    const folder_fix& fix = it->second;
    std::memcpy(path, fix.spelling.data(), fix.spelling.size()); // the same length
    if (!fix.whole) return;
    *last = '\0';
    match_component(path, last + 1, std::strlen(last + 1));
    *last = '/';
}

bool changed_by(char* path, void (*repair)(char*))
{
    if (path == nullptr || path[0] == '\0') return false;
    char before[PATH_MAX];
    const size_t len = std::strlen(path);
    if (len >= sizeof before) {
        repair(path);
        return true;
    }
    std::memcpy(before, path, len + 1);
    repair(path);
    return std::memcmp(before, path, len) != 0;
}
} // namespace

bool findPath_missing(char* path)
{
    return changed_by(path, repair_missing);
}

bool findPath_changed(char* path)
{
    return changed_by(path, findPath);
}

std::string fold_case(const std::string& name)
{
    return fold(name.data(), name.size());
}

std::vector<std::string> findPath_spellings(const std::string& path, size_t from)
{
    std::vector<std::string> found;
    const size_t slash = path.rfind('/');
    const size_t cut = slash == std::string::npos ? 0 : slash + 1; // where the name starts
    if (cut == path.size() || cut >= PATH_MAX) return found;
    if (from > 0 && (from > cut || path[from - 1] != '/')) from = 0;
    // The folder, walked as findPath walks a missing path: a listed name of
    // its own spelling wins, else the first listed equal but for letter case.
    char folder[PATH_MAX];
    std::memcpy(folder, path.data(), cut);
    folder[cut] = '\0';
    if (from < cut) repair_components(folder, from);
    const std::vector<std::string>* names = folder_names(cut == 0 ? "." : folder);
    if (names == nullptr) return found;
    const std::string name = path.substr(cut);
    const std::string folded = fold(name.data(), name.size());
    for (const std::string& n : *names)
        if (n == name) found.push_back(folder + n);
    for (const std::string& n : *names)
        if (n != name && n.size() == name.size() && fold(n.data(), n.size()) == folded)
            found.push_back(folder + n);
    return found;
}

namespace
{
// A walk of every spelling of a path's names below a folder.
struct spelling_walk {
    std::vector<std::string> names; // the path's names still to match
    std::vector<std::string> found;
    size_t listed = 0;
};

// The entries of folder (ending in '/', or "" for the current one) and below
// that match the names from the k-th on, but for letter case.
void walk_spellings(spelling_walk& w, const std::string& folder, size_t k)
{
    if (w.found.size() >= kMaxSpellings || w.listed >= kMaxSpellings) return;
    ++w.listed;
    const std::vector<std::string>* names = folder_names(folder.empty() ? "." : folder);
    if (names == nullptr) return;
    const std::string& name = w.names[k];
    const std::string folded = fold(name.data(), name.size());
    // Copied: the next listing may take the place of this one.
    std::vector<std::string> alike;
    for (const std::string& n : *names)
        if (n == name) alike.push_back(n);
    for (const std::string& n : *names)
        if (n != name && n.size() == name.size() && fold(n.data(), n.size()) == folded)
            alike.push_back(n);
    for (const std::string& n : alike) {
        if (k + 1 < w.names.size())
            walk_spellings(w, folder + n + "/", k + 1);
        else if (w.found.size() < kMaxSpellings)
            w.found.push_back(folder + n);
    }
}
} // namespace

std::vector<std::string> findPath_every_spelling(const std::string& path, size_t from)
{
    const size_t slash = path.rfind('/');
    const size_t cut = slash == std::string::npos ? 0 : slash + 1; // where the name starts
    if (cut == path.size() || cut >= PATH_MAX) return {};
    if (from > 0 && (from > cut || path[from - 1] != '/')) from = 0;
    if (from == 0 && path[0] == '/') from = 1;
    spelling_walk w;
    for (size_t start = from; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end == start && end < path.size()) return {}; // an empty name: "a//b"
        w.names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    walk_spellings(w, path.substr(0, from), 0);
    return w.found;
}

void findPath(char* path)
{
    struct stat st;
    if (path == nullptr || path[0] == '\0' || stat(path, &st) == 0) return;
    repair_components(path);
}
