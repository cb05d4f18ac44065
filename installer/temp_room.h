// The room in the temporary folder, where the downloads wait to be unpacked.
//
// The archives share the temporary folder's disk with whatever else is
// there, so the room is asked of the disk itself (statvfs): its free bytes
// and, where it counts them, its free files (an archive is one more file,
// and so is its extraction on the same disk). A download starts only when
// the room left, less what the other running downloads will still write,
// holds its archive (the size the list gives, or the length its last try
// announced in a success: an error reply's length is its page's); otherwise
// the stream waits for the workers to delete the archives they have
// extracted (unpacking.h counts those still there). When the destination is
// on the same disk, the room must hold the archive's extraction too (an
// update writes the new file beside the old one and replaces it only then),
// beside what every extraction not yet finished will write there: of the
// archives handed to the workers, waiting or running, and of the other
// downloads still coming, each at the size the list gives its file (a
// running extraction counts whole, although the disk shows part of it: the
// next download waits for its end). A download that
// still finds the disk full is deleted and tried again after the pause of a
// failed one. When the folder could not hold an archive (and its
// extraction, on the same disk) even without any of ours, the installation
// stops with one alert naming what is missing: at its first pass for the
// largest archive, at a start for the stream's (on the destination's disk,
// only once no download or extraction of ours is left, since an extraction
// may keep what it wrote or give back the room of the file it replaces);
// and so it does when the same entry has found the disk full kFullTries (3)
// times while the disk showed room for it (a quota, a file system that does
// not count its files), or when a server announces a length no disk holds.
// The sums saturate: a server may announce any length.
//
// State: one record (room_state in temp_room.cpp): whether the disk was
// looked at and is the destination's, the lengths announced and the full
// tries per stream, and whether the installation stopped for want of room.
// The streams give their entries (next.stream_file) to the calls that weigh
// the other streams' downloads.
#pragma once

#include <string>

struct file_version_struct;

// Room in the temporary folder, in bytes: a length in whole blocks, and a
// sum; both stop at the largest number instead of wrapping (a server may
// announce any length).
long long room_blocks(long long bytes, long long block);
long long room_add(long long a, long long b);

// Forgets everything: a new installation.
void room_reset();
// Every pass: counted; the first also looks at the disk, and stops the
// installation when the folder cannot hold the largest archive.
void room_first_look();
// 1 once the installation has stopped for want of room.
bool room_stopped();
// The length announced for stream i's entry (0: a new entry); a negative
// one (not known yet) changes nothing.
void room_note_length(int i, long long length);
// 1: stream i may start its download of v now; 0: it waits (or the
// installation has stopped). stream_file: each stream's entry.
int room_to_start(int i, const file_version_struct& v, const int* stream_file);
// Stream i's download of v found the disk full ("No space left on device");
// what came is deleted. The disk's room explains it (then the stream waits
// for room, as at any start), or after kFullTries tries of the entry that
// it does not explain the installation stops.
void room_disk_full(int i, const file_version_struct& v, const int* stream_file);
// A download to archive (for the file local) went past the file-size limit
// this run may write (EFBIG): the installation stops, told once; 0.
int room_too_large(const std::string& archive, const std::string& local);
