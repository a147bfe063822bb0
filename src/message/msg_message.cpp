#include "message/msg_message.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/host_path.h"
#include "platform/path_failure.h"
#include "platform/record_lock.h"
#include "platform/text_copy.h"

namespace {

constexpr std::size_t text_block_size = 1024;
// Room for a text at first: most messages are smaller, and room that is
// never used is never touched.
constexpr std::size_t first_room = 4 * 1024;

// Records why the open message at `path` failed: `error` (errno), or none
// for a text that could not be read to its true end.
void record_message_failure(std::string_view path, int error) {
  record_file_failure(path, error, "could not be read to its end");
}

// Writes the old tail (and header) back through a fresh stream, since the
// failed one may still hold bytes it could not write, and restores the old
// length. Never needs more disk space than the message had. True when the
// message is as it was; `error` becomes the failure to report.
bool put_back(const msg_file& m, const char* path, std::size_t keep, bool header_written,
              int& error) {
  const std::int64_t at = message_header_size + static_cast<std::int64_t>(keep);
  const std::int64_t end = message_header_size + static_cast<std::int64_t>(m.length);
  dos_file* f = open_file(path, "r+b");
  bool ok = f && seek_file(*f, at) && write_bytes(*f, m.buffer.data() + keep, m.length - keep);
  if (ok && header_written) {
    unsigned char raw[message_header_size];
    encode_header(m.header, raw);
    ok = seek_file(*f, 0) && write_bytes(*f, raw, sizeof raw);
  }
  ok = ok && flush_file(*f) && set_file_length(*f, end);
  if (f) ok = close_file(f) && ok;
  // A put-back that fails too names its own failure; an open records it.
  if (ok || f) {
    if (!ok) error = last_file_error;
    record_message_failure(path, error);
  }
  return ok;
}

}  // namespace

bool open_msg_file(msg_file& m, const char* path, bool listed_regular, bool for_update) {
  const char* mode = for_update ? "r+b" : "rb";
  dos_file* f = listed_regular ? open_listed_file(path, mode) : open_file(path, mode);
  if (!f) return false;
  read_msg_header(m, *f);
  return true;
}

void read_msg_header(msg_file& m, dos_file& f) {
  m.file = &f;
  unsigned char raw[message_header_size] = {};
  read_block(f, raw, sizeof raw);
  decode_header(raw, m.header);
  m.length = 0;
  m.cut = false;
}

void read_msg_text(msg_file& m, std::string_view path) {
  dos_file& f = *m.file;
  m.length = 0;
  m.cut = false;
  // Offsets are 32-bit; a text that would pass them is not read on.
  constexpr std::size_t longest = std::numeric_limits<std::int32_t>::max() - 4 * text_block_size;
  for (;;) {
    const std::size_t had = m.length;
    if (had >= longest) {
      m.cut = true;
      break;
    }
    // Grown only when a text needs more room than any before it.
    if (m.buffer.size() == had)
      m.buffer.resize(had < first_room ? first_room : std::min(2 * had, longest));
    const std::size_t room = m.buffer.size() - had;
    const std::size_t n = read_block(f, m.buffer.data() + had, room);
    m.length = had + n;
    if (f.failed) {
      // What the failed read delivered of its block is not the file's.
      m.length -= m.length % text_block_size;
      m.cut = true;
      record_message_failure(path, last_file_error);
      return;
    }
    if (n < room) break;
  }
  // Text after the end was met: another program is writing the message.
  char more;
  if (!m.cut && read_block(f, &more, 1) == 0 && !f.failed) return;
  m.cut = true;
  record_message_failure(path, f.failed ? last_file_error : 0);
}

msg_write_end write_msg_tail(msg_file& m, const char* path, std::size_t keep, std::string_view tail,
                             const char* to_name, int& error) {
  dos_file& message = *m.file;
  // Held until the message is closed; one system call.
  if (!lock_whole_file(message)) return msg_write_end::in_use;
  last_file_error = 0;
  const std::int64_t at = message_header_size + static_cast<std::int64_t>(keep);
  bool ok = seek_file(message, at) && write_bytes(message, tail.data(), tail.size());
  if (to_name) {
    message_header header = m.header;
    copy_text(header.toUserName, to_name);
    unsigned char raw[message_header_size];
    encode_header(header, raw);
    ok = ok && seek_file(message, 0) && write_bytes(message, raw, sizeof raw);
  }
  const std::int64_t old_end = message_header_size + static_cast<std::int64_t>(m.length);
  const std::int64_t new_end = at + static_cast<std::int64_t>(tail.size());
  // A tail that ends past the old end has made the length right already.
  ok = ok && flush_file(message) && (new_end >= old_end || set_file_length(message, new_end));
  const bool closed = close_msg_file(m);
  if (ok && closed) return msg_write_end::written;
  error = last_file_error;  // why the rewrite failed
  return put_back(m, path, keep, to_name != nullptr, error) ? msg_write_end::left_unchanged
                                                            : msg_write_end::damaged;
}

bool close_msg_file(msg_file& m) {
  dos_file* f = m.file;
  m.file = nullptr;
  return f ? close_file(f) : true;
}
