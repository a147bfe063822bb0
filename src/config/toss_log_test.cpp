/*
 * Tests the way from the text of a toss log to the choice of areas: read_toss_log turns lines into
 * path and tag entries, and area_selected and named_by_toss_log then look area lines up in them.
 * The fixture keeps the settings and the list that both halves share, with logs and area records
 * written to a temporary directory. With the filter on, a log has to be read before anything can
 * be selected, since an empty list matches no area. Cases that end the run use EXPECT_EXIT, which
 * runs the statement in a child process, so what it does to the list is not seen by the test
 * afterwards.
 */
#include "config/toss_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "platform/dos_file.h"
#include "platform/fatal_exit.h"
#include "platform/path_failure.h"
#include "support/failing_file.h"
#include "support/fixture.h"
#include "support/sanitizer.h"
#include "support/special_files.h"
#include "support/state.h"

namespace {

using ::testing::ExitedWithCode;

// The order of the members matters: record_dir is built from dir.path, so `dir` has to be
// declared, and thereby constructed, first.
struct TossLog : fresh_state {
  temp_dir dir;
  std::string record_dir = dir.path + "\\";  // default_path ends in a backslash
  settings_record settings;
  toss_list_record list;

  void SetUp() override {
    fresh_state::SetUp();
    settings.default_path = record_dir;
    settings.toss_log_path = dir / "TOSS.LOG";
    // Reading a log does not turn the filter on. With 0 here named_by_toss_log would answer true
    // without looking at the list.
    settings.toss_filter = 1;
  }

  // Gives the entries as pairs, which compare with == as they are, in the order of the log and
  // with any repeated names kept.
  std::vector<std::pair<std::string, int>> toss_entries() const {
    std::vector<std::pair<std::string, int>> out;
    for (const toss_entry& e : list.names) out.emplace_back(e.name, e.kind);
    return out;
  }

  // Folds the four outcomes into one bool: false may mean skipped, missing or unreadable. `path`
  // is rewritten in place when it is an area number that resolves.
  bool selected(std::string& path, const char* tag) {
    return area_selected(settings, list, path, tag) == area_choice::selected;
  }

  // SYSTEM<n>.BBS: `size` bytes, the area path at offset 4 (no NUL added).
  void write_record(const std::string& n, const std::string& path_bytes, std::size_t size = 212) {
    std::string raw = std::string(4, '\0') + path_bytes;
    // Pads with NULs or cuts to exactly `size`. The padding normally ends the path; 208 path bytes
    // after the 4 leading ones fill all 212, so none follows.
    raw.resize(size, '\0');
    write_file(dir / ("SYSTEM" + n + ".BBS"), raw);
  }

