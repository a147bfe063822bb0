/*
 * Collects bytes in one block that grows by doubling; growth can move it, so pointers into data
 * may not survive an append.
 */
#pragma once
// The floors' growable byte buffer: malloc'd, nothing from the C++ library.

#include <cstddef>
#include <cstdlib>
#include <cstring>

struct bytes {
  char* data = nullptr;
  std::size_t size = 0, room = 0;
  void reserve(std::size_t n) {
    if (n <= room) return;
    // From empty, a request for 65536 doubles 4096 four times.
    std::size_t r = room ? room : 4096;
    while (r < n) r *= 2;
    data = static_cast<char*>(std::realloc(data, r));
    if (!data) std::abort();
    room = r;
  }
  void append(const char* p, std::size_t n) {
    reserve(size + n);
    std::memcpy(data + size, p, n);
    size += n;
  }
  void append(const char* s) { append(s, std::strlen(s)); }
};
