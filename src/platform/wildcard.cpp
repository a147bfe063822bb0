#include "platform/wildcard.h"

#include <cstring>

#include "platform/ascii.h"

namespace {

// One blank-padded field of the 11-character image; in a pattern '*' fills
// the rest of its field with '?'.
void fill_field(std::string_view part, char* field, std::size_t width, bool pattern) {
  for (std::size_t i = 0; i < part.size() && i < width; ++i) {
    if (pattern && part[i] == '*') {
      std::memset(field + i, '?', width - i);
      return;
    }
    field[i] = upper_ascii(part[i]);
  }
}

void fcb_image(std::string_view s, char (&image)[11], bool pattern) {
  std::memset(image, ' ', sizeof image);
  std::size_t dot = s.find('.');
  fill_field(s.substr(0, dot), image, 8, pattern);
  if (dot != std::string_view::npos) fill_field(s.substr(dot + 1), image + 8, 3, pattern);
}

// One field of a name against the pattern's: `n` characters, then blanks.
bool field_matches(const char* want, std::size_t width, const char* name, std::size_t n) {
  for (std::size_t i = 0; i < width; ++i) {
    char have = i < n ? upper_ascii(name[i]) : ' ';
    if (want[i] != '?' && want[i] != have) return false;
  }
  return true;
}

}  // namespace

wildcard make_wildcard(std::string_view pattern) {
  wildcard w;
  fcb_image(pattern, w.image, true);
  w.any_name = std::memcmp(w.image, "????????", 8) == 0;
  w.any_extension = std::memcmp(w.image + 8, "???", 3) == 0;
  return w;
}

bool wildcard_matches(const wildcard& w, std::string_view name) {
  // The name's own image is never built: a listing asks this of every entry.
  std::size_t n = name.size();
  if (n == 0 || n > 12) return false;
  std::size_t base = 0;
  while (base < n && name[base] != '.') ++base;
  if (base == n)
    return n <= 8 && (w.any_name || field_matches(w.image, 8, name.data(), n)) &&
           (w.any_extension || field_matches(w.image + 8, 3, name.data(), 0));
  std::size_t ext = n - base - 1;
  if (base < 1 || base > 8 || ext > 3) return false;
  const char* e = name.data() + base + 1;
  for (std::size_t i = 0; i < ext; ++i)
    if (e[i] == '.') return false;
  return (w.any_name || field_matches(w.image, 8, name.data(), base)) &&
         (w.any_extension || field_matches(w.image + 8, 3, e, ext));
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
  return wildcard_matches(make_wildcard(pattern), name);
}
