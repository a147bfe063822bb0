/*
 * Checks the rewriter from outside: a message goes to disk, one rewrite runs, and the whole file,
 * standard output and standard error are compared with what is expected. The fixture's rewrite
 * method does all of this for one message and leaves the two outputs in out and err until the next
 * call. Tables of cases share the fixture's context, so their loops assign own_system() before
 * applying a case's settings. Expected files are mostly put together from the untouched start of
 * the message, a tear line, my_origin and the kept lines, which now end in CR LF.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/address_table.h"
#include "config/settings.h"
#include "driver/command_line.h"
#include "message/msg_area.h"
#include "message/origin_line.h"
#include "message/rewriter_test_setup.h"
#include "platform/text_copy.h"
#include "support/fixture.h"
#include "vornikal_version.h"

namespace {

const std::string nul(1, '\0');
// Takes the version from the header, so the expected tear lines follow a version change by
// themselves.
const std::string signature = " & Vornikal " VORNIKAL_VERSION "";
// The 85 bytes after the header: 7 of body, 15 of tear line, 30 of origin line, 17 and 15 of kept
// lines, and the NUL.
const std::string example_text =
    "Hello.\r--- Opus 1.03b\r * Origin: Old text (1:234/5)\rSEEN-BY: 234/5 6\rSEEN-BY: 234/7\r" +
    nul;

// Applies a command-line option to ctx's settings, as the driver would.
void apply_option(run_context& ctx, std::string option) {
  // The parser gets a writable pointer, so it works on this function's own copy of the option.
  parse_option(ctx.settings, option.data());
}

header_fields own_header() {
  header_fields h;
  h.orig_net = 234;
  h.orig_node = 5;
  return h;
}

header_fields foreign_header() {
  header_fields h;
  h.orig_net = 345;
  h.orig_node = 6;
  return h;
}

// SetUp runs once for each test, not for each case of a table, so settings changed by one case
// stay in ctx until the loop assigns it again.
class Rewriter : public fresh_state {
 protected:
  // Must stay above the two paths: members are initialized in the order of declaration, and both
  // are made from it.
  temp_dir dir;
  // The same file under two spellings: this one is for the test's own reads and writes, the one
  // with backslashes is handed to the rewriter and appears in its output.
  std::string host_path = dir / "AREA/5.MSG";
  std::string dos_path = dir.path + "\\AREA\\5.MSG";
  std::string out;
  std::string err;
  run_context ctx;

  void SetUp() override { ctx = own_system(); }

  // The file after one rewrite of `before`; standard output and error in out, err.
  std::string rewrite(const std::string& before) {
    write_file(host_path, before);
    // GoogleTest allows one capture of a stream at a time, so each has to be fetched before the
    // next rewrite starts one. A test that captures by itself cannot call this method meanwhile.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    rewrite_msg_file(ctx, dos_path.c_str());
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return read_file(host_path);
  }

  // Repeats the rewriter's own format, with the CR in front and five blanks behind.
  std::string progress() const { return "\rProcessing " + dos_path + "     "; }
};

TEST_F(Rewriter, WorkedExample) {
  const std::string kept = "SEEN-BY: 234/5 6\r\nSEEN-BY: 234/7\r\n" + nul;
  const std::string tear = "--- Opus 1.03b & Vornikal " VORNIKAL_VERSION "\r\n";
  struct example_case {
    const char* name;
    std::function<void()> setup;
    std::string tail;
    std::size_t length;
  };
  // The totals 295 and 264 include the version text in the signature, so a version with another
  // number of characters changes both, while 232 stays.
  const example_case cases[] = {
      {"defaults", [&] {}, tear + my_origin + kept, 295},
      {"origin off", [&] { ctx.settings.origin_enabled = 0; }, tear + kept, 264},
      {"drop tear", [&] { ctx.settings.drop_tear = 1; }, kept, 232},
  };
  for (const example_case& c : cases) {
    ctx = own_system();
    ctx.settings.quiet = 0;
    // The lambdas hold the fixture by reference, so they change the context just assigned; run
    // before that assignment, their settings would be lost.
    c.setup();
    std::string before = message_bytes(own_header(), example_text);
    ASSERT_EQ(before.size(), 275u);
    std::string after = rewrite(before);
    EXPECT_EQ(show_bytes(after), show_bytes(before.substr(0, 197) + c.tail)) << c.name;
    EXPECT_EQ(after.size(), c.length) << c.name;
    EXPECT_EQ(out, progress()) << c.name;
    EXPECT_EQ(err, "") << c.name;
  }
}

TEST_F(Rewriter, LeavesMessagesItMustNotChangeByteForByte) {
  struct untouched_case {
    const char* name;
    header_fields header;
    std::string text;
    std::function<void()> setup;
    // Tells how far the rewriter got. The sender's address is tested before the progress text is
    // printed, so a foreign header gives no output, while a message refused because of its tail
    // has already been announced.
    bool progress;
  };
  header_fields to_sysop = own_header();
  // With fix_sysop on, this recipient would be replaced if the tail were accepted. The guarded
  // case shows that a refused tail keeps the header from being written as well.
  to_sysop.to = "Sysop";
  const untouched_case cases[] = {
      {"header from a foreign address", foreign_header(), example_text, [&] {}, false},
      {"same node on another net",
       [] {
         header_fields h = own_header();
         // Net and node must both match: node 5 is an own node, but on net 234.
         h.orig_net = 235;
         return h;
       }(),
       example_text, [&] {}, false},
      {"no origin line", own_header(), "Hello.\r--- Opus 1.03b\rSEEN-BY: 234/5\r" + nul, [&] {},
       true},
      {"origin marker inside a line", own_header(),
       "Hello.\r---\rSee * Origin: x (1:234/5)\r" + nul, [&] {}, true},
      {"origin line lacks the own address", own_header(),
       "Hello.\r---\r * Origin: Old (1:234/6)\rSEEN-BY: 234/5\r" + nul, [&] {}, true},
      {"address test is case-sensitive", own_header(),
       "Hello.\r---\r * Origin: Old (1:234/5)\r" + nul,
       [&] {
         // Empties the table so that "Net:234/5" is the sole own address. The header's numbers
         // still match it, but the origin line does not contain that text.
         ctx.addresses.count = 0;
         add_own_address(ctx.addresses, "Net:234/5", 234, 5);
       },
       true},
      {"tear line of another program", own_header(),
       "Hello.\r--- Other 2.1\r * Origin: Old (1:234/5)\r" + nul, [&] {}, true},
      {"tear line with one trailing blank", own_header(),
       "Hello.\r--- \r * Origin: Old (1:234/5)\r" + nul, [&] {}, true},
      {"last tear line decides", own_header(),
       "Hello.\r--- Opus 1.03b\rMore\r--- Other\r * Origin: Old (1:234/5)\r" + nul, [&] {}, true},
      {"guarded message with sysop fix", to_sysop,
       "Hello.\r--- Other 2.1\r * Origin: Old (1:234/5)\r" + nul,
       [&] { ctx.settings.fix_sysop = 1; }, true},
      {"origin lacks address, drop tear", own_header(),
       "Hello.\r---\r * Origin: Old (1:234/6)\rSEEN-BY: 234/5\r" + nul,
       [&] { ctx.settings.drop_tear = 1; }, true},
  };
  for (const untouched_case& c : cases) {
    ctx = own_system();
    ctx.settings.quiet = 0;
    c.setup();
    std::string before = message_bytes(c.header, c.text);
    std::string after = rewrite(before);
    EXPECT_EQ(show_bytes(after), show_bytes(before)) << c.name;
    EXPECT_EQ(out, c.progress ? progress() : "") << c.name;
    EXPECT_EQ(err, "") << c.name;
  }
}

TEST_F(Rewriter, MissingMessageIsSkippedInSilence) {
  // With progress allowed, an empty standard output shows that the rewriter gave up before it
  // reached the message's tail.
  ctx.settings.quiet = 0;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  rewrite_msg_file(ctx, dos_path.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Opening for update must not create the file.
  EXPECT_FALSE(file_exists(host_path));
}

TEST_F(Rewriter, QuietPrintsNoProgress) {
  rewrite(message_bytes(own_header(), example_text));
  EXPECT_EQ(out, "");
}

// Tries tear modes 0 to 8, with and without a name, on four kinds of old tear line: bare, Opus,
// another program's, and none. In row {4, true} the option is "/T4Xyz 2.0": a bare or missing tear
// line becomes "--- Xyz 2.0" with the signature, an Opus line keeps its text and is signed, and
// the foreign line leaves the whole message as it was.
TEST_F(Rewriter, TearModesOnEachKindOfTearLine) {
  // This word and "dropped" are markers in the table, not file content; any other entry is the new
  // tear line without its line end.
  const std::string untouched = "untouched";
  const std::string dropped = "dropped";
  const std::string o = "--- Opus 1.03b";
  const std::string n = "--- Xyz 2.0";
  const std::string f = "--- Other 2.1";
  const std::string s = signature;
  struct tear_case {
    int digit;
    bool named;
    std::string bare, opus, foreign, missing;
  };
  const tear_case cases[] = {
      {0, false, dropped, dropped, dropped, dropped},
      {0, true, dropped, dropped, dropped, dropped},
      {1, false, o, o, f, o},
      {1, true, n, o, f, n},
      {2, false, dropped, dropped, untouched, dropped},
      {2, true, dropped, dropped, untouched, dropped},
      {3, false, o, o, untouched, o},
      {3, true, n, o, untouched, n},
      {4, false, o + s, o + s, untouched, o + s},
      {4, true, n + s, o + s, untouched, n + s},
      {5, false, o + s, o + s, untouched, o + s},
      {5, true, n + s, n + s, untouched, n + s},
      {6, false, o, o, untouched, o},
      {6, true, n, n, untouched, n},
      {7, false, o + s, o + s, f + s, o + s},
      {7, true, n + s, n + s, n + s, n + s},
      {8, false, o, o, f, o},
      {8, true, n, n, n, n},
  };
  const std::string origin_and_kept = " * Origin: Old (1:234/5)\rSEEN-BY: 234/5\r" + nul;
  for (const tear_case& c : cases) {
    // Pairs each old tear line with its column in the row. The empty string is the message whose
    // body is followed directly by the origin line.
    const std::pair<std::string, const std::string*> kinds[] = {
        {"---\r", &c.bare}, {o + "\r", &c.opus}, {f + "\r", &c.foreign}, {"", &c.missing}};
    for (const auto& [tear, expected] : kinds) {
      ctx = own_system();
      // The name follows the digit with no blank between them.
      std::string option = "/T" + std::to_string(c.digit) + (c.named ? "Xyz 2.0" : "");
      apply_option(ctx, option);
      std::string before = message_bytes(own_header(), "Hello.\r" + tear + origin_and_kept);
      // Starting from the old bytes covers the "untouched" entries, which need no branch of their
      // own.
      std::string want = before;
      std::string head = before.substr(0, 197);
      if (*expected == dropped) {
        // A dropped tear line takes the origin line with it, so the kept line comes right after
        // the body, its CR now CR LF.
        want = head + "SEEN-BY: 234/5\r\n" + nul;
      } else if (*expected != untouched) {
        want = head + *expected + "\r\n" + my_origin + "SEEN-BY: 234/5\r\n" + nul;
      }
      EXPECT_EQ(show_bytes(rewrite(before)), show_bytes(want))
          << "/T" << c.digit << (c.named ? " with a name" : "") << " on \"" << show_bytes(tear)
          << "\"";
    }
  }
}

// Covers /G and /G1, which also accept messages and origin lines from other systems. With /G1 a
// foreign origin line stays above the new one, its * turned into #, while an own origin line is
// replaced in both modes. Dropping the tear line removes the old origin line even then.
TEST_F(Rewriter, ZonegateOpensEveryOrigin) {
  const std::string tear = "--- Opus 1.03b" + signature + "\r\n";
  const std::string old_foreign = " # Origin: Far away (2:345/6)\r\n";
  const std::string kept = "SEEN-BY: 234/5\r\n" + nul;
  struct zonegate_case {
    const char* name;
    header_fields header;
    const char* origin;
    bool keep_old, drop;
    std::string tail;
    // True just where both the header and the origin line carry the own address. An own header
    // over a foreign origin line has its tail rewritten but keeps its recipient.
    bool sysop_fixed;
  };
  const char* own = " * Origin: Here (1:234/5)\r";
  const char* far = " * Origin: Far away (2:345/6)\r";
  const zonegate_case cases[] = {
      {"own message", own_header(), own, false, false, tear + my_origin + kept, true},
      {"own message, keep old", own_header(), own, true, false, tear + my_origin + kept, true},
      {"own header, foreign origin", own_header(), far, false, false, tear + my_origin + kept,
       false},
      {"own header, foreign origin, keep old", own_header(), far, true, false,
       tear + old_foreign + my_origin + kept, false},
      {"foreign message", foreign_header(), far, false, false, tear + my_origin + kept, false},
      {"foreign message, keep old", foreign_header(), far, true, false,
       tear + old_foreign + my_origin + kept, false},
      {"foreign message, keep old, drop tear", foreign_header(), far, true, true, kept, false},
      {"own message, keep old, drop tear", own_header(), own, true, true, kept, true},
  };
  for (const zonegate_case& c : cases) {
    ctx = own_system();
    std::string option = c.keep_old ? "/G1" : "/G";
    apply_option(ctx, option);
    ctx.settings.drop_tear = c.drop;
    // On for every case, so the header comparison also shows where the recipient must not be
    // replaced.
    ctx.settings.fix_sysop = 1;
    header_fields h = c.header;
    h.to = "Sysop";
    std::string before = message_bytes(
        h, std::string("Hello.\r--- Opus 1.03b\r") + c.origin + "SEEN-BY: 234/5\r" + nul);
    header_fields fixed = h;
    fixed.to = ctx.settings.sysop_name;
    std::string want =
        (c.sysop_fixed ? header_bytes(fixed) : header_bytes(h)) + "Hello.\r" + c.tail;
    EXPECT_EQ(show_bytes(rewrite(before)), show_bytes(want)) << c.name;
  }
}

// The recipient has to match as a whole, in upper or lower case: "SYSOP" is replaced, "Sysops" and
// "Sysop Two" are not. Dropping the tear line makes no difference to this.
TEST_F(Rewriter, SysopFixChangesOnlyTheRecipientOfOwnMessages) {
  struct sysop_case {
    const char* to;
    bool drop;
    bool fixed;
  };
  const sysop_case cases[] = {
      {"Sysop", false, true},      {"SYSOP", false, true},   {"sysop", false, true},
      {"Sysop Two", false, false}, {"Sysops", false, false}, {"Sysop", true, true},
      {"All", false, false},
  };
  for (const sysop_case& c : cases) {
    ctx = own_system();
    ctx.settings.fix_sysop = 1;
    ctx.settings.drop_tear = c.drop;
    std::string header = header_bytes(own_header());
    // Every byte of the header is set, and the recipient field has old
    // text after its NUL, so a change to any other byte shows.
    for (int i = 0; i < 190; ++i) header[i] = static_cast<char>('A' + i % 26);
    // Puts the sender back after the filler has overwritten it, low byte first: node 5 at offset
    // 168 and net 234 at 172. Without this the message would count as foreign and be left alone.
    header[168] = 5;
    header[169] = 0;
    header[172] = static_cast<char>(234);
    header[173] = 0;
    std::string to = std::string(c.to) + nul;
    // Overwrites the name and its NUL alone, so "Sysop" takes offsets 36 to 41 and the filler
    // behind it must survive the rewrite.
    header.replace(36, to.size(), to);
    std::string before = header + example_text;
    std::string after = rewrite(before);
    std::string want_header = header;
    if (c.fixed) {
      std::string name = std::string(ctx.settings.sysop_name) + nul;
      want_header.replace(36, name.size(), name);
    }
    EXPECT_EQ(show_bytes(after.substr(0, 190)), show_bytes(want_header)) << c.to;
    EXPECT_EQ(after.substr(190, 7), "Hello.\r") << c.to;
    // Proves that the message really was rewritten, so an unchanged recipient is not just the sign
    // of a skipped message.
    EXPECT_NE(after.substr(197), before.substr(197)) << c.to << ": the tail is rewritten";
  }
}

// Works through the odd shapes of tear, origin and kept lines, checking the whole file each time.
// The buffers set the limits seen here: tear and origin lines are read in pieces of up to 119
// characters, kept lines in pieces of up to 99.
TEST_F(Rewriter, TailCases) {
  const std::string tear = "--- Opus 1.03b" + signature + "\r\n";
  // The address must lie in the first 119 characters to be found.
  const std::string long_origin = " * Origin: (1:234/5) " + std::string(120, 'o');
  // Longer than one piece of a kept line: 150 characters come out as a line of 99 and one of 51.
  const std::string long_kept(150, 'k');
  const std::string long_tear = "--- Opus" + std::string(111, 'x');
  const std::string long_foreign_origin = " * Origin: " + std::string(100, 'f') + " (2:3/4)";
  struct tail_case {
    const char* name;
    std::string text;
    std::function<void()> setup;
    std::string want;
  };
  // The long origin line has 141 characters. Its first 119 are replaced, and the remaining 22 are
  // read as the first kept line, which gets a line end of its own.
  const tail_case cases[] = {
      {"later tear line replaces body text after it",
       "Hi\r--- Opus 1.03b\rBody\r---\rLost\r * Origin: Old (1:234/5)\rSEEN-BY: 1/2\r" + nul,
       [&] {}, "Hi\r--- Opus 1.03b\rBody\r" + tear + my_origin + "SEEN-BY: 1/2\r\n" + nul},
      {"tear line after the origin line is kept",
       "Hi\r--- Opus\r * Origin: Old (1:234/5)\r--- Later\r" + nul, [&] {},
       "Hi\r--- Opus" + signature + "\r\n" + my_origin + "--- Later\r\n" + nul},
      {"address is a plain substring", "Hi\r---\r * Origin: Old (1:234/56)\r" + nul, [&] {},
       "Hi\r" + tear + my_origin + nul},
      {"origin in capitals", "Hi\r---\r * ORIGIN: Old (1:234/5)\r" + nul, [&] {},
       "Hi\r" + tear + my_origin + nul},
      {"no tear line under the guard", "Hi\r * Origin: Old (1:234/5)\rSEEN-BY: 1/2\r" + nul, [&] {},
       "Hi\r" + tear + my_origin + "SEEN-BY: 1/2\r\n" + nul},
      {"no tear line, guard off", "Hi\r * Origin: Old (1:234/5)\r" + nul,
       [&] { ctx.settings.tear_guard = 0; }, "Hi\r" + tear + my_origin + nul},
      {"Opu and anything passes the guard", "Hi\r--- OPUX\r * Origin: Old (1:234/5)\r" + nul,
       [&] {}, "Hi\r--- OPUX" + signature + "\r\n" + my_origin + nul},
      {"foreign tear line kept with guard and signature off",
       "Hi\r--- Other 2.1\n * Origin: Old (1:234/5)\r" + nul,
       [&] {
         // With the guard on, this tear line would leave the message untouched. Its lone LF is
         // also read as a line end and comes out as CR LF.
         ctx.settings.tear_guard = 0;
         ctx.settings.sign_tear = 0;
       },
       "Hi\r--- Other 2.1\r\n" + my_origin + nul},
      {"rename keeps the tab", "Hi\r---\tOther\r * Origin: Old (1:234/5)\r" + nul,
       [&] {
         ctx.settings.tear_guard = 0;
         // The new name goes in behind the fourth character of the old line, which is why the tab
         // survives.
         ctx.settings.rename_tear = 1;
       },
       "Hi\r---\tOpus 1.03b" + signature + "\r\n" + my_origin + nul},
      {"rest of a long origin line is the first kept line",
       "Hi\r---\r" + long_origin + "\rSEEN-BY: 1/2\r" + nul, [&] {},
       "Hi\r" + tear + my_origin + long_origin.substr(119) + "\r\nSEEN-BY: 1/2\r\n" + nul},
      {"long kept line is split", "Hi\r---\r * Origin: Old (1:234/5)\r" + long_kept + "\r" + nul,
       [&] {},
       "Hi\r" + tear + my_origin + long_kept.substr(0, 99) + "\r\n" + long_kept.substr(99) +
           "\r\n" + nul},
      {"kept line ends at its NUL",
       "Hi\r---\r * Origin: Old (1:234/5)\rSEEN-BY: 1/2" + nul + "junk\r" + nul, [&] {},
       "Hi\r" + tear + my_origin + "SEEN-BY: 1/2\r\n" + nul},
      {"last kept line without line end",
       "Hi\r---\r * Origin: Old (1:234/5)\rSEEN-BY: 1/2\r\x01PATH: 234/5" + nul, [&] {},
       "Hi\r" + tear + my_origin + "SEEN-BY: 1/2\r\n\x01PATH: 234/5\r\n" + nul},
      {"origin line without line end", "Hi\r---\r * Origin: Old (1:234/5)" + nul, [&] {},
       "Hi\r" + tear + my_origin + nul},
      {"skip address check", "Hi\r---\r * Origin: Old (9:9/9)\r" + nul,
       [&] { ctx.settings.skip_address_check = 1; }, "Hi\r" + tear + my_origin + nul},
      {"longest tear line signed whole", "Hi\r" + long_tear + "\r * Origin: Old (1:234/5)\r" + nul,
       [&] {}, "Hi\r" + long_tear + signature + "\r\n" + my_origin + nul},
      {"longest old origin line kept whole", "Hi\r---\r" + long_foreign_origin + "\r" + nul,
       [&] {
         ctx.settings.zonegate = 1;
         ctx.settings.zonegate_keep_old = 1;
       },
       // The line end right after a full piece reads as an empty kept line.
       "Hi\r" + tear + " #" + long_foreign_origin.substr(2) + "\r\n" + my_origin + "\r\n" + nul},
      {"longest tear text renamed and signed whole",
       "Hi\r--- Opus\r * Origin: Old (1:234/5)\r" + nul,
       [&] {
         ctx.settings.rename_tear = 1;
         copy_text(ctx.settings.tear_text, std::string(99, 't'));
       },
       "Hi\r--- " + std::string(99, 't') + signature + "\r\n" + my_origin + nul},
  };
  // The cases for the longest lines depend on exactly 119 characters; one fewer would miss the
  // limit, one more would be split.
  ASSERT_EQ(long_tear.size(), 119u);
  ASSERT_EQ(long_foreign_origin.size(), 119u);
  for (const tail_case& c : cases) {
    ctx = own_system();
    c.setup();
    std::string after = rewrite(message_bytes(own_header(), c.text));
    EXPECT_EQ(show_bytes(after), show_bytes(header_bytes(own_header()) + c.want)) << c.name;
    EXPECT_EQ(err, "") << c.name;
  }
}

TEST_F(Rewriter, SecondRunChangesNothing) {
  std::string first = rewrite(message_bytes(own_header(), example_text));
  // Shows that the first run did sign the tear line, so the equal files below mean that the
  // signature is not added twice.
  EXPECT_NE(first.find("--- Opus 1.03b" + signature + "\r\n"), std::string::npos);
  EXPECT_EQ(show_bytes(rewrite(first)), show_bytes(first));
}

// Bodies and tails that cross 1024-byte block boundaries, and old tails of
// several blocks.
TEST_F(Rewriter, LongMessagesKeepEverythingBeforeTheTail) {
  const std::string tear = "--- Opus 1.03b" + signature + "\r\n";
  // The tear line starts at text offset body + 4, so 1017, 1018 and 1019 put it at 1021, 1022 and
  // 1023, with offset 1024 falling inside its four bytes.
  for (std::size_t body : {0, 1, 820, 1017, 1018, 1019, 1024, 2047, 5000}) {
    // The least length of text between the tear line and the origin line. It belongs to the old
    // tail and disappears: 1500 becomes 22 lines of 71 bytes, 1562 in all.
    for (std::size_t between : {0, 1500, 6000}) {
      for (std::size_t kept_lines : {1, 90}) {
        std::string head = "Hi\r";
        while (head.size() < body) head += std::string(60, 'b') + "\r\n";
        // Sets the exact length, mostly by cutting the last filler line. Where the loop stopped
        // two bytes past the target it adds a NUL instead: for 2047 the text grows from 2049 to
        // 2050 bytes. That NUL is part of the body and must be kept too.
        head.resize(body + 3);
        // Ends the cut line, so that "---" stands at the start of a line.
        head += "\r";
        std::string lost;
        while (lost.size() < between) lost += std::string(70, 'l') + "\r";
        std::string old_kept, new_kept;
        for (std::size_t i = 0; i < kept_lines; ++i) {
          // At most 58 characters, short enough not to be split as a kept line; 90 of them make an
          // old tail of over 5000 bytes.
          std::string line = "SEEN-BY: 234/" + std::to_string(i) + std::string(40, ' ') + "1/2";
          old_kept += line + "\r";
          new_kept += line + "\r\n";
        }
        ctx = own_system();
        std::string before = message_bytes(
            own_header(), head + "---\r" + lost + " * Origin: Old (1:234/5)\r" + old_kept + nul);
        std::string after = rewrite(before);
        std::string want = header_bytes(own_header()) + head + tear + my_origin + new_kept + nul;
        EXPECT_EQ(after, want) << "body " << body << ", between " << between << ", kept "
                               << kept_lines;
      }
    }
  }
}

}  // namespace
