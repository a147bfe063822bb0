#include "message/origin_line.h"

#include <cstring>
#include <string_view>

#include "config/address_table.h"
#include "config/settings.h"
#include "message/run_warnings.h"
#include "platform/dir_search.h"
#include "platform/dos_file.h"
#include "platform/failure_kind.h"
#include "platform/host_path.h"
#include "platform/path_failure.h"
#include "platform/text_copy.h"

namespace {

// A lone CR (which text mode leaves) would end the line in a message, and a
// later run would read a shorter origin line there.
std::string_view up_to_line_end(std::string_view text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

// The address picked by an origin file's extension: entry v of the table for
// a leading number 0 <= v < address_count, else null. A sign may precede the
// digits; a negative number picks nothing (it would index before the table).
const char* address_for_extension(const own_address_record& own, std::string_view name) {
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return nullptr;
  std::string_view ext = name.substr(dot + 1);
  bool negative = false;
  if (!ext.empty() && (ext.front() == '+' || ext.front() == '-')) {
    negative = ext.front() == '-';
    ext.remove_prefix(1);
  }
  int value = 0;
  std::size_t digits = 0;
  while (digits < ext.size() && digits < 3 && ext[digits] >= '0' && ext[digits] <= '9') {
    value = value * 10 + (ext[digits] - '0');
    ++digits;
  }
  if (negative) value = -value;
  if (digits == 0 || value < 0 || value >= own.count) return nullptr;
  return own.table[value].text;
}

// Reads the first line of the origin file `found` (a name in the area's
// directory, or empty) into `text` (at most 79 characters). Returns the
// address its extension picks, or `fallback`; leaves `text` empty when the
// file gives no usable line. Null, with a warning, when the file is there
// and cannot be read.
const char* read_origin_file(run_context& ctx, std::string_view found, bool listed_plain,
                             char (&text)[80], const char* fallback) {
  text[0] = '\0';
  if (found.empty()) return fallback;
  char name[13];
  path_text path;
  if (!copy_text(name, found) || !join_path(path, ctx.area.dir, name)) return fallback;

  dos_file* f = listed_plain ? open_listed_file(path, "rt") : open_file(path, "rt");
  if (!f) {
    if (!failed_on_existing_file(path_failure.error)) return fallback;
    warn_area_file_unreadable(ctx, path);
    return nullptr;
  }
  bool end_met = false;
  read_line(*f, text, sizeof text, end_met);
  bool failed = f->failed;
  int error = last_file_error;
  close_file(f);
  if (failed) {
    record_file_failure(path, error);
    warn_area_file_unreadable(ctx, path);
    return nullptr;
  }
  // A CR left by text mode would split the origin line in the message.
  text[std::strcspn(text, "\r\n")] = '\0';
  if (text[0] == '\0') return fallback;
  const char* picked = address_for_extension(ctx.addresses, name);
  return picked ? picked : fallback;
}

}  // namespace

bool build_origin_line(run_context& ctx, std::string_view origin_name, bool listed_plain) {
  if (!ctx.settings.origin_enabled) return true;
  char text[80];
  const char* address =
      read_origin_file(ctx, origin_name, listed_plain, text, ctx.settings.origin_address);
  if (!address) return false;
  char(&origin_line)[sizeof ctx.origin.line] = ctx.origin.line;
  // Sized for the longest parts, so every append fits.
  copy_text(origin_line, " * Origin: ");
  append_text(origin_line,
              up_to_line_end(text[0] ? text_of(text) : text_of(ctx.settings.default_origin_text)));
  append_text(origin_line, " (");
  append_text(origin_line, up_to_line_end(address));
  append_text(origin_line, ")\r\n");
  ctx.origin.length = static_cast<std::int16_t>(std::strlen(origin_line));
  return true;
}

std::string_view area_origin_line(const origin_state& origin) {
  std::int16_t length = origin.length;
  if (length < 0) length = 0;
  if (length > static_cast<std::int16_t>(sizeof origin.line)) length = sizeof origin.line;
  return std::string_view(origin.line, static_cast<std::size_t>(length));
}
