#include "driver/long_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "driver/command_line.h"

namespace {

// The words stay alive until the next reading: the answer points into them.
std::vector<std::string> words_read;
// What the last reading set.
settings_record settings;
long_options_record long_options;

command_reading read(std::vector<std::string> words) {
  settings = settings_record{};
  long_options = long_options_record{};
  words_read = std::move(words);
  std::vector<char*> argv{const_cast<char*>("vornikal")};
  for (std::string& w : words_read) argv.push_back(w.data());
  return read_long_options(long_options, settings, static_cast<int>(argv.size()), argv.data());
}

struct reading_case {
  std::vector<std::string> words;
  command_kind kind;
  std::string argument;    // the offending word, for unknown and bad
  std::string meant = {};  // the spelling named for a long option after one lead character
};

TEST(LongOptions, EachWordIsTakenOrRefusedByName) {
  const reading_case cases[] = {
      {{}, command_kind::run, ""},
      {{"/Q", "-Ccfg", "--dry-run"}, command_kind::run, ""},
      {{"--version"}, command_kind::version, ""},
      {{"--help"}, command_kind::help, ""},
      {{"-h"}, command_kind::help, ""},
      {{"-?"}, command_kind::help, ""},
      {{"/?"}, command_kind::help, ""},
      // Help wins whatever else is given, even a word that is refused.
      {{"--bogus", "/Q", "-h"}, command_kind::help, ""},
      {{"--version", "/?"}, command_kind::help, ""},
      // The DOS letters that only look like help stay ignored.
      {{"/H", "-H", "/h", "?x", "-hel", "/helpme"}, command_kind::run, ""},
      // A long option's name after one lead character is refused, not
      // taken for an ignored DOS letter; the spelling meant is named.
      {{"/Q", "-dry-run"}, command_kind::unknown_option, "-dry-run", "--dry-run"},
      {{"/DRY-RUN"}, command_kind::unknown_option, "/DRY-RUN", "--dry-run"},
      {{"-log=x"}, command_kind::unknown_option, "-log=x", "--log=x"},
      {{"-Log=Run.LOG"}, command_kind::unknown_option, "-Log=Run.LOG", "--log=Run.LOG"},
      {{"-log"}, command_kind::unknown_option, "-log", "--log"},
      {{"/lock-file=x"}, command_kind::unknown_option, "/lock-file=x", "--lock-file=x"},
      {{"-LOCK-WAIT=5"}, command_kind::unknown_option, "-LOCK-WAIT=5", "--lock-wait=5"},
      {{"-lock-wait="}, command_kind::unknown_option, "-lock-wait=", "--lock-wait="},
      {{"-help"}, command_kind::unknown_option, "-help", "--help"},
      {{"/Help"}, command_kind::unknown_option, "/Help", "--help"},
      {{"-version"}, command_kind::unknown_option, "-version", "--version"},
      {{"/version=2"}, command_kind::unknown_option, "/version=2", "--version=2"},
      // Command-line order decides which offending word is named.
      {{"-dry-run", "--bogus"}, command_kind::unknown_option, "-dry-run", "--dry-run"},
      {{"--bogus", "-dry-run"}, command_kind::unknown_option, "--bogus"},
      // Help words stay help words, and help still wins.
      {{"-dry-run", "-?"}, command_kind::help, ""},
      // DOS options whose text only contains a long option's name.
      {{"/Lxyz", "-Qlog", "/Flog", "-Clock-file", "/Tlog", "-Edry-run", "/log-file", "-dryrun",
        "/lock", "-versions"},
       command_kind::run,
       ""},
      {{"--bogus"}, command_kind::unknown_option, "--bogus"},
      {{"--"}, command_kind::unknown_option, "--"},
      {{"--DRY-RUN"}, command_kind::unknown_option, "--DRY-RUN"},
      {{"--dry-run", "--log-file=x"}, command_kind::unknown_option, "--log-file=x"},
      {{"--version", "--nope"}, command_kind::unknown_option, "--nope"},
      {{"-check"}, command_kind::unknown_option, "-check", "--check"},
      {{"--check=all"}, command_kind::bad_value, "--check=all"},
      {{"--dry-run=yes"}, command_kind::bad_value, "--dry-run=yes"},
      {{"--version=2"}, command_kind::bad_value, "--version=2"},
      {{"--help=me"}, command_kind::bad_value, "--help=me"},
      {{"--log"}, command_kind::bad_value, "--log"},
      {{"--log="}, command_kind::bad_value, "--log="},
      {{"--lock-file"}, command_kind::bad_value, "--lock-file"},
      {{"--lock-wait=-1"}, command_kind::bad_value, "--lock-wait=-1"},
      {{"--lock-wait=1.5"}, command_kind::bad_value, "--lock-wait=1.5"},
      {{"--lock-wait="}, command_kind::bad_value, "--lock-wait="},
      {{"--lock-wait=123456789"}, command_kind::bad_value, "--lock-wait=123456789"},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& w : c.words) name += w + " ";
    SCOPED_TRACE(name);
    command_reading r = read(c.words);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.argument ? std::string(r.argument) : std::string(), c.argument);
    EXPECT_EQ(r.meant, c.meant);
  }
}

TEST(LongOptions, ValuesAreKeptAsWritten) {
  command_reading r = read({"--log=Logs/Run.log", "--lock-file=c:\\Fido\\Toss.Lck", "--lock-wait=0",
                            "--dry-run", "--lock-wait=07"});
  EXPECT_EQ(r.kind, command_kind::run);
  EXPECT_EQ(long_options.log_path, "Logs/Run.log");
  EXPECT_EQ(long_options.lock_path, "c:\\Fido\\Toss.Lck");
  EXPECT_EQ(long_options.lock_wait_seconds, 7);
  EXPECT_EQ(settings.dry_run, 1);

  EXPECT_EQ(settings.check, 0);

  read({"/Q"});
  EXPECT_EQ(long_options.lock_wait_seconds, 300);
  EXPECT_EQ(settings.dry_run, 0);

  // A check is a dry run too: whatever reads dry_run writes nothing.
  read({"--check"});
  EXPECT_EQ(settings.check, 1);
  EXPECT_EQ(settings.dry_run, 1);
}

TEST(LongOptions, TheDosReaderIgnoresThem) {
  settings = settings_record{};
  for (std::string word :
       {"--dry-run", "--log=x", "--lock-file=/a", "--Cother", "--Q", "-h", "-?", "/?"}) {
    parse_option(settings, word.data());
  }
  settings_record defaults;
  EXPECT_STREQ(settings.config_path.c_str(), defaults.config_path.c_str());
  EXPECT_EQ(settings.quiet, 0);
  EXPECT_EQ(settings.dry_run, 0);
}

}  // namespace
