/*
 * A loopback HTTP server for tests that answers each request according to the first matching rule
 * in rules and can misbehave on purpose: stay silent, pause, leave out its head, lie in
 * Content-Length, cut or throttle the body, or reset the connection. Start binds and starts a
 * listener thread, which accepts each connection as a non-blocking socket and hands it to a worker
 * thread of its own. A worker reads the request head, parses its host and path, and has reply_for
 * log the request and choose a reply under mutex_. It then writes that reply and ends the
 * connection. Every loop looks at stopping_ at least every kStepMs, so Stop can join all threads;
 * Requests and Count read the log under the same mutex.
 */
#include "support/misbehaving_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace testnet
{

namespace
{
using Clock = std::chrono::steady_clock;

// This bounds how late Stop is noticed.
constexpr int kStepMs = 10;                  // the longest a thread waits between looks at Stop
// serve stops reading at 64 KiB even without a blank line and parses what it has.
constexpr std::size_t kMostHead = 64 * 1024; // a request's head, at most

// An empty end matches any string.
bool ends_with(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "%3F" as '?', "%20" as ' '.
std::string unescaped(const std::string& path)
{
    // "a%2Fb" gives "a/b"; "%zz" and a "%2" at the end are kept as they stand.
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && hex_digit(path[i + 1]) >= 0 &&
            hex_digit(path[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(path[i + 1]) * 16 + hex_digit(path[i + 2]));
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

std::string without_port(const std::string& host)
{
    return host.substr(0, host.find(':'));
}

// The host and path a request's head names.
// *proxied: the request names its host in the proxy's form.
void parse_request(const std::string& head, std::string* host, std::string* path, bool* proxied)
{
    *proxied = false;
    // In "GET /a%20b HTTP/1.1" the target lies between the first and last spaces. With fewer than
    // two spaces the target falls back to "/".
    const std::size_t line_end = head.find("\r\n");
    const std::string line = head.substr(0, line_end);
    const std::size_t a = line.find(' '), b = line.rfind(' ');
    std::string target = a != std::string::npos && b > a ? line.substr(a + 1, b - a - 1) : "/";
    if (target.rfind("http://", 0) == 0) {
        *proxied = true;
        target.erase(0, 7);
        const std::size_t slash = target.find('/');
        *host = without_port(target.substr(0, slash));
        target = slash == std::string::npos ? "/" : target.substr(slash);
    } else {
        // Without a Host header, host keeps the value the caller gave it.
        std::istringstream lines(head.substr(line_end == std::string::npos ? 0 : line_end + 2));
        for (std::string h; std::getline(lines, h);) {
            // The header name is matched without regard to case, and something must follow the
            // colon.
            if (h.size() > 5 && strncasecmp(h.c_str(), "Host:", 5) == 0) {
                std::size_t v = h.find_first_not_of(" \t", 5);
                std::string value = v == std::string::npos ? "" : h.substr(v);
                // getline splits at '\n', so the '\r' of each header line is trimmed here.
                while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
                    value.pop_back();
                *host = without_port(value);
                break;
            }
        }
    }
    *path = unescaped(target);
}

// The file below root the path names; nullopt when there is none (or the
// path would leave root).
std::optional<std::string> served_file(const std::string& root, const std::string& path)
{
    // With no root nothing is served, and any ".." in the path is refused, even inside a name.
    if (root.empty() || path.find("..") != std::string::npos) return std::nullopt;
    std::ifstream in(root + (path.empty() || path[0] != '/' ? path : path.substr(1)),
                     std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return bytes.str();
}

} // namespace

// Stop first lets Start be called again; the log and each rule's first-answer time are reset.
bool MisbehavingServer::Start(int port)
{
    Stop();
    stopping_ = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.clear();
        first_answer_.assign(rules.size(), std::nullopt);
    }
    // The port is read back with getsockname, so port 0 lets the kernel pick one.
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listen_fd_ < 0) return false;
    const int on = 1;
    // SO_REUSEADDR lets a port still in TIME_WAIT from an earlier run be bound again.
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<unsigned short>(port));
    socklen_t len = sizeof(a);
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        listen(listen_fd_, 64) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    // Non-blocking, so an accept after poll cannot block if the connection has since gone.
    fcntl(listen_fd_, F_SETFL, fcntl(listen_fd_, F_GETFL) | O_NONBLOCK);
    port_ = ntohs(a.sin_port);
    listener_ = std::thread([this] { listen_loop(); });
    return true;
}

// stopping_ stays set until the next Start.
void MisbehavingServer::Stop()
{
    stopping_ = true;
    // The listener is joined first so no worker is added after the swap. Workers are joined
    // outside mutex_ because they lock it themselves and could never finish otherwise.
    if (listener_.joinable()) listener_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workers.swap(workers_);
    }
    for (std::thread& t : workers)
        t.join();
    if (listen_fd_ >= 0) close(listen_fd_);
    listen_fd_ = -1;
}

std::vector<MisRequest> MisbehavingServer::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// An empty host matches any host, and path_end is a suffix: Count("", ".iso") counts every request
// for a path ending in ".iso".
int MisbehavingServer::Count(const std::string& host, const std::string& path_end) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count_if(requests_.begin(), requests_.end(), [&](const auto& r) {
        return (host.empty() || r.host == host) && ends_with(r.path, path_end);
    }));
}

