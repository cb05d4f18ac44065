// A list's head: ours, newer, or no list.
#include "installer/list_head.h"

#include <cstring>

#include "OOPS_cpp/http.h"
#include "installer/text_scan.h"

std::string list_shown_start(const char* begin, const char* end)
{
    // Counted as shown: a line end takes four (\x0A), and binary garbage
    // must not push the screen's reason past its lines.
    constexpr std::size_t kShown = 24;
    std::string shown;
    for (; begin < end; ++begin) {
        const std::string one = http_visible(std::string(1, *begin));
        if (shown.size() + one.size() > kShown) break;
        shown += one;
    }
    return "\"" + shown + (begin < end ? "...\"" : "\"");
}

namespace
{

// Decimal digits only, at most nine of them; -1 otherwise.
int version_number(const std::string& word)
{
    if (word.empty() || word.size() > 9) return -1;
    int v = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace

list_head read_list_head(const char* begin, const char* end, const list_format& format)
{
    list_head h;
    static const char kByteOrderMark[] = "\xEF\xBB\xBF";
    if (end - begin >= 3 && std::memcmp(begin, kByteOrderMark, 3) == 0) begin += 3;
    const std::string kind = std::string(format.name);
    if (begin >= end) {
        h.why = "is empty, not a " + kind;
        return h;
    }
    h.why = "is not a " + kind + " (it begins " + list_shown_start(begin, end) + ")";

    text_scan s{begin, end};
    const char letter = *s.cur;
    s.skip_to_line_end();
    s.skip_white();
    if (letter != 'I' && letter != 'A') return h;
    const int version = version_number(s.word());
    s.skip_to_line_end(); // the rest of the version line: "version" and a notice
    s.skip_white();
    if (version <= 0 || !s.keyword(format.type_word)) return h;
    s.skip_blanks();
    s.skip_to_line_end();
    s.skip_white();

    int newest = 0;
    for (const int* v = format.versions; *v != 0; ++v) {
        if (*v == version) {
            h.kind = kListOurs;
            h.version = version;
            h.body = s.cur;
            h.why.clear();
            return h;
        }
        if (*v > newest) newest = *v;
    }
    if (version > newest) {
        h.kind = kListNewer;
        h.version = version;
        h.why.clear();
        return h;
    }
    h.why = "is a " + kind + " of version " + std::to_string(version) +
            ", which this installer does not read";
    return h;
}
