// Zip extraction: minizip reads the archive, this module decides what gets
// created on disk and how. Entry names and link targets are confined by
// zip_paths; small archives are read from memory through zip_memory; from
// 64 KiB an entry's file is written by the workers of zip_pipeline; each
// file is written under a temporary name of io_temps; a zip64 entry whose
// record minizip reads short is streamed by zip_direct.
//
// A regular file goes one of three routes: taken from memory and inflated in
// one call, taken from memory and handed to the workers, or (not in memory,
// or anything wrong with it there) streamed through minizip (or zip_direct).
// The file asked for by signature is digested on the same route, as it is
// written.
//
// Index: an entry from the archive in memory; reading an entry (minizip's or
// zip_direct's); one regular file (unzip_file); one symbolic link
// (unzip_symlink); the archive (zip_to_file).
#include "Files/io_zip.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <minizip/unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Files/case_fold.h"
#include "Files/io_md5.h"
#include "Files/io_shortage.h"
#include "Files/io_temps.h"
#include "Files/io_utils.h"
#include "Files/zip_direct.h"
#include "Files/zip_memory.h"
#include "Files/zip_paths.h"
#include "Files/zip_pipeline.h"
#include "GenH/hl_types.h"

namespace
{

// Entries are streamed through a buffer of this size, whatever size the
// archive declares.
constexpr size_t kChunk = 256 * 1024;
// Entries from this size on are handed to more threads that write the file
// and checksum it (and digest it when asked) while inflate runs; below it the
// handing over costs
// more than it saves. Inflate publishes its output in steps of kPipeStep,
// shrinking to kPipeLastStep at the end.
constexpr size_t kPipeFrom = 64u << 10;
constexpr size_t kPipeStep = 512u << 10;
constexpr size_t kPipeLastStep = 32u << 10;
// Mode bits of a symbolic link in the entry's upper attribute half.
constexpr unsigned long kModeLink = 0xA000;
// Folder of Mac resource forks, never extracted.
constexpr const char* kMacFolder = "__MACOSX";
// Entries passed over that the log names one by one; the rest are counted.
constexpr int kPassedOverNamed = 10;

// Where this thread's extractions write their log lines; null: the log.
thread_local std::ostream* log_sink = nullptr;
std::ostream& zip_log()
{
    return log_sink ? *log_sink : xer;
}

// The flag that stops this thread's extractions; null: none.
thread_local const std::atomic<bool>* stop_flag = nullptr;
bool stop_asked()
{
    return stop_flag && stop_flag->load(std::memory_order_relaxed);
}

// What an extraction keeps for the next one, in one record: the inflater,
// the buffers an entry is inflated into or streamed through, and the archive
// in memory. Each extraction takes one for its length and gives it back, so
// the buffers are reserved once per extraction running at once (not per
// thread: the library's workers take turns extracting).
struct zip_extraction_context {
    z_stream inflater{};           // raw inflate, reset per entry
    bool inflater_tried = false;   // inflateInit2 was called once
    bool inflater_ready = false;   // and succeeded
    std::unique_ptr<char[]> whole; // kZipWholeEntry bytes, made on first use
    std::unique_ptr<char[]> chunk; // kChunk bytes, made on first use
    zip_memory_archive archive;
};

// The records not taken; every one made is kept for the process's life.
// The list is never destroyed: an extraction may still give its record back
// while the exit runs, and a leak check at the exit finds every kept record
// through it, as kept, not lost.
std::mutex contexts_lock;
// Held by a put in place in a folder that folds letter case (put_asked).
std::mutex folding_puts;
std::vector<zip_extraction_context*>& free_contexts = *new std::vector<zip_extraction_context*>;

zip_extraction_context& take_context()
{
    static std::once_flag at_fork;
    std::call_once(at_fork, [] {
        // The lock is never held across a fork, so the child may take it.
        pthread_atfork([] { contexts_lock.lock(); }, [] { contexts_lock.unlock(); },
                       [] { contexts_lock.unlock(); });
    });
    std::lock_guard<std::mutex> hold(contexts_lock);
    if (free_contexts.empty()) return *new zip_extraction_context;
    zip_extraction_context* ctx = free_contexts.back();
    free_contexts.pop_back();
    return *ctx;
}

void give_context(zip_extraction_context& ctx)
{
    std::lock_guard<std::mutex> hold(contexts_lock);
    free_contexts.push_back(&ctx);
}

// One extraction: the open archive, where it may write, and where it failed.
// Its record and its set of workers, if it took one, go back at its end.
struct extract_state {
    zip_extraction_context& ctx = take_context();
    zip_workers* workers = nullptr; // taken at the first entry that needs them
    bool workers_asked = false;
    unzFile zip = nullptr;
    std::string path; // the archive's
    int fd = -1;      // the archive's own descriptor, opened for the first entry read here
    // The current entry: read by minizip, or here when minizip's record of
    // it is short (zip_direct).
    bool direct = false;       // read here
    bool minizip_open = false; // minizip has it open
    zip_direct_entry reader;
    zip_confinement where;                // the root, the target folder below it, the links made
    const zip_expected* expect = nullptr; // the file asked for, if any
    bool found = false;                   // an entry of its name was met
    int passed_over = 0;                  // entries not written: not the file asked for
    // The last failing step, named in the log lines: the module path the file
    // operations report under, and the line. Setting a file's date that fails
    // leaves it as it was.
    const char* failed_file = "";
    int failed_line = -1;
    void note(int line)
    {
        failed_file = kIoUtilsSource;
        failed_line = line;
    }
    extract_state() = default;
    extract_state(const extract_state&) = delete;
    extract_state& operator=(const extract_state&) = delete;
    ~extract_state()
    {
        if (fd >= 0) close(fd);
        zip_workers_give(workers);
        give_context(ctx);
    }
};

// The extraction's set of workers; null when none can be had.
zip_workers* workers_of(extract_state& st)
{
    if (!st.workers_asked) {
        st.workers_asked = true;
        st.workers = zip_workers_take();
    }
    return st.workers;
}

// ---------------------------------------------------------------------------
// [SECTION] An entry from the archive in memory

// The context's inflate stream, reset for an entry; null when it cannot be
// made (it is then never tried again).
z_stream* entry_inflater(zip_extraction_context& ctx)
{
    if (!ctx.inflater_tried) {
        ctx.inflater_tried = true;
        ctx.inflater_ready = inflateInit2(&ctx.inflater, -MAX_WBITS) == Z_OK;
    }
    return ctx.inflater_ready && inflateReset(&ctx.inflater) == Z_OK ? &ctx.inflater : nullptr;
}

// The kept buffer an entry of up to kZipWholeEntry bytes is inflated into
// whole; reserved at its largest, as the archive's.
char* entry_buffer(zip_extraction_context& ctx)
{
    if (!ctx.whole) ctx.whole.reset(new char[kZipWholeEntry]);
    return ctx.whole.get();
}

// What became of an entry taken from memory.
struct memory_entry {
    bool tried = false; // false: nothing done, no file made
    bool whole = false; // the file holds the whole entry, checksum verified
    int fd = -1;        // the temporary file when one was made
    std::string tmp;
    int create_err = 0, write_err = 0;
};

// Tops up inflate's input from the archive, reading on as inflate goes;
// false when the archive cannot be read on.
bool feed(zip_memory_archive& m, z_stream* z, const zip_memory_span& in)
{
    const size_t next = size_t(reinterpret_cast<const char*>(z->next_in) - in.from);
    const size_t left = in.size - next;
    if (z->avail_in >= std::min(left, kZipReadStep / 2)) return true;
    const size_t want = std::min(left, kZipReadStep);
    if (!zip_memory_load(m, in.at + next, in.at + next + want)) return false;
    z->avail_in = static_cast<uInt>(want);
    return true;
}

// The entry inflated into out (or, stored, published from the archive) in
// steps while the workers write it into a new temporary file beside p,
// checksum it and feed it to md5 when not null. False when the workers cannot
// run (nothing done).
bool entry_with_workers(zip_workers* w, zip_memory_archive& m, z_stream* z,
                        const zip_memory_span& in, char* out, const unz_file_info64& info,
                        const std::string& p, memory_entry* r, MD5_CTX* md5)
{
    if (!w) return false;
    const size_t size = info.uncompressed_size;
    r->tried = true;
    r->fd = zip_create_temp(p, &r->tmp, &r->create_err);
    if (r->fd < 0) return true;
    if (md5) MD5Init(md5);
    zip_workers_begin(w, z ? out : in.from, r->fd, md5);
    bool made = true;
    if (!z) {
        for (size_t done = 0; made && done < size && !stop_asked();) {
            const size_t upto = std::min(size, done + kZipReadStep);
            made = zip_memory_load(m, in.at + done, in.at + upto);
            if (made) zip_workers_publish(w, done = upto);
        }
    } else {
        int res = Z_OK;
        while (res == Z_OK && z->total_out < size && !stop_asked() && feed(m, z, in)) {
            // Steps shrink toward the end, so little is left to do here
            // once inflate is done.
            const size_t left = size - z->total_out;
            z->avail_out =
                static_cast<uInt>(std::min(left, std::clamp(left / 2, kPipeLastStep, kPipeStep)));
            res = inflate(z, Z_NO_FLUSH);
            zip_workers_publish(w, z->total_out);
        }
        made = res == Z_STREAM_END && z->total_out == size;
    }
    const zip_workers_result done = zip_workers_finish(w);
    r->whole = made && done.crc == info.crc;
    r->write_err = done.write_err;
    return true;
}

// The entry from the archive in memory into a new temporary file beside p.
// From kPipeFrom on the workers write the file and checksum it while inflate
// runs (entry_with_workers); a smaller entry is inflated in one call,
// checksummed and written with one write right here. md5, when not null, is
// fed the entry's bytes.
memory_entry entry_from_memory(extract_state& st, const std::string& p, const unz_file_info64& info,
                               MD5_CTX* md5)
{
    memory_entry r;
    zip_memory_archive& m = st.ctx.archive;
    const zip_memory_span in = zip_memory_entry(m, st.zip, info);
    const char* from = in.from;
    if (!from) return r;
    const size_t size = info.uncompressed_size;
    const bool deflated = info.compression_method == Z_DEFLATED;
    z_stream* z = deflated ? entry_inflater(st.ctx) : nullptr;
    if (deflated && !z) return r;
    char* out = deflated ? entry_buffer(st.ctx) : nullptr;
    if (deflated) {
        z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(from));
        z->avail_in = 0;
        z->next_out = reinterpret_cast<Bytef*>(out);
    }

