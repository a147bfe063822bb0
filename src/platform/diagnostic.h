#pragma once
// Every error, warning and hint the program prints goes through here, so that
// standard output is flushed first (a combined log keeps the order) and the
// run log can take a copy.

#include <cstdarg>
#include <string>
#include <string_view>

// Writes the printf-style text to standard error as it is (the caller ends
// its lines), after flushing standard output; hands it to diagnostic_sink.
void diagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "Warning: ", the printf-style text and a line end, as one diagnostic().
void warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The printf-style text for `args` (vsnprintf into a string of its size).
std::string format_text(const char* format, va_list args);

// Receives each text diagnostic() wrote, when set.
using diagnostic_sink_type = void (*)(std::string_view text);
extern diagnostic_sink_type diagnostic_sink;
