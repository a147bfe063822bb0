#include "message/jam_text_write.h"

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>

#include "platform/host_file.h"
#include "platform/host_path.h"
#include "platform/little_endian.h"
#include "platform/path_failure.h"
#include "platform/plain_file.h"
#include "platform/text_copy.h"

namespace {

constexpr std::int64_t dword_end = 0xFFFFFFFFLL;

// The first write of a change that failed: which file, and why.
struct write_failure {
  const char* extension = nullptr;
  int error = 0;
};

void note_failure(write_failure& f, const char* extension) {
  if (f.extension) return;
  f.extension = extension;
  f.error = errno;
}

// One overwrite in place of a change that is made in steps: its bytes, and
// the bytes it replaces, which undo it.
struct overwrite_step {
  host_file fd;
  const char* extension;
  const unsigned char* bytes;
  const unsigned char* old_bytes;
  std::size_t size;
  std::int64_t at;
};

// Writes the steps in order; on a failure, undoes in reverse those that may
// have changed a byte, each undo a state the steps pass through, and stops
// at the first undo that fails. Returns the number of steps whose bytes may
// still stand: 0 when all is as it was; `steps_count` when all were written.
std::size_t overwrite_in_steps(const overwrite_step* steps, std::size_t steps_count,
                               write_failure& failure) {
  std::size_t done = 0;
  bool partly = false;
  for (; done < steps_count; ++done) {
    const overwrite_step& s = steps[done];
    if (!write_at(s.fd, s.bytes, s.size, s.at, partly)) break;
  }
  if (done == steps_count) return done;
  note_failure(failure, steps[done].extension);
  if (partly) ++done;
  while (done > 0) {
    const overwrite_step& s = steps[done - 1];
    if (!write_at(s.fd, s.old_bytes, s.size, s.at)) break;
    --done;
  }
  return done;
}

// Points the header at a text in one write of TxtOffset and TxtLen. False
// when that failed; `undone` tells whether the header is as it was.
bool point_header(jam_open_base& base, const jam_header_place& place, std::uint32_t offset,
                  std::uint32_t length, write_failure& failure, bool& undone) {
  unsigned char now[8], old[8];
  write_le32(now, offset);
  write_le32(now + 4, length);
  write_le32(old, place.header.txt_offset);
  write_le32(old + 4, place.header.txt_len);
  const overwrite_step step{
      base.jhr, ".JHR",     now,
      old,      sizeof now, static_cast<std::int64_t>(place.offset + jam_txt_offset_at)};
  const std::size_t standing = overwrite_in_steps(&step, 1, failure);
  undone = standing == 0;
  return standing == 1;
}

// The moved header: the sysop's name as recipient, the new text's place,
// marked deleted until the index leads to it. False when memory ran out.
bool moved_header(const jam_header_place& place, std::string_view recipient, std::uint32_t offset,
                  std::uint32_t length, std::string& moved) {
  try {
    std::string subfields = replace_subfield(place.subfields, jam_receivername, recipient);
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
  return true;
}

// Moves the header to the end of .JHR with the sysop's name and the new
// text's place. The order keeps every header that is not marked deleted
// reachable through the index at any moment: a packer walks the headers and
// would bring back one that no index record leads to. Steps: append the new
// header marked deleted, mark the old one deleted, point the index record at
// the new one, clear its mark. False when a write failed; `undone` tells
// whether the base is as it was (but for the bytes past the old end of
// .JHR), `text_free` whether no header that may be reached points at the
// new text, so that .JDT may be cut back.
bool move_header(jam_open_base& base, std::size_t record, const jam_header_place& place,
                 std::string_view recipient, std::uint32_t offset, std::uint32_t length,
                 write_failure& failure, bool& undone, bool& text_free) {
  undone = text_free = true;
  // The record as the scan found it, to put back.
  unsigned char old_index[jam_index_record_size];
  jam_index_record was;
  bool failed = false;
  if (!jdx_record_at(base, record, was, failed)) {
    failure = {".JDX", failed ? EIO : EINVAL};
    return false;
  }
  encode_index_record(was, old_index);
  std::string moved;
  if (!moved_header(place, recipient, offset, length, moved)) {
    failure = {".JHR", ENOMEM};
    return false;
  }
  const std::int64_t at = base.jhr_end;
  if (at + static_cast<std::int64_t>(moved.size()) > dword_end) {
    failure = {".JHR", EFBIG};
    return false;
  }
  bool partly = false;
  if (!write_at(base.jhr, moved.data(), moved.size(), at, partly)) {
    note_failure(failure, ".JHR");
    undone = text_free = !partly || cut_file(base.jhr, at);
    if (!text_free) base.jhr_end = at + static_cast<std::int64_t>(moved.size());
    return false;
  }
  unsigned char live[4], deleted[4], new_index[jam_index_record_size];
  write_le32(live, place.header.attribute);
  write_le32(deleted, place.header.attribute | jam_deleted);
  encode_index_record({jam_name_crc(recipient), static_cast<std::uint32_t>(at)}, new_index);
  const std::int64_t index_at = static_cast<std::int64_t>(record * jam_index_record_size);
  const overwrite_step steps[] = {
      {base.jhr, ".JHR", deleted, live, 4,
       static_cast<std::int64_t>(place.offset + jam_attribute_at)},
      {base.jdx, ".JDX", new_index, old_index, jam_index_record_size, index_at},
      {base.jhr, ".JHR", live, deleted, 4, at + static_cast<std::int64_t>(jam_attribute_at)},
  };
  const std::size_t standing = overwrite_in_steps(steps, 3, failure);
  if (standing == 3) {
    base.jhr_end = at + static_cast<std::int64_t>(moved.size());
    return true;
  }
  // Only once the index record no longer leads past the old end may the
  // new header go; else it stays, with its text, and the next append goes
  // past it.
  const bool index_back = standing < 2;
  const bool cut = index_back && cut_file(base.jhr, at);
  if (!cut) base.jhr_end = at + static_cast<std::int64_t>(moved.size());
  undone = standing == 0 && cut;
  text_free = cut;
  return false;
}

// Records for the hint line why the change failed.
void record_write_failure(const jam_open_base& base, const write_failure& failure) {
  std::string path(base.label);
  path += failure.extension ? failure.extension : ".JDT";
  record_file_failure(path, failure.error, "could not be written to its end");
}

}  // namespace

jam_write_end ready_for_change(jam_open_base& base) {
  if (!lock_jam_base(base)) return jam_write_end::lock_refused;
  if (base.stale) return jam_write_end::stale;
  if (!count_jam_change(base)) return jam_write_end::not_counted;
  return jam_write_end::written;
}

jam_write_end append_texts(jam_open_base& base, std::string_view texts, std::int64_t& at) {
  at = base.jdt_end;
  const auto size = static_cast<std::int64_t>(texts.size());
  if (at + size > dword_end) {
    record_write_failure(base, {".JDT", EFBIG});
    return jam_write_end::left_unchanged;
  }
  bool partly = false;
  if (write_at(base.jdt, texts.data(), texts.size(), at, partly)) {
    base.jdt_end = at + size;
    return jam_write_end::written;
  }
  write_failure failure;
  note_failure(failure, ".JDT");
  record_write_failure(base, failure);
  if (!partly || cut_file(base.jdt, at)) return jam_write_end::left_unchanged;
  // No header points into what stands; the next append goes past it.
  base.jdt_end = at + size;
  base.changed = true;
  return jam_write_end::damaged;
}

jam_write_end switch_header(jam_open_base& base, const jam_header_place& place,
                            std::uint32_t offset, std::uint32_t length) {
  write_failure failure;
  bool undone = true;
  if (point_header(base, place, offset, length, failure, undone)) {
    base.changed = true;
    return jam_write_end::written;
  }
  record_write_failure(base, failure);
  if (undone) return jam_write_end::left_unchanged;
  base.changed = true;
  return jam_write_end::damaged;
}

jam_write_end write_new_text(jam_open_base& base, std::size_t record, const jam_header_place& place,
                             const jam_text_write& text) {
  if (jam_write_end ready = ready_for_change(base); ready != jam_write_end::written) return ready;
  const std::int64_t at = base.jdt_end;
  const std::size_t size = text.before.size() + text.tail.size();
  write_failure failure;
  if (at + static_cast<std::int64_t>(size) > dword_end) {
    record_write_failure(base, {".JDT", EFBIG});
    return jam_write_end::left_unchanged;
  }
  const auto offset = static_cast<std::uint32_t>(at);
  const auto length = static_cast<std::uint32_t>(size);
  // A completed write is enough for a kill (the page cache outlives the
  // process); an fsync per message would cost more than the whole rewrite.
  bool ok = write_two_at(base.jdt, text.before.data(), text.before.size(), text.tail.data(),
                         text.tail.size(), at);
  if (!ok) note_failure(failure, ".JDT");
  bool undone = true, text_free = true;
  if (ok && text.rename) {
    ok = move_header(base, record, place, text.recipient, offset, length, failure, undone,
                     text_free);
  } else if (ok) {
    ok = point_header(base, place, offset, length, failure, undone);
    text_free = undone;
  }
  if (ok) {
    base.jdt_end = at + length;
    base.changed = true;
    return jam_write_end::written;
  }
  record_write_failure(base, failure);
  if (text_free) undone = cut_file(base.jdt, at) && undone;
  if (undone) return jam_write_end::left_unchanged;
  // What the failed writes left stays counted.
  base.changed = true;
  if (!text_free) base.jdt_end = at + length;
  return jam_write_end::damaged;
}
