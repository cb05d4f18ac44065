// Letter-case repair of paths on a case-sensitive file system, and the
// folder listings it reads.
#pragma once

#include <dirent.h>

#include <string>
#include <vector>

// When path does not exist, rewrites in place the letter case of its
// components to the spelling found on disk, from the first component on,
// stopping at the first component nothing matches. The length never changes.
void findPath(char* path);
// The same for a path known not to exist (its open failed: no stat first);
// while a folder_memo lives, each folder's own repair is kept, so the files
// of one folder cost one lookup each. True when the path changed.
bool findPath_missing(char* path);
// findPath; true when the path changed.
bool findPath_changed(char* path);
// name with its ASCII letters in lower case: names whose folds are equal are
// the ones the letter-case repair takes for each other.
std::string fold_case(const std::string& name);
// The entries of the disk that path may stand for: its folder walked as
// findPath walks it (the components after the first `from` characters; the
// ones before, ending in '/', are taken as spelt), then each name in that
// folder equal to path's last component but for letter case, the one the
// walk takes first (its own spelling when listed, else the first listed).
// Two paths whose first entries are one string name one entry of one folder,
// also on a disk that ignores letter case; hard links are entries of their
// own. Empty when the folder cannot be listed or holds no such name.
std::vector<std::string> findPath_spellings(const std::string& path, size_t from = 0);
// The same over every spelling of path's folders too: each name after the
// first `from` characters is matched but for letter case in each folder
// found so far, so a folder beside another spelling of it (plugins/ beside
// Plugins/, which findPath never leaves once it finds one) is looked into.
// findPath_spellings' entries come first, in its order: in each folder the
// name of path's own spelling comes before the others, which follow in
// listing order. At most kMaxSpellings entries, and as many folders listed,
// so a tree of many spellings is never walked whole. Empty as
// findPath_spellings is, and for a path with an empty name below from.
constexpr size_t kMaxSpellings = 64;
std::vector<std::string> findPath_every_spelling(const std::string& path, size_t from = 0);

// While a folder_memo lives, every folder listing read through folder_names
// (findPath's among them) is kept and read again from memory, so a scan that
// looks up many missing files lists each folder once. Whoever changes a
// folder meanwhile calls folder_memo_forget for it (which also drops the
// folders' repairs findPath_missing keeps). Memos nest; the listings
// go when the outermost one ends. Main thread only: a memo serves the thread
// that made it, and any other thread reads its folders afresh meanwhile.
class folder_memo
{
  public:
    folder_memo();
    ~folder_memo();
    folder_memo(const folder_memo&) = delete;
    folder_memo& operator=(const folder_memo&) = delete;
};
void folder_memo_forget(const std::string& folder);

// The names in folder ('/' at its end or not), in the order the system lists
// them, "." and ".." included; null when it cannot be opened. Outside a
// memo the names stay until the calling thread's next call.
const std::vector<std::string>* folder_names(const std::string& folder);

// The name folder's listing holds for name: name itself, else the first
// listed name alike but for the case of ASCII letters; "" when none is (or
// the folder cannot be listed). Read as folder_names reads it (through the
// memo while one lives), and looked up, not searched.
std::string folder_listed_name(const std::string& folder, const std::string& name);

// The same read from the disk now, also while a memo lives (which it leaves
// as it is); the names stay until the calling thread's next call.
const std::vector<std::string>* folder_names_afresh(const std::string& folder);

// Test hook: every listing opens its folder through fn. nullptr restores
// opendir; returns the previous hook.
using folder_open_fn = DIR* (*)(const char* folder);
folder_open_fn folder_set_open_hook(folder_open_fn fn);
