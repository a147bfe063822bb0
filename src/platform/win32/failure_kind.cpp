#include "platform/failure_kind.h"

#include <cerrno>

// The errno values the Win32 host layer makes of the system's errors.
bool passes_by_itself(int error) {
  switch (error) {
    case EAGAIN:
    case EBUSY:
    case EINTR:
    case ENOLCK:
    case ENOSPC:
    case EFBIG:
    case EIO:
    case ENOMEM:
    case ENFILE:
    case EMFILE:
    case ETIMEDOUT:
      return true;
    default:
      return false;
  }
}

bool lacks_write_access(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

bool failed_on_existing_file(int error) {
  return error != 0 && error != ENOENT && error != ENOTDIR && error != EISDIR;
}
