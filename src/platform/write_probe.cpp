#include "platform/write_probe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/host_path.h"

bool could_be_written(std::string_view dos_path) {
  std::string host;
  if (!resolve_host_path(dos_path, host, true)) return false;
  struct stat st {};
  if (::stat(host.c_str(), &st) == 0) return S_ISREG(st.st_mode) && access(host.c_str(), W_OK) == 0;
  std::string_view leaf;
  std::string dir;
  if (!resolve_host_dir(dos_path, dir, leaf) || leaf.empty()) return false;
  return access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) == 0;
}
