#pragma once
// The toss log, which limits a run to the updated areas, and area selection.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_path.h"

struct dos_file;

enum : std::int16_t { match_path = 0, match_tag = 1 };

struct toss_entry {
  std::string name;
  std::int16_t kind;  // match_path or match_tag
};

// The names of the toss log in its order, at most 32767.
extern std::vector<toss_entry> toss_list;

// Reads toss_log_path into toss_list. Ends the run with 0 when the log cannot
// be opened, with 3 when reading it fails, with 1 when memory runs out or the
// log names more than 32767 areas.
void read_toss_log();

// read_toss_log for the file `f`, opened as toss_log_path; leaves it open.
void read_toss_log_from(dos_file& f);

// True for a name of one or two hexadecimal digits.
bool is_area_number(std::string_view name);

enum class area_choice {
  skipped,  // not named by the toss log, or an area number whose record is missing
  selected,
  // An area number whose record file is there but cannot be opened or read
  // (permission, a directory, an I/O error): `path` holds the record file's
  // name, path_failure why.
  record_unreadable,
};

// Whether the area of an areas-file line is to be processed. `path` is the
// line's path token; an area number in it is replaced by the area's
// directory. `tag` is null when the line has none. An area number whose
// record file is missing is warned about on standard output, even when
// quiet, and skipped.
area_choice area_selected(path_text& path, const char* tag);

// True when no toss log limits the run, or when it names `path` (ignoring
// case) or `tag`; an area number in the log whose record file could not be
// read stands for that file's name.
bool named_by_toss_log(std::string_view path, const char* tag);

// Empties the list and releases its memory.
void release_toss_list();
