// The preferences file: one key table, read at start and written at exit,
// with --pref:key=value options overriding the file for one run.
#include "OOPS_cpp/pref.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "Files/io_temps.h"
#include "GenH/hl_app.h"
#include "GenH/hl_string.h"
#include "GenH/hl_types.h"
#include "OOPS_cpp/xmap.h"
#include "UTL/UTL_cmdline.h"

const char* const kPrefFileName = "Zudezud Installer.prf";
const char* const kPrefTempSuffix = ".new";
const char* const kPrefNoHomeLine =
    "No home folder: preferences are not read from a file nor saved; --pref: options apply "
    "for this run.";

namespace
{

// The application's settings, as registered.
const pref_field* g_fields = nullptr;
size_t g_field_count = 0;

} // namespace

void pref_register_fields(const pref_field* fields, size_t count)
{
    g_fields = fields;
    g_field_count = count;
}

// ---------------------------------------------------------------------------
// [SECTION] scan_class

void pref_parse_body(const char* cursor, const char* end,
                     std::map<std::string, std::string>& values)
{
    while (cursor < end) {
        while (cursor < end && xmap_is_blank(*cursor))
            ++cursor;
        const char* key_from = cursor;
        while (cursor < end && !xmap_is_white(*cursor))
            ++cursor;
        std::string key(key_from, (size_t)(cursor - key_from));
        std::string value;
        if (!key.empty()) {
            // Leading blanks go; blanks inside and at the end of the value stay.
            while (cursor < end && xmap_is_blank(*cursor))
                ++cursor;
            const char* value_from = cursor;
            while (cursor < end && !xmap_is_line_end(*cursor))
                ++cursor;
            value.assign(value_from, (size_t)(cursor - value_from));
        }
        while (cursor < end && xmap_is_white(*cursor))
            ++cursor;
        if (!key.empty()) values[key] = value;
    }
}

scan_class::scan_class(const std::string& path, int io_mode, size_t user_part) : io(io_mode)
{
    if (io == kPrefWrite) {
        // Gathered here, written by the destructor.
        write_path = path;
        return;
    }
    if (path.empty()) return; // no file: only the --pref: options are read
    xmap_class file(path, user_part);
    static const int versions[] = {kPrefVersion, 0};
    if (file.check_file(kFileText, versions, nullptr, nullptr) == 0) return;
    pref_parse_body(file.cursor, file.end, values);
}

scan_class::~scan_class()
{
    if (io != kPrefWrite) return;
    ouf_place place;
    if (!ouf_find_place(write_path, &place)) return;
    // What a save killed midway left in the preferences folder: the fixed
    // name older versions wrote and fresh names (a link among them goes,
    // its target untouched). A fresh name's file is swept only when old: a
    // younger one may be another process's save between its fsync and its
    // rename.
    ::unlinkat(place.named_dir, (place.named + kPrefTempSuffix).c_str(), 0);
    zip_remove_stale_temps_at(place.named_dir, kPrefStaleTempSeconds);
    // Under a fresh name, made exclusively, then renamed over the file; a
    // save that fails is told by ouf_save_text's alert.
    ouf_save_text(place, kPrefVersion, written);
}

int scan_class::fetch_or_get(const std::string& out, std::string& in, const std::string& key)
{
    keys.push_back(key);
    if (io == kPrefWrite) {
        // One line per key: a line end in a value would write lines of its
        // own, which the next start reads as settings.
        if (std::find_if(out.begin(), out.end(), xmap_is_line_end) != out.end()) {
            xer << "Preferences: not saving " << key << ": its value holds a line end.\n";
            return 0;
        }
        written += key + ' ' + out + '\n';
        return 0;
    }
    std::string option = kPrefOptionPrefix + key;
    if (cmdline.has_option(option.c_str())) {
        in = cmdline.get_option(option.c_str());
        return 1;
    }
    auto it = values.find(key);
    if (it == values.end()) return 0;
    in = it->second;
    return 1;
}

