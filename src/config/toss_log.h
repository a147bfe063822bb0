#pragma once
// The toss log, which limits a run to the updated areas, and area selection.

#include <cstdint>
#include <string_view>

enum : std::int16_t { match_path = 0, match_tag = 1 };

struct toss_entry {
  char* name;         // heap text, exactly as long as it is
  std::int16_t kind;  // match_path or match_tag
};

extern toss_entry* toss_list;
extern std::int16_t toss_count;

// Reads toss_log_path into toss_list. Ends the run with 0 when the log cannot
// be opened, with 1 when memory runs out or the log names more areas than
// toss_count can count.
void read_toss_log();

// True for a name of one or two hexadecimal digits.
bool is_area_number(std::string_view name);

// True when the area of an areas-file line is to be processed. `path` is the
// line's path token in a writable 100-byte buffer; an area number in it is
// replaced by the area's directory. `tag` is null when the line has none.
// An area number whose record file cannot be opened is warned about on
// standard output, even when quiet, and not selected.
bool area_selected(char* path, const char* tag);

// Releases every name and the list itself.
void release_toss_list();
