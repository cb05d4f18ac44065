// The installer's preferences file: "Zudezud Installer.prf" in the
// preferences folder, a versioned text file of "key value" lines.
//
// Its fields are what the application registers (pref_register_fields; the
// installer's register_preferences, first thing in main, before anything can
// save). IO_set writes and reads them in the table's order: numbers always,
// texts only when not empty, and never a text that holds a line end (CR, LF
// or NUL, where the reader ends a line): it would write lines of its own,
// settings at the next start; such a value is left out and the log says so.
// A --pref: value for a number field must be wholly a number
// (pref_whole_number): any other ("abc", "80abc", "yes", "") is named on
// stderr and in the log, and is as if not given, so the file's value stands;
// a number in the file, which a save wrote, is read as it comes. A text read
// (from the file or a --pref: option) goes through the field's own hook when
// it has one: the destination's keeps the default for an empty text, refuses
// one with a control character and passes any other through as_dest_folder;
// any other text is taken as it is, an empty one too. A save gathers the
// lines, then writes the file under a fresh temporary name beside it, created
// exclusively and never through a link, and renames it over the old one
// (ouf_find_place, ouf_save_text, xmap.h); before that it removes what a save
// killed midway left in the preferences folder: the fixed name
// kPrefTempSuffix that older versions wrote, links under a fresh name, and
// files under one last written kPrefStaleTempSeconds ago or more that no save
// holds (its lock: zip_remove_stale_temps_at). A younger file may be another
// installer's save in progress (two of one user end together at a logout), so
// it stays: each save then lands, and the file is always one whole version.
//
// A preferences file that is the user's link (to a file among their
// dotfiles, say) stays a link: the save replaces the file at the end of the
// link's chain, its temporary file beside that one, and the file keeps its
// permission bits (never a set-id bit). A link is followed only when it is
// the running user's or root's, each link of the path and of a chain judged
// on its own: run as root with a HOME another user controls (sudo -E), that
// user's link at the file's name is replaced by the file, and one in place
// of a folder (the preferences folder itself, say) fails the save with the
// usual alert, the log naming the link. A dangling link makes the file it
// names, when that file's folder exists; else, as for a loop of links, the
// save fails with the usual alert and the link stays as it was. The sweep
// above stays in the preferences folder: a temporary file that a killed save
// left beside a linked file is not removed, as that folder is the user's and
// nothing there is removed for its name.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// Settings sets of IO_set; only the installer's is used.
constexpr int kPrefSetInstaller = 11;
// Directions.
constexpr int kPrefRead = 0;
constexpr int kPrefWrite = 1;
// Version of the preferences file.
constexpr int kPrefVersion = 9001;
// The option prefix that overrides a key for one run, --pref:key=value, is
// the command line's (UTL/UTL_cmdline.h).
// File name inside the preferences folder.
extern const char* const kPrefFileName;
// Suffix of the fixed temporary name older versions wrote a save under; a
// save removes what is left there (never writing through it).
extern const char* const kPrefTempSuffix;
// Age in seconds from which a file under a fresh temporary name in the
// preferences folder is a dead save's: a save owns its file for the moment
// of one write, fsync and rename.
constexpr int kPrefStaleTempSeconds = 3600;
// Said once, on stderr and in the log, when a read finds no home folder.
extern const char* const kPrefNoHomeLine;

// One setting of the preferences file, as the application registers it:
// a number or a text, under its key.
struct pref_field {
    const char* key;
    int* number;       // a number setting, or null
    std::string* text; // a text setting, or null; an empty text is not written
    // For a text: takes the value read (from the file or a --pref: option)
    // in place of storing it as it is; null stores it. Answers false when it
    // refuses the value (and has said why): a refused option is then as if
    // not given, and the file's value is offered.
    bool (*take)(const std::string& value);
};

// The application's settings (IO_set's set kPrefSetInstaller), in the
// file's order; registered at start-up before the file is read. The table
// must outlive every IO_set call. Without it the file holds its header only.
void pref_register_fields(const pref_field* fields, size_t count);

class pref_class
{
  public:
    // Reads (io 0) or writes (io 1) the settings set type.
    void IO_set(int type, int io);
    // Settings of another kind of set; none on this platform: returns 0.
    int IO_sta(int type, int io, std::string name);
};

// Reader-writer of one preferences file, alive for one IO_set call.
class scan_class
{
  public:
    int io;                                    // 0 read, 1 write
    std::map<std::string, std::string> values; // key -> value as read
    std::string write_path;                    // write mode: the file to replace
    std::string written;                       // write mode: the lines so far
    std::vector<std::string> keys;             // every key written or fetched

    // An empty path reads no file: only the --pref: options answer.
    // user_part: the leading characters of path that name the user's own
    // folder (the home folder), which may hold any character.
    scan_class(const std::string& path, int io, size_t user_part = 0);
    ~scan_class();
    scan_class(const scan_class&) = delete;
    scan_class& operator=(const scan_class&) = delete;

    // Writes out under key, or fetches key's value (a --pref: option first,
    // then the file) into in. Read mode answers 1 when found, else 0.
    int fetch_or_get(const std::string& out, std::string& in, const std::string& key);
    int int_io(int* p, const std::string& key);
};

// Whether text is wholly a number an int holds: an optional '+' or '-', then
// decimal digits only (no blank, no "0x"), from INT_MIN to INT_MAX; then
// *value is that number.
bool pref_whole_number(const std::string& text, int* value);

// After a read: one line on stderr for each --pref: option whose key is
// none of keys (it changed nothing).
void pref_report_unknown_options(const std::vector<std::string>& keys);

// Parses the body of a preferences file (after its header) into values:
// "key value" lines; a later line with the same key wins.
void pref_parse_body(const char* cursor, const char* end,
                     std::map<std::string, std::string>& values);
