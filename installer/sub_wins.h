// The installer's modal windows, and the table through which the engine
// reaches them. The engine never calls a window directly: it calls through
// engine_windows, so every flow runs without a window (tests put their own
// functions in through engine_set_windows_hook; the program keeps the real ones).
//
// The windows are the licence, the preferences, the modified-file question (its
// path laid out in lines that fit, question_layout), the scan progress box and
// the folder picker; main puts the real picker into the table
// (pick_folder_in_window, a 2048-byte answer).
#pragma once

#include <string>
#include <vector>

#include "GenH/hl_mnw.h" // window ids

// Answers of the modified-file question (select_alert).
enum {
    kAskActOnFile = 1,   // overwrite (or delete) this file
    kAskKeepFile = 2,    // keep this file
    kAskCancelAll = 3,   // cancel the whole installation
    kAskActOnFolder = 4, // overwrite (or delete) every changed file in this folder
    kAskKeepFolder = 5,  // keep every changed file in this folder
};

// The label of the question's button that gives answer (kAsk*), with the
// delete texts when gone; "" for no such answer.
const char* question_answer_label(int answer, int gone);

// The licence window: 1 when the terms were accepted.
int handle_EULA();
// The modified-file question about the local file at path (the name it has
// on the disk, the one the answer acts on); gone selects the delete texts.
// Answers one of kAsk*.
int select_alert(std::string path, int gone);
struct question_line;
// One frame of the question in the current window, its lines as laid out
// (question_layout): kAsk* of the button clicked in this frame, else 0.
int question_frame(const std::vector<question_line>& lines, int gone);
// The scan progress box (mode 0 reading the list, 1 signing the disk),
// drawn over the background and shown at once.
void dir_progress_bar(float lo, float value, float hi, int mode, std::string title,
                      std::string detail);
// What the box shows, and the box alone drawn into the current frame.
struct progress_box_struct {
    float lo = 0, value = 0, hi = 0;
    int mode = 0;
    std::string title, detail;
};
extern progress_box_struct progress_box;
void draw_progress_box(const progress_box_struct& box);
// The engine's progress: remembers it for the frames that draw the box
// while the list is read and the disk signed.
void scan_progress(float lo, float value, float hi, int mode, std::string title,
                   std::string detail);
// The preferences window; every change takes effect at once.
void handle_prefs();

// Pure parts of the windows, for tests.
extern const char* const kLicenceLines[3]; // the licence terms

// A path as drawn (OGL_font_text's bytes) in at most max_lines lines, each
// no wider than width: broken after a '/' where that leaves a line at least
// half full, else wherever the width ends (a name may be longer than a
// line). A path that needs more lines keeps its start and its end with
// "..." between: the first lines as they come and "..." with the end on the
// last one, or, in one line, its start and its end halved; the end starts
// at a '/' where that leaves it at least half its room.
std::vector<std::string> fit_path_lines(const std::string& text, float width, int max_lines);
// One line of the question and its y in the window.
struct question_line {
    std::string text;
    float y;
};
// The question's lines in lines of width: the first sentence at kQuestionTopY, the
// path below it in as many lines as leave the last sentence above the
// buttons (y kQuestionLowestY or higher), and the last sentence after the
// path, 10 units a line.
constexpr float kQuestionTopY = 100, kQuestionLowestY = 70;
std::vector<question_line> question_layout(const std::string& path, int gone, float width);
// The filled part of the progress box: 0.52 when lo == hi, else 0.04..1.
float progress_fraction(float lo, float value, float hi);
// The progress box's second line for a mode.
const char* progress_mode_line(int mode);
// The proxy port number from its text, as the preferences window sets it at
// every turn: an empty text keeps the number, one that is no number gives -1.
void prefs_take_port_text();
// The port text as the preferences window opens with it: the number in use,
// unless the text already reads as that number ("abc" for -1 stays).
void prefs_show_stored_port();

// The folder picker: 1 and the chosen folder, or 0 when cancelled.
int pick_folder_none(const std::string& start, std::string& chosen);
// The same in the program's window (GetFilePathFromUser); main installs it.
int pick_folder_in_window(const std::string& start, std::string& chosen);

struct engine_windows_struct {
    int (*eula)();
    int (*ask_modified)(std::string path, int gone);
    void (*progress)(float lo, float value, float hi, int mode, std::string title,
                     std::string detail);
    int (*pick_folder)(const std::string& start, std::string& chosen);
};
extern engine_windows_struct engine_windows;
// Test hook: the engine calls the entries of windows instead. A nullptr entry
// restores its start value (the modal windows; no picker); returns the
// previous table.
engine_windows_struct engine_set_windows_hook(const engine_windows_struct& windows);
