// A misbehaving HTTP server on 127.0.0.1, for what no real server does on
// demand: per mirror (the request's host), per file (the end of its path) and
// per try (the how-manieth request for that host and path), a reply may carry
// any status, a "Content-Length" that is true, false or missing, any headers
// (Retry-After...), the served file or bytes of the test's own; on the wire it
// may pause before its head, trickle its body, cut it after N bytes, end with
// a reset instead of a close, hold the connection open, or never answer.
// A request no rule matches is served from `root` as a plain server would:
// 200 with the file, or 404 without one.
//
// It takes requests in both forms: "GET http://m1.test/r/a.zip HTTP/1.1", as a
// proxy gets them (the tests reach their mirrors through the proxy settings,
// as they reach nginx, so m1.test, m2.test... need no lookup), and
// "GET /r/a.zip" with a "Host" header. One request per connection. A reply
// to the first form carries "Via", as a forwarding proxy's does, unless the
// rule makes it the proxy's own (MisReply::proxys_own).
//
// It runs on threads of its own (one that listens, one per connection), so an
// engine test drives its frames on the test's thread meanwhile, and a window
// test runs the real program against it. Every connection ends after
// kMostSecs at the latest, and Stop (or the destructor) ends them all within
// a few milliseconds. Set the rules before Start; Requests and Count may be
// read at any time.
//
//   testnet::MisbehavingServer server;
//   server.root = web;                        // what no rule changes
//   testnet::MisReply busy;
//   busy.status = 503;
//   busy.reason = "Service Unavailable";
//   busy.headers = {"Retry-After: 8"};
//   server.rules.push_back({"m2.test", "readme.txt.zip", 1, 1, busy}); // its first try
//   ASSERT_TRUE(server.Start());              // a free port
//   ... "--pref:_proxy_host=127.0.0.1", "--pref:_proxy_port_int=" + port
//   server.Count("m2.test", "readme.txt.zip"); // requests so far
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testnet
{

// "Content-Length" as the body's true length; kNoLength: none is sent.
constexpr long long kTrueLength = -1;
constexpr long long kNoLength = -2;

// How a connection ends once its reply (or its cut) is sent.
enum class MisEnd {
    close, // an orderly close
    reset, // a reset (RST): the client's next read fails
    hold,  // kept open, sending nothing more, until Stop or kMostSecs
};

struct MisReply {
    int status = 200;
    std::string reason = "OK";
    long long length = kTrueLength;   // the "Content-Length" sent
    std::vector<std::string> headers; // more lines, "Name: value"
    // The body: these bytes, or the file the path names below root (a
    // missing one makes the reply a 404, as a plain server's).
    std::optional<std::string> body;
    double pause_secs = 0;    // before the head
    double bytes_per_sec = 0; // the body trickled at this rate; 0: at once
    long long cut_after = -1; // the body ends after this many bytes; -1: whole
    MisEnd end = MisEnd::close;
    bool silent = false;  // reads the request and never answers
    bool no_head = false; // sends nothing: the connection ends at once, as `end` says
    // A reply to a request in the proxy's form carries "Via", as one a
    // proxy forwards from the mirror; the proxy's own reply (its error
    // page) carries none.
    bool proxys_own = false;
};

// A rule for one mirror counts the requests for a path on that mirror; one
// for any mirror counts them on every mirror ("the first request for the
// file, wherever it goes").
struct MisRule {
    std::string host;  // the mirror; "" any
    std::string path;  // the end of the request's path; "" any
    int first_try = 1; // the requests it applies to, counted from 1
    int last_try = 0;  // 0: no last
    MisReply reply;
    // Only this many seconds (real time) from the first request it answered,
    // as a server restarting; 0: no end.
    double for_secs = 0;
};

// One request as it came.
struct MisRequest {
    std::string host, path; // the path without the scheme and host
    int try_no = 0;         // the how-manieth for that host and path
    int status = 0;         // what it was answered (0: nothing)
    std::chrono::steady_clock::time_point at;
};

class MisbehavingServer
{
  public:
    static constexpr double kMostSecs = 300;

    MisbehavingServer() = default;
    ~MisbehavingServer() { Stop(); }
    MisbehavingServer(const MisbehavingServer&) = delete;
    MisbehavingServer& operator=(const MisbehavingServer&) = delete;

    std::string root;           // ends in '/'; "" serves nothing (404)
    std::vector<MisRule> rules; // the first that matches answers

    // Listens on 127.0.0.1:port (0: a free one), the requests forgotten.
    // False when it cannot.
    bool Start(int port = 0);
    // Ends every connection and the listener, and waits for the threads.
    void Stop();
    int port() const { return port_; }

    std::vector<MisRequest> Requests() const;
    // Requests so far for host ("" any) whose path ends with path_end.
    int Count(const std::string& host, const std::string& path_end) const;

  private:
    void listen_loop();
    void serve(int fd);
    // Sleeps up to secs, in short naps; false once stopping.
    bool nap(double secs) const;
    bool send_all(int fd, const std::string& bytes) const;
    MisReply reply_for(const std::string& host, const std::string& path, int* try_no);
    void answered(std::size_t index, int status);

    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread listener_;
    mutable std::mutex mutex_; // guards requests_ and workers_
    std::vector<MisRequest> requests_;
    // When each rule first answered a request (by its index in rules).
    std::vector<std::optional<std::chrono::steady_clock::time_point>> first_answer_;
    std::vector<std::thread> workers_;
};

} // namespace testnet
