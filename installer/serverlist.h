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

// Maps the file, checks its header and parses it. Returns the number of
// servers, or -1 when the file is missing or its header is refused; error,
// when not null, gets the errno of a file that did not open or map (0 when
// it did), so that the program's own want (io_own_shortage) is not taken
// for a list of another format.
int read_server_list(const std::string& path, int* error = nullptr);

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
