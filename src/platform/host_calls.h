#pragma once
// What the host layer asks of the system, beneath its portable logic: one
// set of these per system (posix/ here). Not for the layers above. A call
// that fails leaves the system's reason in errno, as the hint lines show it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host_file.h"

// The longest host path a name is built into (the POSIX hosts' PATH_MAX).
constexpr std::size_t host_path_max = 4096;

// A directory held open as a place to open and look at names in, or none:
// then names are taken as they are (relative to the current directory).
struct dir_handle {
  std::intptr_t handle = -1;
};

// Holds the directory at `path` open: for reading when it may be read
// (`readable` set: it can be listed), else only as a place. None, with errno,
// when it cannot be held.
dir_handle hold_dir(const char* path, bool& readable);
void let_go_dir(dir_handle dir);

// True when the directory at `path` can be opened for reading, which is what
// listing it needs; nothing is read.
bool dir_can_be_listed(const char* path);

enum class entry_type { none, regular, directory, link, other, unknown };

// What `path` in `dir` is, a symbolic link followed when `follow`; none, with
// errno, when it cannot be looked at.
entry_type probe_entry(dir_handle dir, const char* path, bool follow);

// What the open file is, with its size in `size`; none, with errno.
entry_type probe_file(host_file f, std::int64_t& size);

// True when `path` (a link followed) names the very file open as `f`.
bool same_file(host_file f, const char* path);

// True when this process may write the file at `path`, or create files in
// the directory at `path` (errno when not).
bool may_write_file(const char* path);
bool may_create_in(const char* dir_path);

// How an open treats the name.
enum class open_how {
  existing,           // a file that is there; nothing is created
  existing_not_link,  // the same, and not through a symbolic link
  create_new,         // made new, failing when the name is taken (by a dangling link too)
  lock_file,          // created when missing, not through a link, written only by its owner
};

// Opens `path` in `dir` in `mode`; none, with errno.
host_file open_file_at(dir_handle dir, const char* path, open_mode mode, open_how how);

// Reads or writes up to `n` bytes at `offset` (writes_two: `a` then `b`);
// the number of bytes moved, or -1. An interrupted call is made again.
std::int64_t read_some_at(host_file f, void* buffer, std::size_t n, std::int64_t offset);
std::int64_t write_some_at(host_file f, const void* data, std::size_t n, std::int64_t offset);
std::int64_t write_two_some_at(host_file f, const void* a, std::size_t na, const void* b,
                               std::size_t nb, std::int64_t offset);
// Writes up to `n` bytes at the end of a file opened to append.
std::int64_t append_some(host_file f, const void* data, std::size_t n);

bool set_file_size(host_file f, std::int64_t length);

enum class lock_kind {
  first_byte,  // a write lock on the first byte, as message base tossers take it
  whole_file,  // a write lock on every byte, however far the file grows
  lock_file,   // the lock of the file as such, as flock(1) in a script takes it
};
enum class lock_state { taken, held_by_other, failed };

// One try at the lock, never waiting.
lock_state try_host_lock(host_file f, lock_kind kind);
void release_host_lock(host_file f, lock_kind kind);
// True when another process holds a lock that try_host_lock would meet.
bool host_lock_held_by_other(host_file f, lock_kind kind);

// Directory listings: from `path` ("" the current directory), or from a held
// directory, which the listing then owns (closing it lets go of both).
dir_listing open_listing(const char* path);
dir_listing listing_of(dir_handle dir);
struct listed_entry {
  const char* name = nullptr;             // valid until the next call on the listing
  entry_type type = entry_type::unknown;  // unknown: the listing does not tell
};
// The next entry; false at the end (errno 0) or when reading failed.
bool next_entry(dir_listing listing, listed_entry& entry);
void rewind_listing(dir_listing listing);
void close_listing(dir_listing listing);
// The listing's directory, for probe_entry on its names.
dir_handle dir_of_listing(dir_listing listing);

// Owns a listing for one scope.
struct listing_owner {
  dir_listing listing;
  explicit listing_owner(dir_listing l) : listing(l) {}
  ~listing_owner() { close_listing(listing); }
  listing_owner(const listing_owner&) = delete;
  listing_owner& operator=(const listing_owner&) = delete;
};

// The root of drive `letter` (upper case) as "X:/", where the host has
// drive letters and that drive exists; false elsewhere.
bool native_drive_root(char letter, std::string& root);

// The system's text for `error` (errno), as the hint lines show it.
const char* error_text(int error);

// The current directory's host path; false when it cannot be told.
bool current_dir(std::string& path);

// Installs, once, the handlers that empty the lock file held (held_files)
// on SIGINT, SIGTERM and SIGHUP and then end the process by that signal;
// a signal ignored (nohup) stays ignored.
void empty_lock_file_on_ending_signals();
