#include "platform/failure_kind.h"

#include <cerrno>
#include <cstring>

#include "platform/host_calls.h"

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

// The C library's texts differ from system to system ("Resource device" for
// EBUSY); the hint lines read the same on every host.
const char* error_text(int error) {
  switch (error) {
    case EPERM:
      return "Operation not permitted";
    case ENOENT:
      return "No such file or directory";
    case EIO:
      return "Input/output error";
    case ENOMEM:
      return "Cannot allocate memory";
    case EACCES:
      return "Permission denied";
    case EBUSY:
      return "Device or resource busy";
    case EEXIST:
      return "File exists";
    case ENOTDIR:
      return "Not a directory";
    case EISDIR:
      return "Is a directory";
    case EINVAL:
      return "Invalid argument";
    case EMFILE:
      return "Too many open files";
    case EFBIG:
      return "File too large";
    case ENOSPC:
      return "No space left on device";
    case EROFS:
      return "Read-only file system";
    case ENAMETOOLONG:
      return "File name too long";
    case ENOLCK:
      return "No locks available";
    case ELOOP:
      return "Too many levels of symbolic links";
    default:
      return std::strerror(error);
  }
}