    if (size >= kPipeFrom && entry_with_workers(workers_of(st), m, z, in, out, info, p, &r, md5))
        return r;

    // Read whole: a damaged entry reads nothing beyond its own bytes.
    if (!zip_memory_load(m, in.at, in.at + in.size)) return r;
    r.tried = true;
    r.fd = zip_create_temp(p, &r.tmp, &r.create_err);
    if (r.fd < 0) return r;
    const char* bytes = from;
    if (deflated) {
        z->avail_in = static_cast<uInt>(in.size);
        z->avail_out = static_cast<uInt>(size);
        if (inflate(z, Z_FINISH) != Z_STREAM_END || z->total_out != size) return r;
        bytes = out;
    }
    if (crc32(0, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(size)) != info.crc)
        return r;
    r.whole = true;
    if (md5) {
        MD5Init(md5);
        MD5UpdateWide(md5, reinterpret_cast<const unsigned char*>(bytes), size);
    }
    r.write_err = zip_write_all(r.fd, bytes, size);
    return r;
}

// ---------------------------------------------------------------------------
// [SECTION] Reading an entry: minizip's, or here for a zip64 entry

// Opens the current entry for reading. minizip reads it unless its record
// of the entry is short (zip_direct): the entry's sizes came from its zip64
// field, or minizip finds no local header where its record says and that
// field names the place. Such an entry is read here, from the archive's own
// descriptor.
int open_entry(extract_state& st, const unz_file_info64& info)
{
    int err = unzOpenCurrentFile(st.zip);
    st.minizip_open = err == UNZ_OK;
    ZPOS64_T header = kZip64NoHeader;
    if (!st.minizip_open) {
        header = zip64_header(st.zip);
        if (header == kZip64NoHeader) return err;
        st.direct = true;
    }
    if (!st.direct) return UNZ_OK;
    if (st.fd < 0) st.fd = open(st.path.c_str(), O_RDONLY | O_CLOEXEC);
    ZPOS64_T at = 0;
    err = st.fd >= 0 ? UNZ_OK : io_own_shortage(errno) ? errno : UNZ_ERRNO;
    if (!err && st.minizip_open)
        at = unzGetCurrentFileZStreamPos64(st.zip);
    else if (!err)
        err = zip_direct_data_at(st.fd, header, info, &at);
    z_stream* z = nullptr;
    if (!err && info.compression_method == Z_DEFLATED) {
        z = entry_inflater(st.ctx);
        if (!z) err = UNZ_INTERNALERROR;
    } else if (!err && info.compression_method != 0) {
        err = UNZ_BADZIPFILE;
    }
    if (err) {
        if (st.minizip_open) unzCloseCurrentFile(st.zip);
        st.minizip_open = false;
        return err;
    }
    zip_direct_open(st.reader, st.fd, at, info, z);
    return UNZ_OK;
}

