#pragma once
// What the message-base floors share: little-endian fields, a whole-file
// read, and the run's setup — the own net/node and origin address from
// CONFIG.ZEZ, the origin line from the areas file's header, then each base
// the areas file names. POSIX calls only, nothing from the C++ library.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "floor_bytes.h"

inline std::uint32_t le32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return u[0] | u[1] << 8 | u[2] << 16 | static_cast<std::uint32_t>(u[3]) << 24;
}

inline void put32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

inline bool read_whole(const char* path, int flags, int& fd, bytes& into) {
  fd = ::open(path, flags | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  into.reserve(static_cast<std::size_t>(st.st_size) + 1);
  into.size = static_cast<std::size_t>(st.st_size);
  return ::pread(fd, into.data, into.size, 0) == static_cast<ssize_t>(into.size);
}

// The net and node of "zone:net/node"; false when it is no such address.
inline bool net_node(const char* p, std::size_t n, unsigned& net, unsigned& node) {
  const char* colon = static_cast<const char*>(std::memchr(p, ':', n));
  const char* slash = static_cast<const char*>(std::memchr(p, '/', n));
  if (!colon || !slash || slash < colon) return false;
  net = static_cast<unsigned>(std::atoi(colon + 1));
  node = static_cast<unsigned>(std::atoi(slash + 1));
  return true;
}

struct floor_setup {
  unsigned own_net = 0, own_node = 0;
  char origin_address[64] = "";
  char origin[400] = "";  // " * Origin: <areas header text> (<ORIGIN>)\r"
  std::size_t origin_length = 0;
};

// Reads CONFIG.ZEZ and AREAS.BBS (in `file`) and calls `base(path, setup)`
// for each area line, the path with `/` for `\`, past the mark `mark` (0:
// none). False when a file cannot be read.
template <typename Base>
bool for_each_base(bytes& file, char mark, floor_setup& setup, Base base) {
  int fd;
  if (!read_whole("CONFIG.ZEZ", O_RDONLY, fd, file)) return false;
  ::close(fd);
  file.data[file.size] = 0;
  for (char* line = file.data; line && *line;) {
    char* eol = std::strchr(line, '\n');
    std::size_t n = eol ? static_cast<std::size_t>(eol - line) : std::strlen(line);
    if (n > 0 && line[n - 1] == '\r') --n;
    if (std::strncmp(line, "NODE ", 5) == 0)
      net_node(line + 5, n - 5, setup.own_net, setup.own_node);
    if (std::strncmp(line, "ORIGIN ", 7) == 0 && n - 7 < sizeof setup.origin_address) {
      std::memcpy(setup.origin_address, line + 7, n - 7);
      setup.origin_address[n - 7] = 0;
    }
    line = eol ? eol + 1 : nullptr;
  }
  if (!read_whole("AREAS.BBS", O_RDONLY, fd, file)) return false;
  ::close(fd);
  file.data[file.size] = 0;
  bool header = false;
  for (char* line = file.data; line && *line;) {
    char* eol = std::strchr(line, '\n');
    if (!eol) break;
    std::size_t n = static_cast<std::size_t>(eol - line);
    if (n > 0 && line[n - 1] == '\r') --n;
    line[n] = 0;
    if (!header) {
      header = true;
      char* bang = std::strstr(line, " ! ");
      if (bang) *bang = 0;
      setup.origin_length = static_cast<std::size_t>(std::snprintf(
          setup.origin, sizeof setup.origin, " * Origin: %s (%s)\r", line, setup.origin_address));
    } else if (mark == 0 || line[0] == mark) {
      char path[256];
      std::size_t from = mark == 0 ? 0 : 1, i = from;
      for (; i < n && line[i] != ' ' && i - from + 1 < sizeof path; ++i)
        path[i - from] = line[i] == '\\' ? '/' : line[i];
      path[i - from] = 0;
      if (i > from) base(path, setup);
    }
    line = eol + 1;
  }
  return true;
}
