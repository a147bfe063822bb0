#include "driver/areas_file.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "config/settings.h"
#include "config/toss_log.h"
#include "message/run_tally.h"
#include "message/run_warnings.h"
#include "platform/diagnostic.h"
#include "platform/fatal_exit.h"
#include "platform/host_path.h"
#include "platform/path_failure.h"
#include "platform/text_copy.h"

namespace {

// One read takes at most 255 characters.
using areas_line = char[256];

// Reads the next piece into `line`. False when end of file was met during
// the read: whatever it delivered is not used, so a last line without a line
// end never counts.
bool read_areas_line(dos_file& areas, areas_line& line) {
  bool end_met = false;
  read_line(areas, line, sizeof line, end_met);
  return !end_met;
}

// The line up to its line end (or its first NUL, as a C string would end).
std::string_view line_text(const areas_line& line) {
  std::string_view text(line, strnlen(line, sizeof line));
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

bool is_blank_or_tab(char c) {
  return c == ' ' || c == '\t';
}

// A line that holds nothing but blanks, as areas files exported by tossers
// have between their comments and the header.
bool is_blank_line(const areas_line& line) {
  for (char c : line_text(line))
    if (!is_blank_or_tab(c) && c != '\r') return false;
  return true;
}

// Takes the mark that names the kind of base off the front of `token`.
base_mark take_base_mark(std::string_view& token) {
  if (token.starts_with('!')) {
    token.remove_prefix(1);
    return base_mark::jam;
  }
  if (token.starts_with('$')) {
    token.remove_prefix(1);
    return base_mark::squish;
  }
  return base_mark::none;
}

void sysop_not_found(settings_record& settings) {
  if (!settings.fix_sysop) return;
  // Kept without a line end, as it has always been written.
  diagnostic("Warning: Sysop name not found.");
  settings.fix_sysop = 0;
}

// A read error is not the end of the list: it says so rather than end as if
// it were.
void warn_read_error(run_context& ctx) {
  const settings_record& settings = ctx.settings;
  record_file_failure(settings.areas_path, last_file_error);
  warning_with_hint("read error in 'areas' file %s; later areas not processed.",
                    settings.areas_path.c_str());
  // How many areas follow is unknown: the rest counts as one not read.
  count_area_not_read(ctx.tally, undone_kind_of(last_file_error));
}

}  // namespace

void read_areas_header(settings_record& settings, dos_file& areas) {
  areas_line header;
  do {
    if (!read_areas_line(areas, header)) {
      if (areas.failed) {
        record_file_failure(settings.areas_path, last_file_error);
      } else {
        record_file_failure(settings.areas_path, 0, "no header line (origin text ! sysop name)");
      }
      fatal_path_exit(253, "Empty 'areas' file %s.", settings.areas_path.c_str());
    }
  } while (header[0] == ';' || is_blank_line(header));

  std::string_view line = line_text(header);
  std::size_t bang = line.find(" ! ");
  if (bang == std::string_view::npos) {
    settings.default_origin_text[0] = '\0';
    sysop_not_found(settings);
    return;
  }
  // The origin line holds at most 79 characters of text, as from an origin file.
  copy_text(settings.default_origin_text, line.substr(0, bang));

  std::string_view name = line.substr(bang + 3);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  if (!settings.fix_sysop) return;
  if (name.empty()) {
    // Replacing "Sysop" by nothing would blank the recipient.
    sysop_not_found(settings);
    return;
  }
  if (!copy_text(settings.sysop_name, name)) {
    // A cut name would put a wrong recipient into messages.
    settings.sysop_name[0] = '\0';
    settings.fix_sysop = 0;
    warning("Sysop name longer than 35 characters; recipients left unchanged.");
    return;
  }
  if (!settings.quiet) std::printf("Sysop name is %s\n", settings.sysop_name);
}

bool next_area(run_context& ctx, const toss_list_record& list, dos_file& areas, area_entry& area) {
  const settings_record& settings = ctx.settings;
  areas_line line;
  for (;;) {
    if (!read_areas_line(areas, line)) {
      if (areas.failed) warn_read_error(ctx);
      return false;
    }
    char first = line[0];
    if (first == ';' || first == '-') continue;
    const bool passthrough = first == '#' && !settings.passthrough;
    if (passthrough && !settings.check) continue;

    std::string_view rest = line_text(line);
    std::size_t start = 0;
    while (start < rest.size() && (is_blank_or_tab(rest[start]) || rest[start] == '#')) ++start;
    std::size_t end = start;
    while (end < rest.size() && !is_blank_or_tab(rest[end]) && rest[end] != '#') ++end;
    std::string_view token = rest.substr(start, end - start);
    area.mark = take_base_mark(token);
    if (token.empty()) continue;
    area.area_path = token;

    // The tag starts after the character that ended the token, so a "#" there
    // is skipped but one inside the tag belongs to it.
    std::size_t tag_start = end < rest.size() ? end + 1 : end;
    while (tag_start < rest.size() && is_blank_or_tab(rest[tag_start])) ++tag_start;
    std::size_t tag_end = tag_start;
    while (tag_end < rest.size() && !is_blank_or_tab(rest[tag_end])) ++tag_end;
    std::string_view tag = rest.substr(tag_start, tag_end - tag_start);
    area.report_name = tag.empty() ? token : tag;
    const char* tag_text = tag.empty() ? nullptr : area.report_name.c_str();
    if (passthrough) {
      // A run reads nothing of it, not even its area record.
      area.state = area_state::passthrough;
      if (named_by_toss_log(settings, list, area.area_path, tag_text)) return true;
      continue;
    }
    area.state = area_state::scanned;

    if (token.size() >= path_size) {
      // Under a toss log a path that cannot be held cannot be matched either:
      // whether it was asked for is not known.
      warn_area_too_long(ctx, token, !settings.toss_filter);
      if (!settings.check || settings.toss_filter) continue;
      area.state = area_state::skipped;
      return true;
    }

    switch (area_selected(settings, list, area.area_path, tag_text)) {
      case area_choice::skipped:
        continue;
      case area_choice::selected:
        return true;
      case area_choice::record_missing:
        if (!settings.check || !named_by_toss_log(settings, list, area.area_path, tag_text))
          continue;
        area.state = area_state::record_missing;
        return true;
      case area_choice::record_unreadable:
        warning_with_hint("cannot read %s; area skipped.", area.area_path.c_str());
        // Under a toss log the area's path is not known: it counts when the
        // log names it by its tag or by the same number.
        if (named_by_toss_log(settings, list, area.area_path, tag_text)) {
          count_area_not_read(ctx.tally, undone_kind_of(path_failure.error));
          if (settings.check) {
            area.state = area_state::skipped;
            return true;
          }
        }
        continue;
    }
  }
}
