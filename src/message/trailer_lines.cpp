#include <cstdlib>
#include <cstring>

#include "message/line_reader.h"

char** trailer_lines;

bool collect_trailer_lines() {
  free_trailer_lines();
  char** lines = static_cast<char**>(std::malloc(sizeof(char*)));
  if (!lines) return false;
  lines[0] = nullptr;
  trailer_lines = lines;
  std::size_t count = 0;
  char piece[100];
  while (next_line(piece, 99)) {
    char** grown = static_cast<char**>(std::realloc(trailer_lines, (count + 2) * sizeof(char*)));
    if (!grown) return false;
    trailer_lines = grown;
    std::size_t length = std::strlen(piece);
    char* line = static_cast<char*>(std::malloc(length + 1));
    if (!line) return false;
    std::memcpy(line, piece, length + 1);
    trailer_lines[count++] = line;
    trailer_lines[count] = nullptr;
  }
  return true;
}

std::int32_t write_trailer_lines(bool& ok) {
  std::int32_t total = 0;
  if (!trailer_lines) return 0;
  for (char** line = trailer_lines; *line; ++line) {
    std::size_t length = std::strlen(*line);
    if (!write_bytes(*line_reader.message, *line, length) ||
        !write_bytes(*line_reader.message, "\r\n", 2)) {
      ok = false;
      return total;
    }
    total += static_cast<std::int32_t>(length) + 2;
  }
  return total;
}

void free_trailer_lines() {
  if (!trailer_lines) return;
  for (char** line = trailer_lines; *line; ++line) std::free(*line);
  std::free(trailer_lines);
  trailer_lines = nullptr;
}