void MisbehavingServer::listen_loop()
{
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (poll(&p, 1, kStepMs) <= 0) continue;
        const int fd = accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) continue;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        std::lock_guard<std::mutex> lock(mutex_);
        // workers_ keeps every connection's thread until Stop joins them.
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

// Sleeps in steps of at most 10 ms: with 3.4 ms left it sleeps 4 ms. It returns false when Stop
// came first.
bool MisbehavingServer::nap(double secs) const
{
    const auto until = Clock::now() + std::chrono::duration<double>(secs);
    while (!stopping_ && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(
            kStepMs, 1 + std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now())
                             .count())));
    return !stopping_;
}

// The whole send shares one deadline of kMostSecs. MSG_NOSIGNAL turns a closed peer into an error,
// not a SIGPIPE.
bool MisbehavingServer::send_all(int fd, const std::string& bytes) const
{
    std::size_t sent = 0;
    const auto until = Clock::now() + std::chrono::duration<double>(kMostSecs);
    while (sent < bytes.size()) {
        if (stopping_ || Clock::now() > until) return false;
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, kStepMs);
    }
    return true;
}

MisReply MisbehavingServer::reply_for(const std::string& host, const std::string& path, int* try_no)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // n counts earlier requests for this host and path, plus one. With two earlier requests for
    // /a.iso on mirror1 and one on mirror2, a new one on mirror2 gets n = 2 and on_any = 4.
    int n = 1;
    for (const MisRequest& r : requests_)
        n += r.host == host && r.path == path;
    int on_any = 1; // the how-manieth for that path on any mirror
    for (const MisRequest& r : requests_)
        on_any += r.path == path;
    *try_no = n;
    const auto now = Clock::now();
    // The request is logged with status 0 before a rule is chosen; answered fills in the status
    // later.
    requests_.push_back({host, path, n, 0, now});
    // rules may have grown since Start.
    first_answer_.resize(rules.size());
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const MisRule& rule = rules[i];
        if (!rule.host.empty() && rule.host != host) continue;
        if (!ends_with(path, rule.path)) continue;
        // A rule without a host counts tries across all hosts.
        const int k = rule.host.empty() ? on_any : n;
        // A last_try of 0 sets no upper bound.
        if (k < rule.first_try || (rule.last_try > 0 && k > rule.last_try)) continue;
        std::optional<Clock::time_point>& first = first_answer_[i];
        // for_secs runs from the first time this rule answered; after that the rule is passed
        // over.
        if (rule.for_secs > 0 && first &&
            now - *first > std::chrono::duration<double>(rule.for_secs))
            continue;
        if (!first) first = now;
        return rule.reply;
    }
    // With no matching rule the default reply is used.
    return MisReply();
}

void MisbehavingServer::answered(std::size_t index, int status)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < requests_.size()) requests_[index].status = status;
}

