#include "message/jam_area.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "message/jam_base.h"
#include "message/jam_open_base.h"
#include "message/jam_text_write.h"
#include "message/run_warnings.h"
#include "platform/diagnostic.h"
#include "platform/dos_path.h"
#include "platform/host_path.h"
#include "platform/little_endian.h"
#include "platform/path_failure.h"
#include "platform/plain_file.h"
#include "platform/text_copy.h"

namespace {

constexpr tail_format jam_tail_format{"\r", false};

// Texts are read in pieces of this size where the messages to read lie
// close together: a few reads a base instead of one a message.
constexpr std::size_t text_window = 16 * 1024;
// Closer than this after the last text read, the next one is read with
// what follows it.
constexpr std::int64_t near_text = 16 * 1024;

// The new texts of a batch go to .JDT in one append; a message too large
// for it, or one whose header moves, is written alone.
constexpr std::size_t batch_room = 16 * 1024;
constexpr std::size_t batch_messages = 128;

// A message whose new text waits in the batch.
struct jam_pending {
  std::size_t record;
  std::uint32_t number;
  std::uint32_t header_at, old_offset, old_length;  // its header, for the switch and its undo
  std::uint32_t length;                             // of its new text
};

struct jam_area {
  jam_open_base base;
  std::string path;      // the base's path, as the areas file names it
  std::string jdt_path;  // its text file
  std::size_t next_record = 0;
  jam_header_place place;  // of the message in hand
  // Old texts as read from .JDT (its size is the room; the run's text
  // buffer while the base is open): `held` bytes from `held_at`.
  std::string old_text;
  std::int64_t held_at = 0;
  std::size_t held = 0;
  std::int64_t last_text_end = -1;
  // The new texts of `pending`, one after the other: the run's batch buffer
  // while the base is open.
  std::string batch;
  std::vector<jam_pending> pending;
  // Every way out of a scan lets go of the lock and closes the files.
  ~jam_area() { close_jam_base(base); }
};

jam_area& area_of(void* base) {
  return *static_cast<jam_area*>(base);
}

// Room for `n` bytes of old text; false when memory ran out.
bool reserve_old_text(jam_area& a, std::size_t n) {
  a.held = 0;
  if (n <= a.old_text.size()) return true;
  try {
    a.old_text.resize(std::max({n, std::min(2 * a.old_text.size(), kept_room), std::size_t{4096}}));
  } catch (const std::bad_alloc&) {
    std::string().swap(a.old_text);
    return false;
  }
  return true;
}

void forget_batch(jam_area& a) {
  a.batch.clear();
  a.pending.clear();
}

// What a write's end means for the scan; the ends the base warned about
// are counted here.
write_end scan_end(run_context& ctx, base_message& m, jam_write_end end) {
  switch (end) {
    case jam_write_end::written:
      return write_end::written;
    case jam_write_end::left_unchanged:
      // The files are open for update: a write fails for space, a limit or I/O.
      m.undone = undone_kind::retry_later;
      return write_end::left_unchanged;
    case jam_write_end::damaged:
      return write_end::damaged;
    case jam_write_end::not_counted:
      // One warning for the base; each message it leaves is counted.
      count_left_unchanged(ctx.tally, undone_kind::retry_later);
      return write_end::not_written;
    case jam_write_end::stale:
      return write_end::again;
    case jam_write_end::lock_refused:
      count_left_unchanged(ctx.tally, undone_kind::retry_later);
      return write_end::refused;
  }
  return write_end::damaged;
}

// The header place a switch needs: where it is and the text it points at.
jam_header_place place_of(const jam_pending& p) {
  jam_header_place place;
  place.offset = p.header_at;
  place.header.txt_offset = p.old_offset;
  place.header.txt_len = p.old_length;
  return place;
}

// Writes the batch: every new text in one append, then each header switched
// by a write of its own, so that a kill leaves each message old or wholly
// new. Where the append fails, the base is put back as it was and each
// message is tried alone, as many as fit. Each is reported as it ends.
void flush_batch(run_context& ctx, jam_area& a) {
  if (a.pending.empty()) return;
  jam_open_base& base = a.base;
  std::int64_t at = 0;
  const jam_write_end appended = append_texts(base, a.batch, at);
  // Past the last text a header may point at: what follows is cut away.
  std::int64_t standing = at;
  std::int64_t next = at;
  for (const jam_pending& p : a.pending) {
    base_message m;
    m.numbered_in = a.path;
    m.number = p.number;
    m.file = a.jdt_path;
    jam_write_end end = appended;
    const jam_header_place place = place_of(p);
    if (appended == jam_write_end::written) {
      end = switch_header(base, place, static_cast<std::uint32_t>(next), p.length);
      next += p.length;
      if (end != jam_write_end::left_unchanged) standing = next;
    } else if (appended == jam_write_end::left_unchanged) {
      const std::string_view text(a.batch.data() + (next - at), p.length);
      next += p.length;
      end = write_new_text(base, p.record, place, {text, {}, false, {}});
    }
    report_write(ctx, m, scan_end(ctx, m, end));
  }
  if (appended == jam_write_end::written && standing < base.jdt_end &&
      cut_file(base.jdt, standing)) {
    base.jdt_end = standing;
  }
  forget_batch(a);
}

bool is_new(std::uint32_t attribute) {
  return (attribute & jam_local) && !(attribute & (jam_sent | jam_deleted));
}

// Written first, the batch's reports keep the messages' order.
void warn_damaged(run_context& ctx, jam_area& a, std::uint32_t number, const char* fault) {
  flush_batch(ctx, a);
  const jam_open_base& base = a.base;
  warning("JAM message %s#%lu is damaged (%s); left unchanged.", base.label,
          static_cast<unsigned long>(number), fault);
  count_left_unchanged(ctx.tally, undone_kind::needs_sysop);
}

// The header at `offset`: its attribute, and when it is new the whole of it.
// False when .JHR could not be read on.
bool read_header(run_context& ctx, jam_area& a, std::uint32_t offset, std::uint32_t number,
                 bool& is_new_one, jam_header_place& place) {
  jam_open_base& base = a.base;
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
  if (fault != jam_header_fault::none) warn_damaged(ctx, a, number, jam_fault_text(fault));
  return true;
}

bool open_area(run_context& ctx, void*& base, std::int32_t& messages) {
  const std::string& path = ctx.area.path;
  path_text longest;
  if (!copy_text(longest, path) || !append_text(longest, ".JHR") ||
      ctx.area.dir.size() >= sizeof(path_text)) {
    warn_area_too_long(ctx, path);
    return false;
  }
  auto* a = new jam_area;
  a->path = path;
  a->jdt_path = path + ".JDT";
  a->base.label = a->path.c_str();
  if (!open_jam_base(a->base, a->path.c_str())) {
    delete a;
    count_area_not_read(ctx.tally, undone_kind_of(path_failure.error));
    return false;
  }
  if (!load_jam_base(a->base)) {
    count_area_not_read(ctx.tally, a->base.load_failure);
    delete a;
    return false;
  }
  a->old_text.swap(ctx.buffers.text);
  a->batch.swap(ctx.buffers.batch);
  messages = a->base.messages;
  base = a;
  return true;
}

bool next_message(run_context& ctx, void* base_state, base_message& m) {
  jam_area& a = area_of(base_state);
  jam_open_base& base = a.base;
  jam_index_record r;
  bool failed = false;
  for (; jdx_record_at(base, a.next_record, r, failed); ++a.next_record) {
    if (r.hdr_offset == jam_no_message) continue;
    auto number = static_cast<std::uint32_t>(base.header.base_msg_num + a.next_record);
    bool new_one = false;
    if (!read_header(ctx, a, r.hdr_offset, number, new_one, a.place)) {
      flush_batch(ctx, a);  // its reports come first, in the messages' order
      warning("cannot read JAM base %s; left unchanged from there.", base.label);
      count_left_unchanged(ctx.tally, undone_kind::retry_later);
      return false;
    }
    if (!new_one) continue;
    m.place = a.next_record++;
    m.numbered_in = a.path;
    m.number = number;
    m.file = a.jdt_path;
    return true;
  }
  if (failed) {
    flush_batch(ctx, a);
    warning("cannot read JAM base %s; left unchanged from there.", base.label);
    count_left_unchanged(ctx.tally, undone_kind::retry_later);
  }
  return false;
}

open_end open_message(run_context&, void* base, base_message& m) {
  const jam_header_place& place = area_of(base).place;
  std::string_view address;
  m.has_sender = find_subfield(place.subfields, jam_oaddress, address) &&
                 parse_net_node(address, m.net, m.node);
  if (!find_subfield(place.subfields, jam_receivername, m.to_name)) m.to_name = {};
  return open_end::opened;
}

// Reads the text into old_text: with what follows it where the last text
// read ended shortly before, else alone. True when the text is held.
bool hold_text(jam_area& a, std::uint32_t offset, std::uint32_t length) {
  const std::int64_t end = std::int64_t{offset} + length;
  if (offset >= a.held_at && end <= a.held_at + static_cast<std::int64_t>(a.held)) return true;
  std::size_t n = length;
  if (a.last_text_end >= 0 && offset >= a.last_text_end && offset - a.last_text_end <= near_text) {
    const std::int64_t rest = a.base.jdt_size_at_load - offset;
    n = static_cast<std::size_t>(std::min<std::int64_t>(
        rest, static_cast<std::int64_t>(std::max<std::size_t>(length, text_window))));
  }
  errno = 0;
  if (!reserve_old_text(a, n)) {
    errno = ENOMEM;
    return false;
  }
  if (!read_at(a.base.jdt, a.old_text.data(), n, offset)) return false;
  a.held_at = offset;
  a.held = n;
  return true;
}

read_end read_text(run_context& ctx, void* base, base_message& m) {
  jam_area& a = area_of(base);
  const jam_message_header& h = a.place.header;
  // Texts lie below the size at load; what this run appended is no message's.
  std::int64_t text_size = a.base.jdt_size_at_load;
  if (h.txt_offset > text_size || text_size - h.txt_offset < h.txt_len) {
    warn_damaged(ctx, a, static_cast<std::uint32_t>(a.base.header.base_msg_num + m.place),
                 "text outside the text file");
    return read_end::skipped;
  }
  if (hold_text(a, h.txt_offset, h.txt_len)) {
    a.last_text_end = std::int64_t{h.txt_offset} + h.txt_len;
    m.text = std::string_view(a.old_text.data() + (h.txt_offset - a.held_at), h.txt_len);
    m.text_base = 0;
    return read_end::read;
  }
  const int error = errno;
  a.held = 0;
  flush_batch(ctx, a);  // its reports come before the scan's warning
  // Out of memory, or .JDT could not be read: neither is the message's fault.
  record_file_failure(a.jdt_path, error, "could not be read to its end");
  return read_end::failed;
}

write_end write_tail(run_context& ctx, void* base, base_message& m, const tail_write& w) {
  jam_area& a = area_of(base);
  const std::string_view before = m.text.substr(0, w.keep);
  const std::size_t size = before.size() + w.tail.size();
  if (jam_write_end ready = ready_for_change(a.base); ready != jam_write_end::written) {
    return scan_end(ctx, m, ready);
  }
  const bool alone = w.rename || size > batch_room;
  if (alone || a.batch.size() + size > batch_room || a.pending.size() == batch_messages) {
    flush_batch(ctx, a);
  }
  // A moved header is written alone (its steps are its own), and so is a
  // text larger than the batch.
  if (!alone) {
    bool room = true;
    try {
      a.batch.reserve(batch_room);
      a.pending.reserve(batch_messages);
    } catch (const std::bad_alloc&) {
      room = false;
    }
    if (room) {
      a.batch.append(before).append(w.tail);
      a.pending.push_back({m.place, m.number, a.place.offset, a.place.header.txt_offset,
                           a.place.header.txt_len, static_cast<std::uint32_t>(size)});
      return write_end::deferred;
    }
  }
  jam_text_write t{before, w.tail, w.rename, ctx.settings.sysop_name};
  return scan_end(ctx, m, write_new_text(a.base, m.place, a.place, t));
}

void release_message(run_context&, void* base, base_message&) {
  jam_area& a = area_of(base);
  if (a.old_text.size() > kept_room) {
    std::string().swap(a.old_text);
    a.held = 0;
  }
}

bool reload_area(run_context&, void* base) {
  jam_area& a = area_of(base);
  a.base.stale = false;
  a.next_record = 0;
  a.held = 0;
  a.last_text_end = -1;
  forget_batch(a);
  return load_jam_base(a.base);
}

void flush_area(run_context& ctx, void* base) {
  flush_batch(ctx, area_of(base));
}

void close_area(run_context& ctx, void* base) {
  jam_area& a = area_of(base);
  a.old_text.swap(ctx.buffers.text);
  a.batch.clear();
  a.batch.swap(ctx.buffers.batch);
  delete &a;
}

}  // namespace

std::string_view jam_base_dir(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
}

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

const base_kind jam_base_kind{
    jam_tail_format, false,      open_area,       next_message, open_message, read_text,
    nullptr,         write_tail, release_message, reload_area,  close_area,   flush_area,
};
