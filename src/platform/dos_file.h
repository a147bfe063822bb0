#pragma once
// Files opened by DOS path, in DOS text or binary mode.
//
// Text mode ("t" in the mode): reading turns CR LF into LF (a lone CR stays a
// character) and ends at a Ctrl-Z byte; writing turns LF into CR LF.
// Binary mode ("b") passes bytes through. Only regular files are opened
// (links followed): a directory, FIFO, device or socket counts as a file that
// cannot be opened. Every open file is registered so that close_all_files()
// can close them on a fatal exit.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/host_file.h"

constexpr std::size_t dos_file_buffer_size = 65536;

// An open file with its own buffer, which holds either bytes read (from
// buffer_pos, `fill` of them, `index` taken) or bytes still to be written at
// buffer_pos (`fill` of them, `writing` set). Reads and writes name their
// offset, so the host's own file position is never used.
struct dos_file {
  host_file host;
  bool text = false;     // DOS text mode translation on
  bool append = false;   // writes go to the end of the file
  bool ended = false;    // text mode: Ctrl-Z or end of file met
  bool failed = false;   // a read or write failed
  bool writing = false;  // the buffer holds bytes not yet written
  // Opened as a listed regular file, its size not asked for: the first short
  // read tells it.
  bool listed = false;
  // The size seen at open (or, when `listed`, at the first short read), kept
  // up to date by this file's own writes, so that reading stops there without
  // one more read; -1 when not known.
  std::int64_t size = -1;
  std::int64_t buffer_pos = 0;
  std::size_t fill = 0;
  std::size_t index = 0;
  dos_file* next = nullptr;  // registry of open files
  // A whole message comes in one read.
  char buffer[dos_file_buffer_size];
};

// The system's reason (errno) for the last read, write, length change or
// close that failed; a failed open leaves its reason in path_failure.
extern int last_file_error;

// Opens the file named by a DOS path. Modes: "rt", "rb", "wt" (create or
// empty), "at" (append, create when missing), "r+b" (update, must exist);
// "w", "a" and "+" combine as in fopen, and a mode without "b" is text.
// A file created by "wt"/"at" with no case-insensitive match gets its name as
// written. Returns null when the file cannot be opened, with the reason in
// path_failure; a symbolic link that points nowhere is never created through.
dos_file* open_file(std::string_view dos_path, const char* mode);

// As open_file, for a name a directory listing has just given as a regular
// file (found_listed_regular): opened by that exact name, not through a link,
// with no check of its own. Any other case (the name gone, now a link, or an
// appending or creating mode) takes open_file's way.
dos_file* open_listed_file(std::string_view dos_path, const char* mode);

// Reads like fgets: stores at most size - 1 characters, stopping after a line
// end ("\n"), and terminates the buffer. Returns the number of characters
// stored (a NUL byte read counts as one). `end_met` is set when end of file,
// Ctrl-Z (text mode) or a read error stopped this read.
std::size_t read_line(dos_file& f, char* buf, std::size_t size, bool& end_met);

// Reads up to n bytes (binary files); returns the number read. Fewer than n
// at the end of the file or when reading failed (f.failed set).
std::size_t read_block(dos_file& f, void* buf, std::size_t n);

// Writes all bytes (text mode turns "\n" into "\r\n"); true when all written.
bool write_bytes(dos_file& f, const void* data, std::size_t n);
inline bool write_text(dos_file& f, std::string_view s) {
  return write_bytes(f, s.data(), s.size());
}

// Positions the file at an absolute offset from its start (text mode: reading
// goes on from there, even after a Ctrl-Z). Buffered writes are written first;
// false when that fails or the offset is negative.
bool seek_file(dos_file& f, std::int64_t offset);

// Pushes buffered writes to the file; false when that fails or any earlier
// read or write on the file failed.
bool flush_file(dos_file& f);

// Flushes and sets the length of the open file.
bool set_file_length(dos_file& f, std::int64_t length);

// Closes one file; false when flushing or closing failed, or when any earlier
// read or write on it failed. The pointer is invalid afterwards, whatever
// the result.
bool close_file(dos_file* f);

// Opens the regular file at `dos_path` in `mode` (non-blocking, so that
// nothing waits on a FIFO) and puts its size in `size`; none, with the
// reason left for the hint line, when it is missing or no regular file.
host_file open_regular_file(std::string_view dos_path, open_mode mode, std::int64_t& size);

// Closes every file that open_file() opened and that is still open.
void close_all_files();
