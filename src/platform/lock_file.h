#pragma once
// A lock file in the common form: the holder's process id in decimal and a
// line end, created exclusively. Once taken it is removed at the end of the
// run on every path: release_lock_file(), and SIGINT, SIGTERM and SIGHUP,
// whose handlers remove it and end the process by the same signal.

#include <string_view>

enum class lock_outcome {
  taken,
  taken_over,     // a stale lock (no running holder) was replaced
  held,           // a running process still held it when the wait ran out
  cannot_create,  // the file could not be created (`error` and path_failure say why)
};

struct lock_attempt {
  lock_outcome outcome = lock_outcome::taken;
  long holder = 0;  // held, taken_over: the process named, 0 when none was
  int error = 0;    // cannot_create: the errno
};

// Takes the lock file at `dos_path` (found like every other file, created
// as written), waiting up to wait_seconds (polling) while it names a running
// process. A lock naming no running process (or this one), or holding no
// number and untouched for 60 seconds, is stale and taken over.
lock_attempt take_lock_file(std::string_view dos_path, int wait_seconds);

// Removes the lock file when this process holds it; does nothing otherwise.
void release_lock_file();