  // May be called again within a test: read_toss_log empties the list first, so entries do not add
  // up over calls.
  void read_log(const std::string& content) {
    write_file(dir / "TOSS.LOG", content);
    read_toss_log(settings, list);
  }
};

TEST(IsAreaNumber, OneOrTwoHexadecimalDigits) {
  const std::pair<const char*, bool> cases[] = {
      {"1F", true},   {"ab", true},   {"0", true},    {"00", true}, {"9", true},
      {"ABC", false}, {"1G", false},  {"123", false}, {"", false},  {"g", false},
      {" 1", false},  {"1\\", false}, {"0A", true},   {"fF", true},
  };
  for (const auto& [name, number] : cases) EXPECT_EQ(is_area_number(name), number) << name;
}

// A name runs to the first blank, tab, CR or LF, so an indented line has an empty name and is
// dropped. ABC and 123 have three digits and 1G has a letter that is no hexadecimal digit, so they
// are tags and no record file is looked for.
TEST_F(TossLog, NamesArePathsTagsOrSkippedLines) {
  read_log(
      "SYSOPS\n"
      "C:\\OPUS\\ECHO\\ the rest is ignored\n"
      "D:ECHO\r\n"
      "\tINDENTED\n"
      " BLANK\n"
      "\n"
      "sysops\n"
      "c:\\opus\\echo\\\n"
      "ABC\n"
      "1G\n"
      "123\n"
      "NAME\rjunk\n"
      "LAST");  // the last line counts without a line end
  // The repeats in lower case are found through the folded index and add nothing; the spelling met
  // first is the one kept.
  const std::vector<std::pair<std::string, int>> expected = {
      {"SYSOPS", match_tag},  {"C:\\OPUS\\ECHO\\", match_path},
      {"D:ECHO", match_path}, {"ABC", match_tag},
      {"1G", match_tag},      {"123", match_tag},
      {"NAME", match_tag},    {"LAST", match_tag},
  };
  EXPECT_EQ(toss_entries(), expected);
}

TEST_F(TossLog, AreaNumbersResolveThroughTheirRecordFiles) {
  write_record("A", std::string("C:\\AREA\\A\\") + '\0');
  // Leading zeros are dropped before the file name is built: 0 and 00 lose every digit and both
  // open SYSTEM.BBS, while 0A opens SYSTEMA.BBS.
  write_record("", std::string("C:\\AREA\\ZERO\\") + '\0');
  write_record("1F", std::string("C:\\AREA\\1F\\") + '\0');
  // One byte less than a record: it counts as short even though the path in it is complete.
  write_record("2", std::string("C:\\SHORT\\") + '\0', 211);
  write_record("3", std::string(208, 'x'));                 // never terminated
  write_record("4", std::string(100, 'x') + '\0');          // too long for a path
  write_record("5", std::string(99, 'y') + '\0' + "junk");  // the longest that fits
  read_log("0A\n0\n00\n1F\n1f\n2\n3\n4\n5\n7\n");
  const std::vector<std::pair<std::string, int>> expected = {
      {"C:\\AREA\\A\\", match_path},
      {"C:\\AREA\\ZERO\\", match_path},
      // The duplicate test meets the resolved path, not the number.
      {"C:\\AREA\\ZERO\\", match_path},
      {"C:\\AREA\\1F\\", match_path},
      {"C:\\AREA\\1F\\", match_path},
      // A short record leaves the record file's name.
      {record_dir + "SYSTEM2.BBS", match_path},
      {record_dir + "SYSTEM3.BBS", match_path},
      {record_dir + "SYSTEM4.BBS", match_path},
      {std::string(99, 'y'), match_path},
      // SYSTEM7.BBS is missing: no entry.
  };
  EXPECT_EQ(toss_entries(), expected);
}

TEST_F(TossLog, SelectsByPathOrTagIgnoringCaseOnly) {
  write_record("1F", std::string("C:\\AREA\\1F\\") + '\0');
  read_log("SYSOPS\nC:\\OPUS\\ECHO\n1F\n");
  struct select_case {
    const char* path;
    const char* tag;
    bool selected;
    const char* path_after;
  };
  // An entry matches only under its own kind: SYSOPS is listed as a tag, so it is not found as a
  // path, and a tag spelled like a listed path is not found either. Paths are compared whole, so a
  // trailing backslash makes a difference. 01F has three characters, hence is no area number and
  // stays as it is.
  const select_case cases[] = {
      {"C:\\OPUS\\ECHO\\", nullptr, false, "C:\\OPUS\\ECHO\\"},
      {"c:\\opus\\echo", nullptr, true, "c:\\opus\\echo"},
      {"C:\\X\\", "sysops", true, "C:\\X\\"},
      {"C:\\X\\", "OTHER", false, "C:\\X\\"},
      {"C:\\X\\", nullptr, false, "C:\\X\\"},
      {"SYSOPS", nullptr, false, "SYSOPS"},  // a path never meets a tag entry
      {"C:\\X\\", "C:\\OPUS\\ECHO", false, "C:\\X\\"},
      {"1F", "MYTAG", true, "C:\\AREA\\1F\\"},
      {"01F", nullptr, false, "01F"},
      {"c:\\area\\1f\\", nullptr, true, "c:\\area\\1f\\"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, because area_selected may replace it.
    std::string path = c.path;
    EXPECT_EQ(selected(path, c.tag), c.selected) << c.path;
    EXPECT_STREQ(path.c_str(), c.path_after);
  }
}

// An empty log is not the same as no log: toss_filter stays 1, so no area passes.
TEST_F(TossLog, AnEmptyLogSelectsNothing) {
  read_log("\n  \n\tx\n");
  EXPECT_TRUE(list.names.empty());
  std::string path = "C:\\ECHO\\";
  EXPECT_FALSE(selected(path, "ECHO"));
}

TEST_F(TossLog, WithoutALogEveryAreaIsSelectedAndNumbersStillResolve) {
  settings.toss_filter = 0;
  settings.quiet = 1;  // the warning is printed all the same
  write_record("1F", std::string("C:\\AREA\\1F\\") + '\0');
  write_record("2", std::string("C:\\SHORT\\") + '\0', 100);
  struct select_case {
    const char* path;
    bool selected;
    std::string path_after;  // a missing record: its file's name
    std::string printed;
  };
  const std::string missing = "Warning! Could not open file " + record_dir + "SYSTEM7.BBS.\n";
  // Record 2 is short, which leaves the token itself as the path, and without a filter the area is
  // still selected. 07 loses its zero both in the warning and in the path handed back.
  const select_case cases[] = {
      {"1F", true, "C:\\AREA\\1F\\", ""},
      {"2", true, "2", ""},
      {"C:\\ANY\\", true, "C:\\ANY\\", ""},
      {"7", false, record_dir + "SYSTEM7.BBS", missing},
      {"07", false, record_dir + "SYSTEM7.BBS", missing},
  };
  for (const auto& c : cases) {
    std::string path = c.path;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(selected(path, nullptr), c.selected) << c.path;
    // Also ends the capture. gtest allows one capture of a stream at a time, so the next round
    // depends on it.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(path, c.path_after);
  }
  // A check keeps standard output for its lines: the warning goes to standard error.
  settings.check = 1;
  std::string number = "7";
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Called directly, since selected() would give false for an area that is merely skipped as well.
  EXPECT_EQ(area_selected(settings, list, number, nullptr), area_choice::record_missing);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), missing);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  settings.check = 0;

