// The private temporary folder: made under parent ("/tmp/") with mode 0700
// so no other user can place links where the installer writes; its path is
// temp_path (globals.h).
//
// A run that is killed (SIGKILL, a crash, a power cut) cannot remove its
// folder, and leaves the archive it was fetching there, so each start
// removes the folders of runs that have ended. Only a folder a run of ours
// made is taken, never one that merely bears the name: as it makes its
// folder, a run locks it (flock) and then puts the mark in it, the empty file
// kTempMark, made before anything else is written and locked in turn. Both
// locks are held for the folder's whole life, as the destination's is
// (dest_lock.h): they die with their process however it ends, and a process
// id, which is reused, is not trusted. The folder's own lock is the one an
// earlier build's sweep respects, and a file unpacked into the folder under
// the mark's name could replace the mark, never the folder.
//
// The sweep looks at the user's own folders named "zudezud-" and mkdtemp's
// six letters or digits in the parent, opened without following a link, and
// removes one only when it holds the mark (a plain file of the user's, not a
// link) and both locks can be taken: its installer has ended. A folder without
// the mark (the user's "zudezud-backup", one caught while being made, one an
// earlier build made) is never touched; a running installer's stays locked;
// another user's is not looked at. The removal goes through descriptors,
// never follows a link, and stays on the folder's own disk, as `rm
// --one-file-system` does: a folder of another disk in it (another device,
// or another mount where the kernel names mounts: a folder bound there) is
// neither entered nor removed. A file is removed whatever device it
// reports: on an overlay without xino, a live system's /tmp, a folder
// reports the overlay's device and a file its layer's. The mark goes only
// with the folder, just before it once nothing else is left: a folder that
// stays (a disk mounted inside) keeps it, so each start tries again, and a
// sweep that is itself killed is finished by the next one. Log.txt names
// each folder removed, with the files it held (the mark not counted), and
// each one that stays, with why.
#pragma once

#include <string>

// The mark a run puts in its folder as it makes it.
constexpr const char* kTempMark = "zudezud-installer.lock";

// Returns 0 and sets temp_path, or an error code. The folder stays locked
// until remove_private_temp or the end of the process.
int make_private_temp(const std::string& parent);
// Removes the private temporary folder and what the installer left in it.
void remove_private_temp();
// Removes the temporary folders in parent that runs which have ended left
// behind, each with a line in the log.
void remove_ended_temps(const std::string& parent);

// The folder the program makes its private one in and sweeps: system_temp,
// the system's temporary folder.
// Test hook: the environment variable ZUDEZUD_TEST_TEMP_PARENT, when set and
// not empty, names another folder instead, so that a test of the real program
// keeps its runs apart from the installers other tests start meanwhile, with
// no mount namespace.
std::string temp_parent(const std::string& system_temp);

// Test hook: fn is called with each folder make_private_temp has made and
// opened, before it locks the folder and puts its mark in it. nullptr: none;
// returns the previous hook.
using temp_made_fn = void (*)(const std::string& folder);
temp_made_fn temp_folder_set_made_hook(temp_made_fn fn);

// Test hook: with false the removal tells a folder of another disk by its
// device alone, as where the kernel names no mounts (before Linux 5.8);
// returns the previous setting.
bool temp_folder_set_mount_ids(bool use);
