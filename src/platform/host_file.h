#pragma once
// The host's handles as the program holds them: an open file and a directory
// listing, opaque, so that the host layer of every system fills them with
// its own (a descriptor, a HANDLE).

#include <cstdint>
#include <string_view>

// An open file, or none (the default).
struct host_file {
  std::intptr_t handle = -1;  // wide enough for any system's handle
};

constexpr bool file_is_open(host_file f) {
  return f.handle != -1;
}

// How a file is opened, as fopen's modes are. Every open is non-blocking
// (nothing waits on a FIFO), never takes a terminal as the controlling one
// and is not inherited by programs the process starts.
enum class open_mode {
  read,              // must exist
  read_write,        // must exist
  write_empty,       // created when missing, else emptied
  read_write_empty,  // the same, and read too
  append,            // created when missing; every write goes to its end
  read_append,       // the same, and read too
  append_lines,      // append, blocking once open: each write of a line goes whole
};

// True for the modes that create a missing file.
constexpr bool mode_creates(open_mode m) {
  return m != open_mode::read && m != open_mode::read_write;
}

// True for the modes whose writes go to the end of the file.
constexpr bool mode_appends(open_mode m) {
  return m == open_mode::append || m == open_mode::read_append || m == open_mode::append_lines;
}

// Closes `f` unless it is none, and makes it none; false, with errno, when
// closing failed.
bool close_host_file(host_file& f);

// Owns an open file for one scope: closes it at the end unless released.
struct file_owner {
  host_file file;
  explicit file_owner(host_file f) : file(f) {}
  ~file_owner() { close_host_file(file); }
  file_owner(const file_owner&) = delete;
  file_owner& operator=(const file_owner&) = delete;
  host_file release() {
    host_file f = file;
    file = host_file{};
    return f;
  }
};

// True when `f` is a regular file (no directory, FIFO, device or socket).
bool is_regular_file(host_file f);

// Writes `text` at the end of `f` (opened to append) in one write, so that
// processes appending to one file never mix their texts; false when not all
// of it went.
bool append_once(host_file f, std::string_view text);

// A directory listing being read, or none (the default).
struct dir_listing {
  void* handle = nullptr;
};
