#pragma once
// The area being scanned, set by the driver for each selected area.

#include <cstddef>
#include <string_view>

#include "platform/dos_path.h"
// Longest area directory for which every message path (a 12-character name
// appended) still fits a path buffer.
constexpr std::size_t max_area_dir = 87;

// The area's directory, ending in a backslash or a colon.
extern path_text area_dir;
// area_dir followed by "*.MSG".
extern path_text area_pattern;

// Sets area_dir and area_pattern for the area at `path`; false when they
// would not hold the whole directory or its message paths.
bool set_current_area(const char* path);

// The warning for an area whose directory or message paths would not fit:
// "Warning: path too long, area skipped: <path>" on standard error. The area
// counts as not read when it is known to be `selected`.
void warn_area_too_long(std::string_view path, bool selected = true);

// The warning for an area whose directory cannot be listed: "Warning: cannot
// read area directory <area_dir>; area skipped." and the hint line for the
// failure in path_failure, on standard error; the area counts as not read.
void warn_area_unreadable();

// The warning for a file of the area that is there but cannot be read (its
// 1.MSG or origin file): "Warning: cannot read <path>; area skipped." and the
// hint line for path_failure; the area counts as not read.
void warn_area_file_unreadable(const char* path);
