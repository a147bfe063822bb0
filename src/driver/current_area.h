#pragma once
// The area being processed, set by the driver for each selected area.

// The area's directory, ending in a backslash or a colon.
extern char area_dir[100];
// area_dir followed by "*.MSG".
extern char area_pattern[100];

#include <string_view>

// The warning for an area whose directory or message paths would not fit:
// "Warning: path too long, area skipped: <path>" on standard error.
void warn_area_too_long(std::string_view path);
