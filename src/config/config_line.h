#pragma once
// The line buffer of the keyword configuration and the toss log.

#include <cstddef>

// A read takes at most 131 characters; the rest of a longer line is read as
// the next line.
constexpr std::size_t config_line_size = 132;