  // No record file name is built under a default path too long to be used,
  // not even where the record is; the warning shows it as its field held it.
  const std::string long_dir(default_path_size, 'D');
  ASSERT_TRUE(std::filesystem::create_directory(dir / long_dir));
  // Built by hand because write_record puts its files directly into `dir`. The record is whole and
  // its directory exists, so only the length of default_path can make it count as missing.
  std::string record = std::string(4, '\0') + "C:\\AREA\\1F\\";
  record.resize(212, '\0');
  write_file(dir / (long_dir + "/SYSTEM1F.BBS"), record);
  settings.default_path = record_dir + long_dir + "\\";
  std::string path = "1F";
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(selected(path, nullptr));
  EXPECT_EQ(
      ::testing::internal::GetCapturedStdout(),
      "Warning! Could not open file " + settings.default_path.substr(0, 49) + "SYSTEM1F.BBS.\n");
}

TEST_F(TossLog, AMissingLogEndsTheRunWithCodeZero) {
  const std::string expected =
      "^Exiting, could not find file " + regex_literal(settings.toss_log_path) + "\\.\n  ";
  EXPECT_EXIT(read_toss_log(settings, list), ExitedWithCode(0),
              expected + regex_literal(settings.toss_log_path) + ": No such file or directory\n$");

  // A path longer than a path may be is never opened, not even cut.
  settings.toss_log_path += std::string(100, 'x');
  // A readable log lies where the path cut to 99 characters points. If the path were cut, the log
  // would open and the run would not end.
  write_file(settings.toss_log_path.substr(0, 99), "SYSOPS\n");
  EXPECT_EXIT(read_toss_log(settings, list), ExitedWithCode(0),
              "^Exiting, could not find file " + regex_literal(settings.toss_log_path) +
                  "\\.\n  the path is longer than 99 characters\n$");
}

TEST_F(TossLog, MoreNamesThanTheCountHoldsEndAsOutOfMemory) {
  std::string log;
  // Gives T0 to T32766, exactly the 32767 names the list may hold.
  for (int i = 0; i < INT16_MAX; ++i) {
    log += 'T';
    log += std::to_string(i);
    log += '\n';
  }
  read_log(log);
  EXPECT_EQ(list.names.size(), static_cast<std::size_t>(INT16_MAX));
  std::string path = "C:\\X\\";
  EXPECT_TRUE(selected(path, "t32766"));
  EXPECT_FALSE(selected(path, "T32767"));

  release_toss_list(list);
  // The duplicate test comes before the count is checked, so t0 takes no place in a full list.
  // T32767 is the 32768th different name and ends the run.
  write_file(dir / "TOSS.LOG", log + "t0\nT32767\n");
  EXPECT_EXIT(read_toss_log(settings, list), ExitedWithCode(1),
              "^Insufficient memory for updated areas\\.\n$");
}

TEST_F(TossLog, RunningOutOfMemoryEndsTheRunWithCodeOne) {
  if (sanitizer_allocator) GTEST_SKIP() << no_out_of_memory_under_sanitizer;
  if (no_memory_growth_limit) GTEST_SKIP() << no_memory_growth_limit;
  std::string log;
  // 30000 names stay below the limit of 32767, so the count cannot be what ends the run. They come
  // to more than 3.6 million characters, and each is stored both in the list and in its index.
  for (int i = 0; i < 30000; ++i) log += std::string(120, 'N') + std::to_string(i) + '\n';
  write_file(dir / "TOSS.LOG", log);
  EXPECT_EXIT(
      {
        limit_memory_growth(1 << 20);
        read_toss_log(settings, list);
      },
      ExitedWithCode(1), "^Insufficient memory for updated areas\\.\n$");
}

