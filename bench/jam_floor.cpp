// vornikal_jam_floor [/Q]
//
// The least I/O that does a default-settings run on a benchmark JAM base, run
// in the base's directory: read CONFIG.ZEZ and AREAS.BBS; per base read its
// .JHR once and walk the headers; per own new message one read of its text,
// one append of the new text to .JDT and one write of TxtOffset and TxtLen;
// per changed base one write of ModCounter. It makes the same bytes as
// vornikal on the bases the generator writes; it is no general tool.
//
// Built with JAM_FLOOR_BATCHED (vornikal_jam_batch_floor) it appends all new
// texts of a base in one write after the ModCounter, then writes each
// header's text place with a write of its own.
//
// POSIX calls only, fixed or malloc'd buffers, nothing from the C++ library.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "floor_bytes.h"

namespace {

char origin_address[64];
unsigned own_net = 0, own_node = 0;
char default_origin_text[256];

bytes file, headers, text, fresh;
#ifdef JAM_FLOOR_BATCHED
bytes batch, places;
#endif

std::uint32_t le32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return u[0] | u[1] << 8 | u[2] << 16 | static_cast<std::uint32_t>(u[3]) << 24;
}

void put32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

bool read_whole(const char* path, int flags, int& fd, bytes& into) {
  fd = ::open(path, flags | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  into.reserve(static_cast<std::size_t>(st.st_size) + 1);
  into.size = static_cast<std::size_t>(st.st_size);
  return ::pread(fd, into.data, into.size, 0) == static_cast<ssize_t>(into.size);
}

// The net and node of "zone:net/node"; false when it is no such address.
bool net_node(const char* p, std::size_t n, unsigned& net, unsigned& node) {
  const char* colon = static_cast<const char*>(std::memchr(p, ':', n));
  const char* slash = static_cast<const char*>(std::memchr(p, '/', n));
  if (!colon || !slash || slash < colon) return false;
  net = static_cast<unsigned>(std::atoi(colon + 1));
  node = static_cast<unsigned>(std::atoi(slash + 1));
  return true;
}

void process_base(const char* path, std::size_t origin_length, const char* origin) {
  char name[300];
  int jhr, jdt;
  std::snprintf(name, sizeof name, "%s.JHR", path);
  if (!read_whole(name, O_RDWR, jhr, headers)) return;
  std::snprintf(name, sizeof name, "%s.JDT", path);
  jdt = ::open(name, O_RDWR | O_CLOEXEC);
  struct stat st;
  if (jdt < 0 || ::fstat(jdt, &st) != 0) return;
  std::uint32_t end = static_cast<std::uint32_t>(st.st_size);
  bool changed = false;
#ifdef JAM_FLOOR_BATCHED
  batch.size = 0;
  std::size_t switches = 0;
#endif
  for (std::size_t at = 1024; at + 76 <= headers.size;) {
    const char* h = headers.data + at;
    std::uint32_t subfield_len = le32(h + 8), attribute = le32(h + 52);
    std::size_t next = at + 76 + subfield_len;
    if ((attribute & 1) && !(attribute & 0x80000010u)) {
      unsigned net = 0, node = 0;
      bool own = false;
      for (const char* s = h + 76; s + 8 <= headers.data + next;) {
        std::uint32_t n = le32(s + 4);
        if ((s[0] | s[1] << 8) == 0)
          own = net_node(s + 8, n, net, node) && net == own_net && node == own_node;
        s += 8 + n;
      }
      if (own) {
        std::uint32_t offset = le32(h + 60), length = le32(h + 64);
        text.reserve(length);
        if (::pread(jdt, text.data, length, offset) != static_cast<ssize_t>(length)) return;
        // The generated texts end in a tear line and the origin line.
        std::size_t tear = length >= 3 ? length - 3 : 0;
        while (tear > 0 &&
               !(text.data[tear - 1] == '\r' && std::memcmp(text.data + tear, "---", 3) == 0))
          --tear;
        fresh.reserve(tear + 64 + origin_length);
        std::memcpy(fresh.data, text.data, tear);
        std::size_t n = tear;
        static const char new_tear[] = "--- Opus 1.03b & Vornikal 3.7a\r";
        std::memcpy(fresh.data + n, new_tear, sizeof new_tear - 1);
        n += sizeof new_tear - 1;
        std::memcpy(fresh.data + n, origin, origin_length);
        n += origin_length;
#ifdef JAM_FLOOR_BATCHED
        if (!changed) {
          char counter[4];
          put32(counter, le32(headers.data + 8) + 1);
          if (::pwrite(jhr, counter, 4, 8) != 4) return;
        }
        batch.reserve(batch.size + n);
        std::memcpy(batch.data + batch.size, fresh.data, n);
        batch.size += n;
        places.reserve((switches + 1) * 12);
        char* place = places.data + switches++ * 12;
        put32(place, static_cast<std::uint32_t>(at + 60));
        put32(place + 4, end);
        put32(place + 8, static_cast<std::uint32_t>(n));
#else
        if (::pwrite(jdt, fresh.data, n, end) != static_cast<ssize_t>(n)) return;
        char place[8];
        put32(place, end);
        put32(place + 4, static_cast<std::uint32_t>(n));
        if (::pwrite(jhr, place, 8, static_cast<off_t>(at + 60)) != 8) return;
#endif
        end += static_cast<std::uint32_t>(n);
        changed = true;
      }
    }
    at = next;
  }
#ifdef JAM_FLOOR_BATCHED
  if (changed) {
    if (::pwrite(jdt, batch.data, batch.size, static_cast<off_t>(end - batch.size)) !=
        static_cast<ssize_t>(batch.size))
      return;
    for (std::size_t i = 0; i < switches; ++i) {
      const char* place = places.data + i * 12;
      if (::pwrite(jhr, place + 4, 8, le32(place)) != 8) return;
    }
  }
#else
  if (changed) {
    char counter[4];
    put32(counter, le32(headers.data + 8) + 1);
    if (::pwrite(jhr, counter, 4, 8) != 4) return;
  }
#endif
  ::close(jhr);
  ::close(jdt);
}

}  // namespace

