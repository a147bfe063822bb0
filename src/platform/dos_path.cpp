/*
 * Edits and joins DOS path texts in fixed buffers, returning false when room runs out.
 */
#include "platform/dos_path.h"

#include <cstring>

#include "platform/text_copy.h"

bool append_backslash(char* dir, std::size_t size) {
  std::size_t length = strnlen(dir, size);
  if (length == 0) return true;
  char last = dir[length - 1];
  if (last == '\\' || last == ':') return true;
  // Backslash and NUL both need room: in 100 bytes, length 98 fits and 99 is refused.
  if (length + 2 > size) return false;
  dir[length] = '\\';
  dir[length + 1] = '\0';
  return true;
}

bool join_path(path_text& path, std::string_view dir, std::string_view name) {
  return copy_text(path, dir) && append_text(path, name);
}

bool names_a_path(std::string_view name) {
  return name.find_first_of("\\:/") != std::string_view::npos;
}
