// Zip extraction on minizip. Archives come from the network: entry names and
// link targets are checked before anything is written, and each file is
// written under a temporary name and renamed into place only when complete.
// Archives of up to 6 MiB are read into memory as inflate goes and their
// entries inflated from there; from 64 KiB an entry's file is written,
// checksummed and (when asked) digested by a set of three worker threads the
// process keeps (not in a forked child) while inflate runs. Larger archives
// are streamed in bounded chunks.
// Extractions may run at once on several threads, into one folder too (a
// folder both make is no failure). Each takes for its length a record of
// what one extraction keeps for the next (the inflater, the entry and chunk
// buffers, the archive in memory: zip_extraction_context in io_zip.cpp,
// about 12 MiB at most) and, at its first large entry, a set of workers;
// both go back at its end, and the process keeps every one it made, so
// there are as many as extractions ever ran at once (sets: at most three;
// an extraction that finds none free writes its entries itself).
//
// The extraction is five files: this one (zip_to_file's loop, an entry's
// routes, the place of the last failure in the extraction's own record),
// zip_paths, zip_memory, zip_pipeline and zip_direct, and it writes under the
// temporary names of io_temps. The headers of the other four are the
// extraction's own; everyone else includes this one. Its log lines
// go to the stream the extracting thread names with zip_log_to (the log by
// default); the failure place is named in them (". file =
// HLutils/Files/io_utils line = ..."), and sErrFile/sErrLine stay the file
// operations' and the zip writer's.
//
// Entries are written under a hidden temporary name beside their target
// (".zdz_" and eight of [a-z0-9]) and renamed into place, their lock held
// from their making until then (io_temps.h): another installer may write in
// the same folder through the user's links. The directory scan removes such
// names a dead run left in the folders it signs (zip_remove_stale_temps),
// never one a running writer holds.
//
// An entry in memory below 64 KiB (or any, in a forked child) is inflated in
// one zlib call and written with one write; from 64 KiB it is inflated in
// steps while zip_pipeline writes it (a stored entry is handed over as it is
// read); any other entry streams through minizip and a 256 KiB buffer.
// Anything wrong with an entry taken from memory (data, size, checksum) sends
// it through minizip's streamed reading, which reports the exact code.
// Entries with zip64 fields (sizes or offsets past 32 bits, or sizes the
// writer did not know in advance) take the same routes, their sizes from
// that field; one whose record minizip reads short streams from the
// archive's file through zip_direct instead of minizip, its size and CRC
// checked alike.
//
// An extraction may be asked for one file by name and MD5 signature (an
// installation: the file the directory list names). That entry's digest is
// taken while it is written, on whichever thread writes it (the third worker
// of zip_pipeline from 64 KiB), and compared before the rename: bytes that
// differ are never renamed into place, so the file there stays as it was.
// An entry of that name that is a link is signed as a scan signs a link: by
// the file it leads to (every link on the way followed, below the root), or,
// where that is a file the caller names (coming: one it is still putting in
// place, or one the user keeps as their own), by that file's listed
// signature (kZipNoSignature where none reads there); a link of another
// signature is never made. Either goes in place over a file or link there
// only while it is the one the caller decided to replace, and where none
// was, only while none is (zip_expected); what stands there instead that is
// what the entry would put (a regular file of that signature, or a link of
// the same text: another installer's, writing through a folder both
// installations link) stays, and counts as put in place, with a line in the
// log. Where the folder folds letter case, the
// file it replaced may have had another spelling, which the disk may keep:
// the entry then takes the asked one's (io_take_spelling).
// Such an extraction writes that entry alone, and only the first entry of
// that name: every other one (file, link or folder, a later one of the same
// name too) is passed over, never written, and named in the log (the first
// ten by name, the rest counted), so an archive that holds more cannot write
// over what the user keeps.
// A caller that knows no signature in advance (the directory list) asks for
// the entry by name alone: any bytes are the file. A caller may bound the
// file's size: an entry that declares more is not written at all (no
// temporary file is made), and the extraction answers kErrZipEntryTooLarge,
// so an archive of a few kilobytes that declares, or inflates to, gigabytes
// never fills the disk. No entry is written beyond the size it declares:
// every route stops there, and the streamed one is stopped before a write
// that would pass it (its temporary file removed).
//
// A caller may stop an extraction from another thread (zip_stop_when): it
// looks at the flag before each entry and between the steps of an entry
// (a chunk of at most 512 KiB written), so it ends within one step. The
// entry being written goes with its temporary name; the entries already in
// place stay.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>

