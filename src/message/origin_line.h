#pragma once
// The area's origin line, built once per area.

#include <cstdint>

// " * Origin: " text " (" address ")\r\n"; sized to hold the longest line
// whole (79-character text, longest address).
extern char origin_line[128];
extern std::int16_t origin_line_length;

// Builds origin_line for the area in area_dir when origin_enabled is set;
// otherwise leaves it as it is. The first line of the area's ORIGIN.* file
// gives the text, its extension's number v (0 <= v < address_count) picks
// address_table[v]; else default_origin_text and origin_address.
void build_origin_line();

// The same, with the area's origin file already found by the caller's own
// listing of area_dir (the first name matching "ORIGIN.*", or null).
void build_origin_line_from(const char* origin_name);
