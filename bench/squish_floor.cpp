// vornikal_squish_floor [/Q]
//
// The least I/O that does a default-settings run on a benchmark Squish base,
// run in the base's directory: read CONFIG.ZEZ and AREAS.BBS; per base read
// the .SQD's header and the whole .SQI, then per message one read of its
// frame header and XMSG, and per own new message one read of its control
// info and text. Before the base's first write it takes the record lock on
// byte 0 of the .SQD, and gives it up after the last. Per rewritten message
// it makes the writes of the safe order, one each: the new frame at
// end_frame, the base header, the previous frame's next link, the next
// frame's prev link (or the header with last_frame), the index record's
// offset, the old frame made free, and while the free chain is empty the
// header making the old frame that chain. It makes the same bytes as
// vornikal on the bases the generator writes; it is no general tool.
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

constexpr std::size_t header_size = 256, frame_header_size = 28, xmsg_size = 238;

unsigned own_net = 0, own_node = 0;

bytes file, index, frame;

std::uint32_t le16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(u[0] | u[1] << 8);
}

bool lock_byte_0(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  return ::fcntl(fd, F_SETLK, &lock) == 0;
}

bool write_at(int fd, const char* p, std::size_t n, std::uint32_t at) {
  return ::pwrite(fd, p, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
}

bool write_link(int fd, std::uint32_t at, std::uint32_t value) {
  char raw[4];
  put32(raw, value);
  return write_at(fd, raw, 4, at);
}

// Gives message `n`, whose frame at `at` is in `frame` up to its text, the
// new tail; false when a write fails.
bool rewrite(int sqd, int sqi, char* header, std::size_t n, std::uint32_t at,
             std::size_t origin_length, const char* origin) {
  std::uint32_t msg_length = le32(frame.data + 16), clen = le32(frame.data + 20);
  char* text = frame.data + frame_header_size + xmsg_size + clen;
  std::size_t length = msg_length - xmsg_size - clen;
  const char* nul = static_cast<const char*>(std::memchr(text, 0, length));
  if (nul) length = static_cast<std::size_t>(nul - text);
  // The generated texts end in a tear line and the origin line.
  std::size_t tear = length >= 3 ? length - 3 : 0;
  while (tear > 0 && !(text[tear - 1] == '\r' && std::memcmp(text + tear, "---", 3) == 0)) --tear;
  static const char new_tear[] = "--- Opus 1.03b & Vornikal 3.7a\r";
  std::size_t end = tear;
  std::memcpy(text + end, new_tear, sizeof new_tear - 1);
  end += sizeof new_tear - 1;
  std::memcpy(text + end, origin, origin_length);
  end += origin_length;
  if (nul) text[end++] = 0;

  char freed[frame_header_size];
  std::memcpy(freed, frame.data, frame_header_size);
  std::uint32_t next = le32(freed + 4), prev = le32(freed + 8);
  auto new_length = static_cast<std::uint32_t>(text + end - frame.data - frame_header_size);
  put32(frame.data + 12, new_length);
  put32(frame.data + 16, new_length);
  std::uint32_t new_at = le32(header + 120);
  if (!write_at(sqd, frame.data, frame_header_size + new_length, new_at)) return false;
  put32(header + 120, new_at + static_cast<std::uint32_t>(frame_header_size) + new_length);
  if (prev == 0) put32(header + 104, new_at);
  if (prev == 0 && next == 0) put32(header + 108, new_at);
  if (!write_at(sqd, header, header_size, 0)) return false;
  if (prev != 0 && !write_link(sqd, prev + 4, new_at)) return false;
  if (next != 0) {
    if (!write_link(sqd, next + 8, new_at)) return false;
  } else if (prev != 0) {
    put32(header + 108, new_at);
    if (!write_at(sqd, header, header_size, 0)) return false;
  }
  if (!write_link(sqi, static_cast<std::uint32_t>(n * 12), new_at)) return false;

  put32(freed + 4, 0);
  put32(freed + 8, 0);
  put32(freed + 16, 0);
  put32(freed + 20, 0);
  freed[24] = 1;
  freed[25] = 0;
  if (!write_at(sqd, freed, frame_header_size, at)) return false;
  if (le32(header + 112) == 0 && le32(header + 116) == 0) {
    put32(header + 112, at);
    put32(header + 116, at);
    if (!write_at(sqd, header, header_size, 0)) return false;
  }
  return true;
}

void process_base(const char* path, std::size_t origin_length, const char* origin) {
  char name[300];
  int sqd, sqi;
  std::snprintf(name, sizeof name, "%s.sqd", path);
  sqd = ::open(name, O_RDWR | O_CLOEXEC);
  char header[header_size];
  if (sqd < 0 || ::pread(sqd, header, header_size, 0) != static_cast<ssize_t>(header_size)) return;
  std::snprintf(name, sizeof name, "%s.sqi", path);
  if (!read_whole(name, O_RDWR, sqi, index)) return;
  std::size_t count = le32(header + 4);
  if (count > index.size / 12) return;
  bool locked = false;
  for (std::size_t n = 0; n < count; ++n) {
    std::uint32_t at = le32(index.data + 12 * n);
    frame.reserve(frame_header_size + xmsg_size);
    if (::pread(sqd, frame.data, frame_header_size + xmsg_size, at) !=
        static_cast<ssize_t>(frame_header_size + xmsg_size))
      return;
    const char* xmsg = frame.data + frame_header_size;
    std::uint32_t attr = le32(xmsg);
    bool is_new = (attr & 0x100) && !(attr & 0x40000008u);
    if (!is_new || le16(xmsg + 150) != own_net || le16(xmsg + 152) != own_node) continue;
    std::uint32_t msg_length = le32(frame.data + 16);
    std::size_t rest = msg_length - xmsg_size;
    frame.reserve(frame_header_size + msg_length + 64 + origin_length);
    if (::pread(sqd, frame.data + frame_header_size + xmsg_size, rest,
                at + frame_header_size + xmsg_size) != static_cast<ssize_t>(rest))
      return;
    if (!locked && !(locked = lock_byte_0(sqd, F_WRLCK))) return;
    if (!rewrite(sqd, sqi, header, n, at, origin_length, origin)) break;
  }
  if (locked) lock_byte_0(sqd, F_UNLCK);
  ::close(sqi);
  ::close(sqd);
}

}  // namespace

int main() {
  floor_setup setup;
  const bool read = for_each_base(file, '$', setup, [](const char* path, const floor_setup& s) {
    own_net = s.own_net;
    own_node = s.own_node;
    process_base(path, s.origin_length, s.origin);
  });
  return read ? 0 : 1;
}
