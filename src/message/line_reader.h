#pragma once
// Line-by-line reading of one stored message open for update, and the store
// of the lines that follow its origin line.

#include <cstdint>

#include "message/message_header.h"
#include "platform/dos_file.h"

struct line_reader_state {
  dos_file* message = nullptr;      // the open message ("r+b")
  message_header header;            // read once at open
  unsigned char block[1024];        // the block of text most recently read
  std::int32_t block_base = -834;   // file offset of block[0]
  std::int16_t block_fill = 0;      // bytes the last block read delivered
  std::int16_t block_index = 0;     // next byte to take
  bool after_line_end = false;      // last byte consumed ended a line
  bool at_end = false;              // end of file reached
  std::int32_t line_offset = 0;     // offset of the line next_line last returned
};

extern line_reader_state line_reader;

// Lines after the origin line: a null-terminated array of heap strings, or
// null when absent.
extern char** trailer_lines;

// Opens `path` for update and reads the header. False when it can't be opened.
bool open_message(const char* path);

// Reads the next line (at most `max` characters, buffer of max + 1 bytes)
// and sets line_reader.line_offset. False at end of file.
bool next_line(char* buffer, int max);

// Closes the open message; false when flushing or closing failed.
bool close_message();

// Reads every remaining line (pieces of at most 99 characters) into
// trailer_lines.
void collect_trailer_lines();

// Writes each kept line and CR LF at the current position; returns the bytes
// written. `ok` is cleared when a write fails.
std::int32_t write_trailer_lines(bool& ok);

// Releases trailer_lines.
void free_trailer_lines();
