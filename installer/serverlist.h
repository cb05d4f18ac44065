// The server list "serverlist.txt": parsing and the choice of a server.
#pragma once

#include <string>

constexpr int kServerListVersion = 820;
constexpr const char* kServerListType = "SERVERS";

// text as a URL path carries it, for the names the installer puts into its
// request paths (the release's, the list's paths): each byte but a letter,
// a digit, '/' and -._~!$&'()*+,;=:@ (RFC 3986, section 3.3) is written as
// %XX, so '%', '?', '#', a blank and the bytes of a UTF-8 name reach the
// server as themselves.
std::string url_path_escaped(const std::string& text);

// Reads the body of a server list (the bytes after its header) into
// install_name and the server tables; returns the number of servers stored
// (0 to kMaxServers). A record whose host ends in '/' or whose path does not
// start with '/' is skipped with a log line: it could never be requested.
// A server's path is its request prefix as the list gives it; the release
// name after it is escaped (url_path_escaped).
int parse_server_list(const char* body, const char* end);

// read_server_list's answers that are no number of servers.
constexpr int kServerListUnread = -1; // the file did not open or map
constexpr int kServerListNewer = -2;  // a well-formed list newer than this installer
constexpr int kServerListNone = -3;   // the file is no server list

// Maps the file, checks its head (installer/list_head.h) and parses it.
// Returns the number of servers, or one of the answers above; error, when
// not null, gets the errno of a file that did not open or map (0 when it
// did), so that the program's own want (io_own_shortage) is not taken for a
// fault of the list; why, when not null, gets what the file is instead of
// a list this installer reads ("" for a list read).
int read_server_list(const std::string& path, int* error = nullptr, std::string* why = nullptr);

// The server list's reply, looked at before it counts as fetched (the
// check of net_check): why it is no server list, a bad reply of the server
// to be asked again; "" for a list this installer reads, a newer one (which
// asks for a new installer) and a file that did not open (its reader tells).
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
