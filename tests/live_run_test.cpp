// Runs beside other programs: --help and --version, refused long options and
// the run log (the lock file has tests of its own).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "driver/help_text.h"
#include "support/emulator_view.h"
#include "support/run_fixture.h"
#include "support/run_vornikal.h"
#include "vornikal_version.h"

namespace {

using namespace run_fixture;
namespace fs = std::filesystem;

// The version macro is a string literal, so the compiler joins it to the text before it. This is
// the tear line of a message that has been signed a single time.
const std::string once = "--- Opus 1.03b & Vornikal " VORNIKAL_VERSION;
const std::string twice = once + " & Vornikal " VORNIKAL_VERSION;

// Each case runs in a fresh directory whose tree is compared before and after. The help and
// version words win wherever they stand: after options that name a log, a lock file and a report,
// and even after an unknown long option.
TEST(HelpAndVersion, AnswerWithoutReadingOrWritingAnything) {
  struct answer_case {
    std::vector<std::string> args;
    std::string out;
  };
  // Help is expected with the banner in front of it, while the version answer is compared with
  // version_line alone.
  const std::string help = banner_text + help_text;
  const answer_case cases[] = {
      {{"--help"}, help},
      {{"-h"}, help},
      {{"-?"}, help},
      {{"/?"}, help},
      {{"/Q", "--log=run.log", "--lock-file=run.lck", "-h", "/Erep.txt"}, help},
      {{"--bogus", "/?"}, help},
      {{"--version"}, version_line},
      {{"/Q", "--dry-run", "--version", "--log=run.log"}, version_line},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    temp_dir dir;
    write_base(dir);
    auto before = tree_files(dir);
    run_result r = run_vornikal(dir.path, c.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tree_files(dir), before);
  }
}

TEST(HelpAndVersion, HelpNamesEveryOptionOfTheUsageAndTheExitCodes) {
  std::string help = help_text;
  for (const char* option : {"/C",
                             "/A",
                             "/P",
                             "/F",
                             "/E",
                             "/E+",
                             "/O",
                             "/S",
                             "/I",
                             "/Z",
                             "/#",
                             "/G",
                             "/G1",
                             "/Q",
                             "/Tx",
                             "--dry-run",
                             "--log=PATH",
                             "--lock-file=PATH",
                             "--lock-wait=SECONDS",
                             "--version",
                             "man vornikal"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // The blanks are part of the search: "  1 " needs two blanks before the digit and one after it,
  // so the 1 in "  251 " does not count as a match.
  for (const char* code : {"  0 ", "  1 ", "  2 ", "  3 ", "  249 ", "  250 ", "  251 ", "  252 ",
                           "  253 ", "  254 "}) {
    EXPECT_NE(help.find(code), std::string::npos) << code;
  }
}

TEST(RefusedOptions, EndTheRunBeforeAnythingIsReadOrWritten) {
  struct refused_case {
    std::string word, err;
  };
  // The cases cover an unknown name, a bare double dash, a name in the wrong case, a value that is
  // no number, an empty value and a value given to a switch that takes none.
  const refused_case cases[] = {
      {"--bogus", "Unknown option --bogus.\n"},
      {"--", "Unknown option --.\n"},
      {"--Dry-Run", "Unknown option --Dry-Run.\n"},
      {"--lock-wait=soon", "Bad value in option --lock-wait=soon.\n"},
      {"--log=", "Bad value in option --log=.\n"},
      {"--dry-run=1", "Bad value in option --dry-run=1.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    temp_dir dir;
    write_base(dir);
    auto before = tree_files(dir);
    // The refused word stands after valid log, lock file and report options and before another
    // valid one. The unchanged tree therefore shows that the earlier options have no effect until
    // the whole command line is accepted.
    run_result r = run_vornikal(
        dir.path, {"--log=run.log", "--lock-file=run.lck", "/Erep.txt", c.word, "--dry-run"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, banner_text);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(tree_files(dir), before);
  }
}

// Two identical bases are run, one with the extra words mixed in around the real option, and the
// results must agree in exit code, both outputs and the report.
TEST(DosOptions, LettersThatLookLikeHelpStayIgnored) {
  temp_dir plain, lettered;
  write_base(plain);
  write_base(lettered);
  run_result a = run_vornikal(plain.path, {"/E+rep.txt"});
  run_result b = run_vornikal(lettered.path, {"/H", "/E+rep.txt", "-H", "/h", "?"});
  EXPECT_EQ(b.exit_code, a.exit_code);
  EXPECT_EQ(b.out, a.out);
  EXPECT_EQ(b.err, a.err);
  // Equal results alone could also come from two runs that both stopped early; this shows that the
  // lettered run did rewrite its message.
  EXPECT_EQ(read_file(lettered / "ECHO/2.MSG"), rewritten("Live Board (2:270/17)", once));
  EXPECT_EQ(read_file(lettered / "REP.TXT"), read_file(plain / "REP.TXT"));
}

// A log line: stamp, process id, text.
struct log_line {
  std::string stamp;
  long pid = 0;
  std::string text;
};

// Splits the log at its LFs and takes each line apart with the pattern. The checks inside are
// EXPECTs, so a malformed line is reported and left out of the result, and the caller has to check
// the count before it indexes.
std::vector<log_line> read_log(const std::string& path) {
  static const std::regex form(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) \[(\d+)\] (.*))");
  std::vector<log_line> lines;
  std::string all = host_paths(read_file(path));
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t end = all.find('\n', at);
    EXPECT_NE(end, std::string::npos) << "last line has no LF";
    // Without this break, npos + 1 would wrap round to 0 and the loop would start again at the top
    // of the log for ever.
    if (end == std::string::npos) break;
    std::string line = all.substr(at, end - at);
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, form)) << line;
    // A match has four parts, the whole line and three groups; after a failed match m is empty and
    // its groups must not be used.
    if (m.size() == 4) lines.push_back({m[1], std::stol(m[2]), m[3]});
    at = end + 1;
  }
  return lines;
}

// Seconds between the stamp read in a zone 3 hours east of UTC and now.
double stamp_offset_east3(const std::string& stamp) {
  // Zeroed first because strptime sets just the fields its format names.
  tm t{};
  strptime(stamp.c_str(), "%Y-%m-%d %H:%M:%S", &t);
  // timegm reads the fields as UTC whatever zone the test itself runs in, so the three hours come
  // off by hand: a stamp of 15:00:00 stands for 12:00:00 UTC. The result is negative for a stamp
  // in the past.
  return std::difftime(timegm(&t) - 3 * 3600, std::time(nullptr));
}

TEST(RunLog, OneLinePerEventAppendedRunAfterRun) {
  temp_dir dir;
  write_base(dir, 1);
  // The header names no sysop, so /S warns; the second run has no areas file.
  write_file(dir / "AREAS.BBS", "Live Board\r\nECHO ECHOTAG\r\n");
  fs::create_directory(dir / "logs");
  // POSIX zone strings count hours west of UTC as positive, so -3 means three hours east.
  const std::vector<std::string> env = {"TZ=EAST-3"};
  run_result first = run_vornikal(
      dir.path, {"/Q", "/S", "--log=logs/Run.Log", "/Oabcdefghijklmnopqrstuvwxyz"}, env);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  fs::remove(dir / "AREAS.BBS");
  // Found again in any case, not created a second time.
  run_result second = run_vornikal(dir.path, {"/Q", "--log=LOGS/run.log", "/Amissing"}, env);
  ASSERT_EQ(second.exit_code, 254);
  EXPECT_FALSE(file_exists(dir / "LOGS/run.log"));

  std::vector<log_line> lines = read_log(dir / "logs/Run.Log");
  std::vector<std::string> texts;
  for (const auto& l : lines) texts.push_back(l.text);
  // Five lines come from the first run (0 to 4) and four from the second (5 to 8). The fixed
  // indexes below rely on this count, hence ASSERT.
  ASSERT_EQ(texts.size(), 9u);
  std::regex end_form(R"(End: (.*), exit code (\d+), \d+\.\d\d seconds\.)");
  // The run time differs from run to run, so both End lines are checked for their form and then
  // rebuilt without it: "exit code 0, 0.03 seconds." becomes "exit code 0."
  for (std::string* t : {&texts[4], &texts[8]}) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*t, m, end_form)) << *t;
    *t = "End: " + m[1].str() + ", exit code " + m[2].str() + ".";
  }
  const std::vector<std::string> expected = {
      "Start: vornikal " VORNIKAL_VERSION
      ", arguments: /Q /S --log=logs/Run.Log /Oabcdefghijklmnopqrstuvwxyz",
      "Warning: origin address too long, ignored: abcdefghijklmnopqrstuvwxyz",
      "Warning: Sysop name not found.",
      "Rewritten: ECHO\\2.MSG, area ECHOTAG",
      "End: 1 areas processed, 2 messages above the marks, 1 rewritten, 0 left unchanged, "
      "0 areas not read, exit code 0.",
      "Start: vornikal " VORNIKAL_VERSION ", arguments: /Q --log=LOGS/run.log /Amissing",
      "Cannot open 'areas' file MISSING.",
      "  " + dir.path + "/MISSING: No such file or directory",
      "End: 0 areas processed, 0 messages above the marks, 0 rewritten, 0 left unchanged, "
      "0 areas not read, exit code 254.",
  };
  EXPECT_EQ(texts, expected);
  // The texts on standard error, exactly as the log has them.
  EXPECT_EQ(first.err,
            "Warning: origin address too long, ignored: abcdefghijklmnopqrstuvwxyz\n"
            "Warning: Sysop name not found.");
  // The reason is an indented second line of the same message here, but in the log it is an entry
  // with its own stamp and process id.
  EXPECT_EQ(second.err, "Cannot open 'areas' file MISSING.\n  " + dir.path +
                            "/MISSING: No such file or directory\n");
  // One process id per run; local time.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].pid, lines[i < 5 ? 0 : 5].pid);
    // Thirty seconds leave room for a slow machine, yet a stamp written in UTC would be off by
    // 10800.
    EXPECT_LT(std::abs(stamp_offset_east3(lines[i].stamp)), 30.0) << lines[i].stamp;
  }
  EXPECT_NE(lines[0].pid, lines[5].pid);
}

// A missing log directory costs only the log: the exit code stays 0 and the message is still
// rewritten. The warning reaches standard error in spite of /Q.
TEST(RunLog, ALogThatCannotBeOpenedIsAWarningAndTheRunGoesOn) {
  temp_dir dir;
  write_base(dir);
  run_result r = run_vornikal(dir.path, {"/Q", "--log=nodir/run.log"});
  EXPECT_EQ(r.exit_code, 0);
  // The second line names the directory that was not found, not the log file inside it.
  EXPECT_EQ(r.err, "Warning: cannot open log file nodir/run.log; the run goes on without it.\n  " +
                       dir.path + "/nodir: No such file or directory\n");
  EXPECT_EQ(read_file(dir / "ECHO/2.MSG"), rewritten("Live Board (2:270/17)", once));
}

}  // namespace
