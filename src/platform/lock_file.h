#pragma once
// The lock file: a lock on a file that is kept, the one that flock(1) on the
// same path in a shell script takes, so that the two share it. The kernel lets go of the
// lock when its holder ends in any way, so no lock outlives a run. While held
// the file holds the holder's process id in decimal and an LF, for people;
// it is emptied before the lock is let go: by release_lock_file(), and on
// SIGINT, SIGTERM and SIGHUP, whose handlers empty it and end the process by
// the same signal. The file is never removed.

#include <string_view>

enum class lock_outcome {
  taken,
  held,           // another process still held it when the wait ran out
  not_lock_file,  // the path names something else; it was left as it was
  cannot_create,  // the file could not be opened or locked (`error` and path_failure say why)
};

struct lock_attempt {
  lock_outcome outcome = lock_outcome::taken;
  long long holder = 0;  // held: the process id the file holds, 0 when none
  int error = 0;         // cannot_create: the errno
  // taken: the errno when the process id could not be written (the file is
  // left empty; path_failure says why), else 0.
  int pid_error = 0;
};

// Takes the lock on the file at `dos_path` (found like every other file,
// created as written when missing), polling up to wait_seconds while another
// process holds it. A file that exists and is not a lock file (not a regular
// file, or not empty and not a process id with an LF or CR LF) is refused
// before anything is written to it.
lock_attempt take_lock_file(std::string_view dos_path, int wait_seconds);

// Empties the lock file and lets go of the lock when this process holds it;
// does nothing otherwise.
void release_lock_file();
