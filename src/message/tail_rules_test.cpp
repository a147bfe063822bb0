/*
 * Checks find_tail's decisions and compose_tail's bytes on texts held in memory. The fixture
 * starts from own_system(), and the table tests reset it before each row, whose setup then changes
 * only the settings it is about. The composing table runs find_tail first and hands the same
 * line_source on to compose_tail, as what is left after the origin line is the part to keep. The
 * kept-lines and memory tests skip that step with a hand-made rewrite decision, so there the whole
 * text is kept.
 */
#include "message/tail_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/address_table.h"
#include "config/settings.h"
#include "message/rewriter_test_setup.h"
#include "platform/text_copy.h"
#include "support/fixture.h"
#include "vornikal_version.h"

namespace {

// The text of own address `match_index` (-1: none), as the scan gives it.
std::string_view own_address_text(const run_context& ctx, int match_index) {
  // -1 is no table index; a foreign sender gets an empty address text instead.
  return match_index >= 0 ? text_of(ctx.addresses.table[match_index].text) : std::string_view();
}

// The decision on in-memory lines of a text starting at offset 0.
tail_decision decide(const run_context& ctx, const std::string& text, int match_index) {
  // text_lines only views the string and the source reads through text_lines, so both must live
  // until find_tail returns. The decision keeps its lines in arrays of its own and may outlive
  // them.
  text_lines memory{text, 0};
  line_source source = text_line_source(memory);
  return find_tail(ctx.settings, source, match_index, own_address_text(ctx, match_index));
}

class TailRules : public ::testing::Test {
 protected:
  run_context ctx;
  void SetUp() override { ctx = own_system(); }
};

TEST_F(TailRules, FindTailDecidesFromTheLinesUpToTheOrigin) {
  struct decision_case {
    const char* name;
    std::string text;
    int match_index;
    // Runs after ctx is reset and changes that same ctx, captured by reference.
    std::function<void()> setup;
    tail_verdict verdict;
    tear_kind tear;
    // The decision's match_index, not always the one passed in: under zonegate an own message
    // whose origin line lacks the address goes from 0 to -1.
    int match_after;
    std::int32_t write_offset;
  };
  const std::string origin = " * Origin: Old (1:234/5)\r";
  const std::string foreign_origin = " * Origin: Far (2:345/6)\r";
  // Offsets count the bytes of the lines before: "Hi\r" is 3 bytes, so the next line starts at 3,
  // and in the row with two tear lines the second starts at 4 + 3 = 7. A foreign sender without
  // zonegate has no line read, so its tear stays none and its offset -1. The last row cuts the
  // leading space off the origin line, which then no longer counts as one.
  const decision_case cases[] = {
      {"own, bare tear", "Hi\r---\r" + origin, 0, [&] {}, tail_verdict::rewrite, tear_kind::bare, 0,
       3},
      {"own, Opus tear in other case", "Hi\r--- oPUS 1.0\r" + origin, 0, [&] {},
       tail_verdict::rewrite, tear_kind::opus, 0, 3},
      {"no tear: writes at the origin", "Hi\r" + origin, 0, [&] {}, tail_verdict::rewrite,
       tear_kind::none, 0, 3},
      {"last tear line counts", "---\rHi\r--- X\r\r" + origin, 0,
       [&] { ctx.settings.tear_guard = 0; }, tail_verdict::rewrite, tear_kind::other, 0, 7},
      {"tab after the dashes", "---\tX\r" + origin, 0, [&] {}, tail_verdict::tear_guarded,
       tear_kind::other, 0, 0},
      {"dashes without space are no tear", "----\r" + origin, 0, [&] {}, tail_verdict::rewrite,
       tear_kind::none, 0, 5},
      {"foreign sender", "---\r" + origin, -1, [&] {}, tail_verdict::foreign, tear_kind::none, -1,
       -1},
      {"foreign sender under zonegate", "---\r" + foreign_origin, -1,
       [&] { ctx.settings.zonegate = 1; }, tail_verdict::rewrite, tear_kind::bare, -1, 0},
      {"origin lacks the own address", "---\r" + foreign_origin, 0, [&] {},
       tail_verdict::address_missing, tear_kind::bare, 0, 0},
      {"origin lacks it, /I", "---\r" + foreign_origin, 0,
       [&] { ctx.settings.skip_address_check = 1; }, tail_verdict::rewrite, tear_kind::bare, 0, 0},
      {"origin lacks it, zonegate: treated as foreign", "---\r" + foreign_origin, 0,
       [&] { ctx.settings.zonegate = 1; }, tail_verdict::rewrite, tear_kind::bare, -1, 0},
      {"no origin line", "Hi\r---\r" + origin.substr(1), 0, [&] {}, tail_verdict::no_origin,
       tear_kind::bare, 0, -1},
  };
  for (const decision_case& c : cases) {
    // Resetting first keeps one row's zonegate or tear guard setting out of the next.
    ctx = own_system();
    c.setup();
    tail_decision d = decide(ctx, c.text, c.match_index);
    EXPECT_EQ(d.verdict, c.verdict) << c.name;
    EXPECT_EQ(d.tear, c.tear) << c.name;
    EXPECT_EQ(d.match_index, c.match_after) << c.name;
    EXPECT_EQ(d.write_offset, c.write_offset) << c.name;
  }
}

TEST_F(TailRules, ReadFailureBeforeTheOriginIsItsOwnVerdict) {
  line_source failing;
  // `next` is a plain function pointer, so this lambda can capture nothing and sets the flag
  // through its parameter. It fails before any line is delivered, which must not be mistaken for a
  // text without an origin line.
  failing.next = [](line_source& s, char*, int) {
    s.read_failed = true;
    return false;
  };
  EXPECT_EQ(find_tail(ctx.settings, failing, 0, own_address_text(ctx, 0)).verdict,
            tail_verdict::read_failed);
}

TEST_F(TailRules, ComposeTailEndsLinesAsTheBaseDoes) {
  const std::string area_origin = " * Origin: My Board (1:234/5)\r\n";
  const std::string kept_long(150, 'k');
  struct compose_case {
    const char* name;
    std::string text;
    int match_index;
    std::function<void()> setup;
    tail_format format;
    std::string tail;
  };
  // In the /G1 row the foreign line stays, with '#' for '*', ahead of the area's line, and the
  // bare tear gets a product name although signing is off. In the last row the CR CR LF after the
  // origin is one run and so one line end: no empty line is kept, and the 150 characters come as
  // 99 and 51.
  const compose_case cases[] = {
      {"*.MSG: CR LF and a NUL", "--- Opus\r * Origin: Old (1:234/5)\rSEEN-BY: 1/2\r", 0, [&] {},
       msg_tail_format,
       "--- Opus & Vornikal " VORNIKAL_VERSION
       "\r\n * Origin: My Board (1:234/5)\r\nSEEN-BY: 1/2\r\n" +
           std::string(1, '\0')},
      {"CR alone, no NUL",
       "--- Opus\r * Origin: Old (1:234/5)\rSEEN-BY: 1/2\r",
       0,
       [&] {},
       {"\r", false},
       "--- Opus & Vornikal " VORNIKAL_VERSION "\r * Origin: My Board (1:234/5)\rSEEN-BY: 1/2\r"},
      {"/G1 keeps the foreign origin marked",
       "---\r * Origin: Far (2:345/6)\r",
       -1,
       [&] {
         ctx.settings.zonegate = 1;
         ctx.settings.zonegate_keep_old = 1;
         ctx.settings.sign_tear = 0;
       },
       {"\r", false},
       "--- Opus 1.03b\r # Origin: Far (2:345/6)\r * Origin: My Board (1:234/5)\r"},
      {"rename keeps the dashes and the tab",
       "---\tOther 2\r * Origin: Old (1:234/5)\r",
       0,
       [&] {
         ctx.settings.tear_guard = 0;
         ctx.settings.rename_tear = 1;
         ctx.settings.origin_enabled = 0;
       },
       {"\r", false},
       "---\tOpus 1.03b & Vornikal " VORNIKAL_VERSION "\r"},
      {"drop tear keeps only the trailer, long lines in pieces",
       "---\r * Origin: Old (1:234/5)\r\r\n" + kept_long + "\r",
       0,
       [&] { ctx.settings.drop_tear = 1; },
       {"\r", false},
       kept_long.substr(0, 99) + "\r" + kept_long.substr(99) + "\r"},
  };
  for (const compose_case& c : cases) {
    ctx = own_system();
    c.setup();
    text_lines memory{c.text, 0};
    line_source source = text_line_source(memory);
    tail_decision d =
        find_tail(ctx.settings, source, c.match_index, own_address_text(ctx, c.match_index));
    // compose_tail is specified for rewrite decisions only, so another verdict ends the test here.
    ASSERT_EQ(d.verdict, tail_verdict::rewrite) << c.name;
    // Text already in the string shows that compose_tail appends and does not replace.
    std::string tail = "kept";
    EXPECT_TRUE(compose_tail(ctx.settings, d, source, area_origin, c.format, tail)) << c.name;
    EXPECT_EQ(show_bytes(tail), show_bytes("kept" + c.tail)) << c.name;
  }
}

// The lines after the origin line are kept as they are, in pieces of at most
// 99 characters, each ending with the base's line end.
TEST_F(TailRules, KeptLinesComeInPiecesWithTheLineEnd) {
  struct kept_case {
    const char* name;
    std::string text;
    std::string written;
  };
  const std::string long_line(150, 'k');
  std::string many_text, many_written;
  // The longest line has 9 + 3 + 79 = 91 characters (i = 159, for one), below the 99 of a piece,
  // so none is split and each just gains an LF.
  for (int i = 0; i < 600; ++i) {
    std::string line =
        "SEEN-BY: " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 80), '+');
    many_text += line + "\r";
    many_written += line + "\r\n";
  }
  // Built by count, since a NUL in a literal would end it on conversion to std::string.
  const std::string nul(1, '\0');
  // The row of twelve and nine characters comes to 12 + 2 + 9 + 2 = 25 bytes written. An empty
  // text still yields the closing NUL, which the comparison below adds to every row.
  const kept_case cases[] = {
      {"more lines than one message usually has", many_text, many_written},
      {"two lines", "SEEN-BY: 1/2\r\x01PATH: 1/2\r" + nul, "SEEN-BY: 1/2\r\n\x01PATH: 1/2\r\n"},
      {"long line split", long_line + "\n",
       long_line.substr(0, 99) + "\r\n" + long_line.substr(0, 51) + "\r\n"},
      {"twelve and nine characters make twenty-five", "123456789012\r123456789\r",
       "123456789012\r\n123456789\r\n"},
      {"last line without line end", "S\r\nP" + nul, "S\r\nP\r\n"},
      {"nothing left", "", ""},
  };
  for (const kept_case& c : cases) {
    ctx = own_system();
    // Dropping the tear leaves out the area's origin line too, so the tail is the kept lines
    // alone.
    ctx.settings.drop_tear = 1;
    text_lines memory{c.text, 0};
    line_source source = text_line_source(memory);
    tail_decision d;
    d.verdict = tail_verdict::rewrite;
    std::string tail;
    EXPECT_TRUE(compose_tail(ctx.settings, d, source, my_origin, msg_tail_format, tail)) << c.name;
    EXPECT_EQ(show_bytes(tail), show_bytes(c.written + nul)) << c.name;
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// The sanitizers' allocator does not fail when memory runs out.
TEST(TailRulesDeathTest, RunningOutOfMemoryIsAFailureNotACutTail) {
  if (no_memory_growth_limit) GTEST_SKIP() << no_memory_growth_limit;
  std::string text;
  for (int i = 0; text.size() < (8u << 20); ++i) text += "SEEN-BY: " + std::to_string(i) + "\r";
  auto compose_under_limit = [&text] {
    run_context ctx = own_system();
    ctx.settings.drop_tear = 1;
    text_lines memory{text, 0};
    line_source source = text_line_source(memory);
    tail_decision d;
    d.verdict = tail_verdict::rewrite;
    std::string tail;
    // Set only now, when the text already has its memory. The tail needs more than the text's 8
    // MiB, as each CR becomes CR LF, and 1 MiB of growth cannot hold it.
    limit_memory_growth(1 << 20);
    // Exit code 0 stands for a reported failure, 2 for a tail claimed to be complete. EXPECT_EXIT
    // runs this in a child process, so the limit does not reach the other tests.
    std::exit(compose_tail(ctx.settings, d, source, my_origin, msg_tail_format, tail) ? 2 : 0);
  };
  EXPECT_EXIT(compose_under_limit(), testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
