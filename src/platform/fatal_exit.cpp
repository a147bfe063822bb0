#include "platform/fatal_exit.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/dos_file.h"

fatal_exit_hook_type fatal_exit_hook = nullptr;

void fatal_exit(int code, const char* format, ...) {
  std::fflush(stdout);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  close_all_files();
  if (fatal_exit_hook) fatal_exit_hook(code);
  std::exit(code);
}
