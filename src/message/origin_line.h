#pragma once
// The area's origin line, built once per area.

#include <cstdint>

// " * Origin: " text " (" address ")\r\n"; sized to hold the longest line
// whole (79-character text, longest address).
extern char origin_line[128];
extern std::int16_t origin_line_length;

// Builds origin_line for the area in area_dir when origin_enabled is set;
// otherwise leaves it as it is. `origin_name` is the area's origin file (the
// first name in area_dir matching "ORIGIN.*", or null): its first line gives
// the text, its extension's number v (0 <= v < address_count) picks
// address_table[v]; else default_origin_text and origin_address.
// `listed_plain`: a listing has just said the file is a regular file.
// The text is taken up to its first CR or LF: a line end inside the origin
// line would split it. False, with a warning (the area is then skipped),
// when the origin file is there but cannot be read.
bool build_origin_line(const char* origin_name, bool listed_plain = false);
