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

#include "floor_setup.h"

namespace {

unsigned own_net = 0, own_node = 0;

bytes file, headers, text, fresh;
#ifdef JAM_FLOOR_BATCHED
bytes batch, places;
#endif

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
  floor_setup setup;
  const bool read = for_each_base(file, 0, setup, [](const char* path, const floor_setup& s) {
    own_net = s.own_net;
    own_node = s.own_node;
    process_base(path, s.origin_length, s.origin);
  });
  return read ? 0 : 1;
}
