/*
 * Tells errors that may clear with time, such as a full disk or a busy file, from lasting ones,
 * and gives their texts.
 */
#include "platform/failure_kind.h"

#include <cerrno>
#include <cstring>

#include "platform/host_calls.h"

bool passes_by_itself(int error) {
  switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names share one value, a second label would not compile.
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

const char* error_text(int error) {
  return std::strerror(error);
}
