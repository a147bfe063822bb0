#include "platform/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/dos_file.h"

namespace {

bool set_lock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  int r;
  do {
    r = ::fcntl(fd, F_SETLK, &lock);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

void sleep_ms(int ms) {
  timespec wait{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace

int open_plain_file(std::string_view dos_path) {
  std::int64_t size = 0;
  return open_regular_file(dos_path, O_RDWR, size);
}

std::int64_t plain_file_size(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

bool is_dangling_link(const std::string& host_path) {
  struct stat st;
  return ::lstat(host_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
         ::stat(host_path.c_str(), &st) != 0 && errno == ENOENT;
}

bool read_whole_file(int fd, std::string& bytes) {
  std::int64_t size = plain_file_size(fd);
  if (size < 0) return false;
  bytes.resize(static_cast<std::size_t>(size));
  return read_at(fd, bytes.data(), bytes.size(), 0);
}

bool read_at(int fd, void* buffer, std::size_t n, std::int64_t offset) {
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

bool write_at(int fd, const void* data, std::size_t n, std::int64_t offset) {
  bool partly;
  return write_at(fd, data, n, offset, partly);
}

bool write_at(int fd, const void* data, std::size_t n, std::int64_t offset, bool& partly) {
  const auto* p = static_cast<const char*>(data);
  partly = false;
  while (n > 0) {
    ssize_t put = ::pwrite(fd, p, n, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    partly = true;
    p += put;
    n -= static_cast<std::size_t>(put);
    offset += put;
  }
  return true;
}

bool write_two_at(int fd, const void* a, std::size_t na, const void* b, std::size_t nb,
                  std::int64_t offset) {
  iovec pieces[2] = {{const_cast<void*>(a), na}, {const_cast<void*>(b), nb}};
  ssize_t put;
  do {
    put = ::pwritev(fd, pieces, 2, static_cast<off_t>(offset));
  } while (put < 0 && errno == EINTR);
  if (put < 0) return false;
  // A short write goes on piece by piece from where it stopped.
  auto done = static_cast<std::size_t>(put);
  if (done < na) {
    return write_at(fd, static_cast<const char*>(a) + done, na - done, offset + put) &&
           write_at(fd, b, nb, offset + static_cast<std::int64_t>(na));
  }
  done -= na;
  return write_at(fd, static_cast<const char*>(b) + done, nb - done,
                  offset + static_cast<std::int64_t>(na + done));
}

bool cut_file(int fd, std::int64_t length) {
  int r;
  do {
    r = ::ftruncate(fd, static_cast<off_t>(length));
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

bool lock_first_byte(int fd, int tries, int wait_ms) {
  for (int i = 0; i < tries; ++i) {
    if (i > 0) sleep_ms(wait_ms);
    if (set_lock(fd, F_WRLCK)) return true;
    if (errno != EACCES && errno != EAGAIN) return false;
  }
  return false;
}

void unlock_first_byte(int fd) {
  set_lock(fd, F_UNLCK);
}

void close_plain_file(int fd) {
  if (fd >= 0) ::close(fd);
}