bool pref_whole_number(const std::string& text, int* value)
{
    const size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (text.size() == sign || text.find_first_not_of("0123456789", sign) != std::string::npos)
        return false;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    *value = static_cast<int>(v);
    return true;
}

namespace
{
// text with each control character as \xNN, so a line tells it whole.
std::string visible(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) {
            out += c;
            continue;
        }
        out += "\\x";
        out += kHex[u >> 4];
        out += kHex[u & 15];
    }
    return out;
}
} // namespace

int scan_class::int_io(int* p, const std::string& key)
{
    if (io == kPrefWrite) {
        char text[16];
        std::snprintf(text, sizeof(text), "%d", *p);
        std::string unused;
        return fetch_or_get(text, unused, key);
    }
    std::string text;
    if (!fetch_or_get("", text, key)) return 0;
    // A number setting takes a whole number from the command line: read
    // leniently, "abc" would be 0 (a proxy port of 0 is no proxy) and "80abc"
    // 80. Refused, it is as if not given: the file's value stands.
    const std::string option = kPrefOptionPrefix + key;
    int number = 0;
    if (cmdline.has_option(option.c_str()) && !pref_whole_number(text, &number)) {
        const std::string line = "ignoring \"" + option + "=" + visible(text) + "\": " + key +
                                 " takes a whole number (" + std::to_string(INT_MIN) + " to " +
                                 std::to_string(INT_MAX) + ").";
        std::fprintf(stderr, "Zudezud: %s\n", line.c_str());
        std::fflush(stderr);
        xer << "Preferences: " << line << "\n";
        const auto in_file = values.find(key);
        if (in_file == values.end()) return 0;
        text = in_file->second;
    }
    // The file holds what a save wrote ("%d"); one edited by hand is read
    // as before.
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    *p = (int)v;
    return 1;
}

// ---------------------------------------------------------------------------
// [SECTION] pref_class

void pref_class::IO_set(int type, int io)
{
    if (type != kPrefSetInstaller) return;

    // Without a home folder there is no preferences folder: no file is read
    // or saved, but the --pref: options still apply for this run.
    std::string folder;
    get_OS_abs_path(kOsDirPrefs, folder);
    if (folder.empty()) {
        if (io != kPrefRead) return;
        std::fprintf(stderr, "Zudezud: %s\n", kPrefNoHomeLine);
        std::fflush(stderr);
        xer << kPrefNoHomeLine << "\n";
    }

    scan_class s(folder.empty() ? std::string() : folder + kPrefFileName, io, folder.size());
    for (size_t i = 0; i < g_field_count; ++i) {
        const pref_field& f = g_fields[i];
        if (f.number) {
            s.int_io(f.number, f.key);
        } else if (io == kPrefRead) {
            std::string value;
            if (!s.fetch_or_get("", value, f.key)) continue;
            if (!f.take) {
                *f.text = value;
                continue;
            }
            // A refused --pref: value is as if not given: the file's stands.
            const std::string option = kPrefOptionPrefix + std::string(f.key);
            const auto in_file = s.values.find(f.key);
            if (!f.take(value) && cmdline.has_option(option.c_str()) && in_file != s.values.end() &&
                in_file->second != value)
                f.take(in_file->second);
        } else if (!f.text->empty()) {
            // Empty texts are not written, so the next start keeps their default.
            std::string unused;
            s.fetch_or_get(*f.text, unused, f.key);
        }
    }
    if (io == kPrefRead) pref_report_unknown_options(s.keys);
}

void pref_report_unknown_options(const std::vector<std::string>& keys)
{
    const std::string prefix = kPrefOptionPrefix;
    for (const auto& option : cmdline.options) {
        if (option.first.rfind(prefix, 0) != 0) continue;
        const std::string key = option.first.substr(prefix.size());
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        std::fprintf(stderr, "Zudezud: ignoring \"%s\": there is no preference \"%s\".\n",
                     option.first.c_str(), key.c_str());
    }
    std::fflush(stderr);
}

int pref_class::IO_sta(int type, int io, std::string name)
{
    return 0;
}
