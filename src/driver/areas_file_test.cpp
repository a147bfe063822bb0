/*
 * Checks how an areas file is read: the header first, then the areas one after another. The two
 * helpers write the given bytes to a temporary AREAS.BBS, open it as text and capture what is
 * printed, so that a test compares plain strings and numbers. read_areas_header() comes before the
 * first next_area() on the same open file, since the walk goes on where the header ended. The
 * read-error test takes its file from failing_file instead, and the death test runs in a child
 * process because the call it checks ends the program.
 */
#include "driver/areas_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "support/failing_file.h"
#include "support/fixture.h"
#include "support/state.h"

namespace {

using AreasHeader = fresh_state;
using AreasHeaderDeathTest = fresh_state;
// The read-error test works on these members directly; the tests that go through walk() use the
// context that walk() makes for itself.
struct AreasWalk : fresh_state {
  run_context ctx;
  // Refers into ctx, so what a test sets through it is what next_area() finds in the context it is
  // given.
  settings_record& settings = ctx.settings;
  toss_list_record list;
};

// fix_sysop is part of the result because the header read switches it off when it finds no name it
// can use.
struct header_result {
  std::string origin, sysop, out, err;
  int fix_sysop;
};

// Reads the header of an areas file holding `bytes`.
header_result read_header(const std::string& bytes, int fix_sysop, int quiet = 0) {
  // Reset here and not just per test, because one test reads many headers in a row.
  reset_state();
  settings_record settings;
  settings.fix_sysop = static_cast<std::int16_t>(fix_sysop);
  settings.quiet = static_cast<std::int16_t>(quiet);
  temp_dir dir;
  write_file(dir / "AREAS.BBS", bytes);
  dos_file* f = open_file(dir / "AREAS.BBS", "rt");
  EXPECT_NE(f, nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // EXPECT_NE above does not leave the function, so a failed open has to be tested again here and
  // at the close. Both captures are still ended on that path; a capture left open would break the
  // next one.
  if (f) read_areas_header(settings, *f);
  header_result r;
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  if (f) close_file(f);
  r.origin = settings.default_origin_text;
  r.sysop = settings.sysop_name;
  r.fix_sysop = settings.fix_sysop;
  return r;
}

// The rows fix how blanks are cut around the first "!". One blank before it goes and the others
// stay, while all blanks after it go but a tab does not: "  My BBS  !   John Doe  " gives the
// origin "  My BBS " and the name "John Doe  ". Without a "!" the origin text stays empty too.
TEST_F(AreasHeader, OriginTextAndSysopName) {
  struct header_case {
    std::string name, bytes;
    int fix_sysop, quiet;
    header_result want;
  };
  // One character more than the longest name accepted, which the row with 35 characters covers.
  const std::string long_name(36, 'N');
  const header_case cases[] = {
      {"plain",
       "My BBS ! John Doe\r\nC:\\A\r\n",
       1,
       0,
       {"My BBS", "John Doe", "Sysop name is John Doe\n", "", 1}},
      {"comments before",
       ";one\r\n; two\r\nMy BBS ! John\r\n",
       1,
       0,
       {"My BBS", "John", "Sysop name is John\n", "", 1}},
      {"blanks around the bang",
       "  My BBS  !   John Doe  \r\n",
       1,
       0,
       {"  My BBS ", "John Doe  ", "Sysop name is John Doe  \n", "", 1}},
      {"tab after the bang is part of the name",
       "My BBS ! \tJohn\r\n",
       1,
       0,
       {"My BBS", "\tJohn", "Sysop name is \tJohn\n", "", 1}},
      {"only the first bang counts",
       "A ! B ! C\r\n",
       1,
       0,
       {"A", "B ! C", "Sysop name is B ! C\n", "", 1}},
      {"name not kept without /S", "My BBS ! John\r\n", 0, 0, {"My BBS", "", "", "", 0}},
      {"quiet keeps the name silently", "My BBS ! John\r\n", 1, 1, {"My BBS", "John", "", "", 1}},
      {"no bang with /S",
       "Just a board\r\n",
       1,
       0,
       {"", "", "", "Warning: Sysop name not found.", 0}},
      {"no bang with /S and quiet",
       "Just a board\r\n",
       1,
       1,
       {"", "", "", "Warning: Sysop name not found.", 0}},
      {"no bang without /S", "Just a board\r\n", 0, 0, {"", "", "", "", 0}},
      // As a tosser exports it: a blank line between the comments and the header.
      {"blank lines before the header are skipped",
       "; exported\r\n\r\n  \t\r\nMy BBS ! John\r\n",
       1,
       0,
       {"My BBS", "John", "Sysop name is John\n", "", 1}},
      {"header may begin with a dash", "-My BBS ! John\r\n", 0, 0, {"-My BBS", "", "", "", 0}},
      {"only blanks after the bang",
       "My BBS !    \r\n",
       1,
       0,
       {"My BBS", "", "", "Warning: Sysop name not found.", 0}},
      {"lone LF line end", "My BBS ! John\n", 1, 1, {"My BBS", "John", "", "", 1}},
      {"origin text cut to 79",
       std::string(100, 'o') + " ! John\r\n",
       0,
       0,
       {std::string(79, 'o'), "", "", "", 0}},
      {"35-character name fits",
       "B ! " + std::string(35, 'N') + "\r\n",
       1,
       1,
       {"B", std::string(35, 'N'), "", "", 1}},
      {"36-character name is refused",
       "B ! " + long_name + "\r\n",
       1,
       0,
       {"B", "", "", "Warning: Sysop name longer than 35 characters; recipients left unchanged.\n",
        0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    header_result r = read_header(c.bytes, c.fix_sysop, c.quiet);
    EXPECT_EQ(r.origin, c.want.origin);
    EXPECT_EQ(r.sysop, c.want.sysop);
    EXPECT_EQ(r.out, c.want.out);
    EXPECT_EQ(r.err, c.want.err);
    // A missing or refused name has to leave 0 here, also under quiet, which does not hold back
    // the warning.
    EXPECT_EQ(r.fix_sysop, c.want.fix_sysop);
  }
}

// The statement runs in a child process. Its std::exit(0) is reached when read_areas_header()
// returns, so a header wrongly accepted shows up as exit code 0 instead of 253.
TEST_F(AreasHeaderDeathTest, NoHeaderEndsTheRun) {
  // How an absolute host path starts, in gtest's regular expressions.
#ifdef _WIN32
  const std::string absolute = ".:/";
#else
  const std::string absolute = "/";
#endif
  // Four ways to have no header: no bytes, comments alone, a header whose line end is missing, and
  // a Ctrl-Z in front that ends the text before the header is reached.
  const std::string files[] = {"", ";only\r\n;comments\r\n", ";c\r\nHeader without line end",
                               "\x1a"
                               "My BBS ! John\r\n"};
  for (const auto& bytes : files) {
    SCOPED_TRACE(show_bytes(bytes));
    EXPECT_EXIT(
        {
          reset_state();
          temp_dir dir;
          write_file(dir / "AREAS.BBS", bytes);
          dos_file* f = open_file(dir / "AREAS.BBS", "rt");
          settings_record settings;
          if (f) read_areas_header(settings, *f);
          std::exit(0);
        },
        testing::ExitedWithCode(253),
        "^Empty 'areas' file AREAS.BBS.\n  " + absolute +
            ".*/AREAS.BBS: no header line \\(origin text ! sysop name\\)\n$");
  }
}

using area_list = std::vector<std::pair<std::string, std::string>>;

struct walk_result {
  area_list areas;  // path, report name
  std::string err;
};

// Delivers every area of an areas file holding `bytes`.
walk_result walk(const std::string& bytes, int passthrough = 0) {
  // Each walk starts from a new state and a new context, so two walks over the same bytes differ
  // just by `passthrough`.
  reset_state();
  run_context ctx;
  settings_record& settings = ctx.settings;
  toss_list_record list;
  // Quiet keeps the header's own lines off standard output, which is not captured here.
  settings.quiet = 1;
  settings.passthrough = static_cast<std::int16_t>(passthrough);
  temp_dir dir;
  write_file(dir / "AREAS.BBS", bytes);
  dos_file* f = open_file(dir / "AREAS.BBS", "rt");
  walk_result r;
  EXPECT_NE(f, nullptr);
  // Leaves before the capture begins, so none is left open.
  if (!f) return r;
  testing::internal::CaptureStderr();
  read_areas_header(settings, *f);
  // One entry serves the whole walk, so a tag left over from the area before would show in the
  // results: C:\ONE has no tag and must report its own path.
  area_entry area;
  while (next_area(ctx, list, *f, area)) r.areas.emplace_back(area.area_path, area.report_name);
  r.err = testing::internal::GetCapturedStderr();
  close_file(f);
  return r;
}

// Fourteen lines follow the header and seven of them are areas without /#. A blank before ";"
// makes the line an area with the path ";not" and the tag "a". A "#" right after a path starts the
// tag, but one inside a tag belongs to it. C:\LAST has no line end and is not delivered.
const std::string sample_areas =
    "My BBS ! John\r\n"
    "; a comment\r\n"
    "-C:\\DASHED\r\n"
    "#C:\\PASS PASSTAG\r\n"
    "C:\\ONE\r\n"
    "C:\\TWO TWOTAG further words\r\n"
    "\r\n"
    "   \t \r\n"
    "###\r\n"
    "  \tC:\\THREE\tTHREETAG\r\n"
    " ;not a comment\r\n"
    "C:\\FOUR#FOURTAG\r\n"
    "C:\\FIVE  TAG#5\r\n"
    "C:\\SIX\n"
    "C:\\LAST LASTTAG";

TEST_F(AreasWalk, FieldsAndSkippedLines) {
  walk_result r = walk(sample_areas);
  const area_list want = {
      {"C:\\ONE", "C:\\ONE"},  {"C:\\TWO", "TWOTAG"}, {"C:\\THREE", "THREETAG"}, {";not", "a"},
      {"C:\\FOUR", "FOURTAG"}, {"C:\\FIVE", "TAG#5"}, {"C:\\SIX", "C:\\SIX"},
  };
  EXPECT_EQ(r.areas, want);
  EXPECT_EQ(r.err, "");
}

// The seven areas of the plain walk and C:\PASS make eight. The line "###" has no path behind its
// marks and gives no area even now.
TEST_F(AreasWalk, PassthroughTakesHashLines) {
  walk_result r = walk(sample_areas, 1);
  // ASSERT stops the test here, before the two lines below index a list that is too short.
  ASSERT_GE(r.areas.size(), 2u);
  EXPECT_EQ(r.areas[0], (std::pair<std::string, std::string>{"C:\\PASS", "PASSTAG"}));
  EXPECT_EQ(r.areas[1], (std::pair<std::string, std::string>{"C:\\ONE", "C:\\ONE"}));
  EXPECT_EQ(r.areas.size(), 8u);
}

// A path of 3 + 96 = 99 characters is delivered, one of 3 + 97 = 100 is skipped with a warning. In
// the long line, 7 characters and 248 blanks fill the first piece of 255 exactly, so the second
// piece starts at C:\REST and is read as an area line of its own.
TEST_F(AreasWalk, LongLinesAndPaths) {
  const std::string path99 = "C:\\" + std::string(96, 'P');
  const std::string path100 = "C:\\" + std::string(97, 'Q');
  // A 300-character line is two pieces: 255 characters, then the rest.
  const std::string long_line = "C:\\LONG" + std::string(248, ' ') + "C:\\REST RESTTAG\r\n";
  walk_result r =
      walk("B ! S\r\n" + path99 + " T99\r\n" + path100 + " T100\r\n" + long_line + "C:\\AFTER\r\n");
  const area_list want = {{path99, "T99"},
                          {"C:\\LONG", "C:\\LONG"},
                          {"C:\\REST", "RESTTAG"},
                          {"C:\\AFTER", "C:\\AFTER"}};
  EXPECT_EQ(r.areas, want);
  EXPECT_EQ(r.err, "Warning: path too long, area skipped: " + path100 + "\n");
}

TEST_F(AreasWalk, CtrlZEndsTheFile) {
  // The literal is split after \x1a because the C that follows is a hexadecimal digit and would be
  // taken into the escape.
  walk_result r = walk(
      "B ! S\r\nC:\\A\r\nC:\\B\r\n\x1a"
      "C:\\C\r\n");
  const area_list want = {{"C:\\A", "C:\\A"}, {"C:\\B", "C:\\B"}};
  EXPECT_EQ(r.areas, want);
}

// The walk returns false for an error just as for the end of the file, so the warning is what
// tells the two apart. It is compared whole, with the path and the system's error text.
TEST_F(AreasWalk, ReadErrorIsNotTakenForTheEnd) {
  settings.quiet = 1;
  std::string text = "B ! S\r\nC:\\A\r\nC:\\B";
  failing_file failing(text, true);
  dos_file& f = failing.file;
  testing::internal::CaptureStderr();
  read_areas_header(settings, f);
  area_entry area;
  EXPECT_TRUE(next_area(ctx, list, f, area));
  EXPECT_STREQ(area.area_path.c_str(), "C:\\A");
  EXPECT_FALSE(next_area(ctx, list, f, area));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: read error in 'areas' file AREAS.BBS; later areas not processed.\n  " +
                std::filesystem::current_path().generic_string() +
                "/AREAS.BBS: Input/output error\n");
}

}  // namespace
