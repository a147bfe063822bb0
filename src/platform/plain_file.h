#pragma once
// Files opened by DOS path as plain host files for positioned reads and
// writes without a buffer, and the record lock that message bases use.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host_file.h"

// Opens the regular file at `dos_path` (found as open_host_path finds it)
// for reading and writing; none when it is missing or no regular file.
// `size` gets its size as the open saw it.
host_file open_plain_file(std::string_view dos_path, std::int64_t& size);

// The file's whole contents, `size` bytes as the open or plain_file_size
// told it, into `bytes`; false when it cannot be read to that end.
bool read_whole_file(host_file f, std::int64_t size, std::string& bytes);

// Reads exactly `n` bytes at `offset`; false on an error or a short file.
bool read_at(host_file f, void* buffer, std::size_t n, std::int64_t offset);

// Writes all `n` bytes at `offset`; false when any could not be written
// (a full disk, a size limit): the file may then hold part of them.
bool write_at(host_file f, const void* data, std::size_t n, std::int64_t offset);
// The same; `partly` tells whether a failed write had put any of the bytes
// first (a write that fails at once has changed nothing).
bool write_at(host_file f, const void* data, std::size_t n, std::int64_t offset, bool& partly);

// Writes `a` (na bytes) and then `b` (nb bytes) at `offset`, in one call
// when it takes them all; false as write_at.
bool write_two_at(host_file f, const void* a, std::size_t na, const void* b, std::size_t nb,
                  std::int64_t offset);

// Sets the file's length; false when that fails.
bool cut_file(host_file f, std::int64_t length);

// The file's size, or -1.
std::int64_t plain_file_size(host_file f);

// True when `host_path` is a symbolic link whose target does not exist.
bool is_dangling_link(const std::string& host_path);

// Takes a write record lock on the file's first byte, trying `tries` times
// `wait_ms` apart while another process holds it. False when it stayed held
// or locking failed; never blocks beyond the tries.
bool lock_first_byte(host_file f, int tries, int wait_ms);

// Releases that lock.
void unlock_first_byte(host_file f);

// True when another process holds that lock now.
bool first_byte_locked_by_other(host_file f);

// Closes the file (ignores none).
void close_plain_file(host_file f);
