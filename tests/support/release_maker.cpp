// The release maker of the installer tests (see release_maker.h).
#include "support/release_maker.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "Files/io_md5.h"

namespace
{

// One path to publish: a regular file, a symbolic link, or, with zeros >= 0, a generated file of
// zero bytes; rel is relative to the source folder, with '/' between parts.
struct SourceItem {
    std::string rel;
    std::string content; // file bytes, or the link target
    std::string sig;     // MD5 of what the path reads as (through a link)
    bool link = false;
    unsigned mode = 0644;
    long mtime = 0;
    long long zeros = -1; // a file of that many zero bytes instead of content
};

// The zero bytes of plan.zeros are made and zipped in steps of this size.
constexpr size_t kZeroStep = 1u << 20;

// Reads the whole file in binary; false only when it cannot be opened.
bool read_bytes(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

bool write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // close flushes the stream, so fail() after it also reports a write error.
    return !out.fail();
}

bool make_dirs(const std::string& path)
{
    // Creates each prefix that ends before a '/' and then the whole path: "a/b/c" makes "a",
    // "a/b", "a/b/c". Folders that exist already are fine; k starting at 1 skips a leading '/'.
    for (std::size_t k = 1; k <= path.size(); ++k) {
        if (k == path.size() || path[k] == '/') {
            std::string p = path.substr(0, k);
            if (mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

// Depth first with the names of each folder sorted; rel is "" or ends in '/'. Folders make no item
// of their own, and unreadable entries, sockets and devices are skipped silently.
void walk(const std::string& root, const std::string& rel, std::vector<SourceItem>& out)
{
    DIR* d = opendir((root + rel).c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::string r = rel + n;
        struct stat st;
        if (lstat((root + r).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            walk(root, r + "/", out);
            continue;
        }
        SourceItem it;
        it.rel = r;
        it.mtime = st.st_mtime;
        it.mode = st.st_mode & 07777;
        if (S_ISLNK(st.st_mode)) {
            char buf[4096];
            // readlink does not zero-terminate, so exactly k bytes are kept; a target longer than
            // the buffer is cut at 4096 bytes.
            ssize_t k = readlink((root + r).c_str(), buf, sizeof buf);
            if (k < 0) continue;
            it.link = true;
            it.content.assign(buf, static_cast<std::size_t>(k));
            // Signed as a scan signs it: by the regular file it leads to.
            std::string through;
            struct stat to;
            const bool file = stat((root + r).c_str(), &to) == 0 && S_ISREG(to.st_mode);
            // "NONE" for a link that leads nowhere or to anything but a regular file.
            it.sig = file && read_bytes(root + r, through) ? md5_text(through) : "NONE";
        } else if (S_ISREG(st.st_mode)) {
            if (!read_bytes(root + r, it.content)) continue;
            it.sig = md5_text(it.content);
        } else {
            continue;
        }
        out.push_back(it);
    }
}

long kb_of(long long bytes)
{
    // Rounds up to whole KiB: 0 gives 0, 1 and 1024 give 1, 1025 gives 2.
    return static_cast<long>((bytes + 1023) / 1024);
}

long long file_size(const std::string& path)
{
    struct stat st;
    // A missing file counts as 0 bytes.
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

std::string folder_of(const std::string& rel)
{
    std::size_t s = rel.rfind('/');
    // The folder keeps its trailing '/': "a/b/c.txt" gives "a/b/", and "c.txt" gives "".
    return s == std::string::npos ? "" : rel.substr(0, s + 1);
}

std::string base_of(const std::string& rel)
{
    std::size_t s = rel.rfind('/');
    return s == std::string::npos ? rel : rel.substr(s + 1);
}

} // namespace

std::string md5_text(const std::string& bytes)
{
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5UpdateWide(&ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    MD5Final(&ctx);
    return md5_digest_text(ctx);
}

namespace
{
// A new entry of zf open for writing at level; a minizip code.
int open_entry(zipFile zf, const std::string& entry_name, unsigned mode, long mtime, int level)
{
    zip_fileinfo zi;
    memset(&zi, 0, sizeof zi);
    time_t t = static_cast<time_t>(mtime);
    struct tm lt;
    // Zip entry times are local calendar fields with no zone, hence localtime_r rather than UTC.
    localtime_r(&t, &lt);
    zi.tmz_date.tm_sec = lt.tm_sec;
    zi.tmz_date.tm_min = lt.tm_min;
    zi.tmz_date.tm_hour = lt.tm_hour;
    zi.tmz_date.tm_mday = lt.tm_mday;
    zi.tmz_date.tm_mon = lt.tm_mon;
    zi.tmz_date.tm_year = lt.tm_year + 1900;
    // The Unix mode goes in the high 16 bits of the external attributes, read with the Unix
    // made-by host below.
    zi.external_fa = static_cast<uLong>(mode) << 16;
    const uLong made_by_unix = (3u << 8) | 20u; // so unzip(1) also restores modes
    // -MAX_WBITS asks zlib for a raw deflate stream without a zlib header, the form zip entries
    // hold.
    return zipOpenNewFileInZip4_64(zf, entry_name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                   Z_DEFLATED, level, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                   Z_DEFAULT_STRATEGY, nullptr, 0, made_by_unix, 0, 0);
}

// A new archive at zip_path with one entry open for writing at level; null
// on failure.
zipFile open_one_entry_zip(const std::string& zip_path, const std::string& entry_name,
                           unsigned mode, long mtime, int level)
{
    zipFile zf = zipOpen64(zip_path.c_str(), APPEND_STATUS_CREATE);
    if (!zf) return nullptr;
    if (open_entry(zf, entry_name, mode, mtime, level) == ZIP_OK) return zf;
    // The archive is closed when the entry cannot be opened, freeing the handle; a file may be
    // left at zip_path.
    zipClose(zf, nullptr);
    return nullptr;
}

// The open entry closed and the archive written; err: how writing went.
bool close_one_entry_zip(zipFile zf, int err)
{
    // The entry is closed only when writing went well, but the archive is closed in every case so
    // the handle is always freed.
    if (err == ZIP_OK) err = zipCloseFileInZip(zf);
    int cerr = zipClose(zf, nullptr);
    return err == ZIP_OK && cerr == ZIP_OK;
}

// An archive of one entry of n zero bytes, made in steps and deflated fast.
bool write_zeros_zip(const std::string& zip_path, const std::string& entry_name, long long n,
                     unsigned mode, long mtime)
{
    zipFile zf = open_one_entry_zip(zip_path, entry_name, mode, mtime, Z_BEST_SPEED);
    if (!zf) return false;
    // One shared buffer of zeros, with a shorter last step: 2.5 MiB is written as 1 MiB, 1 MiB and
    // 0.5 MiB, and n = 0 leaves an empty entry.
    const std::string step(kZeroStep, '\0');
    int err = ZIP_OK;
    for (long long left = n; err == ZIP_OK && left > 0; left -= static_cast<long long>(kZeroStep))
        err = zipWriteInFileInZip(zf, step.data(),
                                  static_cast<unsigned>(std::min<long long>(left, kZeroStep)));
    return close_one_entry_zip(zf, err);
}

// The MD5 text of n zero bytes.
std::string md5_of_zeros(long long n)
{
    const std::string step(kZeroStep, '\0');
    MD5_CTX ctx;
    MD5Init(&ctx);
    // Hashes in the same steps as write_zeros_zip, so the signature matches the zipped bytes
    // without holding all n of them in memory.
    for (long long left = n; left > 0; left -= static_cast<long long>(kZeroStep))
        MD5UpdateWide(&ctx, reinterpret_cast<const unsigned char*>(step.data()),
                      static_cast<size_t>(std::min<long long>(left, kZeroStep)));
    MD5Final(&ctx);
    return md5_digest_text(ctx);
}
} // namespace

bool write_one_entry_zip(const std::string& zip_path, const std::string& entry_name,
                         const std::string& data, unsigned mode, long mtime)
{
    zipFile zf = open_one_entry_zip(zip_path, entry_name, mode, mtime, Z_DEFAULT_COMPRESSION);
    if (!zf) return false;
    int err = ZIP_OK;
    // Empty data skips the write call; the entry is still made, with no content.
    if (!data.empty())
        err = zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size()));
    return close_one_entry_zip(zf, err);
}

bool write_files_zip(const std::string& zip_path,
                     const std::vector<std::pair<std::string, std::string>>& files, long mtime)
{
    zipFile zf = zipOpen64(zip_path.c_str(), APPEND_STATUS_CREATE);
    if (!zf) return false;
    int err = ZIP_OK;
    // After the first failure err stays set and later entries are skipped, yet the archive is
    // still closed.
    for (const auto& f : files) {
        if (err == ZIP_OK)
            err = open_entry(zf, f.first, S_IFREG | 0644, mtime, Z_DEFAULT_COMPRESSION);
        if (err == ZIP_OK && !f.second.empty())
            err = zipWriteInFileInZip(zf, f.second.data(), static_cast<unsigned>(f.second.size()));
        if (err == ZIP_OK) err = zipCloseFileInZip(zf);
    }
    const int closed = zipClose(zf, nullptr);
    return err == ZIP_OK && closed == ZIP_OK;
}

bool write_claiming_zip(const std::string& zip_path, const std::string& entry_name,
                        const std::string& bytes, unsigned long claims, bool deflating)
{
    // In raw mode minizip stores the given bytes uncompressed by itself and records claims as the
    // entry's uncompressed size, while the CRC is computed over the real bytes, so the claimed
    // size can differ from the true one.
    const std::string data = deflating ? deflated(bytes, -MAX_WBITS) : bytes;
    zipFile zf = zipOpen64(zip_path.c_str(), APPEND_STATUS_CREATE);
    if (!zf) return false;
    zip_fileinfo zi;
    memset(&zi, 0, sizeof zi);
    zi.external_fa = static_cast<uLong>(S_IFREG | 0644) << 16;
    // Raw: the bytes go in as they are, and the sizes are the ones given.
    int err = zipOpenNewFileInZip2(zf, entry_name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                   deflating ? Z_DEFLATED : 0, 0, 1);
    if (err == ZIP_OK && !data.empty())
        err = zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size()));
    if (err == ZIP_OK)
        err = zipCloseFileInZipRaw(zf, claims,
                                   crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                         static_cast<uInt>(bytes.size())));
    const int closed = zipClose(zf, nullptr);
    return err == ZIP_OK && closed == ZIP_OK;
}

std::string deflated(const std::string& bytes, int window_bits)
{
    z_stream z{};
    // Level 9 with memory level 8; window_bits is passed through, so a negative value gives a raw
    // stream.
    if (deflateInit2(&z, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
    // deflateBound plus a margin lets a single Z_FINISH call hold all the output; any result but
    // Z_STREAM_END yields "".
    std::string out(deflateBound(&z, bytes.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    const bool ended = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(ended ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}

std::vector<ReleaseEntry> make_release(const ReleasePlan& plan, const std::string& web_root,
                                       std::string* error)
{
    // On failure returns an empty list and sets *error when given; zips already written stay on
    // disk.
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return std::vector<ReleaseEntry>();
    };
    std::vector<SourceItem> items;
    walk(plan.source, "", items);
    for (const auto& z : plan.zeros) {
        SourceItem it;
        it.rel = z.first;
        it.zeros = z.second;
        it.sig = md5_of_zeros(z.second);
        // Generated files get a fixed mtime, so repeated runs make the same entries.
        it.mtime = 1500000000;
        items.push_back(it);
    }

    // Every listed path, in byte order, with what it is.
    std::map<std::string, const SourceItem*> shipped;
    for (const SourceItem& it : items)
        shipped[it.rel] = &it;
    std::vector<std::string> rels;
    for (const auto& s : shipped)
        rels.push_back(s.first);
    for (const auto& g : plan.gone)
        rels.push_back(g.first);
    // Byte order can split a folder's files: "a.txt", "a/x", "b" give folders "", "a/", "" and so
    // three DIR lines.
    std::sort(rels.begin(), rels.end());

    // One folder per distinct published server path holds the release.
    std::vector<std::string> release_dirs;
    for (const ReleaseServer& s : plan.servers) {
        // The server path's first character is dropped: path "/r/" with name "v2" gives web_root +
        // "r/v2/". Servers on the same path share one folder.
        std::string dir = web_root + s.path.substr(1) + plan.name + "/";
        if (std::find(release_dirs.begin(), release_dirs.end(), dir) == release_dirs.end())
            release_dirs.push_back(dir);
    }
    if (release_dirs.empty()) return fail("no server");

    std::vector<ReleaseEntry> entries;
    std::ostringstream list;
    list << "I\n" << plan.dir_version << " version\nINSTALLER\n\n";
    // A sentinel no folder equals, so the first path always opens with a DIR line, even for
    // top-level "".
    std::string current_dir = "\x01";
    for (const std::string& rel : rels) {
        std::string folder = folder_of(rel);
        if (folder != current_dir) {
            list << "DIR " << plan.top << "/" << folder << "\n";
            current_dir = folder;
        }
        auto pf = plan.platform.find(rel);
        int os = pf == plan.platform.end() ? 0 : pf->second;
        ReleaseEntry e;
        e.rel = rel;
        e.request = plan.name + "/" + plan.top + "/" + rel + ".zip";
        auto g = plan.gone.find(rel);
        if (g != plan.gone.end()) {
            // A gone path gets two FILE lines, an older version with its size and MD5 and then a
            // GONE line; no zip is written and e.zip_path stays empty.
            list << "FILE 0 " << os << " 0 1 " << kb_of(static_cast<long long>(g->second.size()))
                 << " " << md5_text(g->second) << " " << base_of(rel) << "\n";
            list << "FILE 0 " << os << " 0 0 0 GONE " << base_of(rel) << "\n";
            e.sig = "GONE";
            entries.push_back(e);
            continue;
        }
        const SourceItem& it = *shipped[rel];
        auto old = plan.older.find(rel);
        // Older versions of a shipped file are listed before its current one.
        if (old != plan.older.end())
            for (const std::string& o : old->second)
                list << "FILE 0 " << os << " 0 1 " << kb_of(static_cast<long long>(o.size())) << " "
                     << md5_text(o) << " " << base_of(rel) << "\n";
        // A link is stored with link mode and its target as content, so unzip(1) can restore it as
        // a link.
        unsigned mode = it.link ? (S_IFLNK | 0777) : (S_IFREG | it.mode);
        for (const std::string& dir : release_dirs) {
            std::string zip = dir + plan.top + "/" + rel + ".zip";
            // folder_of(zip) ends in '/', which is stripped before make_dirs.
            if (!make_dirs(folder_of(zip).substr(0, folder_of(zip).size() - 1)) ||
                !(it.zeros >= 0
                      ? write_zeros_zip(zip, base_of(rel), it.zeros, mode, it.mtime)
                      : write_one_entry_zip(zip, base_of(rel), it.content, mode, it.mtime)))
                return fail("cannot write " + zip);
            // Every release folder gets the same zip; e.zip_path keeps the last copy, and the size
            // below is read from it.
            e.zip_path = zip;
        }
        e.sig = it.sig;
        // The FILE line holds the zip's size in KiB, the unpacked size in KiB, the signature and
        // the base name.
        list << "FILE 0 " << os << " 0 " << kb_of(file_size(e.zip_path)) << " "
             << kb_of(it.zeros >= 0 ? it.zeros : static_cast<long long>(it.content.size())) << " "
             << it.sig << " " << base_of(rel) << "\n";
        entries.push_back(e);
    }
    list << plan.tail;
    for (const std::string& dir : release_dirs) {
        // Every release folder gets the same directory list, stamped with the current time.
        if (!make_dirs(dir.substr(0, dir.size() - 1)) ||
            !write_one_entry_zip(dir + "directory.txt.zip", "directory.txt", list.str(),
                                 S_IFREG | 0644, static_cast<long>(time(nullptr))))
            return fail("cannot write the directory list in " + dir);
    }

    std::ostringstream servers;
    // The server list lists every server, those that share a path included, and is written at
    // web_root itself.
    servers << "I\n820 version\nSERVERS\n\nFINAL " << plan.name << "\n";
    for (const ReleaseServer& s : plan.servers)
        servers << "SERVER " << s.host << "\n" << s.path << "\n" << s.desc << "\n";
    servers << "ENDOFLIST\n";
    if (!write_bytes(web_root + "serverlist.txt", servers.str()))
        return fail("cannot write serverlist.txt");
    return entries;
}
