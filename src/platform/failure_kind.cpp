#include "platform/failure_kind.h"

#include <cerrno>

// The same on every host: these errno values name the same failures.
bool lacks_write_access(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

bool failed_on_existing_file(int error) {
  return error != 0 && error != ENOENT && error != ENOTDIR && error != EISDIR;
}