// Up to n bytes of the open entry: how many, 0 at its end, below 0 on failure.
int read_entry(extract_state& st, char* buf, unsigned n)
{
    return st.direct ? zip_direct_read(st.reader, buf, n) : unzReadCurrentFile(st.zip, buf, n);
}

// Closes the open entry: UNZ_CRCERROR when it was read whole and its CRC
// differs. minizip has read nothing of an entry read here.
int close_entry(extract_state& st)
{
    const int closed = st.minizip_open ? unzCloseCurrentFile(st.zip) : UNZ_OK;
    st.minizip_open = false;
    return st.direct ? zip_direct_close(st.reader) : closed;
}

// ---------------------------------------------------------------------------
// [SECTION] One regular file

// The kept buffer an entry streams through.
char* chunk_buffer(zip_extraction_context& ctx)
{
    if (!ctx.chunk) ctx.chunk.reset(new char[kChunk]);
    return ctx.chunk.get();
}

// The open entry streamed through minizip (or zip_direct) into fd from its
// start, checking the size and (on closing) the checksum, md5 (when not
// null) fed from the start too. Closes the entry.
int stream_entry(extract_state& st, int fd, const unz_file_info64& info, MD5_CTX* md5)
{
    int err = 0;
    // A try from memory may have written part of the entry.
    if (lseek(fd, 0, SEEK_SET) != 0 || ftruncate(fd, 0) != 0) {
        err = errno;
        st.note(__LINE__);
        close_entry(st);
        return err;
    }
    close_entry(st);
    err = open_entry(st, info);
    if (err != UNZ_OK) {
        st.note(__LINE__);
        return err;
    }
    char* buf = chunk_buffer(st.ctx);
    unsigned long long total = 0;
    if (md5) MD5Init(md5);
    for (;;) {
        if (stop_asked()) {
            err = kErrZipStopped;
            st.note(__LINE__);
            break;
        }
        int n = read_entry(st, buf, (unsigned)kChunk);
        if (n < 0) {
            err = kErrZipRead;
            st.note(__LINE__);
            break;
        }
        if (n == 0) break;
        total += (unsigned)n;
        // No more than it declares, which its caller's bound was held to.
        if (total > (unsigned long long)info.uncompressed_size) {
            err = kErrZipRead;
            st.note(__LINE__);
            break;
        }
        if (md5) MD5UpdateWide(md5, reinterpret_cast<const unsigned char*>(buf), (size_t)n);
        int w = zip_write_all(fd, buf, (size_t)n);
        if (w) {
            err = w;
            st.note(__LINE__);
            break;
        }
    }
    if (!err && total != (unsigned long long)info.uncompressed_size) {
        err = kErrZipRead;
        st.note(__LINE__);
    }
    // Closing the entry checks its CRC.
    int closed = close_entry(st);
    if (!err && closed != UNZ_OK) {
        err = closed;
        st.note(__LINE__);
    }
    return err;
}

