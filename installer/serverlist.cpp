// The server list: "FINAL" names the release, each "SERVER" record names a
// host, a path prefix and a description.
#include "installer/serverlist.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Files/io_utils.h"
#include "GenH/hl_types.h"
#include "OOPS_cpp/http.h"
#include "installer/globals.h"
#include "installer/list_head.h"
#include "installer/text_scan.h"

std::string url_path_escaped(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    static const char kAsItIs[] = "/-._~!$&'()*+,;=:@";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool alnum =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (alnum || (u != 0 && std::strchr(kAsItIs, c))) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

int parse_server_list(const char* body, const char* end)
{
    text_scan s{body, end};
    int count = 0;
    s.skip_white();
    while (!s.at_end()) {
        s.skip_blanks();
        if (s.keyword("BETA")) {
            s.skip_to_line_end();
        } else if (s.keyword("FINAL")) {
            s.skip_blanks();
            install_name = s.rest_of_line();
        } else if (s.keyword("ENDOFLIST")) {
            break;
        } else if (s.keyword("SERVER")) {
            // Record lines are taken as they come: blank lines never count.
            s.skip_blanks();
            std::string host = s.rest_of_line();
            s.skip_white();
            std::string path = s.rest_of_line();
            s.skip_white();
            std::string desc = s.rest_of_line();
            // The network client ends the program for such a request, so a
            // bad record from the server must never reach it; nor a name
            // that would break the request line. The path is sent as the
            // list gives it: its server may want escapes in it, which only
            // the list's maker knows. The release name is a name, escaped;
            // one with a control character is no name a folder may take.
            const std::string full_path = path + url_path_escaped(install_name) + "/";
            if (host.empty() || host.back() == '/' || path.empty() || path[0] != '/' ||
                !http_sendable_server(host) || !http_sendable_path(path + install_name)) {
                xer << "Server list: skipping a server record with host '" << http_visible(host)
                    << "' and path '" << http_visible(path) << "'.\n";
            } else if (count < kMaxServers) {
                server_name[count] = host;
                server_path[count] = full_path;
                server_desc[count] = desc;
                ++count;
            }
        } else {
            s.skip_to_line_end();
        }
        s.skip_white();
    }
    return count;
}

namespace
{
const int kServerListVersions[] = {kServerListVersion, 0};
const list_format kServerListFormat = {"server list", kServerListVersions, kServerListType};
} // namespace

int read_server_list(const std::string& path, int* error, std::string* why)
{
    xmap_class map(path);
    if (error) *error = map.error;
    if (why) why->clear();
    if (!map.start) {
        if (why) *why = "it could not be read (" + error_str(map.error) + ")";
        return kServerListUnread;
    }
    const list_head head = read_list_head(map.start, map.end, kServerListFormat);
    if (head.kind == kListNewer) return kServerListNewer;
    if (head.kind != kListOurs) {
        if (why) *why = "it " + head.why;
        return kServerListNone;
    }
    return parse_server_list(head.body, map.end);
}

std::string server_list_reply_fault(const std::string& local)
{
    xmap_class map(local);
    if (!map.start) return "";
    const list_head head = read_list_head(map.start, map.end, kServerListFormat);
    return head.kind == kListNone ? "the reply " + head.why : "";
}

int weighted_server(double u, int n)
{
    if (n <= 0) return -1;
    int i = static_cast<int>(std::pow(u, 1.5) * n);
    if (i < 0) i = 0;
    if (i > n - 1) i = n - 1;
    return i;
}

int choose_server_weighted(int n)
{
    return weighted_server(rand() / 2147483648.0, n);
}

int weighted_other_server(double u, int but, int n)
{
    if (n <= 1 || but < 0 || but >= n) return weighted_server(u, n);
    const int i = weighted_server(u, n - 1);
    return i >= but ? i + 1 : i;
}

int choose_other_server(int but, int n)
{
    return weighted_other_server(rand() / 2147483648.0, but, n);
}

int weighted_unasked_server(double u, unsigned asked, int but, int n)
{
    if (n <= 0) return -1;
    int open[kMaxServers];
    int count = 0;
    for (int i = 0; i < n && i < kMaxServers; ++i)
        if (!(asked >> i & 1u) && i != but) open[count++] = i;
    // Only `but` is left: it is asked again, as its failure was no answer.
    if (count == 0 && but >= 0 && but < n && !(asked >> but & 1u)) return but;
    if (count == 0) return weighted_other_server(u, but, n);
    return open[weighted_server(u, count)];
}

int choose_unasked_server(unsigned asked, int but, int n)
{
    return weighted_unasked_server(rand() / 2147483648.0, asked, but, n);
}
