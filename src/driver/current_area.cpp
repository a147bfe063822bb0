/*
 * Holds the path buffers of the current area and prints the warning for one that is skipped.
 */
#include "driver/current_area.h"

#include <cstdio>

char area_dir[100];
char area_pattern[100];

void warn_area_too_long(std::string_view path) {
  std::fprintf(stderr, "Warning: path too long, area skipped: %.*s\n", static_cast<int>(path.size()),
               path.data());
}
