/*
 * Each function asks under_emulator() on every call and keeps no state, so calls can come in any
 * order. Sorting folds only ASCII letters.
 */
#include "support/emulator_view.h"

#include <algorithm>

#include "support/run_vornikal.h"

namespace {

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Wine's order: the names compared in upper case, then as they are.
bool wine_before(const std::string& a, const std::string& b) {
  auto upper_less = [](char x, char y) {
    // Unsigned, so bytes above 0x7F sort after ASCII even where char is signed.
    return static_cast<unsigned char>(upper(x)) < static_cast<unsigned char>(upper(y));
  };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), upper_less)) return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), upper_less))
    return false;
  // Reached only when the names differ at most in case: "A" goes before "a".
  return a < b;
}

}  // namespace

std::vector<std::string> in_search_order(std::vector<std::string> names) {
  if (under_emulator()) std::sort(names.begin(), names.end(), wine_before);
  return names;
}

std::string shown_name(const std::string& stored, const std::string& written) {
  return under_emulator() ? written : stored;
}

std::string host_paths(std::string text) {
  if (!under_emulator()) return text;
  // Drops "Z:" but keeps the slash: "Z:/tmp" becomes "/tmp".
  for (std::size_t at = text.find("Z:/"); at != std::string::npos; at = text.find("Z:/", at))
    text.erase(at, 2);
  return text;
}
