#include "platform/record_lock.h"

#include <fcntl.h>

#include <cerrno>

namespace {

struct flock whole_file_write_lock() {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however far the file grows
  return lock;
}

}  // namespace

bool lock_whole_file(const dos_file& f) {
  struct flock lock = whole_file_write_lock();
  if (fcntl(f.fd, F_SETLK, &lock) == 0) return true;
  return errno != EACCES && errno != EAGAIN;
}

bool whole_file_locked_by_other(const dos_file& f) {
  struct flock lock = whole_file_write_lock();
  if (fcntl(f.fd, F_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}
