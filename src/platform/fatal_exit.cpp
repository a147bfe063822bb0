#include "platform/fatal_exit.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/diagnostic.h"
#include "platform/dos_file.h"
#include "platform/path_failure.h"

fatal_exit_hook_type fatal_exit_hook = nullptr;

namespace {

std::string format_text(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

[[noreturn]] void end_run(int code, const std::string& text, bool hint) {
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
  va_end(args);
  end_run(code, text, true);
}