// The entry's mode and date on the open file; the result of setting the date.
int apply_mode_and_date(int fd, const unz_file_info64& info)
{
    if (info.external_fa == 0) return 0;
    // Archives made on DOS/Windows carry only attribute bits in the low
    // half; applying their empty Unix half would leave the file mode 000.
    if ((info.external_fa >> 16) != 0) fchmod(fd, (mode_t)((info.external_fa >> 16) & 0777));
    time_t now = time(nullptr);
    struct tm when;
    localtime_r(&now, &when);
    when.tm_sec = (int)info.tmu_date.tm_sec;
    when.tm_min = (int)info.tmu_date.tm_min;
    when.tm_hour = (int)info.tmu_date.tm_hour;
    when.tm_mday = (int)info.tmu_date.tm_mday;
    when.tm_mon = (int)info.tmu_date.tm_mon;
    when.tm_year = (int)info.tmu_date.tm_year - 1900;
    when.tm_isdst = -1;
    struct timeval tv[2];
    tv[0].tv_sec = tv[1].tv_sec = mktime(&when);
    tv[0].tv_usec = tv[1].tv_usec = 0;
    return futimes(fd, tv);
}

// Whether a regular file or a link stands at p, or may: only a name seen to
// be something else, or missing, is none.
bool stands_a_file(const std::string& p)
{
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) return errno != ENOENT;
    return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
}

// The signature of the regular file at path, as a scan gives it: a link
// there is not followed, and anything that is no regular file that reads
// whole (a stop meanwhile too) has kZipNoSignature. The errno in *own when
// the program itself had no descriptor or memory to tell.
std::string file_signature(extract_state& st, const std::string& path, int* own)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (io_own_shortage(errno)) *own = errno;
        return kZipNoSignature;
    }
    struct stat info;
    bool read_all = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    MD5_CTX md5;
    MD5Init(&md5);
    char* buf = chunk_buffer(st.ctx);
    while (read_all && !stop_asked()) {
        const ssize_t n = read(fd, buf, kChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && io_own_shortage(errno)) *own = errno;
        if (n <= 0) {
            read_all = n == 0;
            break;
        }
        MD5UpdateWide(&md5, reinterpret_cast<const unsigned char*>(buf), uint64_t(n));
    }
    close(fd);
    if (!read_all || stop_asked()) return kZipNoSignature;
    MD5Final(&md5);
    return md5_digest_text(md5);
}

// Whether what stands at p now is what tmp would put there, the file asked
// for: a regular file of its signature, or where tmp is a link, a link of
// its text. 0 when it is; kErrZipTargetChanged when not; kErrZipStopped or
// the errno of the program's own shortage when that could not be told.
int already_in_place(extract_state& st, const std::string& tmp, const std::string& p)
{
    struct stat ours, there;
    if (lstat(tmp.c_str(), &ours) != 0 || lstat(p.c_str(), &there) != 0)
        return kErrZipTargetChanged;
    if (S_ISLNK(ours.st_mode))
        return S_ISLNK(there.st_mode) && io_link_text(p) == io_link_text(tmp)
                   ? 0
                   : kErrZipTargetChanged;
    if (!S_ISREG(there.st_mode)) return kErrZipTargetChanged;
    int own = 0;
    const std::string got = file_signature(st, p, &own);
    if (stop_asked()) return kErrZipStopped;
    if (own) return own;
    return got == st.expect->md5 ? 0 : kErrZipTargetChanged;
}

