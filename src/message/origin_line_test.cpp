/*
 * Runs build_origin_line on real files in temporary directories and compares the line stored in
 * the run context with the exact bytes expected. set_up_system renews the shared state and the
 * context and starts an area, then built_line searches the area's directory, builds the line and
 * hands it back. The origin file must be on disk before built_line runs, because the search
 * happens there. A test that changes a setting must do so after set_up_system, which replaces the
 * whole context.
 */
#include "message/origin_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/address_table.h"
#include "config/settings.h"
#include "message/base_scan.h"
#include "platform/dir_search.h"
#include "platform/dos_path.h"
#include "platform/text_copy.h"
#include "support/fixture.h"
#include "support/state.h"

namespace {

using OriginLine = fresh_state;

// The area's origin file as the area's listing finds it: the first name in
// the area's directory matching "ORIGIN.*", or empty.
std::string first_origin_file(const run_context& ctx) {
  path_text pattern;
  // A pattern that cannot be joined gives the same answer as a directory without an origin file,
  // so the defaults are used.
  if (!join_path(pattern, ctx.area.dir, "ORIGIN.*")) return "";
  const char* found = find_first(pattern, 0);
  return found ? found : "";
}

// Three own addresses, origin address 1:1/1, default text "Default Board",
// and the area's directory set to `dir`.
void set_up_system(run_context& ctx, const std::string& dir) {
  reset_state();
  ctx = run_context{};
  ctx.settings.origin_enabled = 1;
  // Not an entry of the table below, so the address in a built line tells whether the extension
  // picked one or the fallback was taken.
  copy_text(ctx.settings.origin_address, "1:1/1");
  copy_text(ctx.settings.default_origin_text, "Default Board");
  // The order matters, since the extension's number is the index: 0 gives node 17, 1 gives 18, 2
  // gives 19, and 3 is the first number out of range.
  add_own_address(ctx.addresses, "2:270/17", 270, 17);
  add_own_address(ctx.addresses, "2:270/18", 270, 18);
  add_own_address(ctx.addresses, "2:270/19", 270, 19);
  start_area(ctx, dir + "/AREA", dir + "/AREA\\");
}

std::string built_line(run_context& ctx) {
  build_origin_line(ctx, first_origin_file(ctx));
  return std::string(area_origin_line(ctx.origin));
}

TEST_F(OriginLine, FileTextAndExtensionPickTheLine) {
  run_context ctx;
  struct origin_case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string want;
  };
  // For "ORIGIN.2AB" the digit loop stops at the A with value 2, which is below the count of 3, so
  // entry 2 gives 2:270/19. An empty first line returns the fallback before the extension is
  // looked at, which is why ORIGIN.002 can still end in 1:1/1.
  const origin_case cases[] = {
      {"no origin file", {{"1.MSG", "x"}}, " * Origin: Default Board (1:1/1)\r\n"},
      {"extension 001 picks the second address",
       {{"ORIGIN.001", "Board One\r\nsecond line\r\n"}},
       " * Origin: Board One (2:270/18)\r\n"},
      {"extension 1 is the same number",
       {{"ORIGIN.1", "Board One\r\n"}},
       " * Origin: Board One (2:270/18)\r\n"},
      {"extension 000 picks the first",
       {{"ORIGIN.000", "First\r\n"}},
       " * Origin: First (2:270/17)\r\n"},
      {"number not below the count", {{"ORIGIN.003", "Third\r\n"}}, " * Origin: Third (1:1/1)\r\n"},
      {"negative number picks no entry",
       {{"ORIGIN.-1", "Minus\r\n"}},
       " * Origin: Minus (1:1/1)\r\n"},
      {"plus sign", {{"ORIGIN.+2", "Plus\r\n"}}, " * Origin: Plus (2:270/19)\r\n"},
      {"extension without a number", {{"ORIGIN.TXT", "Text\r\n"}}, " * Origin: Text (1:1/1)\r\n"},
      {"digits then letters", {{"ORIGIN.2AB", "Mixed\r\n"}}, " * Origin: Mixed (2:270/19)\r\n"},
      {"no extension", {{"ORIGIN", "Bare\r\n"}}, " * Origin: Bare (1:1/1)\r\n"},
      {"name in lower case", {{"origin.002", "Lower\r\n"}}, " * Origin: Lower (2:270/19)\r\n"},
      {"empty file ignores its extension",
       {{"ORIGIN.002", ""}},
       " * Origin: Default Board (1:1/1)\r\n"},
      {"empty first line ignores its extension",
       {{"ORIGIN.002", "\r\nSecond\r\n"}},
       " * Origin: Default Board (1:1/1)\r\n"},
      {"NUL first ignores its extension",
       {{"ORIGIN.002", std::string("\0abc\r\n", 6)}},
       " * Origin: Default Board (1:1/1)\r\n"},
      {"NUL ends the text",
       {{"ORIGIN.002", std::string("ab\0cd\r\n", 7)}},
       " * Origin: ab (2:270/19)\r\n"},
      {"blanks kept at both ends",
       {{"ORIGIN.000", "  Spaced  \r\n"}},
       " * Origin:   Spaced   (2:270/17)\r\n"},
      {"no line end", {{"ORIGIN.000", "Unended"}}, " * Origin: Unended (2:270/17)\r\n"},
      {"lone LF", {{"ORIGIN.000", "Unix\nmore\n"}}, " * Origin: Unix (2:270/17)\r\n"},
      {"Ctrl-Z ends the text",
       {{"ORIGIN.000", "Zed\x1amore\r\n"}},
       " * Origin: Zed (2:270/17)\r\n"},
      {"a lone CR ends the text", {{"ORIGIN.000", "Mac\rmore\r"}}, " * Origin: Mac (2:270/17)\r\n"},
      {"first 79 characters",
       {{"ORIGIN.000", std::string(100, 'L') + "\r\n"}},
       " * Origin: " + std::string(79, 'L') + " (2:270/17)\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case keeps the search from finding the origin file of the case
    // before.
    temp_dir dir;
    for (const auto& [name, bytes] : c.files) write_file(dir / ("AREA/" + name), bytes);
    set_up_system(ctx, dir.path);
    EXPECT_EQ(show_bytes(built_line(ctx)), show_bytes(c.want));
  }
}

// The length is 11 for " * Origin: ", 79 for the text, 2 for " (", 25 for the address and 3 for
// the closing bracket with CR LF, 120 in all. The extension TXT has no digits, so the long
// fallback address is the one used.
TEST_F(OriginLine, LongestPartsAreHeldWhole) {
  run_context ctx;
  temp_dir dir;
  write_file(dir / "AREA/ORIGIN.TXT", std::string(79, 'T') + "\r\n");
  set_up_system(ctx, dir.path);
  const std::string address(25, '9');
  copy_text(ctx.settings.origin_address, address);
  std::string line = built_line(ctx);
  EXPECT_EQ(line, " * Origin: " + std::string(79, 'T') + " (" + address + ")\r\n");
  EXPECT_EQ(line.size(), 120u);
}

TEST_F(OriginLine, DisabledLeavesTheLineAlone) {
  run_context ctx;
  temp_dir dir;
  write_file(dir / "AREA/ORIGIN.000", "Never read\r\n");
  set_up_system(ctx, dir.path);
  ctx.settings.origin_enabled = 0;
  copy_text(ctx.origin.line, "previous");
  // Matches the eight characters of "previous", so a changed text and a changed length would both
  // show.
  ctx.origin.length = 8;
  build_origin_line(ctx, first_origin_file(ctx));
  EXPECT_STREQ(ctx.origin.line, "previous");
  EXPECT_EQ(ctx.origin.length, 8);
}

TEST_F(OriginLine, EachAreaStartsFromTheDefaults) {
  run_context ctx;
  temp_dir one, two;
  write_file(one / "AREA/ORIGIN.001", "Area One\r\n");
  write_file(two / "AREA/1.MSG", "x");
  set_up_system(ctx, one.path);
  EXPECT_EQ(built_line(ctx), " * Origin: Area One (2:270/18)\r\n");
  // The context is kept here instead of being set up anew, so it still holds the first area's line
  // when the second one is built.
  start_area(ctx, two.path + "/AREA", two.path + "/AREA\\");
  EXPECT_EQ(built_line(ctx), " * Origin: Default Board (1:1/1)\r\n");
}

}  // namespace
