#pragma once
// The areas file: a header with the default origin text and the sysop's
// name, then one area per line.

#include <string>

#include "config/settings.h"
#include "config/toss_log.h"
#include "message/run_context.h"
#include "platform/dos_file.h"

// Reads the header into settings.default_origin_text and settings.sysop_name.
// Ends the run (253, "Empty 'areas' file") when the file holds none. May
// switch fix_sysop off.
void read_areas_header(settings_record& settings, dos_file& areas);

// The kind of base an areas-file path names by its first character: "!" a
// JAM base, "$" a Squish base, neither: whatever is there.
enum class base_mark { none, jam, squish };

// Which areas next_area() delivers: those a run scans, and for a check
// also those a run passes by.
enum class area_state {
  scanned,
  passthrough,     // a line beginning "#" without /#: a run skips it
  skipped,         // warned about already (its path too long, its record unreadable)
  record_missing,  // an area number whose record file is missing (warned about)
};

// One area delivered by next_area().
struct area_entry {
  std::string area_path;    // the path token (without its mark), or what area_selected put there
  std::string report_name;  // the tag, or the path token as written (without its mark)
  base_mark mark = base_mark::none;
  area_state state = area_state::scanned;
};

// Delivers the next area that ctx.settings and `list` select into `area`;
// false at the end of the file (a last line without a line end is not used).
// A path token longer than a path may be is skipped with
// warn_area_too_long(); an area number whose record file is there but cannot
// be read is skipped with a warning on standard error and counts as not read;
// a read error ends the list with a warning on standard error. With
// ctx.settings.check the passthrough and skipped areas are delivered too.
bool next_area(run_context& ctx, const toss_list_record& list, dos_file& areas, area_entry& area);
