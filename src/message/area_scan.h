#pragma once
// The scan of one area for messages above its high-water mark.

#include <array>
#include <cstdint>
#include <vector>

// An 8.3 name with its NUL.
using message_name = std::array<char, 13>;

extern std::uint16_t high_water;
// Most names a listing holds: an area with more is listed again as its
// messages are handed over, so the memory a run needs does not grow with the
// size of an area.
constexpr std::size_t names_held = 4096;
// The first names_held names of the last listing, in directory order.
extern std::vector<message_name> message_list;
// Every name the last listing matched; may be more than 32767.
extern std::int32_t names_listed;
// message_list holds every name the last listing matched.
extern bool listed_whole;
// A message of the area went to the rewriter and was not found done already.
extern std::int16_t area_changed;

// The number of a message file name: optional blanks, sign and decimal
// digits, taken modulo 65536 ("README.MSG" is 0).
std::uint16_t message_number(const char* name);

// A file of the area as the last listing saw it: its name as the directory
// stores it (empty when not seen) and whether the listing's own entry said it
// is a regular file, not a link (opening it then needs no check of its own).
struct listed_file {
  char name[13] = "";
  bool plain = false;
};

// The area's 1.MSG as the last listing saw it; a name with more than one
// spelling there is never plain.
extern listed_file listed_mark;

// The area's high-water mark from the word at 184 of its 1.MSG (1 to 32767;
// 1 when missing, short, or outside that range). Prints it unless quiet.
// With `listed`, the whole listing of `dir` just made: 1.MSG is what it saw.
// A 1.MSG that is there but cannot be read is warned about (the area is to
// be skipped): nothing printed, 0 returned, `unreadable` set.
std::uint16_t read_high_water(const char* dir, const listed_file* listed = nullptr,
                              bool* unreadable = nullptr);

// Lists the names matching `pattern` into message_list (the first
// names_held) and counts them all in names_listed; notes the 1.MSG it passes
// in listed_mark. True on success, false when memory ran out (message_list
// empty). With `origin`, the same pass also puts there the first name in
// the directory matching "ORIGIN.*" (empty when none).
bool list_messages(const char* pattern, listed_file* origin = nullptr);

// Hands every message of area_dir / area_pattern numbered above the mark to
// rewrite_message, in directory order; sets area_changed. A directory that
// cannot be listed is warned about and skipped before anything else (one that
// does not exist is scanned as empty). With quick_check,
// an area without message mark + 1 is not listed. With origin_enabled, the
// area's origin line is built (from the origin file the listing found) before
// the first message is handed over. Ends the run (1) when the list does not
// fit in memory.
void scan_area();

// Empties message_list; its memory stays for the next area's listing.
void release_message_list();
