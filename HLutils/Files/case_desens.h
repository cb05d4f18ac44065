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

// Test hook: every listing opens its folder through fn. nullptr restores
// opendir; returns the previous hook.
using folder_open_fn = DIR* (*)(const char* folder);
folder_open_fn folder_set_open_hook(folder_open_fn fn);
