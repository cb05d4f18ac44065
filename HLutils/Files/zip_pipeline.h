// The write pipeline of large entries: three threads, kept for the rest of the
// process, write an entry's file, checksum its bytes and, when asked, take
// their MD5 digest while the extracting thread inflates them and publishes how
// far it got. When inflate ends the
// extracting thread does whatever they have not claimed, so it never waits
// for a sleeping worker. Between entries the workers sleep until the next one
// begins. Each set serves one entry at a time of the extraction that took
// it; extractions running at once take a set each (at most kZipWorkerSets
// are ever made; one that finds none free does its entries alone).
// May call: POSIX threads, zlib's crc32, MD5 (io_md5), zip_write_all
// (io_temps). Called by: the zip extraction (io_zip).
#pragma once

#include <zlib.h>

#include <cstddef>

#include "Files/io_md5.h"

// What became of one entry handed to the workers.
struct zip_workers_result {
    int write_err = 0; // the first failed write's errno, 0
    uLong crc = 0;     // the checksum of every byte published
};

// One set of the three workers; the process keeps every set it made.
struct zip_workers;
constexpr int kZipWorkerSets = 3;

// A free set for the calling extraction, started on first use; null when
// none can run (every set is taken, a thread did not start, or this is a
// forked child, which starts none): its entries are then done without them.
zip_workers* zip_workers_take();
// The set goes back for the next extraction (null: nothing).
void zip_workers_give(zip_workers* w);
// A new entry for the taken set w: its bytes will be published in data,
// which stays until zip_workers_finish, and written to fd. md5, when not
// null, is an initialised context that every byte is fed to; the caller
// leaves it alone until zip_workers_finish.
void zip_workers_begin(zip_workers* w, const char* data, int fd, MD5_CTX* md5 = nullptr);
// Bytes [0, n) of the data are final. No system call.
void zip_workers_publish(zip_workers* w, size_t n);
// No more bytes come: what the workers have not claimed is written,
// checksummed and digested on the calling thread.
zip_workers_result zip_workers_finish(zip_workers* w);
