#include "message/jam_scan.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "message/area_scan.h"
#include "message/current_area.h"
#include "message/jam_base.h"
#include "message/jam_open_base.h"
#include "message/jam_rewriter.h"
#include "message/run_tally.h"
#include "platform/diagnostic.h"
#include "platform/dos_path.h"
#include "platform/host_path.h"
#include "platform/little_endian.h"
#include "platform/path_failure.h"
#include "platform/text_copy.h"

namespace {

// The directory part of `path` (up to its last separator or drive colon).
std::string_view directory_of(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
}

std::int32_t messages_in_index(const jam_open_base& base) {
  std::int32_t count = 0;
  jam_index_record r;
  for (std::size_t n = 0; index_record(base.jdx_bytes, n, r); ++n) {
    if (r.hdr_offset != jam_no_message) ++count;
  }
  return count;
}

bool is_new(std::uint32_t attribute) {
  return (attribute & jam_local) && !(attribute & (jam_sent | jam_deleted));
}

void warn_damaged(const jam_open_base& base, std::uint32_t number, jam_header_fault fault) {
  diagnostic("Warning: JAM message %s#%lu is damaged (%s); left unchanged.\n", base.label,
             static_cast<unsigned long>(number), jam_fault_text(fault));
  count_left_unchanged(undone_kind::needs_sysop);
}

// One pass over the index; false when the base turned out to have changed
// before it was locked, so that it must be read again.
// The header at `offset`: its attribute, and when it is new the whole of it.
// False when .JHR could not be read on.
bool read_header(jam_open_base& base, std::uint32_t offset, std::uint32_t number, bool& is_new_one,
                 jam_header_place& place) {
  is_new_one = false;
  std::string_view bytes;
  jam_header_fault fault = jam_header_fault::outside_file;
  std::uint32_t attribute = 0;
  if (offset >= jam_base_header_size && offset < base.jhr_size) {
    if (!jhr_bytes_at(base, offset, jam_fixed_header_size, bytes)) return false;
    fault = attribute_of(bytes, attribute);
  }
  if (fault == jam_header_fault::none && is_new(attribute)) {
    std::size_t whole =
        jam_fixed_header_size + read_le32(reinterpret_cast<const unsigned char*>(bytes.data()) + 8);
    if (!jhr_bytes_at(base, offset, whole, bytes)) return false;
    fault = decode_header(bytes, offset, place);
    is_new_one = fault == jam_header_fault::none;
  }
  if (fault != jam_header_fault::none) warn_damaged(base, number, fault);
  return true;
}

// One pass over the index; false when the base turned out to have changed
// before it was locked, so that it must be read again.
bool scan_loaded_base(jam_open_base& base) {
  jam_index_record r;
  for (std::size_t n = 0; index_record(base.jdx_bytes, n, r); ++n) {
    if (r.hdr_offset == jam_no_message) continue;
    auto number = static_cast<std::uint32_t>(base.header.base_msg_num + n);
    jam_header_place place;
    bool new_one = false;
    if (!read_header(base, r.hdr_offset, number, new_one, place)) {
      count_left_unchanged(undone_kind::retry_later);
      return true;
    }
    if (!new_one) continue;
    ++run_tally.messages_above_mark;
    base.handed_over = true;
    if (rewrite_jam_message(base, n, number, place)) area_changed = 1;
    if (base.origin_unreadable) return true;
    if (base.stale) return false;
    if (base.lock_refused) {
      count_left_unchanged(undone_kind::retry_later);
      return true;
    }
  }
  return true;
}

}  // namespace

bool names_jam_base(const char* path) {
  std::string host_dir;
  std::string_view leaf;
  if (!resolve_host_dir(path, host_dir, leaf) || leaf.empty()) return false;
  if (has_directory(host_dir, leaf)) return false;
  std::string found;
  auto named = [&](const char* extension, entry_kind kind) {
    std::string name(leaf);
    name += extension;
    return find_entry(host_dir, name, kind, found);
  };
  if (named(".JHR", regular_entry)) return true;
  // A header file that is no regular file (a FIFO, a directory, a link that
  // points nowhere) beside the other two still makes a base: opening it
  // says what is wrong, where the message path would find nothing and say
  // nothing.
  return named(".JHR", named_entry) && named(".JDT", named_entry) && named(".JDX", named_entry);
}

void scan_jam_base(const char* path, const char* label) {
  area_changed = 0;
  path_text longest;
  if (!copy_text(longest, path) || !append_text(longest, ".JHR") ||
      !copy_text(area_dir, directory_of(path))) {
    warn_area_too_long(path);
    return;
  }
  jam_open_base base;
  base.label = label;
  if (!open_jam_base(base, path)) {
    count_area_not_read(undone_kind_of(path_failure.error));
    return;
  }
  if (!load_jam_base(base)) {
    close_jam_base(base);
    count_area_not_read(base.load_failure);
    return;
  }
  ++run_tally.areas_processed;
  if (!settings.quiet)
    std::printf("Messages found:  %ld\n", static_cast<long>(messages_in_index(base)));
  // Read again, under the lock, when another program changed the base
  // between the first read and the lock; the second pass cannot be stale.
  run_tally_record before = run_tally;
  if (!scan_loaded_base(base)) {
    base.stale = false;
    area_changed = 0;
    run_tally = before;
    if (load_jam_base(base)) scan_loaded_base(base);
  }
  close_jam_base(base);
  if (base.handed_over && !settings.quiet) std::fputs("\n", stdout);
}
