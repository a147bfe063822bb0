#pragma once
// The listing of a *.MSG area: its message names, its high-water mark in
// 1.MSG and its origin file, read in one pass over the directory.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "message/run_context.h"
#include "platform/dir_search.h"
#include "platform/dos_path.h"

// An 8.3 name with its NUL.
using message_name = std::array<char, 13>;

// Most names a listing holds: an area with more is listed again as its
// messages are handed over, so the memory a run needs does not grow with the
// size of an area.
constexpr std::size_t names_held = 4096;

// A file of the area as the last listing saw it: its name as the directory
// stores it (empty when not seen) and whether the listing's own entry said it
// is a regular file, not a link (opening it then needs no check of its own).
struct listed_file {
  char name[13] = "";
  bool plain = false;
};

struct message_listing {
  std::vector<message_name> names;  // the first names_held names, in directory order
  std::int32_t names_listed = 0;    // every name the listing matched; may be more than 32767
  bool whole = true;                // `names` holds every name the listing matched
  bool regular = false;  // the listing said of every name in `names` that it is a regular file
  listed_file mark;      // the area's 1.MSG; a name with two spellings there is never plain
  listed_file origin;    // the first name matching "ORIGIN.*", when asked for
};

// The number of a message file name: optional blanks, sign and decimal
// digits, taken modulo 65536 ("README.MSG" is 0). Inline: every name of an
// area passes here.
inline std::uint16_t message_number(const char* name) {
  const char* p = name;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::uint16_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = static_cast<std::uint16_t>(value * 10u + (*p - '0'));
  return negative ? static_cast<std::uint16_t>(0u - value) : value;
}

// Lists the names matching `pattern` (a directory and "*.MSG") into
// `listing` (the first names_held) and counts them all; notes the 1.MSG it
// passes. True on success, false when memory ran out (names empty). With
// `want_origin`, the same pass also notes the first name matching
// "ORIGIN.*".
bool list_messages(std::string_view pattern, message_listing& listing, bool want_origin = false);

// The area's high-water mark from the word at 184 of its 1.MSG in `dir` (1 to
// 32767; 1 when missing, short, or outside that range). Prints it unless
// quiet. With `listed`, the whole listing of `dir` just made: 1.MSG is what
// it saw. A 1.MSG that is there but cannot be read is warned about (the area
// is to be skipped): nothing printed, 0 returned, `unreadable` set.
std::uint16_t read_high_water(run_context& ctx, std::string_view dir,
                              const listed_file* listed = nullptr, bool* unreadable = nullptr);

// One search over an area: with an origin file wanted, "*.*" (the names are
// matched here), else the message pattern itself.
struct area_search {
  path_text search;
  wildcard messages;
  bool all_names = false;
};

area_search make_search(std::string_view pattern, bool all_names);

// True when the search's name `name` is a message name.
bool is_message(const area_search& s, const char* name);
