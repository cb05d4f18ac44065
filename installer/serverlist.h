// The server list "serverlist.txt": parsing and the choice of a server.
//
// A list is taken only whole and with a server to ask: one cut short (no
// "ENDOFLIST" line) or naming no server this installer can use (none, or
// every record refused) is a bad reply of the maker's server, asked again
// as any other, never taken with fewer servers or none. The check of the
// fetch (server_list_reply_fault) names what came, and the log the records
// refused, once for each set of them.
//
// State: one record (server_list_state in serverlist.cpp), the refused
// records the log was last told of.
#pragma once

#include <string>
#include <vector>

constexpr int kServerListVersion = 820;
constexpr const char* kServerListType = "SERVERS";

// text as a URL path carries it, for the names the installer puts into its
// request paths (the release's, the list's paths): each byte but a letter,
// a digit, '/' and -._~!$&'()*+,;=:@ (RFC 3986, section 3.3) is written as
// %XX, so '%', '?', '#', a blank and the bytes of a UTF-8 name reach the
// server as themselves.
std::string url_path_escaped(const std::string& text);

// A server list's body as read, apart from the installer's globals.
struct server_list_read {
    std::string release; // install_name as the list leaves it
    struct server {
        std::string host, path, desc; // path: the prefix + the escaped release name + "/"
    };
    std::vector<server> servers;      // the usable records, the first kMaxServers
    std::vector<std::string> refused; // a log line for each record refused
    bool ended = false;               // an "ENDOFLIST" line ended it
};
// Reads a body (the bytes after the header) with release as the release
// name before any "FINAL" line. A record whose host ends in '/' or whose
// path does not start with '/' is refused: it could never be requested; so
// is one whose names would break the request line. A server's path is its
// request prefix as the list gives it; the release name after it is escaped
// (url_path_escaped).
server_list_read read_server_list_body(const char* body, const char* end,
                                       const std::string& release);
// Why the body is no list to take, to follow a subject ("the reply"): "is a
// server list cut short (...)" or "... that names no server"; "" for one to
// take.
std::string server_list_fault(const server_list_read& list);

// Reads the body of a server list into install_name and the server tables,
// the refused records told in the log; returns the number of servers stored
// (0 to kMaxServers).
int parse_server_list(const char* body, const char* end);

// read_server_list's answers that are no number of servers.
constexpr int kServerListUnread = -1; // the file did not open or map
constexpr int kServerListNewer = -2;  // a well-formed list newer than this installer
constexpr int kServerListNone = -3;   // the file is no server list

// Maps the file, checks its head (installer/list_head.h) and parses it; a
// list server_list_fault refuses is kServerListNone and changes nothing.
// Returns the number of servers, or one of the answers above; error, when
// not null, gets the errno of a file that did not open or map (0 when it
// did), so that the program's own want (io_own_shortage) is not taken for a
// fault of the list; why, when not null, gets what the file is instead of
// a list this installer reads ("" for a list read).
int read_server_list(const std::string& path, int* error = nullptr, std::string* why = nullptr);

// The server list's reply, looked at before it counts as fetched (the
// check of net_check): why it is no server list to take (no list, or one
// server_list_fault refuses), a bad reply of the server to be asked again;
// "" for a list this installer takes, a newer one (which asks for a new
// installer) and a file that did not open (its reader tells).
std::string server_list_reply_fault(const std::string& local);

// Server index for u in [0, 1): (u^1.5 * n) truncated, within 0..n-1; -1 for
// n 0. Favours the first servers of the list.
int weighted_server(double u, int n);
// weighted_server with u = rand() / 2^31.
int choose_server_weighted(int n);
// Like choose_server_weighted, but never server `but` while another exists:
// the weights of the others, in their order.
int weighted_other_server(double u, int but, int n);
int choose_other_server(int but, int n);
// For a file some servers said they do not have: like weighted_other_server,
// among the servers whose bit in `asked` is clear (the weights of those, in
// their order), `but` only when it is the last of them; once every server is
// in `asked`, weighted_other_server.
int weighted_unasked_server(double u, unsigned asked, int but, int n);
int choose_unasked_server(unsigned asked, int but, int n);