// Puts tmp, the file asked for, in place at p (0 or a code): only over the
// file the caller decided to replace, unchanged (its stamp, or the one the
// caller's act on another name of it left), or where no file stands. Where
// another one stands there that is what tmp would put (already_in_place), it
// stays, and counts as put in place; any other is logged. The check and the
// rename are one turn of the caller's book, if any.
int put_asked(extract_state& st, const std::string& tmp, const std::string& p)
{
    if (!st.expect || !st.expect->check_replaces)
        return rename(tmp.c_str(), p.c_str()) == 0 ? 0 : errno;
    // Where the folder folds letter case, two names may be one file: one
    // put at a time, so that no look at what came, under one spelling,
    // holds the file open while another extraction renames over it under
    // another (exfat-fuse ends at such a rename, and the disk with it).
    static std::once_flag at_fork;
    std::call_once(at_fork, [] {
        pthread_atfork([] { folding_puts.lock(); }, [] { folding_puts.unlock(); },
                       [] { folding_puts.unlock(); });
    });
    std::unique_lock<std::mutex> one_at_a_time(folding_puts, std::defer_lock);
    if (io_folder_folds_case(p.substr(0, p.rfind('/') + 1))) one_at_a_time.lock();
    io_name_turn turn(st.expect->book, st.expect->replaces);
    // Where the disk folds letter case, looked at under the spelling its
    // folder lists, the one a write of the user's goes through: exfat-fuse
    // keeps a file's status per spelling a while, and another spelling's
    // may not show that write yet.
    const std::string listed = io_listed_spelling(p, st.where.root.size());
    const io_file_stamp there = io_file_stamp_at(listed);
    int err = 0;
    // A file where none stood was not changed but came: written since, or,
    // where the disk folds letter case, another of the release's names,
    // which the caller tells as such.
    bool came = false;
    if (there.present && there != turn.expected()) {
        err = kErrZipTargetChanged;
        came = !turn.expected().present;
    } else if (there.present) {
        if (rename(tmp.c_str(), p.c_str()) != 0) err = errno;
        // Where the disk folds letter case, the file there may have had
        // another spelling, which the rename may keep: the release's goes
        // (before the file's other names are stamped again: it moves the
        // change time too).
        const int spelt = err ? 0 : io_take_spelling(p);
        if (spelt)
            zip_log() << "Could not give " << listed << " the release's spelling " << p << ": "
                      << error_str(spelt) << ".\n";
        if (!err) turn.acted(there);
        // The file in place is gone with it: not installed.
        if (spelt == kErrNameLost) err = spelt;
    } else {
        // No file stood there a moment ago; one put there since, by someone
        // else, is not replaced: the rename refuses to. No test can put a
        // file into that gap at will, hence no test of its own.
        err = rename_no_replace(tmp, p);
        // Something that is no file (a folder) was there already: the
        // rename says what it says about it. A look that fails for want of
        // memory is no sign of that.
        if (err == EEXIST && !stands_a_file(p)) {
            err = rename(tmp.c_str(), p.c_str()) == 0 ? 0 : errno;
        } else if (err == EEXIST) {
            err = kErrZipTargetChanged;
            came = true;
        }
    }
    // Put there since the installer looked, with the listed bytes: by
    // another installer writing through a folder both installations link,
    // say. Nothing is left to do.
    if (err == kErrZipTargetChanged) {
        const int same = already_in_place(st, tmp, listed);
        if (same == 0) {
            unlink(tmp.c_str());
            zip_log() << "Found " << listed
                      << " in place with the listed bytes, put there since the installer looked "
                         "at it: installed.\n";
        }
        if (same != kErrZipTargetChanged) return same;
    }
    if (err == kErrZipTargetChanged && came)
        zip_log() << "Not putting " << listed
                  << " in place: a file stands there now where none stood when the installer "
                     "looked (written since, or another name of the release's on a disk that "
                     "folds letter case).\n";
    else if (err == kErrZipTargetChanged)
        zip_log() << "Not replacing " << listed
                  << ": the file there was changed after the installer looked at it.\n";
    return err;
}

// Whether the digest of the bytes written is the one asked for; logs it when
// not.
bool signature_matches(MD5_CTX* md5, const std::string& want, const std::string& p)
{
    MD5Final(md5);
    const std::string got = md5_digest_text(*md5);
    if (got == want) return true;
    zip_log() << "The file's signature is " << got << ", not " << want << ". inFile=" << p << ".\n";
    return false;
}

