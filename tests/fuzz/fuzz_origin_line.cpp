// The origin line builder with an ORIGIN file. Input parts: option words
// (/O gives the origin address), own addresses, the default origin text,
// the file's extension (no file when empty; "-" for a name without one),
// and the file. The line must be exactly the one the rules give.

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "config/address_table.h"
#include "config/settings.h"
#include "fuzz_support.h"
#include "message/base_scan.h"
#include "message/origin_line.h"
#include "platform/dir_search.h"
#include "platform/dos_path.h"
#include "platform/text_copy.h"

namespace {

// The area's origin file as the area's listing finds it: the first name in
// the area's directory matching "ORIGIN.*", or empty.
std::string first_origin_file(const run_context& ctx) {
  path_text pattern;
  if (!join_path(pattern, ctx.area.dir, "ORIGIN.*")) return "";
  const char* found = find_first(pattern, 0);
  return found ? found : "";
}

std::string written;  // the ORIGIN file of the last input

// The first line as a DOS text read of at most 79 characters gives it.
std::string first_line(std::string_view file) {
  std::string line;
  for (std::size_t i = 0; i < file.size() && line.size() < 79; ++i) {
    char c = file[i];
    if (c == 0x1A) break;
    if (c == '\r' && i + 1 < file.size() && file[i + 1] == '\n') continue;
    line += c;
    if (c == '\n') break;
  }
  return line;
}

// The table index an extension names, or -1.
int extension_index(const run_context& ctx, std::string_view ext) {
  std::size_t i = 0;
  bool negative = false;
  if (i < ext.size() && (ext[i] == '+' || ext[i] == '-')) negative = ext[i++] == '-';
  if (i >= ext.size() || ext[i] < '0' || ext[i] > '9') return -1;
  int v = 0;
  while (i < ext.size() && ext[i] >= '0' && ext[i] <= '9') v = v * 10 + (ext[i++] - '0');
  if (negative) v = -v;
  return v >= 0 && v < ctx.addresses.count ? v : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reset_state();
  auto parts = split_parts(data, size, 5);
  run_context ctx;
  apply_options(ctx.settings, parts[0]);
  add_addresses(ctx.addresses, parts[1]);
  copy_text(ctx.settings.default_origin_text, parts[2].substr(0, parts[2].find('\0')));

  ::mkdir("AREA", 0755);
  if (!written.empty()) remove_file("AREA/" + written);
  written.clear();
  std::string ext;
  for (char c : parts[3].substr(0, 3))
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '-' || c == '+' || c == '_')
      ext += c;
  if (!parts[3].empty()) {
    written = ext.empty() || ext == "-" ? "ORIGIN" : "ORIGIN." + ext;
    put_file("AREA/" + written, parts[4]);
  }
  start_area(ctx, "AREA", "AREA\\");
  copy_text(ctx.origin.line, "untouched");
  ctx.origin.length = 9;

  int end = run_guarded([&ctx] { build_origin_line(ctx, first_origin_file(ctx)); });
  fuzz_check(end == ran_to_end, "build_origin_line ended the run");
  if (!ctx.settings.origin_enabled) {
    fuzz_check(std::strcmp(ctx.origin.line, "untouched") == 0 && ctx.origin.length == 9,
               "origin line built although origin is off");
    return 0;
  }

  std::string text = ctx.settings.default_origin_text;
  std::string address = ctx.settings.origin_address;
  if (!written.empty()) {
    // A lone CR ends the text too: in a message it would end the line.
    std::string line = first_line(parts[4]);
    line = line.substr(0, line.find_first_of(std::string("\r\n\0", 3)));
    if (!line.empty()) {
      text = line;
      std::string_view name_ext = written.size() > 7 ? std::string_view(written).substr(7) : "";
      int index = extension_index(ctx, name_ext);
      if (index >= 0) address = ctx.addresses.table[index].text;
    }
  }
  // Neither part may end the line early in a message.
  text = text.substr(0, text.find_first_of("\r\n"));
  address = address.substr(0, address.find_first_of("\r\n"));
  std::string expected = " * Origin: " + text + " (" + address + ")\r\n";
  std::string built(ctx.origin.line, strnlen(ctx.origin.line, sizeof ctx.origin.line));
  if (built != expected || ctx.origin.length != static_cast<std::int16_t>(expected.size())) {
    fuzz_report("\nexpected %s\nbuilt    %s (length %d)\n", visible(expected).c_str(),
                visible(built).c_str(), ctx.origin.length);
  }
  fuzz_check(ctx.origin.length == static_cast<std::int16_t>(expected.size()),
             "the origin line's length differs from the line");
  fuzz_check(
      std::string(ctx.origin.line, strnlen(ctx.origin.line, sizeof ctx.origin.line)) == expected,
      "origin line differs from the rules");
  return 0;
}
