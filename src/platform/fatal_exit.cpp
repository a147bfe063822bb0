/*
 * Both entry points format their message, then share one ending; they differ only in whether it
 * prints the path hint.
 */
#include "platform/fatal_exit.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/diagnostic.h"
#include "platform/dos_file.h"
#include "platform/path_failure.h"

// Process-wide: fatal_exit is called from anywhere and must find it.
fatal_exit_hook_type fatal_exit_hook = nullptr;

namespace {

[[noreturn]] void end_run(int code, const std::string& text, bool hint) {
  // Passed as an argument, so a percent sign in the finished text is not formatted again.
  diagnostic("%s\n", text.c_str());
  if (hint) print_path_hint();
  close_all_files();
  if (fatal_exit_hook) fatal_exit_hook(code);
  std::exit(code);
}

}  // namespace

void fatal_exit(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  end_run(code, text, false);
}

void fatal_path_exit(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  // Must precede end_run, which does not return here.
  va_end(args);
  end_run(code, text, true);
}
