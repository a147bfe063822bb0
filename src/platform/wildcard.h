#pragma once
// DOS wildcards ("*.MSG", "ORIGIN.*") against 8.3 names.

#include <string_view>

// True when an 8.3 name matches a DOS wildcard pattern (no directory part):
// both as 11-character images, name and extension padded with blanks, where
// '*' fills the rest of its field with '?' and '?' matches any character,
// the padding included. Pattern fields longer than 8 and 3 are cut.
bool wildcard_match(std::string_view pattern, std::string_view name);

// The same with the pattern's image made once, for matching many names.
struct wildcard {
  char image[11];
  bool any_name, any_extension;  // the field is all '?'
};
wildcard make_wildcard(std::string_view pattern);
bool wildcard_matches(const wildcard& pattern, std::string_view name);
