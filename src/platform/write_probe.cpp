/*
 * Foretells whether a write would succeed: an existing entry must be a regular file that opens for
 * writing; otherwise its directory is asked.
 */
#include "platform/write_probe.h"

#include <string>

#include "platform/host_calls.h"
#include "platform/host_path.h"
#include "platform/path_failure.h"

bool could_be_written(std::string_view dos_path) {
  std::string host;
  if (!resolve_host_path(dos_path, host, true)) return false;
  entry_type type = probe_entry({}, host.c_str(), true);
  // Links are followed, so one that points nowhere counts as missing too.
  if (type != entry_type::none) {
    if (type != entry_type::regular) {
      record_host_reason(host, "not a regular file");
      return false;
    }
    return may_write_file(host.c_str()) || record_errno_failure(host);
  }
  std::string_view leaf;
  std::string dir;
  if (!resolve_host_dir(dos_path, dir, leaf) || leaf.empty()) return false;
  if (may_create_in(dir.empty() ? "." : dir.c_str())) return true;
  return record_errno_failure(dir.empty() ? std::string(".") : dir);
}
