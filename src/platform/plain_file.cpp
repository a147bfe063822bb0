/*
 * Turns the host layer's single calls, which may move fewer bytes than asked, into reads and
 * writes that finish or fail. Each transfer carries its own offset and moves it on by what the
 * last call did. The first-byte lock is built likewise, from single tries with pauses between.
 */
#include "platform/plain_file.h"

#include <cerrno>

#include "platform/dos_file.h"
#include "platform/host_calls.h"
#include "platform/host_process.h"

host_file open_plain_file(std::string_view dos_path, std::int64_t& size) {
  return open_regular_file(dos_path, open_mode::read_write, size);
}

std::int64_t plain_file_size(host_file f) {
  std::int64_t size = -1;
  if (probe_file(f, size) == entry_type::none) return -1;
  return size;
}

bool is_dangling_link(const std::string& host_path) {
  // The second probe must come last, as errno is taken from it: a target hidden by EACCES or a
  // loop of links is not dangling.
  return probe_entry({}, host_path.c_str(), false) == entry_type::link &&
         probe_entry({}, host_path.c_str(), true) == entry_type::none && errno == ENOENT;
}

bool read_whole_file(host_file f, std::int64_t size, std::string& bytes) {
  // Refuses the -1 of plain_file_size, which would become a huge length in the cast.
  if (size < 0) return false;
  bytes.resize(static_cast<std::size_t>(size));
  return read_at(f, bytes.data(), bytes.size(), 0);
}

bool read_at(host_file f, void* buffer, std::size_t n, std::int64_t offset) {
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    std::int64_t got = read_some_at(f, p, n, offset);
    // 0 is the end of the file; the buffer may by then hold part of the bytes.
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

bool write_at(host_file f, const void* data, std::size_t n, std::int64_t offset) {
  bool partly;
  return write_at(f, data, n, offset, partly);
}

bool write_at(host_file f, const void* data, std::size_t n, std::int64_t offset, bool& partly) {
  const auto* p = static_cast<const char*>(data);
  partly = false;
  while (n > 0) {
    std::int64_t put = write_some_at(f, p, n, offset);
    // A write of 0 bytes also fails, or the loop might never end.
    if (put <= 0) return false;
    partly = true;
    p += put;
    n -= static_cast<std::size_t>(put);
    offset += put;
  }
  return true;
}

bool write_two_at(host_file f, const void* a, std::size_t na, const void* b, std::size_t nb,
                  std::int64_t offset) {
  std::int64_t put = write_two_some_at(f, a, na, b, nb, offset);
  if (put < 0) return false;
  // A short write goes on piece by piece from where it stopped.
  auto done = static_cast<std::size_t>(put);
  // With na 4, nb 10 and offset 100, a put of 3 leaves one byte of `a` for 103 and all of `b` for
  // 104. A put of 6 makes done 2, so the last 8 bytes of `b` go to 106.
  if (done < na) {
    return write_at(f, static_cast<const char*>(a) + done, na - done, offset + put) &&
           write_at(f, b, nb, offset + static_cast<std::int64_t>(na));
  }
  done -= na;
  return write_at(f, static_cast<const char*>(b) + done, nb - done,
                  offset + static_cast<std::int64_t>(na + done));
}

bool cut_file(host_file f, std::int64_t length) {
  return set_file_size(f, length);
}

bool lock_first_byte(host_file f, int tries, int wait_ms) {
  for (int i = 0; i < tries; ++i) {
    // Sleeps only between tries: 3 tries 100 ms apart wait 200 ms. The 64-bit product matters, as
    // 3000 ms in nanoseconds overflows a 32-bit int.
    if (i > 0) sleep_ns(std::int64_t{wait_ms} * 1'000'000);
    lock_state state = try_host_lock(f, lock_kind::first_byte);
    // A lock that failed for another reason ends the loop at once; only another holder is worth
    // waiting for.
    if (state != lock_state::held_by_other) return state == lock_state::taken;
  }
  return false;
}

void unlock_first_byte(host_file f) {
  release_host_lock(f, lock_kind::first_byte);
}

bool first_byte_locked_by_other(host_file f) {
  return host_lock_held_by_other(f, lock_kind::first_byte);
}

void close_plain_file(host_file f) {
  close_host_file(f);
}
