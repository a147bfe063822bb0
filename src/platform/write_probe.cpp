#include "platform/write_probe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/host_path.h"
#include "platform/path_failure.h"

bool could_be_written(std::string_view dos_path) {
  std::string host;
  if (!resolve_host_path(dos_path, host, true)) return false;
  struct stat st {};
  if (::stat(host.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      record_host_reason(host, "not a regular file");
      return false;
    }
    if (access(host.c_str(), W_OK) == 0) return true;
    record_host_failure(host, errno);
    return false;
  }
  std::string_view leaf;
  std::string dir;
  if (!resolve_host_dir(dos_path, dir, leaf) || leaf.empty()) return false;
  if (access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) == 0) return true;
  record_host_failure(dir.empty() ? std::string(".") : dir, errno);
  return false;
}
