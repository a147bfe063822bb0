#include "message/jam_open_base.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/diagnostic.h"
#include "platform/dos_path.h"
#include "platform/host_path.h"
#include "platform/little_endian.h"
#include "platform/path_failure.h"
#include "platform/plain_file.h"
#include "platform/text_copy.h"

namespace {

// The tosser tries ten times a second apart; a few seconds are enough to
// outwait a tosser's update, and a run never waits on a base for long.
constexpr int lock_tries = 10;
constexpr int lock_wait_ms = 300;

// The piece of .JHR read at a time: some hundred headers.
constexpr std::size_t window_size = 32 * 1024;

// The piece of .JDX read at a time: 2,048 records.
constexpr std::size_t jdx_window_size = 16 * 1024;

// The open looks past a link that points nowhere as past a missing name;
// the hint then names the link.
void name_dangling_link(std::string_view dos_path) {
  std::string host_dir, found;
  std::string_view leaf;
  if (resolve_host_dir(dos_path, host_dir, leaf) &&
      find_entry(host_dir, leaf, named_entry, found) && is_dangling_link(host_dir + found)) {
    record_host_reason(host_dir + found, "a symbolic link that points nowhere; not followed");
  }
}

// Opens one file of the base, unless an earlier one failed (so that the
// hint names the first failure).
host_file open_part(const char* path, const char* extension, std::int64_t& size, bool& failed) {
  path_text name;
  if (failed || !copy_text(name, path) || !append_text(name, extension)) return {};
  host_file fd = open_plain_file(name, size);
  failed = !file_is_open(fd);
  if (failed && path_failure.error == ENOENT) name_dangling_link(text_of(name));
  return fd;
}

// Reads the piece of .JDX that holds record `n` (inside the file).
bool read_jdx_window(jam_open_base& base, std::size_t n) {
  const std::int64_t at = static_cast<std::int64_t>(n * jam_index_record_size);
  const std::int64_t size =
      std::min<std::int64_t>(base.jdx_size - at, static_cast<std::int64_t>(jdx_window_size));
  base.jdx_window.resize(static_cast<std::size_t>(size));
  if (!read_at(base.jdx, base.jdx_window.data(), base.jdx_window.size(), at)) {
    base.jdx_window.clear();
    return false;
  }
  base.jdx_window_at = at;
  return true;
}

// Counts the records that name a message, reading .JDX through once; for a
// base of a few thousand messages that is the one read the scan uses too.
bool count_messages(jam_open_base& base) {
  base.messages = 0;
  jam_index_record r;
  bool failed = false;
  for (std::size_t n = 0; jdx_record_at(base, n, r, failed); ++n) {
    if (r.hdr_offset != jam_no_message) ++base.messages;
  }
  return !failed;
}

}  // namespace

bool jdx_record_at(jam_open_base& base, std::size_t n, jam_index_record& record, bool& failed) {
  failed = false;
  const std::int64_t at = static_cast<std::int64_t>(n * jam_index_record_size);
  if (at + static_cast<std::int64_t>(jam_index_record_size) > base.jdx_size) return false;
  const std::int64_t window_end =
      base.jdx_window_at + static_cast<std::int64_t>(base.jdx_window.size());
  if (at < base.jdx_window_at ||
      at + static_cast<std::int64_t>(jam_index_record_size) > window_end) {
    bool read = false;
    try {
      read = read_jdx_window(base, n);
    } catch (const std::bad_alloc&) {
      base.jdx_window.clear();
    }
    if (!read) {
      failed = true;
      return false;
    }
  }
  return index_record(
      std::string_view(base.jdx_window).substr(static_cast<std::size_t>(at - base.jdx_window_at)),
      0, record);
}

bool open_jam_base(jam_open_base& base, const char* path) {
  bool failed = false;
  clear_path_failure();
  base.jhr = open_part(path, ".JHR", base.opened_sizes[0], failed);
  base.jdt = open_part(path, ".JDT", base.opened_sizes[1], failed);
  base.jdx = open_part(path, ".JDX", base.opened_sizes[2], failed);
  base.sizes_fresh = true;
  if (failed) {
    warning_with_hint("cannot open JAM base %s; area skipped.", base.label);
    close_jam_base(base);
    return false;
  }
  return true;
}

