#pragma once
// The toss log, which limits a run to the updated areas, and area selection.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct dos_file;
struct settings_record;

enum : std::int16_t { match_path = 0, match_tag = 1 };

struct toss_entry {
  std::string name;
  std::int16_t kind;  // match_path or match_tag
};

// Hash and equality of names ignoring the case of ASCII letters.
struct folded_hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept;
};
struct folded_equal {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept;
};

struct toss_list_record {
  std::vector<toss_entry> names;  // the names of the log in its order, at most 32767
  // Each name, ignoring case, with the kinds it is listed under (bit
  // 1 << kind), so that neither the duplicate test nor area_selected walks
  // the whole list.
  std::unordered_map<std::string, unsigned, folded_hash, folded_equal> index;
};

// Reads settings.toss_log_path into `list`, emptied first; area numbers
// resolve under settings.default_path. Ends the run with 0 when the log
// cannot be opened (or its path may not be used), with 3 when reading it
// fails, with 1 when memory runs out or the log names more than 32767 areas.
void read_toss_log(const settings_record& settings, toss_list_record& list);

// read_toss_log for the file `f`, opened as settings.toss_log_path; leaves
// it open.
void read_toss_log_from(const settings_record& settings, toss_list_record& list, dos_file& f);

// True for a name of one or two hexadecimal digits.
bool is_area_number(std::string_view name);

enum class area_choice {
  skipped,  // not named by the toss log
  selected,
  // An area number whose record file is missing: warned about, skipped;
  // `path` holds the record file's name.
  record_missing,
  // An area number whose record file is there but cannot be opened or read
  // (permission, a directory, an I/O error): `path` holds the record file's
  // name, path_failure why.
  record_unreadable,
};

// Whether the area of an areas-file line is to be processed. `path` is the
// line's path token; an area number in it is replaced by the area's
// directory. `tag` is null when the line has none. An area number whose
// record file is missing is warned about on standard output, even when
// quiet (on standard error in a check), and skipped.
area_choice area_selected(const settings_record& settings, const toss_list_record& list,
                          std::string& path, const char* tag);

// True when no toss log limits the run, or when `list` names `path`
// (ignoring case) or `tag`; an area number in the log whose record file
// could not be read stands for that file's name.
bool named_by_toss_log(const settings_record& settings, const toss_list_record& list,
                       std::string_view path, const char* tag);

// Empties the list and releases its memory.
void release_toss_list(toss_list_record& list);