#include "Files/io_map.h"    // io_file_stamp, io_name_book
#include "Files/io_temps.h"  // the temporary names
#include "Files/io_utils.h"  // kErrZipOpen (20001), kErrZipRead (20002)
#include "Files/zip_paths.h" // the refused names' codes, kZipNameBuf

// The signature of a link that leads to no regular file that reads, as a
// scan gives it and a list names it (the installer's kSigNone).
constexpr const char* kZipNoSignature = "NONE";

// A failed symbolic link or time setting; a link on a disk that has none
// answers kErrDiskNoSymlinks (Files/io_utils.h) instead.
constexpr int kErrZipLinkOrTime = -1;

// The one file an extraction must deliver: the entry stored under name
// (relative to the folder), with this MD5 text (md5_digest_text's form).
// With check_replaces, it is put in place only where no file stands under
// that name (by a rename that refuses to replace one), or the file the
// caller decided to replace does, as replaces stamps it (one lstat: a link
// by its own, just before the rename): a file written or put there since
// stays, and the extraction answers kErrZipTargetChanged, or 0 where it is
// what the extraction would put (the listed bytes, read again). With book,
// the check and the rename are a turn of the caller's book (io_name_book),
// which knows what the caller's acts on the file's other names changed. With
// coming, a link leading to one of the files it names (by their path below
// the root) takes that file's listed signature there, whatever stands there
// now: a file still to come, or the user's own kept in its place. Without
// check_md5 (by_name), any bytes are the file and nothing is digested; it
// then goes in place by a plain rename (check_replaces is for a file of a
// known signature).
// With most, an entry of that name that declares more bytes is not written
// (kErrZipEntryTooLarge).
struct zip_expected {
    zip_expected() = default;
    zip_expected(std::string n, std::string m) : name(std::move(n)), md5(std::move(m)) {}
    // The file of that name, whatever its bytes, of at most `most` bytes.
    static zip_expected by_name(std::string n, std::uint64_t most)
    {
        zip_expected e;
        e.name = std::move(n);
        e.check_md5 = false;
        e.most = most;
        return e;
    }
    std::string name;
    std::string md5;
    bool check_md5 = true;
    std::uint64_t most = 0; // 0: no bound
    bool check_replaces = false;
    io_file_stamp replaces;       // empty: no file was there
    io_name_book* book = nullptr; // lives as long as the extraction
    // Path below the root -> MD5 text; lives as long as the extraction.
    const std::map<std::string, std::string>* coming = nullptr;
};

// Extracts every entry of app_path + archive into app_path + folder (which
// ends in '/'). name, when not null, gets the first entry's stored name;
// use_name extracts the first entry as folder + *name. Returns 0 or the code
// of the first failure.
// root (ends in '/'; empty: folder itself) is the folder no entry and no link
// target may leave; folder must lie inside it. An installation passes its
// destination, so a release may link between its own folders.
// expect, when not null, names the file the archive must hold and the only
// entry written, the first of that name: one whose bytes have another
// signature is not put in place (kErrZipEntryDiffers, the extraction stops
// there), one that declares more than its bound is not written
// (kErrZipEntryTooLarge), every other entry is passed over, and an archive
// without it answers kErrZipEntryMissing.
int zip_to_file(std::string archive, std::string folder, std::string* name, int use_name,
                const std::string& root = std::string(), const zip_expected* expect = nullptr);

// The first bytes (at most `most`) of the entry of app_path + archive stored
// under name, for a look at what an archive holds before it is extracted:
// 0 with *bytes; or kErrZipEntryMissing (no file of that name: none, or a
// symbolic link, whose bytes are its target's name), kErrZipOpen
// (minizip cannot open the archive: no zip, or one cut short or damaged), or
// minizip's error reading the entry. Nothing is written, nothing logged.
int zip_entry_start(const std::string& archive, const std::string& name, std::size_t most,
                    std::string* bytes);

// The stream the calling thread's extractions write their log lines to
// (null, the default: the log). A thread other than the main one passes its
// own, and the main thread writes it to the log when the extraction is over.
void zip_log_to(std::ostream* sink);

// The flag the calling thread's extractions look at before each entry and
// between an entry's steps (null, the default: none). Once it is set, the
// extraction stops there: nothing is put under the entry's name (its
// temporary file is removed), and zip_to_file answers kErrZipStopped. The
// thread passes null when its extraction is over.
void zip_stop_when(const std::atomic<bool>* flag);
