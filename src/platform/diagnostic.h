#pragma once
// Every error, warning and hint the program prints goes through here, so that
// standard output is flushed first (a combined log keeps the order) and the
// run log can take a copy.

#include <string_view>

// Writes the printf-style text to standard error as it is (the caller ends
// its lines), after flushing standard output; hands it to diagnostic_sink.
void diagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receives each text diagnostic() wrote, when set.
using diagnostic_sink_type = void (*)(std::string_view text);
extern diagnostic_sink_type diagnostic_sink;