// Writes the current entry to p via a temporary file in p's folder. A damaged
// entry, a short write, a failed close or (when want is not null) bytes of
// another signature leave whatever was at p untouched.
int write_entry(extract_state& st, const std::string& p, const unz_file_info64& info,
                const std::string* want)
{
    int err = open_entry(st, info);
    if (err != UNZ_OK) {
        st.note(__LINE__);
        return err;
    }

    MD5_CTX digest;
    MD5_CTX* md5 = want ? &digest : nullptr;
    // The archive in memory finds the entry's bytes where minizip opened it.
    memory_entry mem = st.minizip_open ? entry_from_memory(st, p, info, md5) : memory_entry();
    std::string tmp = mem.tmp;
    int fd = mem.tried ? mem.fd : zip_create_temp(p, &tmp, &mem.create_err);
    if (fd < 0) {
        err = mem.create_err;
        st.note(__LINE__);
        close_entry(st);
        return err;
    }
    if (mem.whole) {
        err = mem.write_err;
        if (err) st.note(__LINE__);
        close_entry(st); // nothing read through minizip: nothing for it to check
    } else {
        // Damaged or not in memory: minizip reports exactly what is wrong.
        err = stream_entry(st, fd, info, md5);
    }
    if (!err && md5 && !signature_matches(md5, *want, p)) {
        err = kErrZipEntryDiffers;
        st.note(__LINE__);
    }
    int time_err = err ? 0 : apply_mode_and_date(fd, info);
    // Closed before the rename, which only a whole file takes; its lock is
    // held until the file is in place or gone (io_temps.h).
    int held = -1;
    const int closed = zip_seal_temp(fd, &held, tmp);
    if (closed && !err) {
        err = closed;
        st.note(__LINE__);
    }
    if (!err) {
        err = want ? put_asked(st, tmp, p) : rename(tmp.c_str(), p.c_str()) == 0 ? 0 : errno;
        // The temporary file beside it took its name; this one the disk
        // refuses.
        if (io_refused_name(err, p, tmp)) err = io_bad_name_code(p);
        if (err) st.note(__LINE__);
    }
    if (err) unlink(tmp.c_str());
    close(held);
    return err ? err : time_err;
}

// want: the signature the file must have, or null.
int unzip_file(extract_state& st, const std::string& p, const unz_file_info64& info,
               const std::string* want)
{
    int err = write_entry(st, p, info, want);
    if (err)
        zip_log() << "Zip to file failed with error " << err << ". file = " << st.failed_file
                  << " line = " << st.failed_line << ". inFile=" << p << ".\n";
    return err;
}

// ---------------------------------------------------------------------------
// [SECTION] One symbolic link

// The signature a scan gives a link that leads to leads_to (a path the walk
// below the root reached): the listed one of a file the caller names there
// (one it is still putting in place, or the user's own it keeps), else that
// of the regular file there; kZipNoSignature when none reads there. The
// errno in *own when the program itself had no descriptor or memory to tell.
std::string link_signature(extract_state& st, const std::string& leads_to, int* own)
{
    const auto* coming = st.expect->coming;
    if (coming && leads_to.size() > st.where.root.size()) {
        const auto it = coming->find(leads_to.substr(st.where.root.size()));
        if (it != coming->end()) return it->second;
    }
    // Every link on the way is followed already; one put there since is
    // not (the walk checked where this one leads).
    return file_signature(st, leads_to, own);
}

// Whether a link at p that leads to leads_to is the file asked for (0), as
// a scan would sign it: kErrZipEntryDiffers, logged, when it is not; the
// errno of the program's own shortage when that could not be told;
// kErrZipStopped when the extraction was stopped meanwhile.
int link_asked_matches(extract_state& st, const std::string& p, const std::string& leads_to)
{
    int own = 0;
    const std::string got = link_signature(st, leads_to, &own);
    if (stop_asked()) return kErrZipStopped;
    if (own) return own;
    if (got == st.expect->md5) return 0;
    zip_log() << "The link's signature is " << got << ", not " << st.expect->md5 << ": it leads to "
              << leads_to << ". inFile=" << p << ".\n";
    return kErrZipEntryDiffers;
}

