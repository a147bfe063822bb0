#include "message/rewriter.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "config/address_table.h"
#include "config/settings.h"
#include "message/line_reader.h"
#include "message/origin_line.h"
#include "message/run_tally.h"
#include "message/tail_report.h"
#include "message/tail_rules.h"
#include "platform/diagnostic.h"
#include "platform/failure_kind.h"
#include "platform/host_path.h"
#include "platform/path_failure.h"
#include "platform/record_lock.h"
#include "platform/text_copy.h"

namespace {

// The new tail, kept for the next message up to a bound: a message then
// costs no allocation, and a huge trailer does not keep its memory.
std::string new_tail;
constexpr std::size_t kept_tail_room = 16 * 1024;
// The held blocks, copied out when a failed rewrite is put back.
unsigned char held_copy[held_blocks * text_block_size];

// The warning for a message the run could not rewrite, with the hint line
// for the failure in path_failure; the message counts as left unchanged.
void warn(const char* path, const char* outcome, undone_kind kind) {
  diagnostic("Warning: could not rewrite %s; %s.\n", path, outcome);
  print_path_hint();
  count_left_unchanged(kind);
}

// Records why the open message at `path` failed: `error` (errno), or none
// for a text that could not be read to its true end.
void record_message_failure(const char* path, int error) {
  record_file_failure(path, error, "could not be read to its end");
}

bool next_message_line(line_source& source, char* buffer, int max) {
  bool got = next_line(buffer, max);
  source.line_offset = line_reader.line_offset;
  source.read_failed = line_reader.read_failed;
  return got;
}

// What a failed rewrite needs to put the message back as it was.
struct old_state {
  std::int32_t write_offset = 0;
  std::int32_t end = 0;                       // the old length
  std::unique_ptr<unsigned char[]> far_tail;  // the old tail when the blocks no longer hold it
  bool header_written = false;
  message_header header;
};

// How far a rewrite of the open message went.
enum class rewrite_end {
  untouched,
  already_done,  // holds the tail this run would write
  not_writable,  // opened for reading only, and to be rewritten
  unreadable,
  out_of_memory,
  in_use,
  shown,
  written,
  write_failed
};

// The area's origin line as built, its length kept within the buffer.
std::string_view area_origin_line() {
  std::int16_t length = origin_line_length;
  if (length < 0) length = 0;
  if (length > static_cast<std::int16_t>(sizeof origin_line)) length = sizeof origin_line;
  return std::string_view(origin_line, static_cast<std::size_t>(length));
}

// Writes the old tail (and header) back through a fresh stream, since the
// failed one may still hold bytes it could not write, and restores the old
// length. Never needs more disk space than the message had.
void put_back(const char* path, const old_state& old) {
  int error = last_file_error;  // why the rewrite failed
  std::int32_t size = old.end - old.write_offset;
  const unsigned char* bytes = old.far_tail.get();
  if (!bytes) {
    copy_held_text(old.write_offset, held_copy, size);
    bytes = held_copy;
  }
  dos_file* f = open_file(path, "r+b");
  bool ok = f && seek_file(*f, old.write_offset) &&
            write_bytes(*f, bytes, static_cast<std::size_t>(size));
  if (ok && old.header_written) {
    unsigned char raw[message_header_size];
    encode_header(old.header, raw);
    ok = seek_file(*f, 0) && write_bytes(*f, raw, sizeof raw);
  }
  ok = ok && flush_file(*f) && set_file_length(*f, old.end);
  if (f) ok = close_file(f) && ok;
  // A put-back that fails too names its own failure; an open records it.
  if (ok || f) record_message_failure(path, ok ? error : last_file_error);
  if (ok) {
    warn(path, "left unchanged", undone_kind_of(error));
  } else {
    warn(path, "it may be damaged", undone_kind::needs_sysop);
  }
}

// Writes `tail` over the open message from the decision's write offset, and
// the header when `rename` (the sysop) says so; fills `old` first.
rewrite_end write_tail(const tail_decision& d, std::string_view tail, bool rename, old_state& old) {
  dos_file& message = *line_reader.message;
  message_header& header = line_reader.header;
  // Held until the message is closed; one system call.
  if (!lock_whole_file(message)) return rewrite_end::in_use;
  old.write_offset = d.write_offset;
  old.end = line_reader.text_end;
  old.header = header;
  if (!text_held(d.write_offset)) {
    std::size_t size = static_cast<std::size_t>(old.end - d.write_offset);
    old.far_tail.reset(new (std::nothrow) unsigned char[size]);
    if (!old.far_tail) return rewrite_end::out_of_memory;
    if (!seek_file(message, d.write_offset) ||
        read_block(message, old.far_tail.get(), size) != size) {
      return rewrite_end::unreadable;
    }
  }
  bool ok = seek_file(message, d.write_offset) && write_bytes(message, tail.data(), tail.size());
  if (rename) {
    copy_text(header.toUserName, text_of(sysop_name));
    unsigned char raw[message_header_size];
    encode_header(header, raw);
    old.header_written = true;
    ok = ok && seek_file(message, 0) && write_bytes(message, raw, sizeof raw);
  }
  std::int32_t new_length = d.write_offset + static_cast<std::int32_t>(tail.size());
  // A tail that ends past the old end has made the length right already.
  ok = ok && flush_file(message) && (new_length >= old.end || set_file_length(message, new_length));
  return ok ? rewrite_end::written : rewrite_end::write_failed;
}

// The dry run's stand-in for write_tail: shows the old tail (up to and
// including its NUL) and the new one, and writes nothing.
rewrite_end show_tail(const char* path, const tail_decision& d, std::string_view tail) {
  dos_file& message = *line_reader.message;
  if (whole_file_locked_by_other(message)) return rewrite_end::in_use;
  std::int32_t size = line_reader.text_end - d.write_offset;
  std::string old_tail(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(old_tail.data());
  if (text_held(d.write_offset)) {
    copy_held_text(d.write_offset, bytes, size);
  } else if (!seek_file(message, d.write_offset) ||
             read_block(message, bytes, old_tail.size()) != old_tail.size()) {
    return rewrite_end::unreadable;
  }
  if (std::size_t nul = old_tail.find('\0'); nul != std::string::npos) old_tail.resize(nul + 1);
  report_would_rewrite(path, old_tail, tail);
  return rewrite_end::shown;
}

// True when the open message holds `tail` from the decision's write offset
// to its end: writing it would change nothing.
bool holds_tail(const tail_decision& d, std::string_view tail) {
  std::int32_t size = line_reader.text_end - d.write_offset;
  if (size < 0 || static_cast<std::size_t>(size) != tail.size()) return false;
  std::string old_tail(tail.size(), '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(old_tail.data());
  if (text_held(d.write_offset)) {
    copy_held_text(d.write_offset, bytes, size);
  } else if (!seek_file(*line_reader.message, d.write_offset) ||
             read_block(*line_reader.message, bytes, old_tail.size()) != old_tail.size()) {
    return false;
  }
  return old_tail == tail;
}

// Decides, composes and writes the tail of the message open in line_reader
// (for update unless `read_only`).
rewrite_end rewrite_open_message(const char* path, old_state& old, bool read_only) {
  const message_header& header = line_reader.header;
  int match_index = find_own_address(header.origNet, header.origNode);
  if (!sender_accepted(match_index)) return rewrite_end::untouched;
  if (!settings.quiet) std::printf("\rProcessing %s     ", path);

  line_source lines;
  lines.next = next_message_line;
  tail_decision d = find_tail(lines, match_index);
  if (d.verdict == tail_verdict::read_failed) return rewrite_end::unreadable;
  if (d.verdict != tail_verdict::rewrite) return rewrite_end::untouched;
  const bool rename = renames_sysop(d, text_of(header.toUserName));
  if (!rename && tail_already_done(d, area_origin_line())) return rewrite_end::already_done;

  new_tail.clear();
  if (!compose_tail(d, lines, area_origin_line(), msg_tail_format, new_tail)) {
    return rewrite_end::out_of_memory;
  }
  if (lines.read_failed) return rewrite_end::unreadable;
  if (leaves_origin_for_later(new_tail, area_origin_line())) return rewrite_end::untouched;
  if (!rename && holds_tail(d, new_tail)) return rewrite_end::already_done;
  if (read_only) return rewrite_end::not_writable;
  if (settings.dry_run) return show_tail(path, d, new_tail);
  return write_tail(d, new_tail, rename, old);
}

}  // namespace

bool rewrite_message(const char* path, bool listed_regular) {
  bool read_only = false;
  path_failure_record update_failure;
  if (!open_message(path, listed_regular)) {
    // One that is gone goes nowhere.
    if (path_failure.error == ENOENT && path_failure.reason.empty()) return true;
    // One that may not be written may still need no change: read it to see.
    update_failure = path_failure;
    read_only =
        lacks_write_access(update_failure.error) && open_message(path, listed_regular, false);
    if (!read_only) {
      // Unseen, it may be an own message going out with its old tail.
      path_failure = update_failure;
      warn(path, "left unchanged", undone_kind_of(path_failure.error));
      return true;
    }
  }
  last_file_error = 0;
  old_state old;
  rewrite_end end = rewrite_open_message(path, old, read_only);
  bool closed = close_message();
  if (end == rewrite_end::not_writable) {
    path_failure = update_failure;
    warn(path, "left unchanged", undone_kind::needs_sysop);
  }
  if (new_tail.capacity() > kept_tail_room) std::string().swap(new_tail);
  if (end == rewrite_end::unreadable || end == rewrite_end::out_of_memory) {
    int error = end == rewrite_end::out_of_memory ? ENOMEM : last_file_error;
    record_message_failure(path, error);
    // A text that ended early was cut while it was read: another program's doing.
    warn(path, "left unchanged", error == 0 ? undone_kind::retry_later : undone_kind_of(error));
  }
  if (end == rewrite_end::in_use) {
    clear_path_failure();  // the reason is in the warning itself
    warn(path, "in use by another program", undone_kind::retry_later);
  }
  if (end == rewrite_end::write_failed || (end == rewrite_end::written && !closed)) {
    put_back(path, old);
  } else if (end == rewrite_end::written) {
    count_rewritten(path);
  }
  return end != rewrite_end::already_done;
}
