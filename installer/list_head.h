// The head of a fetched list (the server list, the directory list): whether
// its bytes are a list this installer reads, a well-formed list newer than
// it, or no list at all (a captive portal's or a proxy's page, a file cut
// short or garbled). Only a newer list asks the user for a new installer;
// anything else that is no list is a bad reply of its server, asked again.
//
// The head is the versioned text header of the data files (OOPS_cpp/xmap.h):
// a line that starts with 'I' or 'A', then the version line ("820 version"
// and a notice), then the line of the type word, white space between them.
// A UTF-8 byte-order mark before it, which some editors write, is read past.
// The version is decimal digits and nothing else (at most nine), so no text
// passes for a version by accident.
#pragma once

#include <cstddef>
#include <string>

// The lists of one kind a reader takes.
struct list_format {
    const char* name;      // "server list": the reasons name it
    const int* versions;   // the versions read, ended by 0
    const char* type_word; // the first word of the line after the version line
};

enum {
    kListNone = 0,  // no list of this kind (why says what it is instead)
    kListOurs = 1,  // a version this installer reads
    kListNewer = 2, // the head is right and its version higher than any read
};

struct list_head {
    int kind = kListNone;
    int version = 0;            // kListOurs, kListNewer: the list's version
    const char* body = nullptr; // kListOurs: the first byte of the body that is not white
    // kListNone: what the bytes are instead, to follow a subject ("the
    // reply"): "is not a server list (it begins \"<!DOCTYPE html>\")".
    std::string why;
};

// Reads the head at the start of [begin, end).
list_head read_list_head(const char* begin, const char* end, const list_format& format);

// The first bytes of what came instead, quoted for a reason: its line ends
// and control bytes visible (\x0A), at most 24 characters so shown.
std::string list_shown_start(const char* begin, const char* end);

// How much of a list a look at its head needs: a header longer than this is
// none (its notice would have to be a book).
constexpr std::size_t kListHeadLook = 64 * 1024;
