#pragma once
// The record of every switch, path and text that steers a run. Written at
// start-up by the environment and the options; afterwards only the
// configuration's ORIGIN keyword and the areas-file header change it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_path.h"

// The /P directory, its backslash included, is shorter than this.
constexpr std::size_t default_path_size = 50;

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
  std::int16_t check = 0;               // list what a run would find, write nothing (--check)
  // The paths as given (upper-cased) or built, never cut; path_usable()
  // tells whether one may be used.
  std::string config_path = "CONFIG.ZEZ";
  std::string areas_path = "AREAS.BBS";
  std::string default_path;  // /P, with its backslash once apply_path_defaults() ran
  std::string toss_log_path;
  std::string report_path;
  char tear_text[100] = "Opus 1.03b";
  char origin_address[26] = "";
  // The areas file's header texts, read once before the first area.
  char default_origin_text[80] = "";  // the header's origin text
  char sysop_name[36] = "";           // the header's sysop name (with fix_sysop)

  bool operator==(const settings_record&) const = default;
};

// True when the /P directory is too long to build a path on.
inline bool default_path_too_long(const settings_record& s) {
  return s.default_path.size() >= default_path_size;
}

// Whether `path`, one of the paths in `s`, may be opened: not when it is
// longer than a path may be, nor when it was built on a /P directory that is
// too long (`from_default`). A path that may not is never used cut: false,
// with the reason recorded for the hint line.
bool path_usable(const settings_record& s, std::string_view path, bool from_default);

// The /P directory as its 50-byte field held it, for the lines that have
// always shown it so.
inline std::string_view default_path_as_held(const settings_record& s) {
  return std::string_view(s.default_path).substr(0, default_path_size - 1);
}
