#pragma once
// The state of one run, passed by reference from the driver down to the
// message bases: what steers it, what it has done, and the area in hand.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/address_table.h"
#include "config/settings.h"
#include "message/run_tally.h"
#include "message/tail_report.h"

// The area's origin line, built once a message of the area needs it.
struct origin_state {
  // " * Origin: " text " (" address ")\r\n"; sized to hold the longest line
  // whole (79-character text, longest address).
  char line[128] = "";
  std::int16_t length = 0;
  // The directory the line was built for, kept for the next base that lies
  // in the same directory (bases kept side by side share their origin file).
  std::string built_for;
  bool kept = false;
};

// The area being scanned, set by the driver for each selected area.
struct area_context {
  std::string path;  // as the areas file names it (the label of a base)
  std::string dir;   // the directory holding its files, ending in its separator
  // The area's origin file as a listing found it (empty: none, or not
  // listed), and whether the listing said it is a regular file.
  std::string origin_name;
  bool origin_plain = false;
  bool origin_listed = false;      // the listing looked for it (else it is searched for)
  bool origin_built = false;       // the origin line was built for this area
  bool origin_unreadable = false;  // its origin file could not be read: the area is left alone
  bool handed_over = false;        // a message went to the rewriter (its progress line is open)
  bool changed = false;  // one was not found done already (the report file names the area)
  // What a check shows of it: its mark (-1: the base has none), the
  // messages the rules looked at (from an accepted sender), and how many of
  // those the tear guard left alone.
  std::int32_t mark = -1;
  std::int32_t looked_at = 0;
  std::int32_t tear_guarded = 0;
};

// Buffers a scan keeps from one area and message to the next, so that a
// message costs no allocation; one that grew past kept_room for a huge
// message is let go after it.
constexpr std::size_t kept_room = 64 * 1024;
struct scan_buffers {
  std::vector<std::array<char, 13>> names;  // a *.MSG listing
  std::string text;                         // a message's text
  std::string tail;                         // its new tail
  std::string batch;                        // new texts that go out in one write
};

struct run_context {
  settings_record settings;
  own_address_record addresses;
  run_tally_record tally;
  dry_run_record dry_run;
  // Told of each message given its new tail (the run log), when set, with
  // `listener`.
  void (*on_rewritten)(void* listener, std::string_view label) = nullptr;
  void* listener = nullptr;
  origin_state origin;
  area_context area;
  scan_buffers buffers;
};
