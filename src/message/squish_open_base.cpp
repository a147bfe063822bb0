#include "message/squish_open_base.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/diagnostic.h"
#include "platform/host_path.h"
#include "platform/path_failure.h"
#include "platform/plain_file.h"

namespace {

// Other programs wait 5 seconds for the lock and then give up on the
// message (a tosser sends it to the bad area): a run waits less, and holds
// the lock for no longer than one base's writes.
constexpr int lock_tries = 30;
constexpr int lock_wait_ms = 100;

// The piece of .SQD a window reads at a time: some dozens of frames.
constexpr std::size_t window_size = 16 * 1024;

host_file open_part(const std::string& name, bool& failed, std::int64_t& size) {
  if (failed) return {};
  host_file fd = open_plain_file(name, size);
  failed = !file_is_open(fd);
  return fd;
}

bool read_memory_safely(host_file f, std::int64_t size, std::string& bytes) {
  if (size < 0) return false;
  try {
    return read_whole_file(f, size, bytes);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
}

void forget_squish_windows(squish_open_base& base) {
  for (squish_window& w : base.windows) w.length = 0;
}

bool read_window(void* self, std::uint64_t offset, std::size_t n, std::string_view& bytes) {
  auto& base = *static_cast<squish_open_base*>(self);
  // The header is held as the files have it; reading it through a window
  // would move that window away from the frames at every rewrite.
  if (offset + n <= squish_base_header_size) {
    bytes = std::string_view(reinterpret_cast<const char*>(base.header_bytes) + offset, n);
    return true;
  }
  return sqd_bytes_at(base, offset, n, bytes);
}

// The name of one of the base's files: the extension in the case of the
// name before it, the spelling such a base most likely has, found first.
std::string part_name(const char* path, const char* upper, const char* lower) {
  std::string name(path);
  bool lower_case = false;
  for (auto c = name.rbegin(); c != name.rend() && *c != '\\' && *c != '/' && *c != ':'; ++c) {
    if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z')) {
      lower_case = *c >= 'a';
      break;
    }
  }
  name += lower_case ? lower : upper;
  return name;
}

// Whether the .SQI holds what the run read, compared piece by piece: no
// second copy of a big index.
bool index_as_held(squish_open_base& base) {
  if (plain_file_size(base.sqi) != static_cast<std::int64_t>(base.sqi_bytes.size())) return false;
  char piece[16 * 1024];
  for (std::size_t at = 0; at < base.sqi_bytes.size(); at += sizeof piece) {
    const std::size_t n = std::min(sizeof piece, base.sqi_bytes.size() - at);
    if (!read_at(base.sqi, piece, n, static_cast<std::int64_t>(at)) ||
        std::memcmp(piece, base.sqi_bytes.data() + at, n) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool open_squish_base(squish_open_base& base, const char* path) {
  bool failed = false;
  clear_path_failure();
  base.sqd_path = part_name(path, ".SQD", ".sqd");
  base.sqi_path = part_name(path, ".SQI", ".sqi");
  base.sqd = open_part(base.sqd_path, failed, base.opened_sqd_size);
  base.sqi = open_part(base.sqi_path, failed, base.opened_sqi_size);
  if (failed) {
    warning_with_hint("cannot open Squish base %s; area skipped.", base.label);
    close_squish_base(base);
    return false;
  }
  return true;
}

bool load_squish_base(squish_open_base& base) {
  forget_squish_windows(base);
  base.load_failure = undone_kind::retry_later;
  // The sizes the opens saw serve the first load; a load again asks anew.
  base.sqd_size = base.opened_sqd_size >= 0 ? base.opened_sqd_size : plain_file_size(base.sqd);
  const std::int64_t sqi_size =
      base.opened_sqi_size >= 0 ? base.opened_sqi_size : plain_file_size(base.sqi);
  base.opened_sqd_size = base.opened_sqi_size = -1;
  clear_path_failure();
  bool read = base.sqd_size >= 0 && read_memory_safely(base.sqi, sqi_size, base.sqi_bytes);
  if (!read) {
    record_file_failure(base.sqi_path, errno, "could not be read to its end");
  } else if (base.sqd_size >= static_cast<std::int64_t>(squish_base_header_size) &&
             !read_at(base.sqd, base.header_bytes, squish_base_header_size, 0)) {
    record_file_failure(base.sqd_path, errno, "could not be read");
    read = false;
  }
  if (!read) {
    warning_with_hint("cannot read Squish base %s; area skipped.", base.label);
    base.load_failure = undone_kind_of(path_failure.error);
    return false;
  }
  squish_fault fault = squish_fault::short_header;
  std::string_view head(reinterpret_cast<const char*>(base.header_bytes),
                        base.sqd_size >= static_cast<std::int64_t>(squish_base_header_size)
                            ? squish_base_header_size
                            : 0);
  if (decode_squish_header(head, base.header)) fault = check_squish_header(base.header);
  if (fault == squish_fault::none &&
      base.sqi_bytes.size() / squish_index_record_size < base.header.num_msg) {
    fault = squish_fault::index_too_short;
  }
  if (fault != squish_fault::none) {
    warning("Squish base %s is damaged (%s); area skipped.", base.label, squish_fault_text(fault));
    base.load_failure = undone_kind::needs_sysop;
    return false;
  }
  return true;
}

bool sqd_bytes_at(squish_open_base& base, std::uint64_t offset, std::size_t n,
                  std::string_view& bytes) {
  const std::uint64_t size = static_cast<std::uint64_t>(base.sqd_size);
  const std::uint64_t rest = offset < size ? size - offset : 0;
  if (n > rest) n = static_cast<std::size_t>(rest);
  for (std::size_t i : {base.recent, 1 - base.recent}) {
    const squish_window& w = base.windows[i];
    const std::uint64_t at = static_cast<std::uint64_t>(w.at);
    if (offset >= at && offset + n <= at + w.length) {
      base.recent = i;
      bytes = std::string_view(w.bytes.get() + (offset - at), n);
      return true;
    }
  }
  // The window read from less lately is read anew.
  base.recent = 1 - base.recent;
  squish_window& w = base.windows[base.recent];
  std::size_t want = std::max(n, window_size);
  if (want > rest) want = static_cast<std::size_t>(rest);
  bool read = false;
  errno = 0;
  w.length = 0;
  try {
    if (w.room < want) {
      w.bytes.reset();
      w.room = 0;
      w.bytes.reset(new char[want]);
      w.room = want;
    }
    read = read_at(base.sqd, w.bytes.get(), want, static_cast<std::int64_t>(offset));
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
  }
  if (!read) {
    base.read_error = errno;
    return false;
  }
  w.at = static_cast<std::int64_t>(offset);
  w.length = want;
  bytes = std::string_view(w.bytes.get(), n);
  return true;
}

squish_source source_of(squish_open_base& base) {
  squish_source source;
  source.size = static_cast<std::uint64_t>(base.sqd_size);
  source.read = read_window;
  source.self = &base;
  return source;
}

bool lock_squish_base(squish_open_base& base) {
  if (base.locked) return true;
  if (base.lock_refused) return false;
  if (!lock_first_byte(base.sqd, lock_tries, lock_wait_ms)) {
    base.lock_refused = true;
    warning("Squish base %s is locked by another program; left unchanged.", base.label);
    return false;
  }
  base.locked = true;
  // What was read before the lock may have changed since: the header and
  // the index say so for every change of place; the frames are read again.
  forget_squish_windows(base);
  unsigned char now[squish_base_header_size];
  const std::int64_t size = plain_file_size(base.sqd);
  if (size < static_cast<std::int64_t>(squish_base_header_size) ||
      !read_at(base.sqd, now, sizeof now, 0) ||
      std::memcmp(now, base.header_bytes, sizeof now) != 0 || !index_as_held(base)) {
    base.stale = true;
  }
  base.sqd_size = size;
  return true;
}

void note_sqd_write(squish_open_base& base, std::uint64_t offset, std::string_view bytes) {
  const std::uint64_t end = offset + bytes.size();
  if (end > static_cast<std::uint64_t>(base.sqd_size))
    base.sqd_size = static_cast<std::int64_t>(end);
  for (squish_window& w : base.windows) {
    const std::uint64_t at = static_cast<std::uint64_t>(w.at);
    // A window that reaches the end of the file takes a new frame in: the
    // next rewrite reads it as its neighbour.
    if (offset == at + w.length && end - at <= w.room)
      w.length = static_cast<std::size_t>(end - at);
    const std::uint64_t from = std::max(offset, at), to = std::min(end, at + w.length);
    if (from < to)
      std::memcpy(w.bytes.get() + (from - at), bytes.data() + (from - offset), to - from);
  }
  if (offset < squish_base_header_size) {
    const std::uint64_t head_end = std::min<std::uint64_t>(end, squish_base_header_size);
    std::memcpy(base.header_bytes + offset, bytes.data(), head_end - offset);
    decode_squish_header(
        std::string_view(reinterpret_cast<const char*>(base.header_bytes), squish_base_header_size),
        base.header);
  }
}

void shrink_squish_windows(squish_open_base& base) {
  for (squish_window& w : base.windows) {
    if (w.room <= window_size) continue;
    w.bytes.reset();
    w.room = w.length = 0;
  }
}

void close_squish_base(squish_open_base& base) {
  if (base.locked) unlock_first_byte(base.sqd);
  base.locked = false;
  close_plain_file(base.sqd);
  close_plain_file(base.sqi);
  base.sqd = base.sqi = host_file{};
}
