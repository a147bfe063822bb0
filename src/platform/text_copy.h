#pragma once
// Bounded copies into fixed-size text buffers.

#include <cstddef>
#include <cstring>
#include <string_view>

// Copies as much of `src` as fits into `dst` (size bytes, NUL included) and
// terminates it. Returns true when the whole text fit. A NUL inside `src`
// ends the stored text, as it would in a C string.
inline bool copy_text(char* dst, std::size_t size, std::string_view src) {
  if (size == 0) return src.empty();
  std::size_t n = src.size() < size - 1 ? src.size() : size - 1;
  if (n) std::memcpy(dst, src.data(), n);  // an empty view may hold no pointer
  dst[n] = '\0';
  return n == src.size();
}

template <std::size_t N>
inline bool copy_text(char (&dst)[N], std::string_view src) {
  return copy_text(dst, N, src);
}

// Appends `src` to the NUL-terminated text in `dst`; true when all of it fit.
inline bool append_text(char* dst, std::size_t size, std::string_view src) {
  std::size_t used = strnlen(dst, size);
  if (used >= size) return false;
  return copy_text(dst + used, size - used, src);
}

template <std::size_t N>
inline bool append_text(char (&dst)[N], std::string_view src) {
  return append_text(dst, N, src);
}

// The text of a fixed buffer as a view (up to its first NUL).
template <std::size_t N>
inline std::string_view text_of(const char (&buf)[N]) {
  return std::string_view(buf, strnlen(buf, N));
}
