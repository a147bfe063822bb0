#include <cstdlib>
#include <cstring>

#include "message/line_reader.h"

char** trailer_lines;

namespace {

// The line texts live in chunks and the list in one array, all kept for the
// next message up to a bound: a message then costs no allocation, and a huge
// trailer does not keep its memory.
constexpr std::size_t chunk_text = 4096 - 2 * sizeof(void*);
constexpr std::size_t kept_chunks = 4;
constexpr std::size_t kept_room = 256;

struct text_chunk {
  text_chunk* next;
  std::size_t used;
  char text[chunk_text];
};

text_chunk* chunks = nullptr;
char** line_array = nullptr;
std::size_t line_room = 0;

// Room for `length` bytes in the chunks, starting from `*current`.
char* take_text(text_chunk**& current, std::size_t length) {
  while (*current && (*current)->used + length > chunk_text) current = &(*current)->next;
  if (!*current) {
    auto* chunk = static_cast<text_chunk*>(std::malloc(sizeof(text_chunk)));
    if (!chunk) return nullptr;
    chunk->next = nullptr;
    chunk->used = 0;
    *current = chunk;
  }
  char* at = (*current)->text + (*current)->used;
  (*current)->used += length;
  return at;
}

}  // namespace

bool collect_trailer_lines() {
  free_trailer_lines();
  for (text_chunk* c = chunks; c; c = c->next) c->used = 0;
  if (line_room == 0) {
    line_array = static_cast<char**>(std::malloc(sizeof(char*)));
    if (!line_array) return false;
    line_room = 1;
  }
  line_array[0] = nullptr;
  trailer_lines = line_array;
  text_chunk** current = &chunks;
  std::size_t count = 0;
  char piece[100];
  while (next_line(piece, 99)) {
    if (count + 2 > line_room) {
      std::size_t room = line_room * 2 >= count + 2 ? line_room * 2 : count + 2;
      char** grown = static_cast<char**>(std::realloc(line_array, room * sizeof(char*)));
      if (!grown) return false;
      line_array = grown;
      line_room = room;
      trailer_lines = grown;
    }
    std::size_t length = std::strlen(piece);
    char* line = take_text(current, length + 1);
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
  trailer_lines = nullptr;
  if (line_room > kept_room) {
    std::free(line_array);
    line_array = nullptr;
    line_room = 0;
  }
  text_chunk** link = &chunks;
  for (std::size_t i = 0; *link && i < kept_chunks; ++i) link = &(*link)->next;
  while (text_chunk* c = *link) {
    *link = c->next;
    std::free(c);
  }
}
