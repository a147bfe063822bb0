// The areas file. Input parts: option words, then the file. The header and
// every area delivered must be the ones a model of the format gives:
// comments, the " ! " header, "#" and "-" lines, path token and tag, pieces
// of 255 characters, a last line without a line end not used.

#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "driver/areas_file.h"
#include "fuzz_support.h"
#include "platform/dos_file.h"
#include "platform/text_copy.h"

namespace {

// The file as DOS text mode reads it: CR LF becomes LF, Ctrl-Z ends it.
std::string dos_text(std::string_view file) {
  std::string text;
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (file[i] == 0x1A) break;
    if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') continue;
    text += file[i];
  }
  return text;
}

// The pieces of at most 255 characters that count: each ends with its line
// end, or is 255 characters long; reading stops at one that meets the end.
std::vector<std::string> pieces_of(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  for (;;) {
    std::string piece;
    while (piece.size() < 255 && at < text.size()) {
      piece += text[at++];
      if (piece.back() == '\n') break;
    }
    if (piece.size() < 255 && (piece.empty() || piece.back() != '\n')) return pieces;
    pieces.push_back(piece);
  }
}

// A piece as a C string, without its line end.
std::string line_of(const std::string& piece) {
  std::string line(piece.c_str());
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

bool hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool blank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reset_state();
  auto parts = split_parts(data, size, 2);
  apply_options(settings, parts[0]);
  // No toss log and no record files: only area numbers are refused.
  settings.toss_filter = 0;
  settings.default_path.clear();
  settings.default_path_given = 0;
  bool fix_sysop = settings.fix_sysop;
  put_file("AREAS.BBS", parts[1]);

  std::vector<std::string> pieces = pieces_of(dos_text(parts[1]));
  std::size_t next = 0;
  auto blank_line = [](const std::string& piece) {
    for (char c : line_of(piece))
      if (c != ' ' && c != '\t' && c != '\r') return false;
    return true;
  };
  while (next < pieces.size() && (pieces[next][0] == ';' || blank_line(pieces[next]))) ++next;

  dos_file* areas = open_file("AREAS.BBS", "rt");
  fuzz_check(areas != nullptr, "cannot open the areas file");
  int end = run_guarded([&] { read_areas_header(settings, *areas); });
  if (next == pieces.size()) {
    fuzz_check(end == 253, "an areas file without a header did not end with 253");
    return 0;
  }
  fuzz_check(end == ran_to_end, "read_areas_header ended the run on a file with a header");
  fuzz_check(terminated(settings.default_origin_text) && terminated(settings.sysop_name),
             "header text not terminated");

  std::string header = line_of(pieces[next++]);
  std::size_t bang = header.find(" ! ");
  if (bang == std::string::npos) {
    fuzz_check(settings.default_origin_text[0] == '\0',
               "origin text from a header without \" ! \"");
    fuzz_check(!settings.fix_sysop, "sysop fix still on without a sysop name");
  } else {
    if (bang <= 79) {
      fuzz_check(header.compare(0, bang, settings.default_origin_text) == 0,
                 "default origin text differs");
    }
    std::string name = header.substr(bang + 3);
    name.erase(0, name.find_first_not_of(' ') == std::string::npos ? name.size()
                                                                   : name.find_first_not_of(' '));
    if (fix_sysop && !name.empty() && name.size() <= 35) {
      fuzz_check(settings.fix_sysop && name == settings.sysop_name, "sysop name differs");
    }
  }

  std::vector<std::pair<std::string, std::string>> expected;
  for (; next < pieces.size(); ++next) {
    char first = pieces[next][0];
    if (first == ';' || first == '-' || (first == '#' && !settings.passthrough)) continue;
    std::string rest = line_of(pieces[next]);
    std::size_t start = 0;
    while (start < rest.size() && (blank(rest[start]) || rest[start] == '#')) ++start;
    std::size_t stop = start;
    while (stop < rest.size() && !blank(rest[stop]) && rest[stop] != '#') ++stop;
    std::string token = rest.substr(start, stop - start);
    // "!" and "$" name the kind of base; the path follows.
    if (!token.empty() && (token[0] == '!' || token[0] == '$')) token.erase(0, 1);
    if (token.empty() || token.size() >= 100) continue;
    bool number = token.size() <= 2 && hex_digit(token[0]) && hex_digit(token.back());
    if (number) continue;  // its SYSTEM<n>.BBS is missing
    std::size_t tag_start = stop < rest.size() ? stop + 1 : stop;
    while (tag_start < rest.size() && blank(rest[tag_start])) ++tag_start;
    std::size_t tag_end = tag_start;
    while (tag_end < rest.size() && !blank(rest[tag_end])) ++tag_end;
    std::string tag = rest.substr(tag_start, tag_end - tag_start);
    expected.emplace_back(token, tag.empty() ? token : tag);
  }

  std::size_t delivered = 0;
  run_context ctx;
  ctx.settings = settings;
  end = run_guarded([&] {
    toss_list_record none;
    area_entry area;
    while (next_area(ctx, none, *areas, area)) {
      fuzz_check(delivered < expected.size(), "next_area delivers an area too many");
      fuzz_check(expected[delivered].first == area.area_path, "area path differs from the model");
      fuzz_check(expected[delivered].second == area.report_name,
                 "report name differs from the model");
      ++delivered;
    }
  });
  fuzz_check(end == ran_to_end, "next_area ended the run");
  fuzz_check(delivered == expected.size(), "next_area ends before the last area");
  close_file(areas);
  return 0;
}