bool load_jam_base(jam_open_base& base) {
  std::int64_t sizes[3];
  for (int i = 0; i < 3; ++i) {
    const host_file f = i == 0 ? base.jhr : i == 1 ? base.jdt : base.jdx;
    sizes[i] = base.sizes_fresh ? base.opened_sizes[i] : plain_file_size(f);
  }
  base.sizes_fresh = false;
  base.jhr_size = sizes[0];
  base.jdt_end = base.jdt_size_at_load = sizes[1];
  base.load_failure = undone_kind::retry_later;
  // The base header comes with the first headers, in one read.
  const bool whole_header = base.jhr_size >= static_cast<std::int64_t>(jam_base_header_size);
  bool read = false;
  try {
    base.window.clear();
    base.window_at = 0;
    base.jdx_size = sizes[2];
    base.jdx_window.clear();
    base.jdx_window_at = 0;
    read = base.jhr_size >= 0 && base.jdt_end >= 0 && base.jdx_size >= 0 && count_messages(base);
    if (read && whole_header) {
      base.window.resize(static_cast<std::size_t>(
          std::min<std::int64_t>(base.jhr_size, static_cast<std::int64_t>(window_size))));
      read = read_at(base.jhr, base.window.data(), base.window.size(), 0);
      if (!read) base.window.clear();
    }
  } catch (const std::bad_alloc&) {
    base.window.clear();
    read = false;
  }
  if (!read) {
    warning("cannot read JAM base %s; area skipped.", base.label);
    return false;
  }
  if (whole_header) std::memcpy(base.base_bytes, base.window.data(), jam_base_header_size);
  std::string_view head(reinterpret_cast<const char*>(base.base_bytes),
                        whole_header ? jam_base_header_size : 0);
  if (!decode_base_header(head, base.header)) {
    warning("%s is no JAM base (wrong signature); area skipped.", base.label);
    base.load_failure = undone_kind::needs_sysop;
    return false;
  }
  return true;
}

bool jhr_bytes_at(jam_open_base& base, std::uint32_t offset, std::size_t n,
                  std::string_view& bytes) {
  std::int64_t rest = base.jhr_size - offset;
  if (rest < 0) rest = 0;
  if (static_cast<std::int64_t>(n) > rest) n = static_cast<std::size_t>(rest);
  std::int64_t window_end = base.window_at + static_cast<std::int64_t>(base.window.size());
  if (offset < base.window_at || offset + static_cast<std::int64_t>(n) > window_end) {
    std::size_t size = n > window_size ? n : window_size;
    if (static_cast<std::int64_t>(size) > rest) size = static_cast<std::size_t>(rest);
    bool read = false;
    try {
      base.window.resize(size);
      read = read_at(base.jhr, base.window.data(), size, offset);
    } catch (const std::bad_alloc&) {
      read = false;
    }
    if (!read) {
      base.window.clear();
      return false;
    }
    base.window_at = offset;
  }
  bytes =
      std::string_view(base.window).substr(static_cast<std::size_t>(offset - base.window_at), n);
  return true;
}

bool lock_jam_base(jam_open_base& base) {
  if (base.locked) return true;
  if (base.lock_refused) return false;
  if (!lock_first_byte(base.jhr, lock_tries, lock_wait_ms)) {
    base.lock_refused = true;
    warning("JAM base %s is locked by another program; left unchanged.", base.label);
    return false;
  }
  base.locked = true;
  // Another program may have changed the base since it was read; it says so
  // in ModCounter, and any change of size shows in the files' ends.
  unsigned char now[jam_base_header_size];
  base.jhr_end = plain_file_size(base.jhr);
  base.jdt_end = plain_file_size(base.jdt);
  if (!read_at(base.jhr, now, sizeof now, 0) ||
      std::memcmp(now, base.base_bytes, sizeof now) != 0 || base.jhr_end != base.jhr_size ||
      plain_file_size(base.jdx) != base.jdx_size || base.jdt_end < 0) {
    base.stale = true;
  }
  return true;
}

bool count_jam_change(jam_open_base& base) {
  if (base.counted) return true;
  if (base.count_failed) return false;
  unsigned char counter[4];
  write_le32(counter, base.header.mod_counter + 1);
  bool partly = false;
  if (write_at(base.jhr, counter, sizeof counter, jam_mod_counter_at, partly)) {
    base.counted = true;
    return true;
  }
  if (partly) write_at(base.jhr, base.base_bytes + jam_mod_counter_at, 4, jam_mod_counter_at);
  base.count_failed = true;
  warning("could not count the change in JAM base %s; left unchanged.", base.label);
  return false;
}

void close_jam_base(jam_open_base& base) {
  // Every change it counted was undone: the base is as it was, so is its count.
  if (base.counted && !base.changed && base.locked) {
    write_at(base.jhr, base.base_bytes + jam_mod_counter_at, 4, jam_mod_counter_at);
  }
  base.counted = false;
  if (base.locked) unlock_first_byte(base.jhr);
  base.locked = false;
  close_plain_file(base.jhr);
  close_plain_file(base.jdt);
  close_plain_file(base.jdx);
  base.jhr = base.jdt = base.jdx = host_file{};
}