TEST_F(TossLog, AReadErrorEndsTheRunWithCodeThree) {
  // A log cut short would leave the areas after the failure alone.
  const std::string bytes = "ECHO\r\nOTHER\r\nHALF";
  write_file(dir / "TOSS.LOG", bytes);  // the hint line names it
  EXPECT_EXIT(
      {
        failing_file failing(bytes, true);
        read_toss_log_from(settings, list, failing.file);
      },
      ExitedWithCode(3),
      "^Cannot read toss log " + regex_literal(settings.toss_log_path) + "\\.\n  " +
          regex_literal(dir / "TOSS.LOG") + ": Input/output error\n$");
}

TEST_F(TossLog, AnAreaRecordThatIsThereButCannotBeReadIsNotAMissingOne) {
  // A directory under the record's name makes the open fail although the name exists, which is
  // what sets unreadable apart from missing.
  ASSERT_TRUE(std::filesystem::create_directory(dir / "SYSTEM5.BBS"));
  // Without FIFOs (Windows), record 6 is missing: that case is left out.
  const bool fifo = !no_special_files;
  if (fifo) {
    ASSERT_TRUE(make_fifo(dir / "SYSTEM6.BBS", 0644));
  }
  write_record("1F", std::string("C:\\AREA\\1F\\") + '\0');
  read_log("5\n6\n7\nTAG\n");
  // The log's numbers stand for their record files' names.
  std::vector<std::pair<std::string, int>> expected = {
      {record_dir + "SYSTEM5.BBS", match_path},
      {record_dir + "SYSTEM6.BBS", match_path},
      {"TAG", match_tag},
  };
  if (!fifo) expected.erase(expected.begin() + 1);
  EXPECT_EQ(toss_entries(), expected);

  struct record_case {
    const char* token;
    const char* tag;
    area_choice choice;
    std::string path_after;
    std::string printed;  // standard output
    std::string hint;     // the hint line for path_failure afterwards
    bool named;           // by the log, by the path after or the tag
  };
  // Number 7 is missing although its line carries the listed TAG: area_selected returns for a
  // missing or unreadable record before it looks at path or tag.
  const record_case cases[] = {
      {"5", nullptr, area_choice::record_unreadable, record_dir + "SYSTEM5.BBS", "",
       "  " + dir.path + "/SYSTEM5.BBS: Is a directory\n", true},
      {"05", "OTHER", area_choice::record_unreadable, record_dir + "SYSTEM5.BBS", "",
       "  " + dir.path + "/SYSTEM5.BBS: Is a directory\n", true},
      {"6", "TAG", area_choice::record_unreadable, record_dir + "SYSTEM6.BBS", "",
       "  " + dir.path + "/SYSTEM6.BBS: not a regular file\n", true},
      // A missing record stays a warning on standard output.
      {"7", "TAG", area_choice::record_missing, record_dir + "SYSTEM7.BBS",
       "Warning! Could not open file " + record_dir + "SYSTEM7.BBS.\n", "", false},
      {"1F", "TAG", area_choice::selected, "C:\\AREA\\1F\\", "", "", true},
  };
  for (const auto& c : cases) {
    if (!fifo && std::string(c.token) == "6") continue;
    SCOPED_TRACE(c.token);
    // Keeps a failure left by the case before from passing for this one's hint.
    clear_path_failure();
    std::string path = c.token;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(area_selected(settings, list, path, c.tag), c.choice);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_STREQ(path.c_str(), c.path_after.c_str());
    if (c.choice == area_choice::record_unreadable) {
      ::testing::internal::CaptureStderr();
      print_path_hint();
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.hint);
      // next_area asks the same question, with the record file's name as the path, to decide
      // whether an unreadable area is counted as not read.
      EXPECT_EQ(named_by_toss_log(settings, list, c.path_after, c.tag), c.named);
    }
  }
  // An unreadable record of a number the log does not name, on a line whose
  // tag it does not name either.
  read_log("TAG\n");
  EXPECT_FALSE(named_by_toss_log(settings, list, record_dir + "SYSTEM5.BBS", "OTHER"));
  EXPECT_TRUE(named_by_toss_log(settings, list, record_dir + "SYSTEM5.BBS", "tag"));
  settings.toss_filter = 0;
  EXPECT_TRUE(named_by_toss_log(settings, list, record_dir + "SYSTEM5.BBS", nullptr));
}

}  // namespace
