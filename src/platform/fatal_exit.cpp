#include "platform/fatal_exit.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/diagnostic.h"
#include "platform/dos_file.h"

fatal_exit_hook_type fatal_exit_hook = nullptr;

void fatal_exit(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  diagnostic("%s\n", text.c_str());
  close_all_files();
  if (fatal_exit_hook) fatal_exit_hook(code);
  std::exit(code);
}
