// The tries of a file that some server said it does not have, or sent too
// slowly to wait for: which server its next download asks, each server's
// last answer, and when the file is given up. The download streams
// (installer/streams.h) tell it every failed download of such a file; a file
// no server said it lacks nor was too slow for is not kept here (its
// failures are the net's or a busy server's, tried without end).
//
// A server too slow for a file (installer/streams.h) is left for one not yet
// asked for it; that try says nothing of the file, so slowness alone never
// gives it up: once every server has been asked, the slow one is asked again
// and let run.
//
// A server lacks a file when it answers that it has no such file (404,
// 410) or sends an archive that does not hold it: asking it again tells
// nothing new. Any other failure (5xx, a refused or dropped connection, a
// time-out) says nothing about the file: such a server is asked again, and
// counts as failing the file only after kFileTries such failures in a row,
// which the pacing of its tries spreads over 30 s at least
// (installer/retry.h).
//
// The next download asks a server not yet asked for the file while there is
// one (the first ones more often: a mirror still filling up may lack a file
// that another has), then one still short of its failures (the one asked
// longest ago), then one that lacked it, asked again as a check that the net
// still answers. The file is given up on an answer that the server lacks it,
// once every server has been asked, each lacks it or is failing it, and the
// file has had kFileTries tries at least; never on a failure.
//
// While the net is down every server fails: a failure counts only while
// some server's last answer for the file was that it lacks it (the net
// answered), and a server that lacked the file and now fails takes every
// count back, so a file is never given up for the failures of a net that is
// down, and is fetched once it is back.
//
// State: one record (file_tries_state in file_tries.cpp): per file, its
// tries and per server its last answer, failures in a row and when it was
// asked last.
#pragma once

#include <string>

// Tries of a file at least before it is given up, and failures in a row
// of a server before it counts as failing the file.
constexpr int kFileTries = 3;

// Forgets every file: a new installation.
void file_tries_reset();

// The server the next download of file asks; -1 when no server said it
// lacks the file (the server chosen for all then).
int file_tries_server(int file);

// server answered file's download without the file: why as told ("the
// server answered 404 Not Found"). Returns 1 when the file is given up now.
// u in [0, 1) weighs the choice of a server not yet asked.
bool file_tries_lacked(int file, int server, const std::string& why, double u);
// file's download from server failed otherwise (why as told). Kept only
// for a file some server said it lacks; never gives it up.
void file_tries_failed(int file, int server, const std::string& why, double u);

// Whether a server other than `server` has not been asked for file yet
// (every other one, for a file not kept here).
bool file_tries_unasked_other(int file, int server);
// file's download from server came too slowly to wait for (why as told):
// the next download asks a server not yet asked. Never gives the file up.
void file_tries_slow(int file, int server, const std::string& why, double u);

// Failed downloads of file since the first server said it lacks it.
int file_tries_count(int file);
// The tries file takes at least before it is given up, as things stand.
int file_tries_bound(int file);
// 1 when every server's last answer for file was that it lacks it, each in
// the same words.
bool file_tries_lacked_alike(int file);
// Each server's last answer for file, in the list's order:
// "<host><path>: <answer>; ...".
std::string file_tries_answers(int file);
