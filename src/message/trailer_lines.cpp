#include <cstring>
#include <new>

#include "message/line_reader.h"

trailer_store trailer_lines;

namespace {

// What a usual trailer needs stays for the next message, so that a message
// costs no allocation; a huge trailer's memory goes.
constexpr std::size_t kept_text = 16 * 1024;
constexpr std::size_t kept_lines = 256;

}  // namespace

bool collect_trailer_lines() {
  free_trailer_lines();
  char piece[100];
  try {
    while (next_line(piece, 99)) {
      trailer_lines.text.append(piece, std::strlen(piece));
      trailer_lines.ends.push_back(static_cast<std::uint32_t>(trailer_lines.text.size()));
    }
  } catch (const std::bad_alloc&) {
    // Only whole lines stay.
    trailer_lines.text.resize(trailer_lines.ends.empty() ? 0 : trailer_lines.ends.back());
    return false;
  }
  return true;
}

std::int32_t write_trailer_lines(bool& ok) {
  std::int32_t total = 0;
  for (std::size_t i = 0; i < trailer_lines.ends.size(); ++i) {
    std::string_view line = trailer_line(i);
    if (!write_bytes(*line_reader.message, line.data(), line.size()) ||
        !write_bytes(*line_reader.message, "\r\n", 2)) {
      ok = false;
      return total;
    }
    total += static_cast<std::int32_t>(line.size()) + 2;
  }
  return total;
}

void free_trailer_lines() {
  trailer_lines.text.clear();
  trailer_lines.ends.clear();
  // Swapped with empty ones: clear() keeps the memory.
  if (trailer_lines.text.capacity() > kept_text) std::string().swap(trailer_lines.text);
  if (trailer_lines.ends.capacity() > kept_lines) {
    std::vector<std::uint32_t>().swap(trailer_lines.ends);
  }
}
