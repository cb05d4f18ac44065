// Retry pacing: a network slot whose request failed starts no new request
// until a second has passed, so a dead server is neither hammered nor fills
// the log. The download streams and the list phases (frame.h) both pace
// their slots here, and run_frame tells the window when the next retry is due.
//
// The tries of one file on one server are paced too, with growing pauses:
// after its k-th failed try there (an answer that the server lacks it, an
// archive of other bytes, any failure of the server or the net),
// that server is asked for the file again only after kPaceFirstSecs x
// 2^(k-1), at most kPaceMostSecs. So the failures that make a server count
// as failing a file (installer/file_tries.h) span 30 s at least, and a
// server restarting or reloading for a few seconds does not lose a file.
// A server that answered with "Retry-After" is asked for no file before
// that has passed (at most kRetryAfterMostSecs). Meanwhile the streams go on
// with other files, and with other servers for the file where it may
// (installer/streams.h). Durations come from the clock's microsecs.
//
// Also what the list phases keep of a failed list for the status message. An
// archive that does not unpack is alerted once for each error; its retries
// stay quiet and the status message tells it until the archive unpacks.
#pragma once

#include <cstdint>
#include <string>

constexpr double kRetrySeconds = 1.0;
// 1 when slot may start a request now.
int slot_may_start(int slot);
// Records a failure of slot at the current time.
void slot_failed(int slot);
// Forgets every recorded failure, and the list's unpacking failure.
void slot_failures_clear();
// Microseconds from now (the clock's microsecs) until the first slot's retry
// is due, -1 when none is waiting.
long slot_retry_due_us(std::uint64_t now);

constexpr double kPaceFirstSecs = 10;
constexpr double kPaceMostSecs = 60;
constexpr double kRetryAfterMostSecs = 120;
// Forgets every paced try: a new installation.
void pace_reset();
// A try of file on server failed; retry_after: the server's "Retry-After"
// in seconds, -1 when it gave none.
void pace_failed(int file, int server, double retry_after);
// Microseconds from now until file may be asked of server again; 0 when it
// may be now.
std::uint64_t pace_wait_us(int file, int server, std::uint64_t now);

// Microseconds from now until `after` has passed since `since`; -1 once it
// has (what is already due is started by its own step, or no longer wanted).
long due_in_us(std::uint64_t now, std::uint64_t since, std::uint64_t after);
// The sooner of two due times; -1 is none.
long sooner_due(long a, long b);

struct list_fetch_struct {
    int unpack_error = 0;      // the last unpacking error; 0 when none since a success
    std::string unpack_server; // the server the archive came from
    // Fetched, and waiting for descriptors to be read or unpacked
    // (installer/shortage.h): not fetched again meanwhile.
    bool server_list_kept = false, archive_kept = false;
};
extern list_fetch_struct list_fetch;
