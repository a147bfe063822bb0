#include "message/line_reader.h"

#include <cstring>
#include <limits>

line_reader_state line_reader;

namespace {

// Takes the next block into its ring slot. False at end of text.
bool load_block() {
  line_reader_state& r = line_reader;
  if (r.at_end) return false;
  // Offsets are 32-bit; a text that would pass them is not read on.
  if (r.block_base > std::numeric_limits<std::int32_t>::max() - 2 * text_block_size) {
    r.at_end = true;
    r.read_failed = true;
    r.block_fill = 0;
    return false;
  }
  bool after_short_block = r.block_base >= 0 && r.block_fill < text_block_size;
  r.block_base += text_block_size;
  r.block_slot = static_cast<std::int16_t>(
      ((r.block_base - message_header_size) / text_block_size) % held_blocks);
  std::size_t n = read_block(*r.message, r.blocks[r.block_slot], text_block_size);
  r.block_fill = static_cast<std::int16_t>(n);
  r.block_index = 0;
  if (n < static_cast<std::size_t>(text_block_size) && r.message->failed) {
    r.read_failed = true;
  }
  // Offsets assume full blocks; text after a short one would be misplaced.
  if (n > 0 && after_short_block) r.read_failed = true;
  if (n == 0 || r.read_failed) {
    r.block_fill = 0;
    r.at_end = true;
    return false;
  }
  r.text_end = r.block_base + static_cast<std::int32_t>(n);
  std::int32_t oldest = r.block_base - (held_blocks - 1) * text_block_size;
  r.held_base = oldest > message_header_size ? oldest : message_header_size;
  return true;
}

// Index of the first CR or LF in p[0, n), or n. Stored lines end in CR, so
// the library's vector search for it comes first; LF only before that.
int find_line_end(const unsigned char* p, int n) {
  std::size_t size = static_cast<std::size_t>(n);
  const void* cr = std::memchr(p, '\r', size);
  std::size_t limit =
      cr ? static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - p) : size;
  const void* lf = std::memchr(p, '\n', limit);
  return static_cast<int>(lf ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - p)
                             : limit);
}

}  // namespace

bool open_message(const char* path, bool listed_regular, bool for_update) {
  const char* mode = for_update ? "r+b" : "rb";
  dos_file* message = listed_regular ? open_listed_file(path, mode) : open_file(path, mode);
  if (!message) return false;
  start_message(message);
  return true;
}

void start_message(dos_file* message) {
  line_reader_state& r = line_reader;
  r.message = message;
  unsigned char raw[message_header_size] = {};
  std::size_t n = read_block(*r.message, raw, sizeof raw);
  decode_header(raw, r.header);
  r.block_base = message_header_size - text_block_size;
  r.block_slot = 0;
  r.block_fill = 0;
  r.block_index = 0;
  r.after_line_end = false;
  r.at_end = false;
  r.read_failed = false;
  r.line_offset = 0;
  r.text_end = static_cast<std::int32_t>(n);
  r.held_base = r.text_end;
}

bool next_line(char* buffer, int max) {
  line_reader_state& r = line_reader;
  if (r.at_end || max < 1) return false;
  r.line_offset = r.block_base < 0 ? message_header_size : r.block_base + r.block_index;
  int count = 0;
  // Locals, since stores through `buffer` may alias the reader's fields.
  const unsigned char* block = r.blocks[r.block_slot];
  int index = r.block_index;
  int fill = r.block_fill;
  bool after_line_end = r.after_line_end;
  std::int32_t skipped = 0;
  for (;;) {
    if (index >= fill) {
      r.after_line_end = after_line_end;
      r.line_offset += skipped;
      skipped = 0;
      if (!load_block()) {
        if (count > 0 && buffer[0] != '\0') {
          buffer[count] = '\0';
          return true;
        }
        return false;
      }
      block = r.blocks[r.block_slot];
      index = 0;
      fill = r.block_fill;
    }
    // Ordinary bytes up to a line end, the block's end or `max`, as one run.
    int stop = fill - index < max - count ? fill : index + (max - count);
    int start = index;
    index += find_line_end(block + index, stop - index);
    if (index > start) {
      std::memcpy(buffer + count, block + start, static_cast<std::size_t>(index - start));
      count += index - start;
      after_line_end = false;
    }
    if (count >= max || index < fill) {
      if (count < max) {
        // block[index] is a line end: it ends this line, or extends a run.
        ++index;
        if (after_line_end) {
          ++skipped;
          continue;
        }
        after_line_end = true;
      }
      buffer[count] = '\0';
      r.block_index = static_cast<std::int16_t>(index);
      r.after_line_end = after_line_end;
      r.line_offset += skipped;
      return true;
    }
  }
}

bool close_message() {
  dos_file* f = line_reader.message;
  line_reader.message = nullptr;
  return f ? close_file(f) : true;
}

bool text_held(std::int32_t offset) {
  return offset >= line_reader.held_base && offset <= line_reader.text_end;
}

void copy_held_text(std::int32_t offset, unsigned char* dst, std::int32_t n) {
  while (n > 0) {
    std::int32_t from_text = offset - message_header_size;
    int slot = (from_text / text_block_size) % held_blocks;
    int index = from_text % text_block_size;
    int piece = text_block_size - index;
    if (piece > n) piece = n;
    std::memcpy(dst, line_reader.blocks[slot] + index, static_cast<std::size_t>(piece));
    dst += piece;
    offset += piece;
    n -= piece;
  }
}
