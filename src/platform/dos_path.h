#pragma once
// DOS path texts as the program holds them: fixed buffers of path_size bytes.

#include <cstddef>
#include <string_view>

// Every path the program builds or stores fits this buffer size.
constexpr std::size_t path_size = 100;
using path_text = char[path_size];

// True when a name (of a toss log) is a path rather than an area's tag: it
// holds a backslash or a drive's colon, or the host's own separator '/'.
bool names_a_path(std::string_view name);

// Adds a backslash to a non-empty directory text that ends in neither a
// backslash nor a colon. The buffer (size bytes) must have room for it;
// returns false, leaving it unchanged, when it has not.
bool append_backslash(char* dir, std::size_t size);

template <std::size_t N>
bool append_backslash(char (&dir)[N]) {
  return append_backslash(dir, N);
}

// Puts `dir` (ending in its separator) followed by `name` into `path`; false
// when the whole path does not fit.
bool join_path(path_text& path, std::string_view dir, std::string_view name);
