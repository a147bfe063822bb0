/*
 * Looks at the areas one at a time, scans those that have a base, and prints a tab-separated line
 * for each. What does not fit a field is gathered in the check_record, which finish_check() shows
 * at the end and turns, together with the run's tally, into the exit code. The numbers of a line
 * come from the shared run_context, which the scan fills, so they are taken right after the area's
 * own scan. finish_check() therefore has to come after check_configuration() and the last
 * check_area().
 */
#include "driver/check_run.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "config/address_table.h"
#include "config/settings.h"
#include "driver/base_choice.h"
#include "message/base_scan.h"
#include "message/jam_area.h"
#include "message/msg_area.h"
#include "message/run_warnings.h"
#include "message/squish_area.h"
#include "platform/diagnostic.h"
#include "platform/dir_search.h"
#include "platform/host_path.h"
#include "platform/path_failure.h"
#include "platform/text_copy.h"

namespace {

// Compares whole texts, so an area listed twice with the same fault is warned about once, at the
// place where it was first found.
void note(check_record& check, std::string text) {
  if (std::find(check.warnings.begin(), check.warnings.end(), text) == check.warnings.end())
    check.warnings.push_back(std::move(text));
}

// Cuts the leading digits off `text` and fails when there are none. No number is formed, so a long
// run of digits cannot overflow.
bool take_digits(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  text.remove_prefix(n);
  return n > 0;
}

// Leaves `text` as it was when `c` is not in front, which lets a caller try an optional part and
// go on.
bool take(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// zone:net/node, optionally .point, optionally @domain.
bool is_node_address(std::string_view text) {
  // Each call cuts off what it matched, so the order of the calls is the form of the address:
  // "2:270/17.1@fidonet" has ".1@fidonet" left after this step.
  if (!take_digits(text) || !take(text, ':') || !take_digits(text) || !take(text, '/') ||
      !take_digits(text))
    return false;
  // A point sign needs digits behind it, so "2:270/17." is no address.
  if (take(text, '.') && !take_digits(text)) return false;
  // Any text will do as a domain except an empty one. Without "@" nothing may be left over, so
  // "2:270/17x" fails.
  if (take(text, '@')) return !text.empty();
  return text.empty();
}

// The host path of a base kept in files `<path><extension>`, without the
// extension; `path` as the host would create it when there is none.
std::string host_base_path(const std::string& path, const char* extension) {
  std::string host;
  const std::size_t extension_size = std::string_view(extension).size();
  // The file with its extension is looked up, as the bare path need not exist. The extension is
  // cut by its length and not by its letters, so a host file "area.jhr" found for ".JHR" still
  // gives "area". The size test keeps the subtraction from going below zero.
  if (resolve_host_path(path + extension, host, false) && host.size() >= extension_size) {
    host.erase(host.size() - extension_size);
    return shown_host_path(host);
  }
  return resolve_host_path(path, host, true) ? shown_host_path(host) : "-";
}

// The host path of a *.MSG area: its directory, or the path as the host
// would create it when there is none.
std::string host_dir_path(std::string_view dir, std::string_view path) {
  std::string host;
  // The second lookup is made just when the first fails, and both fill `host`, so it holds the
  // result of the one that succeeded.
  if (resolve_host_path(dir, host, false) || resolve_host_path(path, host, true))
    return shown_host_path(host);
  return "-";
}

// What a line shows of an area that was looked at.
struct area_line {
  // Callers give a string literal, so the pointer needs no owner.
  const char* kind;
  std::string host;
  std::int32_t mark = -1;  // -1: "-"
  std::int32_t found = -1;
  std::int32_t rewrite = -1;
};

// Writes the tab in front of the number, so the field before it must not end with one.
void print_number(std::int32_t n) {
  if (n < 0) {
    std::fputs("\t-", stdout);
  } else {
    std::printf("\t%d", static_cast<int>(n));
  }
}

// An area that was not scanned keeps its three numbers at -1: tag, "missing", host path, then "-"
// three times.
void print_line(const area_entry& area, const area_line& line) {
  std::printf("%s\t%s\t%s", area.report_name.c_str(), line.kind, line.host.c_str());
  print_number(line.mark);
  print_number(line.found);
  print_number(line.rewrite);
  std::fputc('\n', stdout);
}

void note_missing(check_record& check, const area_entry& area) {
  note(check, "area " + area.report_name + ": " + area.area_path + " does not exist.");
}

// True when the base that `path` names as a `kind` is not there at all (a
// directory on the way that cannot be looked at is left for the scan).
bool base_missing(const base_kind* kind, const std::string& path, const std::string& dir) {
  // A *.MSG area is its directory, so there is no file to look for.
  if (kind == &msg_base) return check_directory(dir) == directory_missing;
  if (!dir.empty()) {
    directory_state state = check_directory(dir);
    // A directory that exists but cannot be listed counts as not missing; the scan then gets to
    // report the area as unreadable.
    if (state != directory_listable) return state == directory_missing;
  }
  std::string found;
  return !find_path_entry(path + (kind == &jam_base_kind ? ".JHR" : ".SQD"), named_entry, found);
}

// Scans the base as a silent dry run and tells what it found.
area_line scan_for_check(run_context& ctx, check_record& check, const area_entry& area,
                         const base_kind& kind, const std::string& dir, area_line line) {
  // The tally runs on over all areas, so this area's share is a difference: 12 messages above the
  // mark before the scan and 15 after it give 3.
  const run_tally_record before = ctx.tally;
  start_area(ctx, area.area_path, dir);
  start_report_area(ctx.dry_run);
  scan_base(ctx, kind);
  // Returns before the numbers are filled in, so an unreadable area shows "-" for them and not the
  // counts of a scan that broke off.
  if (ctx.tally.areas_not_read > before.areas_not_read) {
    line.kind = "unreadable";
    return line;
  }
  line.mark = ctx.area.mark;
  line.found = ctx.tally.messages_above_mark - before.messages_above_mark;
  // Taken without a difference, unlike the tally, so it relies on start_report_area() having been
  // called for this area before the scan.
  line.rewrite = ctx.dry_run.messages_in_area;
  const area_context& a = ctx.area;
  // Noted when the guard held back every message looked at, as with 3 of 3; with 2 of 3 it is not.
  // The first test keeps an area with nothing to look at, 0 of 0, from being noted.
  if (a.tear_guarded > 0 && a.tear_guarded == a.looked_at) {
    note(check, "area " + area.report_name + ": all " + std::to_string(a.tear_guarded) +
                    " own messages have another program's tear line, which the tear guard "
                    "leaves alone; /T1, /T7 or /T8 rewrites them.");
  }
  return line;
}

}  // namespace

void check_configuration(check_record& check, const run_context& ctx) {
  const own_address_record& own = ctx.addresses;
  for (int i = 0; i < own.count; ++i) {
    std::string_view text = text_of(own.table[i].text);
    if (text.starts_with("0:")) {
      note(check, "own address " + std::string(text) +
                      " has no zone: no origin line holds it, so its messages are left alone.");
    }
  }
  const settings_record& s = ctx.settings;
  // The address is judged just when an origin is enabled; otherwise its absence is the one thing
  // to tell.
  if (!s.origin_enabled) {
    note(check,
         "no origin address (/O, or ORIGIN in the configuration): new tails have no "
         "origin line.");
  } else if (!is_node_address(s.origin_address)) {
    note(check, "origin address \"" + std::string(text_of(s.origin_address)) +
                    "\" is not an address (zone:net/node); new origin lines hold it as written.");
  }
}

// Each way through prints exactly one line. The states that rule out a scan are dealt with first,
// then a path too long, then a missing base, so scan_for_check() is reached only with a base kind
// and something there to open.
void check_area(run_context& ctx, check_record& check, const area_entry& area) {
  const std::string& path = area.area_path;
  switch (area.state) {
    case area_state::passthrough:
      print_line(area, {"passthrough", host_dir_path(path, path)});
      return;
    // The walk has already warned about this area, so nothing is noted again.
    case area_state::skipped:
      print_line(area, {"unreadable", "-"});
      return;
    case area_state::record_missing:
      note_missing(check, area);
      print_line(area, {"missing", "-"});
      return;
    case area_state::scanned:
      break;
  }
  const base_choice choice = choose_base(path.c_str(), area.mark);
  const base_kind* kind = choice.kind;
  const std::string& dir = choice.dir;
  if (!kind) {
    warn_area_too_long(ctx, path);
    print_line(area, {"unreadable", "-"});
    return;
  }
  const bool jam = kind == &jam_base_kind;
  const bool squish = kind == &squish_base_kind;
  // Worked out before the base is looked for, because the line of a missing area shows the host
  // path as well.
  std::string host = jam      ? host_base_path(path, ".JHR")
                     : squish ? host_base_path(path, ".SQD")
                              : host_dir_path(dir, path);
  if (base_missing(kind, path, dir)) {
    note_missing(check, area);
    print_line(area, {"missing", host});
    return;
  }
  const char* shown = jam ? "jam" : squish ? "squish" : "msg";
  // The scan gets the line with its kind and host path set, and adds the numbers or changes the
  // kind to "unreadable".
  print_line(area, scan_for_check(ctx, check, area, *kind, dir, {shown, host}));
}

int finish_check(const check_record& check, const run_tally_record& tally) {
  // The text goes in as an argument and not as the format, since a path or tag in it may hold a
  // percent sign.
  for (const std::string& text : check.warnings) warning("%s", text.c_str());
  if (tally.messages_left_unchanged > 0 || tally.areas_not_read > 0) {
    warning("messages a run would leave unchanged: %d; areas not read: %d.",
            static_cast<int>(tally.messages_left_unchanged),
            static_cast<int>(tally.areas_not_read));
  }
  // The summary above is not added to check.warnings, so it does not set the code by itself: that
  // takes a noted warning or a count in undone_needs_sysop.
  return check.warnings.empty() && tally.undone_needs_sysop == 0 ? 0 : 4;
}
