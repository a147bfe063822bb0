#include "message/jam_rewriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "config/address_table.h"
#include "config/settings.h"
#include "message/current_area.h"
#include "message/origin_line.h"
#include "message/run_tally.h"
#include "message/tail_report.h"
#include "message/tail_rules.h"
#include "platform/diagnostic.h"
#include "platform/dir_search.h"
#include "platform/dos_path.h"
#include "platform/little_endian.h"
#include "platform/plain_file.h"
#include "platform/text_copy.h"

namespace {

constexpr tail_format jam_tail_format{"\r", false};
constexpr std::int64_t dword_end = 0xFFFFFFFFLL;

// The old text and the new tail, kept for the next message up to a bound.
// The new text is the old one up to the tail's place, then the new tail,
// written in one call without being copied together.
std::unique_ptr<char[]> old_text;
std::size_t old_room = 0;
std::string_view old_before_tail;
std::string new_tail;
constexpr std::size_t kept_room = 64 * 1024;

// Room for `n` bytes of old text; false when memory ran out.
bool reserve_old_text(std::size_t n) {
  if (n <= old_room && old_text) return true;
  std::size_t room = std::max({n, 2 * old_room, std::size_t{4096}});
  old_text.reset(new (std::nothrow) char[room]);
  old_room = old_text ? room : 0;
  return old_text != nullptr;
}

void warn(const jam_open_base& base, std::uint32_t number, const char* outcome) {
  diagnostic("Warning: could not rewrite %s#%lu; %s.\n", base.label,
             static_cast<unsigned long>(number), outcome);
}

int sender_index(std::string_view subfields) {
  std::string_view address;
  std::uint16_t net, node;
  if (!find_subfield(subfields, jam_oaddress, address)) return -1;
  if (!parse_net_node(address, net, node)) return -1;
  return find_own_address(net, node);
}

std::string_view area_origin_line() {
  std::int16_t length = origin_line_length;
  if (length < 0) length = 0;
  if (length > static_cast<std::int16_t>(sizeof origin_line)) length = sizeof origin_line;
  return std::string_view(origin_line, static_cast<std::size_t>(length));
}

// The origin line of the directory holding the base, built once a message
// needs it. Bases kept side by side share their directory's line, so it is
// kept for the next base in the same directory.
struct kept_origin {
  bool valid = false;
  path_text dir;
  char line[sizeof origin_line];
  std::int16_t length = 0;
};
kept_origin last_origin;

// False, with a warning, when the directory's origin file cannot be read.
bool build_base_origin_line() {
  if (!settings.origin_enabled) return true;
  if (last_origin.valid && text_of(last_origin.dir) == text_of(area_dir)) {
    std::memcpy(origin_line, last_origin.line, sizeof origin_line);
    origin_line_length = last_origin.length;
    return true;
  }
  path_text pattern;
  const char* found = nullptr;
  if (join_path(pattern, text_of(area_dir), "ORIGIN.*")) found = find_first(pattern, 0);
  if (!build_origin_line(found)) return false;
  last_origin.valid = copy_text(last_origin.dir, text_of(area_dir));
  std::memcpy(last_origin.line, origin_line, sizeof origin_line);
  last_origin.length = origin_line_length;
  return true;
}

// Points the header at a text in one write of TxtOffset and TxtLen.
bool point_header(jam_open_base& base, const jam_header_place& place, std::uint32_t offset,
                  std::uint32_t length, bool& partly) {
  unsigned char raw[8];
  write_le32(raw, offset);
  write_le32(raw + 4, length);
  return write_at(base.jhr, raw, sizeof raw, place.offset + jam_txt_offset_at, partly);
}

// Moves the header to the end of .JHR with the sysop's name and the new
// text's place. The order keeps every header that is not marked deleted
// reachable through the index at any moment: a packer walks the headers and
// would bring back one that no index record leads to. A kill between the
// second and the fourth write leaves the message marked deleted, both
// headers and texts whole. False when a write failed; `undone` tells
// whether the base is as it was (but for the bytes past the old end of
// .JHR), `text_free` whether no header that may be reached points at the
// new text, so that .JDT may be cut back.
bool move_header(jam_open_base& base, std::size_t record, const jam_header_place& place,
                 std::uint32_t offset, std::uint32_t length, bool& undone, bool& text_free) {
  undone = text_free = true;
  std::string moved;
  try {
    std::string subfields =
        replace_subfield(place.subfields, jam_receivername, text_of(sysop_name));
    jam_message_header h = place.header;
    h.subfield_len = static_cast<std::uint32_t>(subfields.size());
    h.txt_offset = offset;
    h.txt_len = length;
    h.attribute |= jam_deleted;
    moved.resize(jam_fixed_header_size);
    encode_message_header(h, reinterpret_cast<unsigned char*>(moved.data()));
    moved += subfields;
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::int64_t at = base.jhr_end;
  if (at + static_cast<std::int64_t>(moved.size()) > dword_end) return false;
  const std::uint32_t live = place.header.attribute;
  std::int64_t index_at = static_cast<std::int64_t>(record * jam_index_record_size);
  unsigned char raw[jam_index_record_size];
  encode_index_record({jam_name_crc(text_of(sysop_name)), static_cast<std::uint32_t>(at)}, raw);
  auto put_attribute = [&base](std::int64_t header_at, std::uint32_t value, bool& partly) {
    unsigned char bytes[4];
    write_le32(bytes, value);
    return write_at(base.jhr, bytes, sizeof bytes, header_at + jam_attribute_at, partly);
  };

  // Steps: 1 append the new header marked deleted, 2 mark the old one
  // deleted, 3 point the index record at the new one, 4 clear its mark.
  // `done` counts the steps that may have changed a byte.
  int done = 0;
  bool partly = false;
  bool ok = write_at(base.jhr, moved.data(), moved.size(), at, partly);
  if (ok) {
    done = 1;
    ok = put_attribute(place.offset, live | jam_deleted, partly);
  }
  if (ok) {
    done = 2;
    ok = write_at(base.jdx, raw, sizeof raw, index_at, partly);
  }
  if (ok) {
    done = 3;
    ok = put_attribute(at, live, partly);
  }
  if (ok) {
    base.jhr_end = at + static_cast<std::int64_t>(moved.size());
    return true;
  }
  if (partly) ++done;
  // Undone in reverse, each undo a state the steps pass through; the first
  // undo that fails stops the others, which would leave a header that is
  // not marked deleted but unreachable.
  bool back = true;
  if (done >= 4) back = put_attribute(at, live | jam_deleted, partly);
  bool index_back = done < 3;
  if (back && done >= 3) {
    back = write_at(base.jdx, base.jdx_bytes.data() + index_at, sizeof raw, index_at);
    index_back = back;
  }
  if (back && done >= 2) back = put_attribute(place.offset, live, partly);
  // Only once the index record no longer leads past the old end may the
  // new header go; else it stays, with its text, and the next append goes
  // past it.
  bool cut = done == 0 || (index_back && cut_file(base.jhr, at));
  if (!cut) base.jhr_end = at + static_cast<std::int64_t>(moved.size());
  undone = back && cut;
  text_free = cut;
  return false;
}

// What happened to a message that was to get a new text.
enum class write_end { written, left_unchanged, damaged, not_locked };

write_end write_new_text(jam_open_base& base, std::size_t record, const jam_header_place& place,
                         bool rename) {
  if (!lock_jam_base(base)) return write_end::not_locked;
  if (base.stale) return write_end::not_locked;
  if (!count_jam_change(base)) {
    // One warning for the base; each message it leaves is counted.
    count_left_unchanged(undone_kind::retry_later);
    return write_end::not_locked;
  }
  std::int64_t at = base.jdt_end;
  std::size_t size = old_before_tail.size() + new_tail.size();
  if (at + static_cast<std::int64_t>(size) > dword_end) return write_end::left_unchanged;
  auto offset = static_cast<std::uint32_t>(at);
  auto length = static_cast<std::uint32_t>(size);
  // The old text stays where it is until the header points elsewhere: a run
  // killed at any moment leaves the message old or wholly new (or, in a
  // header move, marked deleted: see move_header). A completed
  // write is enough for that (the page cache outlives the process); an fsync
  // per message would cost more than the whole rewrite, and the *.MSG path
  // makes the same promise.
  bool ok = write_two_at(base.jdt, old_before_tail.data(), old_before_tail.size(), new_tail.data(),
                         new_tail.size(), at);
  bool undone = true, text_free = true;
  if (ok && rename) {
    ok = move_header(base, record, place, offset, length, undone, text_free);
  } else if (ok) {
    bool partly = false;
    ok = point_header(base, place, offset, length, partly);
    if (!ok && partly) {
      undone = point_header(base, place, place.header.txt_offset, place.header.txt_len, partly);
      text_free = undone;
    }
  }
  if (ok) {
    base.jdt_end = at + length;
    base.changed = true;
    return write_end::written;
  }
  if (text_free) undone = cut_file(base.jdt, at) && undone;
  if (undone) return write_end::left_unchanged;
  // What the failed writes left stays counted.
  base.changed = true;
  if (!text_free) base.jdt_end = at + length;
  return write_end::damaged;
}

}  // namespace

void forget_kept_origin_line() {
  last_origin = kept_origin{};
}

bool rewrite_jam_message(jam_open_base& base, std::size_t record, std::uint32_t number,
                         const jam_header_place& place) {
  int match_index = sender_index(place.subfields);
  if (!sender_accepted(match_index)) return true;
  if (!settings.quiet) {
    std::printf("\rProcessing %s#%lu     ", base.label, static_cast<unsigned long>(number));
  }
  const jam_message_header& h = place.header;
  // Texts lie below the size at load; what this run appended is no message's.
  std::int64_t text_size = base.jdt_size_at_load;
  if (h.txt_offset > text_size || text_size - h.txt_offset < h.txt_len) {
    diagnostic(
        "Warning: JAM message %s#%lu is damaged (text outside the text file); left "
        "unchanged.\n",
        base.label, static_cast<unsigned long>(number));
    count_left_unchanged(undone_kind::needs_sysop);
    return true;
  }
  bool composed = false;
  tail_decision d;
  std::string_view receiver;
  bool rename = false;
  try {
    if (reserve_old_text(h.txt_len) && read_at(base.jdt, old_text.get(), h.txt_len, h.txt_offset)) {
      std::string_view old(old_text.get(), h.txt_len);
      text_lines text{old};
      line_source lines = text_line_source(text);
      d = find_tail(lines, match_index);
      if (d.verdict != tail_verdict::rewrite) return true;
      if (!base.origin_built) {
        base.origin_unreadable = !build_base_origin_line();
        base.origin_built = true;
      }
      if (base.origin_unreadable) return true;
      rename =
          find_subfield(place.subfields, jam_receivername, receiver) && renames_sysop(d, receiver);
      if (!rename && tail_already_done(d, area_origin_line())) return false;
      old_before_tail = old.substr(0, static_cast<std::size_t>(d.write_offset));
      new_tail.clear();
      composed = compose_tail(d, lines, area_origin_line(), jam_tail_format, new_tail);
      if (composed && leaves_origin_for_later(new_tail, area_origin_line())) return true;
      // Appending the text it holds would change nothing but the size of .JDT.
      if (composed && !rename && old.substr(old_before_tail.size()) == new_tail) return false;
    }
  } catch (const std::bad_alloc&) {
    composed = false;
  }
  if (!composed) {
    // Out of memory, or .JDT could not be read: neither is the message's fault.
    warn(base, number, "left unchanged");
    count_left_unchanged(undone_kind::retry_later);
    return true;
  }
  if (settings.dry_run) {
    // Shown, not written: the base is neither locked nor changed.
    char shown[sizeof(path_text) + 16];
    std::snprintf(shown, sizeof shown, "%s#%lu", base.label, static_cast<unsigned long>(number));
    std::string_view old(old_text.get(), h.txt_len);
    report_would_rewrite(shown, old.substr(old_before_tail.size()), new_tail);
    return true;
  }
  switch (write_new_text(base, record, place, rename)) {
    case write_end::written:
      ++run_tally.messages_rewritten;
      break;
    case write_end::left_unchanged:
      // The files are open for update: a write fails for space, a limit or I/O.
      warn(base, number, "left unchanged");
      count_left_unchanged(undone_kind::retry_later);
      break;
    case write_end::damaged:
      warn(base, number, "it may be damaged");
      count_left_unchanged(undone_kind::needs_sysop);
      break;
    case write_end::not_locked:
      break;
  }
  if (old_room > kept_room) {
    old_text.reset();
    old_room = 0;
  }
  if (new_tail.capacity() > kept_room) std::string().swap(new_tail);
  return true;
}