// asked: the entry is the file asked for.
int unzip_symlink(extract_state& st, const std::string& p, const unz_file_info64& info, bool asked)
{
    std::string target;
    int err = open_entry(st, info);
    if (err != UNZ_OK) {
        st.note(__LINE__);
    } else {
        if (info.uncompressed_size > kZipMaxLinkTarget) {
            err = kErrZipNameTooLong;
            st.note(__LINE__);
            close_entry(st);
        } else {
            char buf[kZipMaxLinkTarget + 1];
            int n = read_entry(st, buf, (unsigned)kZipMaxLinkTarget);
            if (n < 0 || (unsigned long)n != info.uncompressed_size) {
                err = kErrZipRead;
                st.note(__LINE__);
                close_entry(st);
            } else {
                int closed = close_entry(st);
                if (closed != UNZ_OK) {
                    err = closed;
                    st.note(__LINE__);
                }
                target.assign(buf, (size_t)n);
            }
        }
    }
    if (!err && target.find('\0') != std::string::npos) {
        err = kErrZipBadName;
        st.note(__LINE__);
    }
    std::string leads_to;
    if (!err) {
        err = zip_check_link_target(st.where, p, target, &leads_to);
        if (err) st.note(__LINE__);
    }
    // Checked before it is made: a link of another signature never stands
    // in the place of the file asked for, even for a moment.
    if (!err && asked && st.expect->check_md5) {
        err = link_asked_matches(st, p, leads_to);
        if (err) st.note(__LINE__);
    }
    if (!err) {
        // Made under a temporary name and renamed over the old entry, so a
        // failure leaves the old one. A disk without links says so.
        err = kErrZipLinkOrTime;
        for (int i = 0; i < kZipTempTries; ++i) {
            std::string tmp = zip_temp_name_near(p);
            const int made = io_make_symlink(target, tmp);
            if (made == EEXIST) continue;
            if (made == kErrDiskNoSymlinks) err = made;
            if (made) break;
            int put = asked                                 ? put_asked(st, tmp, p)
                      : rename(tmp.c_str(), p.c_str()) == 0 ? 0
                                                            : errno;
            // A link cannot be locked: another installer's sweep may take
            // it before its rename (io_temps.h). Made again, then.
            if (put == ENOENT && !stands_a_file(tmp)) continue;
            if (io_refused_name(put, p, tmp)) put = io_bad_name_code(p);
            if (put == 0 || put == kErrZipTargetChanged || put == kErrZipStopped ||
                io_own_shortage(put) || io_bad_name(put))
                err = put;
            if (err) unlink(tmp.c_str());
            break;
        }
        if (err)
            st.note(__LINE__);
        else
            st.where.links.insert(p);
    }
    if (err)
        zip_log() << "Zip to symlink failed with error " << err << ". file = " << st.failed_file
                  << " line = " << st.failed_line << ". inFile=" << p << ".\n";
    return err;
}

bool begins_with(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// One entry: the target, its checks, and the folder, link or file made.
int extract_entry(extract_state& st, const std::string& rel, const unz_file_info64& info)
{
    bool is_folder = !rel.empty() && rel.back() == '/';
    if (begins_with(rel, kMacFolder)) return 0;
    if (stop_asked()) {
        st.note(__LINE__);
        return kErrZipStopped;
    }
    // An archive fetched for one file writes that file alone, once: the
    // first entry of its name counts. A second one would find the file just
    // put there, and take it for one put there since.
    if (st.expect && (rel != st.expect->name || st.found)) {
        if (++st.passed_over <= kPassedOverNamed)
            zip_log() << "Passed over " << rel
                      << (st.found && rel == st.expect->name
                              ? ": an entry of that name came before it.\n"
                              : ": the archive was fetched for " + st.expect->name + ".\n");
        return 0;
    }

    int err = zip_check_entry_name(rel, is_folder ? zip_name_kind::folder : zip_name_kind::file);
    if (err) {
        st.note(__LINE__);
        zip_log() << "Zip entry refused (" << err << "): " << rel << "\n";
        return err;
    }
    std::string p;
    err = zip_safe_target(st.where, rel, &p);
    if (err) {
        st.note(__LINE__);
        zip_log() << "Zip entry refused (" << err << "): " << rel << "\n";
        return err;
    }
    if (is_folder) {
        err = make_folder(p + "/");
        if (err == EEXIST) return 0;
        if (err) st.note(__LINE__);
        return err;
    }
    const bool asked = st.expect && rel == st.expect->name;
    st.found = st.found || asked;
    // Refused on what it declares, before anything is made: an archive of
    // a few kilobytes may declare, or inflate to, gigabytes.
    if (asked && st.expect->most && info.uncompressed_size > st.expect->most) {
        st.note(__LINE__);
        zip_log() << "Not writing " << rel << ": it declares " << info.uncompressed_size
                  << " bytes, more than the " << st.expect->most << " it may hold. inFile=" << p
                  << ".\n";
        return kErrZipEntryTooLarge;
    }
    if ((((unsigned long)info.external_fa >> 16) & kModeLink) == kModeLink)
        return unzip_symlink(st, p, info, asked);
    return unzip_file(st, p, info, asked && st.expect->check_md5 ? &st.expect->md5 : nullptr);
}

// ---------------------------------------------------------------------------
// [SECTION] The archive

// Under which name entries are extracted: as stored, or under the name the
// caller gave (meant for an archive of one entry).
enum class entry_name { stored, given };

// Every entry of the open archive, in order; stops at the first failure.
// name, when not null, gets the first entry's stored name.
int extract_all(extract_state& st, std::string* name, entry_name names)
{
    int err = 0;
    unzGoToFirstFile(st.zip);
    for (bool first = true;; first = false) {
        unz_file_info64 info;
        char stored[kZipNameBuf];
        err =
            unzGetCurrentFileInfo64(st.zip, &info, stored, sizeof(stored), nullptr, 0, nullptr, 0);
        if (err != UNZ_OK) {
            zip_log() << "unzGetCurrentFileInfo err != UNZ_OK! err=" << err << "\n";
            st.note(__LINE__);
            return err;
        }
        st.direct = zip64_sizes(st.zip, &info);
        std::string rel;
        if (info.size_filename >= (unsigned long)kZipNameBuf) {
            // Longer than the name buffer: refused, never cut short.
            err = kErrZipNameTooLong;
            st.note(__LINE__);
        } else {
            rel.assign(stored, info.size_filename);
            std::string stored_name = rel;
            if (names == entry_name::given && name) rel = *name;
            if (first && name) *name = stored_name;
            err = extract_entry(st, rel, info);
        }
        if (err) {
            zip_log() << "UNZIP zip_to_file failed with err=" << err << "\n";
            return err;
        }
        err = unzGoToNextFile(st.zip);
        if (err == UNZ_END_OF_LIST_OF_FILE) return 0;
        if (err) {
            st.note(__LINE__);
            return err;
        }
    }
}

} // namespace

