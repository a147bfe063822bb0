#pragma once
// The files the host layer holds open beyond the call that opened them. Not
// for the layers above.

#include <csignal>

struct dos_file;

struct held_files_record {
  dos_file* open = nullptr;  // every dos_file still open, linked by `next`
  // One closed file kept for the next open: a run opens one message after
  // another, each needing the same large buffer.
  dos_file* spare = nullptr;
  // The lock file's handle while this process holds its lock, as the signal
  // handlers read it: they need nothing but to empty it.
  volatile std::sig_atomic_t lock_handle = -1;
  volatile std::sig_atomic_t lock_held = 0;
  bool handlers_installed = false;
};

// Process-wide: fatal_exit closes the open files from anywhere, and a signal
// handler empties the lock file.
extern held_files_record held_files;