int main() {
  int fd;
  if (!read_whole("CONFIG.ZEZ", O_RDONLY, fd, file)) return 1;
  ::close(fd);
  file.data[file.size] = 0;
  for (char* line = file.data; line && *line;) {
    char* eol = std::strchr(line, '\n');
    std::size_t n = eol ? static_cast<std::size_t>(eol - line) : std::strlen(line);
    if (n > 0 && line[n - 1] == '\r') --n;
    if (std::strncmp(line, "NODE ", 5) == 0) net_node(line + 5, n - 5, own_net, own_node);
    if (std::strncmp(line, "ORIGIN ", 7) == 0 && n - 7 < sizeof origin_address) {
      std::memcpy(origin_address, line + 7, n - 7);
      origin_address[n - 7] = 0;
    }
    line = eol ? eol + 1 : nullptr;
  }
  if (!read_whole("AREAS.BBS", O_RDONLY, fd, file)) return 1;
  ::close(fd);
  file.data[file.size] = 0;
  char origin[400];
  std::size_t origin_length = 0;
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
      std::snprintf(default_origin_text, sizeof default_origin_text, "%s", line);
      origin_length = static_cast<std::size_t>(std::snprintf(
          origin, sizeof origin, " * Origin: %s (%s)\r", default_origin_text, origin_address));
    } else {
      char path[256];
      std::size_t i = 0;
      for (; i < n && line[i] != ' ' && i + 1 < sizeof path; ++i)
        path[i] = line[i] == '\\' ? '/' : line[i];
      path[i] = 0;
      if (i > 0) process_base(path, origin_length, origin);
    }
    line = eol + 1;
  }
  return 0;
}