void MisbehavingServer::serve(int fd)
{
    // One deadline covers the whole connection: reading the head, holding and a throttled body.
    const auto until = Clock::now() + std::chrono::duration<double>(kMostSecs);
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMostHead) {
        if (stopping_ || Clock::now() > until) {
            close(fd);
            return;
        }
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            head.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            close(fd);
            return;
        } else {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, kStepMs);
        }
    }
    std::string host, path;
    bool proxied = false;
    parse_request(head, &host, &path, &proxied);
    int try_no = 0;
    MisReply r = reply_for(host, path, &try_no);
    std::size_t index = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        index = requests_.size() - 1;
    }
    // Keeps the connection open, discarding what the client sends, until it closes, Stop comes or
    // the deadline passes.
    const auto hold = [&] {
        while (!stopping_ && Clock::now() < until) {
            char buf[4096];
            if (recv(fd, buf, sizeof buf, 0) == 0) break; // the client has gone
            nap(kStepMs / 1000.0);
        }
    };
    // A silent reply sends nothing at all.
    if (r.silent) {
        hold();
        close(fd);
        return;
    }
    if (r.pause_secs > 0 && !nap(r.pause_secs)) {
        close(fd);
        return;
    }
    // With no_head, neither head nor body is written; the connection then only resets or closes.
    bool sent = !r.no_head;
    std::string body;
    // The body comes from the rule, else from a file below root, else a 200 turns into a 404; any
    // other status goes out with an empty body.
    if (r.body) {
        body = *r.body;
    } else if (std::optional<std::string> file = served_file(root, path)) {
        body = *file;
    } else if (r.status == 200) {
        r.status = 404;
        r.reason = "Not Found";
        body = "<html><body>404 Not Found</body></html>\n";
    }
    answered(index, r.no_head ? 0 : r.status);
    std::string out = "HTTP/1.1 " + std::to_string(r.status);
    if (!r.reason.empty()) out += " " + r.reason;
    out += "\r\n";
    // The length is set before the cut: a 1000-byte body with cut_after 400 and kTrueLength
    // announces 1000 but sends 400.
    if (r.length != kNoLength)
        out += "Content-Length: " +
               std::to_string(r.length == kTrueLength ? static_cast<long long>(body.size())
                                                      : r.length) +
               "\r\n";
    // Proxy-form requests get a Via header unless the rule sends the proxy's own answer.
    if (proxied && !r.proxys_own) out += "Via: 1.1 misbehaving-proxy\r\n";
    for (const std::string& h : r.headers)
        out += h + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (r.cut_after >= 0 && static_cast<std::size_t>(r.cut_after) < body.size())
        body.resize(static_cast<std::size_t>(r.cut_after));
    if (sent) sent = send_all(fd, out);
    // Bytes are due at the rate since start: at 1000 bytes/s, 250 are due after 0.25 s, and only
    // what is due beyond those already sent goes out.
    if (sent && r.bytes_per_sec > 0) {
        const auto start = Clock::now();
        std::size_t done = 0;
        while (sent && done < body.size()) {
            const double secs = std::chrono::duration<double>(Clock::now() - start).count();
            const std::size_t due =
                std::min(body.size(), static_cast<std::size_t>(secs * r.bytes_per_sec));
            if (due > done) {
                sent = send_all(fd, body.substr(done, due - done));
                done = due;
            } else if (!nap(kStepMs / 1000.0) || Clock::now() > until) {
                sent = false;
            }
        }
    } else if (sent) {
        sent = send_all(fd, body);
    }
    if (sent && r.end == MisEnd::hold) hold();
    if (r.end == MisEnd::reset) {
        // SO_LINGER with a zero timeout makes close send a reset in place of an orderly end.
        const linger now{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        close(fd);
        return;
    }
    // An orderly end: what the client still sends is read, or a close with
    // unread bytes would reset the connection.
    shutdown(fd, SHUT_WR);
    // Draining lasts at most 2 s.
    const auto drain_until = Clock::now() + std::chrono::seconds(2);
    while (!stopping_ && Clock::now() < drain_until) {
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        // The drain ends when the client closes or a real error comes.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
        if (n < 0) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, kStepMs);
        }
    }
    close(fd);
}

} // namespace testnet
