#include "platform/failure_kind.h"

#include <cerrno>
#include <cstring>

#include "platform/host_calls.h"

bool passes_by_itself(int error) {
  switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EBUSY:
    case ETXTBSY:
    case EINTR:
    case ENOLCK:
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
    case ENOMEM:
    case ENFILE:
    case EMFILE:
    case ESTALE:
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

const char* error_text(int error) {
  return std::strerror(error);
}
