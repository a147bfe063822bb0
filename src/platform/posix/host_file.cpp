// The file calls of the host layer on POSIX systems.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host_calls.h"

namespace {

int fd_of(host_file f) {
  return static_cast<int>(f.handle);
}

int at_of(dir_handle dir) {
  return dir.handle == -1 ? AT_FDCWD : static_cast<int>(dir.handle);
}

int mode_flags(open_mode mode) {
  switch (mode) {
    case open_mode::read:
      return O_RDONLY;
    case open_mode::read_write:
      return O_RDWR;
    case open_mode::write_empty:
      return O_WRONLY | O_TRUNC;
    case open_mode::read_write_empty:
      return O_RDWR | O_TRUNC;
    case open_mode::append:
    case open_mode::append_lines:
      // Both append modes share these flags; open_file_at treats append_lines differently.
      return O_WRONLY | O_APPEND;
    case open_mode::read_append:
      return O_RDWR | O_APPEND;
  }
  return O_RDONLY;
}

int how_flags(open_how how) {
  switch (how) {
    case open_how::existing:
      return 0;
    case open_how::existing_not_link:
      // Refuses a link only as the last part of the path; links among its directories are still
      // followed.
      return O_NOFOLLOW;
    case open_how::create_new:
      // O_EXCL makes the check and the creation one step: of several processes just one succeeds.
      // Even a dangling link counts as existing.
      return O_CREAT | O_EXCL;
    case open_how::lock_file:
      // No O_EXCL here, so a lock file left by an earlier run opens too.
      return O_CREAT | O_NOFOLLOW;
  }
  return 0;
}

entry_type type_of(mode_t mode) {
  if (S_ISREG(mode)) return entry_type::regular;
  if (S_ISDIR(mode)) return entry_type::directory;
  if (S_ISLNK(mode)) return entry_type::link;
  return entry_type::other;
}

// The fcntl record lock of `kind` with `type` (F_WRLCK, F_UNLCK).
struct flock record_lock(lock_kind kind, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = kind == lock_kind::first_byte ? 1 : 0;  // 0: to the end, however far it grows
  return lock;
}

// Repeats a call only when a signal cut it short; other errors return at once with errno intact.
// The call must return a signed value that is negative on failure.
template <typename Call>
auto again_if_interrupted(Call&& call) {
  decltype(call()) r;
  do {
    r = call();
  } while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

bool close_host_file(host_file& f) {
  if (!file_is_open(f)) return true;
  // Not repeated on EINTR: Linux has freed the descriptor by then, and its number may already
  // belong to another file. Closing also drops this process's record locks on the file, even those
  // taken through another descriptor.
  int r = ::close(fd_of(f));
  f = host_file{};
  return r == 0;
}

entry_type probe_file(host_file f, std::int64_t& size) {
  struct stat st;
  if (::fstat(fd_of(f), &st) != 0) return entry_type::none;
  size = st.st_size;
  return type_of(st.st_mode);
}

bool is_regular_file(host_file f) {
  std::int64_t size;
  return probe_file(f, size) == entry_type::regular;
}

bool same_file(host_file f, const char* path) {
  struct stat open_one {};
  struct stat named {};
  // Device and inode together identify a file, so this turns false once the name was removed or
  // given to a new file while `f` stayed open.
  return ::fstat(fd_of(f), &open_one) == 0 && ::stat(path, &named) == 0 &&
         open_one.st_dev == named.st_dev && open_one.st_ino == named.st_ino;
}

host_file open_file_at(dir_handle dir, const char* path, open_mode mode, open_how how) {
  // A log may be a terminal's to read along; only the log goes blocking.
  int extra =
      mode == open_mode::append_lines ? O_NONBLOCK | O_CLOEXEC : O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // Even with an empty umask, only the owner can write a lock file.
  mode_t permissions = how == open_how::lock_file ? 0644 : 0666;
  int fd = ::openat(at_of(dir), path, mode_flags(mode) | how_flags(how) | extra, permissions);
  // F_SETFL replaces the status flags as a set: O_NONBLOCK goes, and O_APPEND must be named again
  // to stay.
  if (fd >= 0 && mode == open_mode::append_lines) ::fcntl(fd, F_SETFL, O_APPEND);
  return host_file{fd};
}

std::int64_t read_some_at(host_file f, void* buffer, std::size_t n, std::int64_t offset) {
  return again_if_interrupted([&] { return ::pread(fd_of(f), buffer, n, offset); });
}

std::int64_t write_some_at(host_file f, const void* data, std::size_t n, std::int64_t offset) {
  // Needs a handle opened without an append mode: on Linux, O_APPEND sends the bytes to the end
  // whatever the offset.
  return again_if_interrupted([&] { return ::pwrite(fd_of(f), data, n, offset); });
}

std::int64_t write_two_some_at(host_file f, const void* a, std::size_t na, const void* b,
                               std::size_t nb, std::int64_t offset) {
  // iovec has no const form; pwritev only reads the pieces.
  iovec pieces[2] = {{const_cast<void*>(a), na}, {const_cast<void*>(b), nb}};
  return again_if_interrupted([&] { return ::pwritev(fd_of(f), pieces, 2, offset); });
}

std::int64_t append_some(host_file f, const void* data, std::size_t n) {
  return again_if_interrupted([&] { return ::write(fd_of(f), data, n); });
}

bool append_once(host_file f, std::string_view text) {
  // One write without a retry, so the text is never continued in a second piece; a short write
  // returns false with part of it in the file.
  return ::write(fd_of(f), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool set_file_size(host_file f, std::int64_t length) {
  // A length beyond the end extends the file with zero bytes.
  return again_if_interrupted([&] { return ::ftruncate(fd_of(f), length); }) == 0;
}

lock_state try_host_lock(host_file f, lock_kind kind) {
  int r;
  // flock ties the lock to this open of the file, while the record locks below belong to the
  // process and do not shut out its own other handles.
  if (kind == lock_kind::lock_file) {
    r = ::flock(fd_of(f), LOCK_EX | LOCK_NB);
    if (r == 0) return lock_state::taken;
    // An interrupted try counts as held, so a caller that repeats on held_by_other tries again.
    return errno == EWOULDBLOCK || errno == EINTR ? lock_state::held_by_other : lock_state::failed;
  }
  struct flock lock = record_lock(kind, F_WRLCK);
  r = again_if_interrupted([&] { return ::fcntl(fd_of(f), F_SETLK, &lock); });
  if (r == 0) return lock_state::taken;
  // POSIX lets a system report a conflicting lock with either error.
  return errno == EACCES || errno == EAGAIN ? lock_state::held_by_other : lock_state::failed;
}

void release_host_lock(host_file f, lock_kind kind) {
  if (kind == lock_kind::lock_file) {
    ::flock(fd_of(f), LOCK_UN);
    return;
  }
  // Record locks are kept by byte range: releasing first_byte under a whole_file lock would free
  // byte 0 and keep the rest.
  struct flock lock = record_lock(kind, F_UNLCK);
  again_if_interrupted([&] { return ::fcntl(fd_of(f), F_SETLK, &lock); });
}

bool host_lock_held_by_other(host_file f, lock_kind kind) {
  struct flock lock = record_lock(kind, F_WRLCK);
  if (::fcntl(fd_of(f), F_GETLK, &lock) != 0) return false;
  // F_GETLK overwrites `lock` with a conflicting lock, or sets F_UNLCK when there is none. This
  // process's own locks are not reported.
  return lock.l_type != F_UNLCK;
}
