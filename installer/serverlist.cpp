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

namespace
{
// What the server list module keeps between lists.
struct server_list_state {
    // The refused records the log was last told of by the fetch's check
    // since a list was taken: a list asked again each second tells them once.
    std::string refused_told;
};
server_list_state sl;

const int kServerListVersions[] = {kServerListVersion, 0};
const list_format kServerListFormat = {"server list", kServerListVersions, kServerListType};
} // namespace

server_list_read read_server_list_body(const char* body, const char* end,
                                       const std::string& release)
{
    server_list_read out;
    out.release = release;
    text_scan s{body, end};
    s.skip_white();
    while (!s.at_end()) {
        s.skip_blanks();
        if (s.keyword("BETA")) {
            s.skip_to_line_end();
        } else if (s.keyword("FINAL")) {
            s.skip_blanks();
            out.release = s.rest_of_line();
        } else if (s.keyword("ENDOFLIST")) {
            out.ended = true;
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
            if (host.empty() || host.back() == '/' || path.empty() || path[0] != '/' ||
                !http_sendable_server(host) || !http_sendable_path(path + out.release)) {
                out.refused.push_back("Server list: skipping a server record with host '" +
                                      http_visible(host) + "' and path '" + http_visible(path) +
                                      "'.\n");
            } else if (out.servers.size() < static_cast<std::size_t>(kMaxServers)) {
                out.servers.push_back(
                    {host, path + url_path_escaped(out.release) + "/", std::move(desc)});
            }
        } else {
            s.skip_to_line_end();
        }
        s.skip_white();
    }
    return out;
}

std::string server_list_fault(const server_list_read& list)
{
    // Cut short, its missing part may hold the servers: that is what came.
    if (!list.ended) return "is a server list cut short (it has no \"ENDOFLIST\" line)";
    if (!list.servers.empty()) return "";
    if (list.refused.empty()) return "is a server list that names no server";
    return "is a server list whose servers this installer cannot use (" +
           std::to_string(list.refused.size()) + " refused)";
}

namespace
{
// The list taken: into install_name and the server tables, the refused
// records told in the log. Answers the number of servers.
int take_server_list(const server_list_read& list)
{
    for (const std::string& line : list.refused)
        xer << line;
    sl.refused_told.clear(); // the next refused ones are news
    install_name = list.release;
    const int count = static_cast<int>(list.servers.size());
    for (int i = 0; i < count; ++i) {
        server_name[i] = list.servers[i].host;
        server_path[i] = list.servers[i].path;
        server_desc[i] = list.servers[i].desc;
    }
    return count;
}
} // namespace

int parse_server_list(const char* body, const char* end)
{
    return take_server_list(read_server_list_body(body, end, install_name));
}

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
    const server_list_read list = read_server_list_body(head.body, map.end, install_name);
    const std::string fault = server_list_fault(list);
    if (!fault.empty()) {
        if (why) *why = "it " + fault;
        return kServerListNone;
    }
    return take_server_list(list);
}

std::string server_list_reply_fault(const std::string& local)
{
    xmap_class map(local);
    if (!map.start) return "";
    const list_head head = read_list_head(map.start, map.end, kServerListFormat);
    if (head.kind == kListNone) return "the reply " + head.why;
    if (head.kind != kListOurs) return "";
    const server_list_read list = read_server_list_body(head.body, map.end, install_name);
    const std::string fault = server_list_fault(list);
    if (fault.empty()) return "";
    // Which records were refused, once for each set of them.
    std::string refused;
    for (const std::string& line : list.refused)
        refused += line;
    if (refused != sl.refused_told) {
        xer << refused;
        sl.refused_told = refused;
    }
    return "the reply " + fault;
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
