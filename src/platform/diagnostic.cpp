/*
 * Formats printf-style messages and writes them to standard error, then hands the same bytes to
 * the sink if one is set. warning() builds its text first and passes it on through "%s", so a
 * percent sign in it is not read as a conversion again.
 */
#include "platform/diagnostic.h"

#include <cstdarg>
#include <cstdio>
#include <string>

// Process-wide: every diagnostic from anywhere reaches the run log.
diagnostic_sink_type diagnostic_sink = nullptr;

void diagnostic(const char* format, ...) {
  std::fflush(stdout);
  char small[512];
  va_list args;
  va_start(args, format);
  // The first vsnprintf uses up `args`; a text of 512 bytes or more is formatted again from this
  // copy.
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  std::string large;
  const char* text = small;
  if (static_cast<std::size_t>(n) >= sizeof small) {
    large.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
    text = large.data();
  }
  va_end(again);
  std::fwrite(text, 1, static_cast<std::size_t>(n), stderr);
  if (diagnostic_sink) diagnostic_sink(std::string_view(text, static_cast<std::size_t>(n)));
}

std::string format_text(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  // The extra byte is the string's own terminator, where vsnprintf puts its NUL.
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

void warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  diagnostic("Warning: %s\n", text.c_str());
}
