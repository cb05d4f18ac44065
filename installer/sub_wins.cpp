// The installer's modal windows: licence (1), preferences (2), the
// modified-file question (997) and the scan progress box. Each window makes
// itself current and repeats "draw, then one frame pass" until another
// window is current; the installer frame does not run meanwhile.
//
// Index: [SECTION] Licence; Question; Progress box; Preferences; Picker.
#include "installer/sub_wins.h"

#include <algorithm>

#include "GenC/hl_windows.h"
#include "GenC/hl_x11.h"
#include "GenH/hl_string.h"
#include "GenH/hl_types.h"
#include "OOPS_cpp/butn.h"
#include "OOPS_cpp/colr.h"
#include "OOPS_cpp/http.h"
#include "OOPS_cpp/oglp.h"
#include "OOPS_cpp/oglp_text.h"
#include "installer/artwork.h"
#include "platform/PlatformUtils.h"

namespace
{
// Colour indices given as the first argument of OGL_string: kColWindowText for the licence terms,
// kColQuestionText for the question's lines and kColBoxText for the progress box's three lines.
constexpr int kColWindowText = 46;
constexpr int kColQuestionText = 43;
constexpr int kColBoxText = 49;
} // namespace

// The table starts with the three modal windows and the picker that always answers cancelled;
// engine_set_windows_hook falls back to these same four functions for any nullptr entry.
engine_windows_struct engine_windows = {handle_EULA, select_alert, scan_progress, pick_folder_none};

// ---------------------------------------------------------------------------
// [SECTION] Licence

const char* const kLicenceLines[3] = {
    "Zudezud is licensed to you, not sold: you may install it on the computers you use, and copy "
    "this installation for your own use.",
    "You may not sell, rent or hand on copies of Zudezud or of its files, nor take its programs "
    "apart beyond what the law allows.",
    "Zudezud is a simulation for entertainment, not for flight training, and it comes without "
    "any warranty.",
};

int handle_EULA()
{
    int agreed = 0;
    // The loop below lasts only while the licence window stays current, so anything that makes
    // another window current without a button ends it with agreed still 0.
    VOVARU_startwind(kWinLicence, 0);
    while (mnw.win_now == kWinLicence) {
        OGL_plot_back_col();
        BTN_fillwin(1, kPanelNone);
        float ox, oy;
        BTN_subwin(0, kPanelList, -1, 50, -1, -1, "", &ox, &oy);
        // The three terms go down 20 units a line from y 250, each drawn from x 20 with 400 as its
        // width.
        static const float kLineY[3] = {250, 230, 210};
        for (int i = 0; i < 3; ++i)
            OGL_string(kColWindowText, 20, kLineY[i], kLicenceLines[i], 400, kCharsetProp,
                       kTextLeft);
        // Both buttons are checked in the same frame, so if both reported a click, AGREE, checked
        // last, decides the answer.
        if (interface_rect(300, 10, 832, 166, 85, 22, 1, kRectGreen)) { // DISAGREE
            agreed = 0;
            VOVARU_startwind(kWinMain, 0);
        }
        if (interface_rect(400, 10, 918, 166, 59, 22, 1, kRectGreen)) { // AGREE
            agreed = 1;
            VOVARU_startwind(kWinMain, 0);
        }
        // Once the main window is current a frame pass would run the
        // installer frame inside itself: the next frame belongs to it.
        if (mnw.win_now == kWinLicence) VOVARU_event_proc();
    }
    return agreed;
}

// ---------------------------------------------------------------------------
// [SECTION] Question

namespace
{
// The longest run of text from `from` that fits in width: its end.
size_t fitting_end(const std::string& text, size_t from, float width)
{
    // Greedy: glyph advances are added from `from` while the total stays within width. With
    // advances of 6 and width 20, three glyphs fit (18) and end is from + 3; a first glyph wider
    // than width returns from itself.
    size_t end = from;
    float w = 0;
    while (end < text.size() && w + float(OGL_char_advance(text[end])) <= width)
        w += float(OGL_char_advance(text[end++]));
    return end;
}
// The longest end of text, not reaching before `from`, that fits in width:
// where it starts.
size_t fitting_start(const std::string& text, size_t from, float width)
{
    // The mirror of fitting_end, walking back from the text's end but never past from. With 10
    // bytes, advances of 6, from 2 and width 20, it stops at start 7.
    size_t start = text.size();
    float w = 0;
    while (start > from && w + float(OGL_char_advance(text[start - 1])) <= width)
        w += float(OGL_char_advance(text[--start]));
    return start;
}
} // namespace

