#pragma once
// The process-wide record of every switch, path and text that steers a run.
// Written at start-up by the environment and the options; afterwards only the
// configuration's ORIGIN keyword and the areas-file header change it.

#include <cstdint>
#include <string>

#include "platform/dos_path.h"

struct settings_record {
  std::int16_t tear_guard = 1;          // leave messages alone unless bare or Opus tear line
  std::int16_t drop_tear = 0;           // write neither tear nor origin line
  std::int16_t sign_tear = 1;           // append the signature to the new tear line
  std::int16_t rename_tear = 0;         // replace a found tear line's product by tear_text
  std::int16_t fix_sysop = 0;           // recipient "Sysop" becomes sysop_name (/S)
  std::int16_t toss_filter = 0;         // process only the areas in the toss log (/F)
  std::int16_t default_path_given = 0;  // /P was given
  std::int16_t areas_path_given = 0;    // /A was given
  std::int16_t config_path_given = 0;   // /C or the environment named the configuration
  std::int16_t skip_address_check = 0;  // origin line need not hold the own address (/I)
  std::int16_t quiet = 0;               // no progress on standard output (/Q)
  std::int16_t report_mode = 0;         // 0 none, 1 create, 2 append (/E, /E+)
  std::int16_t quick_check = 0;         // probe for message high_water + 1 first (/Z)
  std::int16_t section_mode = 0;        // read only our section of the configuration
  std::int16_t origin_enabled = 0;      // write the area's origin line
  std::int16_t zonegate = 0;            // process messages from any origin (/G)
  std::int16_t zonegate_keep_old = 0;   // re-emit a foreign origin line with '#' (/G1)
  std::int16_t passthrough = 0;         // areas-file lines beginning "#" are processed (/#)
  std::int16_t dry_run = 0;             // show the rewrites, write nothing (--dry-run)
  char config_path[path_size] = "CONFIG.ZEZ";
  char areas_path[path_size] = "AREAS.BBS";
  char default_path[50] = "";
  char tear_text[100] = "Opus 1.03b";
  char origin_address[26] = "";
  char toss_log_path[path_size] = "";
  char report_path[path_size] = "";
  // A path that did not fit its field is never used cut: opening it fails.
  std::int16_t config_path_too_long = 0;
  std::int16_t areas_path_too_long = 0;
  std::int16_t default_path_too_long = 0;
  std::int16_t toss_log_path_too_long = 0;
  std::int16_t report_path_too_long = 0;
};

extern settings_record settings;

// The whole texts (upper-cased, as stored) of the paths in settings that did
// not fit their fields, for the errors that name them; each empty when its
// field holds the whole path.
struct whole_paths_record {
  std::string config_path;
  std::string areas_path;
  std::string default_path;
  std::string toss_log_path;
  std::string report_path;
};

extern whole_paths_record whole_paths;

// The path as it was given or built, never cut: `whole` when the field could
// not hold it, else the field.
inline const char* path_as_given(const char* field, const std::string& whole) {
  return whole.empty() ? field : whole.c_str();
}

// The path to name in the error for a path field that could not be opened:
// its whole text when it did not fit (recording, for the hint line, that it
// was too long: the /P directory when `from_default` and that was the
// cause), else the field, whose failed open recorded its own reason.
const char* failed_path(const char* field, std::int16_t too_long, const std::string& whole,
                        bool from_default);

// The areas file's header texts, read once before the first area.
extern char default_origin_text[80];  // the header's origin text
extern char sysop_name[36];           // the header's sysop name (with fix_sysop)
