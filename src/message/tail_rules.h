#pragma once
// The rules for a message's tail, apart from where the message is stored:
// which lines of a text decide whether the tail is rewritten, and the bytes
// of the new tail. A message base feeds its lines through a line_source.

#include <cstdint>
#include <string>
#include <string_view>

#include "config/settings.h"

// Lines of one message text, handed over in order. `next` reads the next line
// (at most `max` characters into `buffer` of max + 1 bytes, NUL-terminated),
// sets line_offset to where it starts, and returns false at the end of the
// text; read_failed tells that the text ended early because it could not be read.
struct line_source {
  bool (*next)(line_source& source, char* buffer, int max) = nullptr;
  void* state = nullptr;
  std::int32_t line_offset = 0;
  bool read_failed = false;
  // The length of the line `next` last delivered, up to its first NUL, when
  // the source knows it without a search (-1: it does not tell).
  std::int32_t length = -1;
};

// A text held in memory as a line_source: a run of CR and LF ends one line,
// a last line without line end counts when it holds a character before its
// first NUL; offsets count from `base` at text[0]. With `cut`, the text is
// what could be read before reading failed: its end sets read_failed.
struct text_lines {
  std::string_view text;
  std::int32_t base = 0;
  bool cut = false;
  std::size_t position = 0;
  bool after_line_end = false;
  bool at_end = false;
  // Where the next CR, LF and NUL lie (text.size() when none), once searched:
  // each byte is then looked at by one search for each, not one per line.
  std::size_t next_cr = 0, next_lf = 0, next_nul = 0;
  bool searched = false;
};

// A line_source reading `lines`, which must outlive it.
line_source text_line_source(text_lines& lines);

// The longest line the tail rules look at; longer lines come in pieces.
constexpr int tail_line_max = 119;

enum class tail_verdict {
  rewrite,
  foreign,          // not from an own address, and no zonegate
  no_origin,        // no origin line
  address_missing,  // the origin line lacks the own address, and no zonegate
  tear_guarded,     // a tear line of another product, and the tear guard is on
  read_failed,      // no origin line before the text could not be read on
};

enum class tear_kind { none, bare, opus, other };

// What the lines up to the origin line decide.
struct tail_decision {
  tail_verdict verdict = tail_verdict::foreign;
  int match_index = -1;  // own address the message is from; -1 foreign
  tear_kind tear = tear_kind::none;
  std::int32_t write_offset = -1;           // the last tear line's offset, else the origin line's
  char tear_line[tail_line_max + 1] = "";   // the last tear line before the origin line
  char old_origin[tail_line_max + 1] = "";  // the origin line found
  std::uint8_t tear_length = 0, origin_length = 0;  // their lengths
};

// True when a message from own address `match_index` (-1: none) is looked at
// at all: an own address, or any under zonegate.
bool sender_accepted(const settings_record& settings, int match_index);

// Reads lines from `lines` up to the first origin line and decides from them
// and the settings; `match_index` is find_own_address's answer for the
// sender, `own_address` that address's text (which the origin line must
// hold). Reads nothing when the sender is not accepted.
tail_decision find_tail(const settings_record& settings, line_source& lines, int match_index,
                        std::string_view own_address);

// How a message base ends the lines of a text, and whether a NUL ends it.
struct tail_format {
  std::string_view line_end;
  bool nul_ends;
};
constexpr tail_format msg_tail_format{"\r\n", true};

// Appends to `tail` the new tail for a `rewrite` decision: the tear line, the
// foreign origin line marked '#' under /G1, `area_origin` (the area's origin
// line, whose CR LF becomes the format's line end) and the rest of `lines` in
// pieces of at most 99 characters, each with the line end. False when memory
// ran out.
bool compose_tail(const settings_record& settings, const tail_decision& decision,
                  line_source& lines, std::string_view area_origin, tail_format format,
                  std::string& tail);

// True when the recipient `to_name` is to become `sysop_name` (/S).
bool renames_sysop(const settings_record& settings, const tail_decision& decision,
                   std::string_view to_name, std::string_view sysop_name);

// True when a `rewrite` decision finds the message done already: the origin
// line found is `area_origin` (the area's origin line, CR LF or not) and,
// while signing is on, the tear line ends with the signature. A second run
// then leaves the message as the first one left it. Never with /T0 or /T2,
// nor without an origin line to write.
bool tail_already_done(const settings_record& settings, const tail_decision& decision,
                       std::string_view area_origin);

// True when the next run would take another line of `tail` (a composed
// tail) for the message's origin line than the one this run writes
// (`area_origin`, CR LF or not): a line among the kept ones when none is
// written (no origin address, /T0, /T2), or one the new tear line runs into.
// Such a tail would be rewritten again by every run; it is not written.
// `area_origin` holds no line end but its last (as build_origin_line makes it).
bool leaves_origin_for_later(const settings_record& settings, std::string_view tail,
                             std::string_view area_origin);