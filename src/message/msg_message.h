#pragma once
// One stored *.MSG message: its header and whole text read at once, and the
// new tail written over it in place.

#include <cstdint>
#include <string>
#include <string_view>

#include "message/message_header.h"
#include "platform/dos_file.h"

struct msg_file {
  dos_file* file = nullptr;  // open for update, or for reading only
  message_header header;     // read at open (zeros past a short file's end)
  // The text from offset 190 to the end: the first `length` bytes of
  // `buffer` (whose size is its room, kept from one message to the next);
  // `cut` when a read failed first (path_failure then says why).
  std::string buffer;
  std::size_t length = 0;
  bool cut = false;
};

inline std::string_view text_of(const msg_file& m) {
  return std::string_view(m.buffer.data(), m.length);
}

// Opens the message at `path` for update (or, without `for_update`, for
// reading) and reads its header. False when it can't be opened, with the
// reason in path_failure. With `listed_regular`, the name is one the
// listing gave as a regular file.
bool open_msg_file(msg_file& m, const char* path, bool listed_regular, bool for_update = true);

// Reads the header of the message open in `f` from its start (a short file
// leaves the rest of it zero).
void read_msg_header(msg_file& m, dos_file& f);

// Reads the text after the header to the end of the file. A read that fails
// ends the text at the last whole 1024-byte block before it and sets `cut`
// (and path_failure, naming `path`); so does text that appears after the
// end was met (another program writing the message).
void read_msg_text(msg_file& m, std::string_view path);

// Writes `tail` over the open message from text byte `keep`, and the header
// with `to_name` as recipient when that is not null, under a record lock,
// then closes it. A failure is undone (the old tail and header put back
// through a fresh open, the old length restored).
enum class msg_write_end { written, in_use, left_unchanged, damaged };
msg_write_end write_msg_tail(msg_file& m, const char* path, std::size_t keep, std::string_view tail,
                             const char* to_name, int& error);

// Closes the message if open; false when flushing or closing failed.
bool close_msg_file(msg_file& m);
