#pragma once
// Line-by-line reading of one stored message open for update.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "message/message_header.h"
#include "platform/dos_file.h"

constexpr int text_block_size = 1024;
// The last blocks read stay in memory, so that a failed rewrite can put the
// old tail back without reading the file again.
constexpr int held_blocks = 4;

struct line_reader_state {
  dos_file* message = nullptr;  // the open message ("r+b")
  message_header header;        // read once at open
  // Text block k (counting from offset 190) sits in blocks[k % held_blocks].
  unsigned char blocks[held_blocks][text_block_size];
  std::int32_t block_base = -834;  // file offset of the current block's first byte
  std::int16_t block_slot = 0;     // index in blocks of the current block
  std::int16_t block_fill = 0;     // bytes the last block read delivered
  std::int16_t block_index = 0;    // next byte to take
  bool after_line_end = false;     // last byte consumed ended a line
  bool at_end = false;             // end of file reached
  bool read_failed = false;        // the text could not be read to its true end
  std::int32_t line_offset = 0;    // offset of the line next_line last returned
  std::int32_t text_end = 0;       // offset just past the last byte read
  std::int32_t held_base = 0;      // offset of the first byte still in blocks
};

extern line_reader_state line_reader;

// Opens `path` for update (or, without `for_update`, for reading) and reads
// the header. False when it can't be opened. With `listed_regular`, the name
// is one the listing gave as a regular file.
bool open_message(const char* path, bool listed_regular = false, bool for_update = true);

// Starts reading the message open in `message` at its start: reads the
// header and resets every other field (open_message's second half).
void start_message(dos_file* message);

// Reads the next line (at most `max` characters, buffer of max + 1 bytes)
// and sets line_reader.line_offset. False at end of file. A last line without
// line end is returned when it holds a character before its first NUL.
// A read error, or text after a short block, ends the text and sets read_failed.
bool next_line(char* buffer, int max);

// Closes the open message; false when flushing or closing failed.
bool close_message();

// True when the text from `offset` to text_end is still in the blocks.
bool text_held(std::int32_t offset);

// Copies the `n` held text bytes at `offset` into `dst` (text_held(offset)
// must be true and offset + n at most text_end).
void copy_held_text(std::int32_t offset, unsigned char* dst, std::int32_t n);
