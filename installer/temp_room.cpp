// The room in the temporary folder: what its disk holds, what a download
// needs there, and the one alert when it cannot hold an archive.
#include "installer/temp_room.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "Files/io_utils.h"
#include "GenC/hl_alert.h"
#include "GenH/hl_types.h"
#include "OOPS_cpp/http.h"
#include "installer/directory.h"
#include "installer/globals.h"
#include "installer/unpacking.h"

constexpr int kLineNoRoom = 391;

namespace
{
struct room_state {
    bool looked = false;                // the first pass has looked at the disk
    bool same_disk = false;             // the destination is on the folder's disk
    bool stopped = false;               // the installation stopped for want of room
    long long announced[kStreams] = {}; // length announced for the stream's entry
    int full_entry[kStreams] = {};      // entry + 1 whose download last found the disk full
    int full_tries[kStreams] = {};      // its tries that did so while the disk showed room
    long long passes = 0;               // passes since the reset
    long long full_pass = -1;           // the last pass in which a download found it full
};
room_state room;
} // namespace

namespace
{
// Tries of one entry that found the disk full although it showed room: the disk refuses what
// statvfs offers (a quota, a file system that does not count its files), and waiting will not
// change it.
constexpr int kFullTries = 3;

struct disk_room {
    bool known = false;
    long long block = 1, free = 0; // bytes
    long long files = -1;          // free files; -1: the disk does not count them
};

disk_room temp_disk_room()
{
    disk_room r;
    struct statvfs fs;
    if (temp_path.empty() || statvfs(temp_path.c_str(), &fs) != 0) return r;
    r.known = true;
    r.block =
        fs.f_frsize > 0 && fs.f_frsize <= (1u << 30) ? static_cast<long long>(fs.f_frsize) : 1;
    const unsigned long long most = static_cast<unsigned long long>(LLONG_MAX);
    r.free = fs.f_bavail >= most / static_cast<unsigned long long>(r.block)
                 ? LLONG_MAX
                 : static_cast<long long>(fs.f_bavail) * r.block;
    // f_files 0: the file system does not count its files (btrfs, many network ones).
    if (fs.f_files > 0)
        r.files = fs.f_favail >= most ? LLONG_MAX : static_cast<long long>(fs.f_favail);
    return r;
}

long long kb_bytes(float kb)
{
    return static_cast<long long>(kb) * 1024; // the list's sizes stay under 2^31 KB
}

// What one archive of v takes in the folder, with its extraction when that
// goes to the same disk; length: the length announced for it, if any.
long long room_needed(const file_version_struct& v, long long length, long long block)
{
    const long long archive = std::max(kb_bytes(v.down_kb), length);
    const long long extraction = room.same_disk ? kb_bytes(v.disk_kb) : 0;
    return room_add(room_blocks(archive, block), room_blocks(extraction, block));
}

// Files one archive takes in the folder, with its extraction's first when
// that goes to the same disk.
long long files_needed()
{
    return room.same_disk ? 2 : 1;
}

std::string kb_text(long long bytes, bool up)
{
    // Rounded without the sum that could pass the largest number.
    return std::to_string(bytes / 1024 + (up && bytes % 1024 != 0 ? 1 : 0)) + " KB";
}

std::string for_one_archive()
{
    return std::string(" for one archive") + (room.same_disk ? " and its extraction" : "");
}

// The one alert: what one archive needs there and what the folder has.
void stop_for_room(const std::string& needed, const std::string& there)
{
    room.stopped = true;
    stg.extract_error = 1; // ends the installation as a failed one
    __VOVARU_alert(kWinMain,
                   "The installer cannot download a file: the temporary folder has too little "
                   "free room.",
                   needed, there, "Temporary Folder: " + temp_path, t_alert, "streams",
                   kLineNoRoom);
}

void stop_for_bytes(long long need, long long room_there)
{
    stop_for_room("Room needed: " + kb_text(need, true) + for_one_archive(),
                  "Free room there: " + kb_text(room_there, false));
}

void stop_for_files(long long need, long long files_there)
{
    stop_for_room("Free files needed: " + std::to_string(need) + for_one_archive(),
                  "Free files there: " + std::to_string(files_there));
}

// What the other streams' running downloads will still write, and what they
// have written, in bytes and in files (each makes one file); and, when the
// destination is on the folder's disk, what every extraction not yet finished
// will write there: of those downloads, and of the archives handed over
// (stream i's own too), waiting or running.
struct others_room {
    int downloads = 0;
    long long coming = 0, partial = 0;
    long long coming_files = 0, files = 0;
    long long extracting = 0, extracting_files = 0;
};

others_room others_of(int i, long long block, const int* stream_file)
{
    others_room o;
    for (int j = 0; j < kStreams; ++j) {
        down_class* d = http.slot[kNetSlotFirstStream + j];
        if (j == i || d == nullptr) continue;
        o.downloads += 1;
        const file_version_struct* w = static_cast<unsigned>(stream_file[j]) < sim_info.size()
                                           ? &sim_info[stream_file[j]].versions.back()
                                           : nullptr;
        long long whole = d->FileLength();
        if (whole < 0) whole = w ? kb_bytes(w->down_kb) : 0;
        const long long written = room_blocks(d->bytes_written, block);
        o.partial = room_add(o.partial, written);
        o.coming = room_add(o.coming, std::max(0LL, room_blocks(whole, block) - written));
        if (d->OpenedFile())
            o.files += 1;
        else
            o.coming_files += 1;
        if (room.same_disk && w) {
            o.extracting = room_add(o.extracting, room_blocks(kb_bytes(w->disk_kb), block));
            o.extracting_files += 1;
        }
    }
    if (room.same_disk) {
        // Each file's rounding to whole blocks is less than a block. A running
        // extraction counts whole, although the disk shows what it has written:
        // the next download waits for its end.
        const long long jobs = unpack_jobs();
        o.extracting = room_add(
            o.extracting, room_add(room_blocks(unpack_extraction_bytes(), block), jobs * block));
        o.extracting_files += jobs;
    }
    return o;
}

// The disk holds one archive of stream i's entry v, and its extraction when
// the destination is there, besides what the others and the extractions
// will still write.
bool room_for(int i, const file_version_struct& v, const disk_room& r, const others_room& o)
{
    const long long need = room_needed(v, room.announced[i], r.block);
    const long long coming = room_add(o.coming, o.extracting);
    const bool bytes = coming <= r.free && r.free - coming >= need;
    const bool files =
        r.files < 0 || r.files - o.coming_files - o.extracting_files >= files_needed();
    return bytes && files;
}
} // namespace

