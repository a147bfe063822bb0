/*
 * Ends a run in error: the message goes out first, then the files are closed and the toss list
 * released, before the process exits.
 */
#include "driver/fatal_exit.h"

#include <cstdio>
#include <cstdlib>

#include "config/toss_log.h"
#include "platform/dos_file.h"

void fatal_exit(int code, const char* message, const char* detail) {
  if (detail) {
    std::fprintf(stderr, "%s %s.\n", message, detail);
  } else {
    std::fprintf(stderr, "%s.\n", message);
  }
  close_all_files();
  release_all();
  std::fflush(stdout);
  std::exit(code);
}

void release_all() { release_toss_list(); }
