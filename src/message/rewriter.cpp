#include "message/rewriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "config/address_table.h"
#include "config/settings.h"
#include "message/line_reader.h"
#include "message/origin_line.h"
#include "platform/diagnostic.h"
#include "platform/text_copy.h"

namespace {

constexpr std::string_view tear_signature = " & Vornikal 3.7a";
constexpr int line_max = 119;

char message_line[line_max + 1];
// Room for the longest line the reader hands over plus signature, CR LF, NUL.
char tear_copy[line_max + tear_signature.size() + 3];
char saved_origin[line_max + 3];
// The held blocks, copied out when a failed rewrite is put back.
unsigned char held_copy[held_blocks * text_block_size];

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool starts_with_letters(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && same_letters(line.substr(0, prefix.size()), prefix);
}

bool is_tear_line(std::string_view line) {
  return line.substr(0, 3) == "---" && (line.size() == 3 || line[3] == ' ' || line[3] == '\t');
}

void warn(const char* path, const char* outcome) {
  diagnostic("Warning: could not rewrite %s; %s.\n", path, outcome);
}

// What a failed rewrite needs to put the message back as it was.
struct old_state {
  std::int32_t write_offset;
  std::int32_t end;               // the old length
  const unsigned char* far_tail;  // the old tail when the blocks no longer hold it
  bool header_written;
  message_header header;
};

// Writes the old tail (and header) back through a fresh stream, since the
// failed one may still hold bytes it could not write, and restores the old
// length. Never needs more disk space than the message had.
void put_back(const char* path, const old_state& old) {
  std::int32_t size = old.end - old.write_offset;
  const unsigned char* bytes = old.far_tail;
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
  warn(path, ok ? "left unchanged" : "it may be damaged");
}

// Composes the new tear line with CR LF in tear_copy.
void compose_tear_line(bool tear_seen, bool bare_tear) {
  std::string_view product = text_of(settings.tear_text);
  if (!tear_seen || bare_tear) {
    copy_text(tear_copy, "--- ");
    append_text(tear_copy, product);
  } else if (settings.rename_tear) {
    tear_copy[4] = '\0';
    append_text(tear_copy, product);
  }
  if (settings.sign_tear) append_text(tear_copy, tear_signature);
  append_text(tear_copy, "\r\n");
}

}  // namespace

void rewrite_message(const char* path) {
  std::int32_t tear_offset = -1;
  bool bare_tear = false;
  bool opus_tear = false;
  copy_text(tear_copy, "---");
  if (!open_message(path)) return;

  message_header& header = line_reader.header;
  int match_index = find_own_address(header.origNet, header.origNode);
  if (match_index == -1 && !settings.zonegate) {
    close_message();
    return;
  }
  if (!settings.quiet) std::printf("\rProcessing %s     ", path);

  bool origin_found = false;
  while (next_line(message_line, line_max)) {
    std::string_view line(message_line);
    if (is_tear_line(line)) {
      bare_tear = line == "---";
      opus_tear = starts_with_letters(line, "--- Opu");
      copy_text(tear_copy, line);
      tear_offset = line_reader.line_offset;
    }
    if (starts_with_letters(line, " * Origin:")) {
      origin_found = true;
      break;
    }
  }
  if (!origin_found) {
    bool failed = line_reader.read_failed;
    close_message();
    if (failed) warn(path, "left unchanged");
    return;
  }

  std::string_view origin(message_line);
  if (settings.zonegate_keep_old) copy_text(saved_origin, origin);
  if (!settings.skip_address_check && match_index != -1) {
    bool has_address =
        origin.find(text_of(address_table[match_index].text)) != std::string_view::npos;
    if (!has_address && !settings.zonegate) {
      close_message();
      return;
    }
    if (!has_address) match_index = -1;
  }
  bool tear_seen = tear_offset != -1;
  if (settings.tear_guard && tear_seen && !bare_tear && !opus_tear) {
    close_message();
    return;
  }
  std::int32_t origin_offset = line_reader.line_offset;
  if (!collect_trailer_lines() || line_reader.read_failed) {
    close_message();
    free_trailer_lines();
    warn(path, "left unchanged");
    return;
  }

  std::int32_t write_offset = tear_seen ? tear_offset : origin_offset;
  if (!settings.drop_tear) compose_tear_line(tear_seen, bare_tear);

  old_state old{write_offset, line_reader.text_end, nullptr, false, header};
  dos_file& message = *line_reader.message;
  unsigned char* far_tail = nullptr;
  if (!text_held(write_offset)) {
    std::size_t size = static_cast<std::size_t>(old.end - write_offset);
    far_tail = static_cast<unsigned char*>(std::malloc(size));
    if (!far_tail || !seek_file(message, write_offset) ||
        read_block(message, far_tail, size) != size) {
      std::free(far_tail);
      close_message();
      free_trailer_lines();
      warn(path, "left unchanged");
      return;
    }
    old.far_tail = far_tail;
  }

  bool ok = seek_file(message, write_offset);
  std::int32_t written = 0;
  if (!settings.drop_tear) {
    std::size_t tear_length = std::strlen(tear_copy);
    ok = ok && write_bytes(message, tear_copy, tear_length);
    written += static_cast<std::int32_t>(tear_length);
    if (settings.zonegate_keep_old && match_index == -1) {
      saved_origin[1] = '#';
      append_text(saved_origin, "\r\n");
      std::size_t length = std::strlen(saved_origin);
      ok = ok && write_bytes(message, saved_origin, length);
      written += static_cast<std::int32_t>(length);
    }
    if (settings.origin_enabled) {
      std::int16_t length = origin_line_length;
      if (length < 0) length = 0;
      if (length > static_cast<std::int16_t>(sizeof origin_line)) length = sizeof origin_line;
      ok = ok && write_bytes(message, origin_line, static_cast<std::size_t>(length));
      written += length;
    }
  }
  if (ok) written += write_trailer_lines(ok);
  ok = ok && write_bytes(message, "", 1);
  std::int32_t new_length = write_offset + written + 1;

  if (settings.fix_sysop && match_index != -1 &&
      same_letters(text_of(header.toUserName), "Sysop")) {
    copy_text(header.toUserName, text_of(sysop_name));
    unsigned char raw[message_header_size];
    encode_header(header, raw);
    old.header_written = true;
    ok = ok && seek_file(message, 0) && write_bytes(message, raw, sizeof raw);
  }

  ok = ok && flush_file(message) && set_file_length(message, new_length);
  bool closed = close_message();
  free_trailer_lines();
  if (!ok || !closed) put_back(path, old);
  std::free(far_tail);
}