void zip_log_to(std::ostream* sink)
{
    log_sink = sink;
}

void zip_stop_when(const std::atomic<bool>* flag)
{
    stop_flag = flag;
}

int zip_to_file(std::string archive, std::string folder, std::string* name, int use_name,
                const std::string& root, const zip_expected* expect)
{
    archive = app_path + archive;
    folder = app_path + folder;

    extract_state st;
    st.path = archive;
    st.expect = expect;
    int err = 0;
    if (!zip_confine(root.empty() ? folder : app_path + root, folder, &st.where)) {
        st.note(__LINE__);
        err = kErrZipUnsafeName;
    } else if (!(st.zip = zip_memory_open(st.ctx.archive, archive))) {
        zip_log() << "OK I am about to report that I could not open a zip file for extraction!\n";
        zip_log() << "That incoming file is " << archive << "\n";
        zip_log() << "In c-form, it is " << archive.c_str() << "\n";
        zip_log() << "The size is " << archive.size() << "\n";
        st.note(__LINE__);
        // No descriptor or memory to open it with tells nothing of the
        // archive: the caller hears the errno and may try again.
        err = io_own_shortage(st.ctx.archive.open_err) ? st.ctx.archive.open_err : kErrZipOpen;
    } else {
        err = extract_all(st, name, use_name ? entry_name::given : entry_name::stored);
        unzClose(st.zip);
        if (st.passed_over > kPassedOverNamed)
            zip_log() << "Passed over " << st.passed_over - kPassedOverNamed
                      << " more entries: the archive was fetched for " << expect->name << ".\n";
        if (!err && expect && !st.found) {
            zip_log() << "The archive does not hold " << expect->name << ".\n";
            st.note(__LINE__);
            err = kErrZipEntryMissing;
        }
    }
    zip_memory_close(st.ctx.archive);
    if (err)
        zip_log() << "Zip to file failed with error err = " << err << ". file = " << st.failed_file
                  << " line = " << st.failed_line << ". zip_file=" << archive
                  << ", out_directory=" << folder << ".\n";
    return err;
}

int zip_entry_start(const std::string& archive, const std::string& name, std::size_t most,
                    std::string* bytes)
{
    bytes->clear();
    unzFile zip = unzOpen64((app_path + archive).c_str());
    if (zip == nullptr) return kErrZipOpen;
    int err = unzLocateFile(zip, name.c_str(), 1); // case-sensitive, as the disk is
    if (err == UNZ_END_OF_LIST_OF_FILE) err = kErrZipEntryMissing;
    unz_file_info64 info;
    if (err == UNZ_OK)
        err = unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    // A link's bytes are the text of its target, not a file's: the
    // extraction makes a link, which may lead nowhere.
    if (err == UNZ_OK && (((unsigned long)info.external_fa >> 16) & kModeLink) == kModeLink)
        err = kErrZipEntryMissing;
    if (err == UNZ_OK) err = unzOpenCurrentFile(zip);
    if (err == UNZ_OK) {
        bytes->resize(most);
        std::size_t got = 0;
        while (got < most) {
            const unsigned ask = static_cast<unsigned>(std::min<std::size_t>(most - got, 1 << 16));
            const int n = unzReadCurrentFile(zip, &(*bytes)[got], ask);
            if (n < 0) err = n;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes->resize(err == UNZ_OK ? got : 0);
        // Only the start was read: the entry's checksum is the extraction's.
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return err;
}
