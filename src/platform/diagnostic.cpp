#include "platform/diagnostic.h"

#include <cstdarg>
#include <cstdio>
#include <string>

diagnostic_sink_type diagnostic_sink = nullptr;

void diagnostic(const char* format, ...) {
  std::fflush(stdout);
  char small[512];
  va_list args;
  va_start(args, format);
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
