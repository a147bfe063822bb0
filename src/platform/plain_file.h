#pragma once
// Files opened by DOS path as plain descriptors for positioned reads and
// writes without a buffer, and the record lock that message bases use.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Opens the regular file at `dos_path` (found as open_host_path finds it)
// for reading and writing; -1 when it is missing or no regular file.
int open_plain_file(std::string_view dos_path);

// The file's whole contents into `bytes`; false when it cannot be read
// to its end (its size as fstat tells it).
bool read_whole_file(int fd, std::string& bytes);

// Reads exactly `n` bytes at `offset`; false on an error or a short file.
bool read_at(int fd, void* buffer, std::size_t n, std::int64_t offset);

// Writes all `n` bytes at `offset`; false when any could not be written
// (a full disk, a size limit): the file may then hold part of them.
bool write_at(int fd, const void* data, std::size_t n, std::int64_t offset);
// The same; `partly` tells whether a failed write had put any of the bytes
// first (a write that fails at once has changed nothing).
bool write_at(int fd, const void* data, std::size_t n, std::int64_t offset, bool& partly);

// Writes `a` (na bytes) and then `b` (nb bytes) at `offset`, in one call
// when it takes them all; false as write_at.
bool write_two_at(int fd, const void* a, std::size_t na, const void* b, std::size_t nb,
                  std::int64_t offset);

// Sets the file's length; false when that fails.
bool cut_file(int fd, std::int64_t length);

// The file's size, or -1.
std::int64_t plain_file_size(int fd);

// True when `host_path` is a symbolic link whose target does not exist.
bool is_dangling_link(const std::string& host_path);

// Takes a POSIX write lock (fcntl F_SETLK) on the file's first byte, trying
// `tries` times `wait_ms` apart while another process holds it. False when
// it stayed held or locking failed; never blocks beyond the tries.
bool lock_first_byte(int fd, int tries, int wait_ms);

// Releases that lock.
void unlock_first_byte(int fd);

// Closes the descriptor (ignores -1).
void close_plain_file(int fd);