std::vector<std::string> fit_path_lines(const std::string& text, float width, int max_lines)
{
    std::vector<std::string> lines;
    // Zero or negative max_lines gives an empty list.
    if (max_lines < 1) return lines;
    static const std::string kGap = "...";
    size_t at = 0;
    while (at < text.size()) {
        // Shortening happens only on the last allowed line, and only when the rest from `at` would
        // not fit on it whole; otherwise the loop just keeps breaking lines.
        if (static_cast<int>(lines.size()) == max_lines - 1 &&
            fitting_end(text, at, width) < text.size()) {
            // The rest does not fit the last line: its end does, after "...".
            const float room = width - OGL_text_width(kGap);
            size_t head = at;
            // With one line the start takes at most half the room; with more, the earlier lines
            // already show the start, so head stays at `at`, start is empty and the line is "..."
            // then the end.
            if (max_lines == 1) head = fitting_end(text, at, room / 2);
            const std::string start = text.substr(at, head - at);
            const float tail_room = room - OGL_text_width(start);
            // The end may not begin before head, so the start and the end never overlap.
            size_t tail = fitting_start(text, head, tail_room);
            // From a '/' when that leaves the end at least half its room.
            const size_t slash = text.find('/', tail);
            // A later '/' shortens the end, so it is taken only while the text from it still fills
            // half of tail_room. With tail_room 100, an end 60 wide from the '/' starts there; one
            // 40 wide keeps the cut inside a name.
            if (slash != std::string::npos && OGL_text_width(text.substr(slash)) >= tail_room / 2)
                tail = slash;
            lines.push_back(start + kGap + text.substr(tail));
            return lines;
        }
        size_t end = fitting_end(text, at, width);
        // Only a line that does not hold the rest of the text is moved back, and end > at keeps
        // end - 1 inside the line.
        if (end < text.size() && end > at) {
            // After a '/' when that leaves the line at least half full.
            const size_t slash = text.rfind('/', end - 1);
            // The '/' stays on this line. With width 200, a break whose line up to the '/' is 120
            // wide is taken; one only 80 wide is not, and the line ends where the width ends.
            if (slash != std::string::npos && slash >= at &&
                OGL_text_width(text.substr(at, slash + 1 - at)) >= width / 2)
                end = slash + 1;
        }
        // Without this the loop would never advance past a glyph wider than the line; that glyph
        // gets a line of its own.
        if (end == at) end = at + 1; // a glyph wider than the line
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

std::vector<question_line> question_layout(const std::string& path, int gone, float width)
{
    const char* first = gone ? "I am about to DELETE:" : "I am about to install:";
    const char* last = gone ? "because we no longer use this file, but it appears you have "
                              "modified it. What to do?"
                            : "but it appears you have modified this file. What to do?";
    const std::vector<text_line> above = OGL_wrap_lines(first, width, 0, nullptr);
    const std::vector<text_line> below = OGL_wrap_lines(last, width, 0, nullptr);
    // Lines from the top one down to the lowest that keeps off the buttons.
    const int room = static_cast<int>((kQuestionTopY - kQuestionLowestY) / kTextLineStep) + 1;
    // The path always gets at least one line, even when the two sentences fill the room alone; the
    // last sentence then falls below kQuestionLowestY.
    const int path_room = std::max(1, room - static_cast<int>(above.size() + below.size()));
    std::vector<question_line> lines;
    // One y runs down through all three parts, so each part starts right under the one before.
    float y = kQuestionTopY;
    for (const text_line& l : above) {
        lines.push_back({l.text, y});
        y -= kTextLineStep;
    }
    // The path is converted with OGL_font_text before fitting, so widths are measured on the bytes
    // actually drawn.
    for (const std::string& l : fit_path_lines(OGL_font_text(path), width, path_room)) {
        lines.push_back({l, y});
        y -= kTextLineStep;
    }
    for (const text_line& l : below) {
        lines.push_back({l.text, y});
        y -= kTextLineStep;
    }
    return lines;
}

const char* question_answer_label(int answer, int gone)
{
    switch (answer) {
    case kAskActOnFile:
        return gone ? "DELETE THE OLD FILE" : "OVERWRITE THE OLD FILE";
    case kAskKeepFile:
        return "KEEP THE OLD FILE";
    case kAskCancelAll:
        return "CANCEL THE WHOLE INSTALLATION!";
    case kAskActOnFolder:
        return gone ? "DELETE EVERY OLD FILE IN THIS DIRECTORY"
                    : "OVERWRITE EVERY OLD FILE IN THIS DIRECTORY";
    case kAskKeepFolder:
        return "KEEP EVERY OLD FILE IN THIS DIRECTORY";
    // No button in question_frame asks for this case; all five kAsk answers have a label.
    default:
        return "";
    }
}

int question_frame(const std::vector<question_line>& lines, int gone)
{
    struct button {
        float x, y, w;
        int answer;
    };
    // Fixed positions: the two single-file answers on the left, the two folder answers in the
    // middle and cancel on the right.
    const button buttons[5] = {
        {96, 53, 160, kAskActOnFile},    {96, 28, 160, kAskKeepFile},
        {308, 53, 260, kAskActOnFolder}, {308, 28, 260, kAskKeepFolder},
        {584, 28, 200, kAskCancelAll},
    };
    OGL_plot_back_col();
    BTN_fillwin(1, kPanelNone);
    for (const question_line& l : lines)
        OGL_string(kColQuestionText, 20, l.y, l.text, kTextNoWrap, kCharsetProp, kTextLeft);
    // The first button reporting a click returns at once, so the buttons after it are not drawn in
    // that frame. 0 means no click, since every kAsk value is at least 1.
    for (const button& b : buttons)
        if (BTN_action(b.x, b.y, b.w, 0, 1, question_answer_label(b.answer, gone), "-"))
            return b.answer;
    return 0;
}

int select_alert(std::string path, int gone)
{
    VOVARU_startwind(kWinQuestion, 0);
    // Laid out once: a path of thousands of bytes is measured in every frame otherwise.
    const std::vector<question_line> lines = question_layout(path, gone, mnw.win_w - 40);
    for (;;) {
        // Checked before each draw, so a question whose window stopped being current counts as
        // cancelling everything.
        if (mnw.win_now != kWinQuestion) return kAskCancelAll; // closed without a button
        const int answer = question_frame(lines, gone);
        if (answer) {
            // Making the main window current again before returning lets the next frame pass run
            // the installer frame.
            VOVARU_startwind(kWinMain, 0);
            return answer;
        }
        VOVARU_event_proc();
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Progress box

float progress_fraction(float lo, float value, float hi)
{
    // Without a range there is nothing to divide by: a fixed half-full bar.
    if (lo == hi) return 0.52f;
    // The bar is never empty: 0.04 is its least. With lo 0, hi 200 and value 50: 0.04 + 0.96 *
    // 0.25 = 0.28.
    float f = 0.04f + 0.96f * (value - lo) / (hi - lo);
    // Written as !(f >= 0.04f) so that a NaN, for which every comparison is false, also gives
    // 0.04.
    if (!(f >= 0.04f)) f = 0.04f;
    if (f > 1) f = 1;
    return f;
}

const char* progress_mode_line(int mode)
{
    if (mode == 0) return "Currently SCANNING the directory text file.";
    if (mode == 1) return "Currently EXAMINING the hard disk.";
    // Any mode but 0 and 1 leaves the second line empty.
    return "";
}

// Written by scan_progress and read by the frames that call draw_progress_box.
progress_box_struct progress_box;

void draw_progress_box(const progress_box_struct& b)
{
    // A 512 by 138 box centred on the screen: with res_x 1024, x0 is 256.
    const float x0 = (mnw.res_x - 512) / 2.0f, y0 = (mnw.res_y - 138) / 2.0f;
    const float fraction = progress_fraction(b.lo, b.value, b.hi);
    BTN_frame2(kPanelInset, x0 + 20, y0 + 20, 472, 98, "");
    // The track is placed by its middle, 226 into its 452-unit span from x0 + 30.
    BTN_frame1(kBarProgressTrack, x0 + 30 + 226, y0 + 35, 452, kColrNoTint);
    const float fill = 452 * fraction;
    // Its middle is half the fill from the same left edge, so the bar grows rightwards from x0 +
    // 30. With fraction 0.5, fill is 226 and its middle is x0 + 143.
    BTN_frame1(kBarProgressFill, x0 + 30 + fill / 2, y0 + 35, fill, kColrNoTint);
    OGL_string(kColBoxText, x0 + 32, y0 + 100, b.title, 452, kCharsetProp, kTextLeft);
    OGL_string(kColBoxText, x0 + 32, y0 + 80, progress_mode_line(b.mode), 452, kCharsetProp,
               kTextLeft);
    OGL_string(kColBoxText, x0 + 32, y0 + 60, OGL_font_text(b.detail), 452, kCharsetProp,
               kTextLeft);
}

void dir_progress_bar(float lo, float value, float hi, int mode, std::string title,
                      std::string detail)
{
    // Without an OpenGL context or an X display, nothing is drawn.
    if (!ogl_inited || !x11.display) return; // no window to show it in
    draw_background();
    draw_progress_box({lo, value, hi, mode, title, detail});
    OGL_sbuff();
}

void scan_progress(float lo, float value, float hi, int mode, std::string title, std::string detail)
{
    // The list is read and the disk signed over many frames, which draw the
    // box over the main screen.
    progress_box = {lo, value, hi, mode, title, detail};
}

// ---------------------------------------------------------------------------
// [SECTION] Preferences

void prefs_take_port_text()
{
    // An empty text leaves the number alone, so clearing the field does not change the port in
    // use.
    if (!http._proxy_port.empty()) http._proxy_port_int = str_to_int(http._proxy_port);
}

void prefs_show_stored_port()
{
    // The number is what requests use; it may come from the preferences file
    // or the command line without a text, or beside an older text.
    if (str_to_int(http._proxy_port) != http._proxy_port_int)
        http._proxy_port = http._proxy_port_int ? std::to_string(http._proxy_port_int) : "";
}

void handle_prefs()
{
    VOVARU_startwind(kWinPrefs, 0);
    // If the window did not become current, the port text is left as it was.
    if (mnw.win_now != kWinPrefs) return;
    // Before the loop, so the field opens showing the number in use.
    prefs_show_stored_port();
    while (mnw.win_now == kWinPrefs) {
        OGL_plot_back_col();
        BTN_fillwin(1, kPanelNone);
        float ox, oy;
        BTN_subwin(0, kPanelGroup, -1, -1, -1, 70,
                   "Proxy (if you are behind a firewall with a Proxy)", &ox, &oy);
        BTN_subwin(0, kPanelGroup, -1, 90, -1, -1, "General Preferences", &ox, &oy);
        // Re-derived every frame from the stream count: any non-zero count means manual.
        int manual = stg._stream_count != 0 ? 1 : 0;
        // The stored platform counts from 1 and the list from 0, so it is converted on the way in
        // and back after the list.
        int platform = stg.target_platform - 1;
        BTN_textlist(200, 310, &platform, "Macintosh-Windows-Linux",
                     "Operating System to download Zudezud for:|(Install and copy the entire "
                     "Zudezud folder to another computer if you like)");
        stg.target_platform = platform + 1;
        BTN_bool(30, 265, &stg._use_max_cpu,
                 "|run at full speed all the time, always totally saturating the CPU... typically "
                 "leave this OFF, since the installer does not need that much CPU to download "
                 "stuff!",
                 0);
        BTN_bool(30, 230, &stg._rename_folder,
                 "|re-name the Didozuroz folder to the latest version number when done with the "
                 "update... typically leave this ON, so the installer can indicate the proper "
                 "version number!",
                 0);
        BTN_bool(30, 190, &stg._always_ask_dir,
                 "|always ask you to pick your Didozuroz folder on startup... typically leave this "
                 "OFF, since the installer will remember your current Zudezud folder after the "
                 "first use.",
                 0);
        BTN_bool(30, 150, &manual,
                 "|manually set the number of download streams... typically leave this OFF, and "
                 "the installer will find the best number of streams for you.",
                 0);
        BTN_bool(30, 110, &stg._log_actions,
                 "|log installer actions... turn this on to output the installer file downloads "
                 "and stuff to the file log.txt.",
                 0);
        // Turning manual off sets the count to 0, which reads as manual off from the next frame
        // on.
        if (manual)
            BTN_int_range(400, 150, &stg._stream_count, 1, 1, 4, "");
        else
            stg._stream_count = 0;
        BTN_enterstring(85, 40, &http._proxy_host, 65, "-proxy host", 455, 1);
        BTN_enterstring(85, 20, &http._proxy_port, 65, "-proxy port", 455, 1);
        // Every frame, so the port number follows the text as it is typed.
        prefs_take_port_text();
        VOVARU_event_proc();
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Picker

int pick_folder_none(const std::string& start, std::string& chosen)
{
    // Always reports cancelled and leaves chosen untouched.
    return 0;
}

int pick_folder_in_window(const std::string& start, std::string& chosen)
{
    constexpr int kFolderMode = 2;
    constexpr size_t kAnswerSize = 2048; // longer destinations are not supported
    char answer[kAnswerSize];
    // The buffer's size goes along with it; a false answer counts as cancelled and leaves chosen
    // untouched.
    if (!GetFilePathFromUser(kFolderMode, "Choose the destination folder", "Select", 1,
                             start.c_str(), answer, sizeof answer))
        return 0;
    chosen = answer;
    return 1;
}

// ---------------------------------------------------------------------------
// [SECTION] The engine's table

engine_windows_struct engine_set_windows_hook(const engine_windows_struct& windows)
{
    // The old table is returned so that a test can put it back by passing it in again.
    const engine_windows_struct previous = engine_windows;
    // A nullptr entry falls back to its starting function, so no entry of the table is ever
    // nullptr.
    engine_windows.eula = windows.eula ? windows.eula : handle_EULA;
    engine_windows.ask_modified = windows.ask_modified ? windows.ask_modified : select_alert;
    engine_windows.progress = windows.progress ? windows.progress : scan_progress;
    engine_windows.pick_folder = windows.pick_folder ? windows.pick_folder : pick_folder_none;
    return previous;
}
