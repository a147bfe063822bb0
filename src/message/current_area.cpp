/*
 * Keeps the two path buffers that describe the current area and reports areas that have to be
 * skipped. A failure warning prints first, then its hint, and then enters the area in the run's
 * tally with a kind taken from path_failure.
 */
#include "message/current_area.h"

#include <cstdio>
#include <cstring>

#include "message/run_tally.h"
#include "platform/diagnostic.h"
#include "platform/path_failure.h"
#include "platform/text_copy.h"

path_text area_dir;
path_text area_pattern;

bool set_current_area(const char* path) {
  if (!copy_text(area_pattern, path)) return false;
  if (!append_backslash(area_pattern)) return false;
  // Tested once the separator is on, so the 87 characters include it. Up to here area_dir still
  // names the previous area.
  if (std::strlen(area_pattern) > max_area_dir) return false;
  copy_text(area_dir, text_of(area_pattern));
  return append_text(area_pattern, "*.MSG");
}

void warn_area_too_long(std::string_view path, bool selected) {
  diagnostic("Warning: path too long, area skipped: %.*s\n", static_cast<int>(path.size()),
             path.data());
  if (selected) count_area_not_read(undone_kind::needs_sysop);
}

void warn_area_unreadable() {
  diagnostic("Warning: cannot read area directory %s; area skipped.\n", area_dir);
  print_path_hint();
  // An unmapped drive goes to the sysop whatever the error code says.
  count_area_not_read(path_failure.unmapped_drive ? undone_kind::needs_sysop
                                                  : undone_kind_of(path_failure.error));
}

void warn_area_file_unreadable(const char* path) {
  diagnostic("Warning: cannot read %s; area skipped.\n", path);
  print_path_hint();
  count_area_not_read(undone_kind_of(path_failure.error));
}
