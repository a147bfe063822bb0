/*
 * Decides whether a path may be opened, testing the /P directory before the path's own length. A
 * refusal records one reason for the later hint line; a usable path leaves the record untouched.
 */
#include "config/settings.h"

#include <cstdio>

#include "platform/path_failure.h"

bool path_usable(const settings_record& s, std::string_view path, bool from_default) {
  char reason[96];
  if (from_default && default_path_too_long(s)) {
    std::snprintf(reason, sizeof reason,
                  "the /P directory is longer than %zu characters, its backslash included",
                  default_path_size - 1);
  } else if (path.size() >= path_size) {
    std::snprintf(reason, sizeof reason, "the path is longer than %zu characters", path_size - 1);
  } else {
    return true;
  }
  record_untried_path(reason);
  return false;
}
