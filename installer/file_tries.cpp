// The tries of a file that some server said it does not have, or sent too
// slowly.
#include "installer/file_tries.h"

#include <algorithm>
#include <map>

#include "GenH/hl_types.h"
#include "installer/globals.h"
#include "installer/serverlist.h"

namespace
{

// What one server answered for one file.
struct server_answer {
    bool asked = false;  // since the first server said it lacks the file
    bool lacked = false; // its last answer: it lacks the file
    int fails = 0;       // failures in a row that count (see the header)
    long asked_at = 0;   // the turn it was asked last
    std::string last;    // its last answer, as told
};

struct file_record {
    int tries = 0;
    int next = -1;            // the server its next download asks
    bool last_lacked = false; // its last try was answered that the server lacks it
    server_answer servers[kMaxServers];
};

struct file_tries_state {
    std::map<int, file_record> files; // only those some server said it lacks
    long turn = 0;                    // counts the tries, for the order of asking
};
file_tries_state ft;

int server_count()
{
    return std::max(0, std::min(stg.server_count, kMaxServers));
}

bool known_server(int server)
{
    return server >= 0 && server < server_count();
}

// A server that lacks the file, or has failed it often enough, is asked
// again only as a check.
bool settled(const server_answer& s)
{
    return s.lacked || s.fails >= kFileTries;
}

// Of the servers that pass `which`, the one asked longest ago; -1: none.
template <class Which> int asked_longest_ago(const file_record& f, Which which)
{
    int best = -1;
    for (int i = 0; i < server_count(); ++i)
        if (which(f.servers[i]) && (best < 0 || f.servers[i].asked_at < f.servers[best].asked_at))
            best = i;
    return best;
}

int choose_next(const file_record& f, int server, double u)
{
    const int n = server_count();
    unsigned asked = 0;
    for (int i = 0; i < n; ++i)
        if (f.servers[i].asked) asked |= 1u << i;
    if (asked != (1u << n) - 1) return weighted_unasked_server(u, asked, server, n);
    int next = asked_longest_ago(f, [](const server_answer& s) { return !settled(s); });
    if (next < 0) next = asked_longest_ago(f, [](const server_answer& s) { return s.lacked; });
    if (next < 0) next = asked_longest_ago(f, [](const server_answer&) { return true; });
    return next;
}

bool any_lacked(const file_record& f)
{
    for (int i = 0; i < server_count(); ++i)
        if (f.servers[i].lacked) return true;
    return false;
}

bool give_up(const file_record& f)
{
    if (f.tries < kFileTries) return false;
    for (int i = 0; i < server_count(); ++i)
        if (!f.servers[i].asked || !settled(f.servers[i])) return false;
    return true;
}

// One more try of f answered by server.
server_answer& note_try(file_record& f, int server, const std::string& why)
{
    ++f.tries;
    server_answer& s = f.servers[server];
    s.asked = true;
    s.asked_at = ++ft.turn;
    s.last = why;
    return s;
}

} // namespace

static_assert(kMaxServers < 32, "a bit for each server");

void file_tries_reset()
{
    ft = file_tries_state();
}

int file_tries_server(int file)
{
    const auto it = ft.files.find(file);
    if (it == ft.files.end()) return -1;
    return known_server(it->second.next) ? it->second.next : -1;
}

bool file_tries_lacked(int file, int server, const std::string& why, double u)
{
    file_record& f = ft.files[file];
    // A server the list does not name: only the try counts.
    if (!known_server(server)) {
        ++f.tries;
        return give_up(f);
    }
    server_answer& s = note_try(f, server, why);
    s.lacked = true;
    s.fails = 0;
    f.last_lacked = true;
    if (give_up(f)) return true;
    f.next = choose_next(f, server, u);
    return false;
}

void file_tries_failed(int file, int server, const std::string& why, double u)
{
    const auto it = ft.files.find(file);
    if (it == ft.files.end() || !known_server(server)) return;
    file_record& f = it->second;
    server_answer& s = note_try(f, server, why);
    f.last_lacked = false;
    // A server that answered and now fails: the net may be what fails, so
    // no failure so far says anything about the file.
    if (s.lacked) {
        s.lacked = false;
        for (server_answer& other : f.servers)
            other.fails = 0;
    }
    // Failures count only while the net answers (some server's last answer
    // was that it lacks the file).
    s.fails = any_lacked(f) ? s.fails + 1 : 0;
    f.next = choose_next(f, server, u);
}

bool file_tries_unasked_other(int file, int server)
{
    const auto it = ft.files.find(file);
    for (int i = 0; i < server_count(); ++i)
        if (i != server && (it == ft.files.end() || !it->second.servers[i].asked)) return true;
    return false;
}

void file_tries_slow(int file, int server, const std::string& why, double u)
{
    if (!known_server(server)) return;
    file_record& f = ft.files[file];
    server_answer& s = note_try(f, server, why);
    s.lacked = false; // it has the file, and sends it
    f.last_lacked = false;
    f.next = choose_next(f, server, u);
}

int file_tries_count(int file)
{
    const auto it = ft.files.find(file);
    return it == ft.files.end() ? 0 : it->second.tries;
}

int file_tries_bound(int file)
{
    const auto it = ft.files.find(file);
    if (it == ft.files.end()) return std::max(kFileTries, server_count());
    const file_record& f = it->second;
    int left = 0;
    bool failing_left = false;
    for (int i = 0; i < server_count(); ++i) {
        const server_answer& s = f.servers[i];
        if (!s.asked) {
            ++left; // as if it lacks the file too
        } else if (!s.lacked && s.fails < kFileTries) {
            left += kFileTries - s.fails;
            failing_left = true;
        }
    }
    // The file is given up only on an answer that a server lacks it: after
    // failures, one that lacked it is asked again.
    const bool check = failing_left || (left == 0 && !f.last_lacked);
    return std::max(kFileTries, f.tries + left + (check ? 1 : 0));
}

bool file_tries_lacked_alike(int file)
{
    const auto it = ft.files.find(file);
    if (it == ft.files.end()) return false;
    const server_answer* servers = it->second.servers;
    for (int i = 0; i < server_count(); ++i)
        if (!servers[i].lacked || servers[i].last != servers[0].last) return false;
    return true;
}

std::string file_tries_answers(int file)
{
    const auto it = ft.files.find(file);
    if (it == ft.files.end()) return "";
    std::string out;
    for (int i = 0; i < server_count(); ++i) {
        const server_answer& s = it->second.servers[i];
        if (!s.asked) continue;
        if (!out.empty()) out += "; ";
        out += server_name[i] + server_path[i] + ": " + s.last;
    }
    return out;
}
