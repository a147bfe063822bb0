#pragma once
// The scan of one area for messages above its high-water mark.

#include <cstdint>

extern std::uint16_t high_water;
extern char (*message_list)[13];  // one heap block of 13-byte names, or null
extern std::int32_t message_count;  // -1 when listing failed; 32-bit: an area may hold more than 32767 names
extern std::int16_t area_changed;  // a message of the area went to the rewriter

// The area's high-water mark from its 1.MSG (1 to 32767; 1 when none).
std::uint16_t read_high_water(const char* dir);

// Lists the names matching `pattern` into message_list. True on failure
// (memory ran out), false otherwise.
bool list_messages(const char* pattern);

// Processes the new messages of the area in area_dir / area_pattern.
void scan_area();

// Releases message_list.
void release_message_list();
