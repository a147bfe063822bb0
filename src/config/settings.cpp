#include "config/settings.h"

#include <cstdio>

#include "platform/path_failure.h"

settings_record settings;
whole_paths_record whole_paths;
char default_origin_text[80];
char sysop_name[36];

const char* failed_path(const char* field, std::int16_t too_long, const std::string& whole,
                        bool from_default) {
  if (!too_long) return field;
  char reason[96];
  if (from_default && settings.default_path_too_long) {
    std::snprintf(reason, sizeof reason,
                  "the /P directory is longer than %zu characters, its backslash included",
                  sizeof settings.default_path - 1);
  } else {
    std::snprintf(reason, sizeof reason, "the path is longer than %zu characters", path_size - 1);
  }
  record_untried_path(reason);
  return path_as_given(field, whole);
}
