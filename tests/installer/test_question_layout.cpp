// The modified-file question's lines for paths of every length the disk
// allows, from the pure layout to the glyphs its drawing sends to OpenGL:
// every line stays inside the window, off the lines around it and above the
// buttons, and reads as the path (whole, or its start and end around "...").
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "GenC/hl_windows.h"
#include "GenH/hl_types.h"
#include "OOPS_cpp/butn.h"
#include "OOPS_cpp/oglp_text.h"
#include "installer/sub_wins.h"
#include "support/alert_probe.h"
#include "support/gl_feedback.h"
#include "support/xvfb.h"

namespace
{

// A path of exactly `bytes` bytes below /home/pilot/, of folders named
// `name_bytes` long (as long as a name may be: 255), ending in a file name.
std::string path_of(size_t bytes, size_t name_bytes)
{
    std::string p = "/home/pilot/";
    char c = 'a';
    while (p.size() + name_bytes + 1 < bytes) {
        p += std::string(name_bytes - 4, c) + "-dir/";
        c = c == 'z' ? 'a' : static_cast<char>(c + 1);
    }
    p += "notes";
    while (p.size() + 4 < bytes)
        p += '_';
    return p + ".txt";
}

const std::string kShort = "/home/pilot/Zudezud/Docs/notes.txt";
// About 160 characters, in folders of ordinary names.
const std::string k160 = "/home/pilot/Flight Simulators/Zudezud 9 (copied from the old laptop)/"
                         "Resources/default scenery/Earth nav data/+40-080/my own airports, "
                         "and my private notes.txt";
const std::string kLongName = "/home/pilot/Zudezud/Docs/" + std::string(247, 'n') + ".txt";
const std::string k4000 = path_of(4000, 200);

// The path's lines say the whole path, or its start and its end with "..."
// between; no line is wider than width.
void expect_path_lines(const std::vector<std::string>& lines, const std::string& path, float width,
                       size_t max_lines)
{
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.size(), max_lines);
    std::string joined;
    for (const std::string& l : lines) {
        EXPECT_LE(OGL_text_width(l), width) << l;
        joined += l;
    }
    if (joined == path) return;
    const size_t gap = joined.find("...");
    ASSERT_NE(gap, std::string::npos) << joined;
    const std::string head = joined.substr(0, gap), tail = joined.substr(gap + 3);
    EXPECT_EQ(path.compare(0, head.size(), head), 0) << head;
    EXPECT_TRUE(path.size() >= tail.size() &&
                path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
        << tail;
    EXPECT_LT(head.size() + tail.size(), path.size());
    // Shortened only where the whole would not fit.
    EXPECT_GT(OGL_text_width(path), width * static_cast<float>(max_lines) - 12);
}

TEST(FitPathLines, EveryLengthFitsItsLines)
{
    const struct {
        const char* name;
        std::string path;
        float width;
        int max_lines;
        size_t lines;
        bool whole;
    } cases[] = {
        {"short", kShort, 660, 2, 1, true},
        {"160 characters", k160, 660, 2, 2, true},
        {"a name of 251 bytes", kLongName, 660, 2, 2, false},
        {"4000 bytes", k4000, 660, 2, 2, false},
        {"4000 bytes in one line", k4000, 286, 1, 1, false},
        {"160 characters in one line", k160, 286, 1, 1, false},
        {"short in one line", kShort, 286, 1, 1, true},
        {"4000 bytes in five lines", k4000, 660, 5, 5, false},
        {"empty", "", 660, 2, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> lines = fit_path_lines(c.path, c.width, c.max_lines);
        EXPECT_EQ(lines.size(), c.lines);
        if (c.path.empty()) continue;
        expect_path_lines(lines, c.path, c.width, c.max_lines);
        std::string joined;
        for (const std::string& l : lines)
            joined += l;
        EXPECT_EQ(joined == c.path, c.whole) << joined;
    }
    // A line breaks after a '/' when that leaves it at least half full.
    const std::vector<std::string> lines = fit_path_lines(k160, 660, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].back(), '/');
    EXPECT_GE(OGL_text_width(lines[0]), 330);
}

// The path takes the lines between the two sentences; the last sentence
// moves down with it and stays above the buttons.
TEST(QuestionLayout, ThePathMovesTheLastSentenceDown)
{
    const float width = 660;
    for (int gone = 0; gone < 2; ++gone)
        for (const std::string& path : {kShort, k160, kLongName, k4000}) {
            SCOPED_TRACE(path.size());
            const std::vector<question_line> lines = question_layout(path, gone, width);
            ASSERT_GE(lines.size(), 3u);
            EXPECT_EQ(lines.front().text,
                      gone ? "I am about to DELETE:" : "I am about to install:");
            EXPECT_EQ(lines.front().y, kQuestionTopY);
            EXPECT_NE(lines.back().text.find("What to do?"), std::string::npos);
            EXPECT_GE(lines.back().y, kQuestionLowestY);
            for (size_t i = 1; i < lines.size(); ++i)
                EXPECT_EQ(lines[i].y, lines[i - 1].y - kTextLineStep);
            std::vector<std::string> path_lines;
            for (size_t i = 1; i + 1 < lines.size(); ++i)
                path_lines.push_back(lines[i].text);
            expect_path_lines(path_lines, path, width, 2);
        }
    EXPECT_EQ(question_layout(kShort, 1, width).back().y, 80);
    EXPECT_EQ(question_layout(k160, 1, width).back().y, 70);
}

// ---------------------------------------------------------------------------
// The drawing's own glyphs

// One glyph quad as OpenGL received it: lower-left corner, the byte its
// atlas cell draws, its colour.
struct Glyph {
    float x, y;
    unsigned char byte;
    float r, g, b;
};

// The glyph quads of a drawing (Mesa may split a quad into triangles: each
// has the quad's box).
std::vector<Glyph> glyphs_of(const std::vector<FbPrim>& prims)
{
    std::map<std::pair<float, float>, Glyph> at;
    for (const FbPrim& p : prims) {
        if (p.kind != FbPrim::kPolygon || p.v.empty()) continue;
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f, s0 = 1e9f, t0 = 1e9f;
        for (const FbVertex& v : p.v) {
            // Whole pixels, as the text is placed; feedback adds float noise.
            x0 = std::min(x0, std::round(v.x));
            y0 = std::min(y0, std::round(v.y));
            x1 = std::max(x1, std::round(v.x));
            y1 = std::max(y1, std::round(v.y));
            s0 = std::min(s0, v.s);
            t0 = std::min(t0, v.t);
        }
        if (x1 - x0 != kGlyphCellW || y1 - y0 != kGlyphCellH) continue;
        const int col = static_cast<int>(std::lround(s0 * 512 / kGlyphCellW));
        const int row = static_cast<int>(std::lround(t0 * 512 / kGlyphCellH));
        if (col < 0 || col >= kGlyphCols || row < 0 || row >= kGlyphRows) continue;
        at[{x0, y0}] = {x0, y0, kGlyphLayout[row][col], p.v[0].r, p.v[0].g, p.v[0].b};
    }
    std::vector<Glyph> out;
    for (const auto& g : at)
        out.push_back(g.second);
    return out;
}

// A line of glyphs on one row, left to right.
struct DrawnLine {
    float bottom; // the glyph quads' lower edge
    std::vector<Glyph> glyphs;
    std::string text() const
    {
        std::string t;
        for (const Glyph& g : glyphs)
            t += static_cast<char>(g.byte);
        return t;
    }
};

// Lines from the top of the window down.
std::vector<DrawnLine> lines_of(const std::vector<Glyph>& glyphs)
{
    std::map<float, DrawnLine> rows;
    for (const Glyph& g : glyphs) {
        rows[-g.y].bottom = g.y;
        rows[-g.y].glyphs.push_back(g);
    }
    std::vector<DrawnLine> out;
    for (auto& r : rows) {
        std::sort(r.second.glyphs.begin(), r.second.glyphs.end(),
                  [](const Glyph& a, const Glyph& b) { return a.x < b.x; });
        out.push_back(r.second);
    }
    return out;
}

// A glyph's ink keeps to the rows from 2 to 10 above its quad's lower edge
// (tools/texgen: two below the baseline, six above it).
constexpr float kInkBelow = 2, kInkAbove = 10;

TEST(QuestionDrawing, EveryPathLengthStaysInItsPlace)
{
    XVFB_TEST_BODY(kXvfbScreen1024);
    TempCwd cwd;
    xvfb_open_shell_window();
    VOVARU_startwind(kWinQuestion, 0);
    ASSERT_EQ(mnw.win_now, kWinQuestion);
    const float wx = mnw.win_x, wy = mnw.win_y, ww = mnw.win_w;
    // The buttons, as the question draws them: their labels are not its lines.
    std::vector<btn_box> buttons;
    for (const auto& b : {std::make_pair(96, 160), std::make_pair(308, 260)})
        for (float y : {53.0f, 28.0f})
            buttons.push_back(BTN_action_box(b.first + wx, y + wy, static_cast<float>(b.second)));
    buttons.push_back(BTN_action_box(584 + wx, 28 + wy, 200));
    const auto on_a_button = [&](const Glyph& g) {
        return std::any_of(buttons.begin(), buttons.end(), [&](const btn_box& b) {
            return g.x >= b.x0 && g.x <= b.x1 && g.y >= b.y0 - kGlyphCellH && g.y <= b.y1;
        });
    };
    const float buttons_top = buttons[0].y1;
    for (int gone = 0; gone < 2; ++gone)
        for (const std::string& path : {kShort, k160, kLongName, k4000}) {
            SCOPED_TRACE(std::to_string(path.size()) + (gone ? " delete" : " install"));
            const std::vector<question_line> laid = question_layout(path, gone, ww - 40);
            const std::vector<DrawnLine> lines =
                lines_of(glyphs_of(gl_feedback([&] { question_frame(laid, gone); })));
            ASSERT_FALSE(lines.empty());
            // Each line inside the window, its glyphs one after another.
            for (const DrawnLine& l : lines) {
                float pen = -1e9f;
                for (const Glyph& g : l.glyphs) {
                    EXPECT_GE(g.x, pen) << l.text();
                    pen = g.x + static_cast<float>(OGL_char_advance(g.byte));
                    EXPECT_GE(g.x, wx) << l.text();
                    EXPECT_LE(pen, wx + ww) << l.text();
                }
            }
            // Lines a full line apart: their ink never meets.
            for (size_t i = 1; i < lines.size(); ++i)
                EXPECT_GE(lines[i - 1].bottom - lines[i].bottom, kTextLineStep)
                    << lines[i - 1].text() << " / " << lines[i].text();
            // The question's own lines, in its colour, read as laid out and
            // keep above the buttons.
            const std::string first = gone ? "I am about to DELETE:" : "I am about to install:";
            const auto top = std::find_if(lines.begin(), lines.end(),
                                          [&](const DrawnLine& l) { return l.text() == first; });
            ASSERT_NE(top, lines.end());
            const Glyph ink = top->glyphs[0];
            std::vector<std::string> said;
            for (const DrawnLine& l : lines) {
                if (l.glyphs[0].r != ink.r || l.glyphs[0].g != ink.g || l.glyphs[0].b != ink.b ||
                    on_a_button(l.glyphs[0]))
                    continue;
                said.push_back(l.text());
                EXPECT_GT(l.bottom + kInkBelow, buttons_top) << l.text();
                EXPECT_EQ(l.glyphs[0].x, wx + 20) << l.text();
            }
            ASSERT_EQ(said.size(), laid.size());
            for (size_t i = 0; i < laid.size(); ++i)
                EXPECT_EQ(said[i], laid[i].text);
            std::vector<std::string> path_lines(said.begin() + 1, said.end() - 1);
            expect_path_lines(path_lines, path, ww - 40, 2);
            EXPECT_EQ(said.back().find(gone ? "because we no longer use" : "but it appears"), 0u);
        }
    VOVARU_startwind(kWinMain, 0);
}

} // namespace
