// The private temporary folder: made under parent ("/tmp/") with mode 0700
// so no other user can place links where the installer writes; its path is
// temp_path (globals.h).
//
// A run that is killed (SIGKILL, a crash, a power cut) cannot remove its
// folder, and leaves the archive it was fetching there. So each run holds
// an advisory lock (flock) on a descriptor of its folder for the folder's
// whole life, as the destination's lock is held (dest_lock.h): the lock dies
// with its process however it ends, and a process id, which is reused, is
// not trusted. At start the installer removes every folder of its own user
// named "zudezud-" and mkdtemp's six letters or digits in the parent whose
// lock it can take: its installer has ended. A running installer's folder
// (another destination's, one started a moment before) is locked and stays;
// another user's is not looked at; links are removed, never followed.
// Log.txt names each folder removed. A folder made just as another run
// sweeps may be taken for a dead one's: the maker then finds the folder it
// locked gone from its name and makes another.
#pragma once

#include <string>

// Returns 0 and sets temp_path, or an error code. The folder stays locked
// until remove_private_temp or the end of the process.
int make_private_temp(const std::string& parent);
// Removes the private temporary folder and what the installer left in it.
void remove_private_temp();
// Removes the temporary folders in parent that runs which have ended left
// behind, each with a line in the log.
void remove_ended_temps(const std::string& parent);

// Test hook: fn is called with each folder make_private_temp has made and
// opened, before it takes the folder's lock. nullptr: none; returns the previous hook.
using temp_made_fn = void (*)(const std::string& folder);
temp_made_fn temp_folder_set_made_hook(temp_made_fn fn);