long long room_blocks(long long bytes, long long block)
{
    if (bytes <= 0) return 0;
    if (block <= 1) return bytes;
    const long long whole = bytes / block + (bytes % block != 0 ? 1 : 0);
    return whole > LLONG_MAX / block ? LLONG_MAX : whole * block;
}

long long room_add(long long a, long long b)
{
    if (b > 0 && a > LLONG_MAX - b) return LLONG_MAX;
    if (b < 0 && a < LLONG_MIN - b) return LLONG_MIN;
    return a + b;
}

void room_reset()
{
    room = room_state();
}

// Every pass: counted; the first also looks at the disk.
void room_first_look()
{
    room.passes += 1;
    if (room.looked) return;
    room.looked = true;
    struct stat t, d;
    room.same_disk = stat(temp_path.c_str(), &t) == 0 && stat(dest_dir_path.c_str(), &d) == 0 &&
                     t.st_dev == d.st_dev;
    const disk_room r = temp_disk_room();
    if (!r.known) return;
    bool any = false;
    long long largest = 0;
    for (const file_history_struct& f : sim_info) {
        if (f.versions.empty()) continue;
        const file_version_struct& v = f.versions.back();
        if (!v.download || v.nuke) continue;
        any = true;
        largest = std::max(largest, room_needed(v, 0, r.block));
    }
    // Nothing of ours is in the folder yet.
    if (r.free < largest)
        stop_for_bytes(largest, r.free);
    else if (any && r.files >= 0 && r.files < files_needed())
        stop_for_files(files_needed(), r.files);
}

bool room_stopped()
{
    return room.stopped;
}

void room_note_length(int i, long long length)
{
    if (length >= 0) room.announced[i] = length;
}

int room_to_start(int i, const file_version_struct& v, const int* stream_file)
{
    const disk_room r = temp_disk_room();
    if (!r.known) return 1;
    const others_room o = others_of(i, r.block, stream_file);
    if (room_for(i, v, r, o)) return 1;
    // On the destination's disk, an extraction still to finish keeps what it
    // writes or gives back the room of the file it replaces: the room without
    // any of ours is what the disk shows once none is left.
    if (room.same_disk && (o.downloads > 0 || unpack_busy())) return 0;
    // Without any of ours: the running downloads' files, the waiting archives.
    const long long need = room_needed(v, room.announced[i], r.block);
    const long long bytes = room_add(room_add(r.free, o.partial), unpack_disk_bytes());
    const long long files = room_add(r.files, room_add(o.files, unpack_jobs()));
    if (bytes < need)
        stop_for_bytes(need, bytes);
    else if (r.files >= 0 && files < files_needed())
        stop_for_files(files_needed(), files);
    return 0;
}

void room_disk_full(int i, const file_version_struct& v, const int* stream_file)
{
    if (room.full_entry[i] != stream_file[i] + 1) {
        room.full_entry[i] = stream_file[i] + 1;
        room.full_tries[i] = 0;
    }
    const disk_room r = temp_disk_room();
    // Another stream that found it full in this pass had filled it with us.
    if (room.full_pass == room.passes) return;
    room.full_pass = room.passes;
    // A disk whose room cannot be asked explains nothing either: its tries
    // count too, so they end.
    if (r.known && !room_for(i, v, r, others_of(i, r.block, stream_file))) return;
    if (++room.full_tries[i] < kFullTries) return;
    const long long need = room_needed(v, room.announced[i], r.block);
    const std::string there =
        !r.known ? std::string("unknown")
                 : kb_text(r.free, false) +
                       (r.files >= 0 ? " and " + std::to_string(r.files) + " free files" : "");
    stop_for_room("No space left on device, " + std::to_string(kFullTries) +
                      " times, for one archive of " + kb_text(need, true),
                  "Free room there: " + there);
}

int room_too_large(const std::string& archive, const std::string& local)
{
    if (room.stopped) return 0;
    room.stopped = true;
    stg.extract_error = 1; // ends the installation as a failed one
    __VOVARU_alert(kWinMain,
                   "The installer cannot download a file: it is larger than this run may write.",
                   "Error: " + error_str(EFBIG), "Compressed File: " + archive,
                   "Destination: " + local, t_alert, "streams", __LINE__);
    return 0;
}
