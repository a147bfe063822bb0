/*
 * Checks which settings an option or the environment variable changes and what is printed on the
 * way. The three groups share one fixture: apply() starts from default settings, feeds the words
 * to parse_option() and leaves the result in `settings` for the test to look at. A case thus shows
 * the effect of its own words alone, and words that should act on each other have to go into the
 * same apply() call. The environment test calls read_environment() itself and so resets the
 * settings by hand between its parts.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/settings.h"
#include "support/environment.h"
#include "support/state.h"

namespace {

struct command_line_test : fresh_state {
  settings_record settings;

  // Applies the words in order from the defaults and returns what was printed.
  std::string apply(const std::vector<std::string>& words) {
    reset_state();
    settings = settings_record{};
    testing::internal::CaptureStdout();
    // `word` is a copy because parse_option() takes a char* it may modify, which the const list
    // cannot give.
    for (std::string word : words) parse_option(settings, word.data());
    return testing::internal::GetCapturedStdout();
  }
};

using TearModes = command_line_test;
using Options = command_line_test;
using Environment = command_line_test;

// The flags stand in the order guard, drop, sign, rename. The defaults are 1, 0, 1, 0, as the row
// for a bare /T shows.
struct tear_case {
  std::string option;
  int guard, drop, sign, rename;
  std::string text;
};

// Each digit stands with and without a name. The name is stored in every such row, but rename goes
// to 1 just for 2, 5, 6, 7 and 8.
TEST_F(TearModes, EachDigitMovesTheFlagsAwayFromTheirDefaults) {
  const tear_case cases[] = {
      {"/T0", 0, 1, 0, 0, "Opus 1.03b"},
      {"/T0Name", 0, 1, 0, 0, "Name"},
      {"/T1", 0, 0, 0, 0, "Opus 1.03b"},
      {"/T1Name", 0, 0, 0, 0, "Name"},
      {"/T2", 1, 1, 0, 0, "Opus 1.03b"},
      {"/T2Name", 1, 1, 0, 1, "Name"},
      {"/T3", 1, 0, 0, 0, "Opus 1.03b"},
      {"/T3Name", 1, 0, 0, 0, "Name"},
      {"/T4", 1, 0, 1, 0, "Opus 1.03b"},
      {"/T4Name", 1, 0, 1, 0, "Name"},
      {"/T5", 1, 0, 1, 0, "Opus 1.03b"},
      {"/T5Name", 1, 0, 1, 1, "Name"},
      {"/T6", 1, 0, 0, 0, "Opus 1.03b"},
      {"/T6Name", 1, 0, 0, 1, "Name"},
      {"/T7", 0, 0, 1, 0, "Opus 1.03b"},
      {"/T7Name", 0, 0, 1, 1, "Name"},
      {"/T8", 0, 0, 0, 0, "Opus 1.03b"},
      {"/T8Name", 0, 0, 0, 1, "Name"},
      {"/T9", 1, 0, 1, 0, "9"},
      {"/TMy Tosser 2", 1, 0, 1, 0, "My Tosser 2"},
      {"/T", 1, 0, 1, 0, "Opus 1.03b"},
      {"-t5lower", 1, 0, 1, 1, "lower"},
      // A CR ends the text: in a message it would end the tear line.
      {"/T5Name\rMore", 1, 0, 1, 1, "Name"},
      {"/TName\r", 1, 0, 1, 0, "Name"},
      {"/T\rName", 1, 0, 1, 0, "Opus 1.03b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    // The tear options print nothing, even though quiet is off.
    EXPECT_EQ(apply({c.option}), "");
    EXPECT_EQ(settings.tear_guard, c.guard);
    EXPECT_EQ(settings.drop_tear, c.drop);
    EXPECT_EQ(settings.sign_tear, c.sign);
    EXPECT_EQ(settings.rename_tear, c.rename);
    EXPECT_EQ(std::string(settings.tear_text), c.text);
  }
}

// /T2 sets drop and clears sign, and /T7X clears the guard and sets rename. /T7 alone would leave
// sign at 1; here it stays 0, since no option puts a flag back to its default.
TEST_F(TearModes, SeveralOptionsAddUp) {
  apply({"/T2", "/T7X", "/G"});
  EXPECT_EQ(settings.tear_guard, 0);
  EXPECT_EQ(settings.drop_tear, 1);
  EXPECT_EQ(settings.sign_tear, 0);
  EXPECT_EQ(settings.rename_tear, 1);
  EXPECT_EQ(std::string(settings.tear_text), "X");
}

// Of 150 characters 99 are kept. A display text may be cut, unlike an address or a path.
TEST_F(TearModes, LongNameIsCutToItsField) {
  apply({"/T5" + std::string(150, 'n')});
  EXPECT_EQ(std::string(settings.tear_text), std::string(99, 'n'));
}

// The path begins right after the letter, so the second slash of "/a/home" belongs to it, and
// "/Fin.log" is the option F with "in.log".
TEST_F(Options, PathsAreStoredInUpperCaseAndFlagged) {
  EXPECT_EQ(apply({"/a/home/sysop/areas.bbs", "-cfido.cfg", "/Fin.log", "/e+out.txt"}), "");
  EXPECT_STREQ(settings.areas_path.c_str(), "/HOME/SYSOP/AREAS.BBS");
  EXPECT_EQ(settings.areas_path_given, 1);
  EXPECT_STREQ(settings.config_path.c_str(), "FIDO.CFG");
  EXPECT_EQ(settings.config_path_given, 1);
  EXPECT_STREQ(settings.toss_log_path.c_str(), "IN.LOG");
  EXPECT_EQ(settings.toss_filter, 1);
  EXPECT_STREQ(settings.report_path.c_str(), "OUT.TXT");
  EXPECT_EQ(settings.report_mode, 2);
}

TEST_F(Options, ReportModesAndTheLaterOneWins) {
  apply({"/E"});
  EXPECT_EQ(settings.report_mode, 1);
  EXPECT_STREQ(settings.report_path.c_str(), "");
  apply({"/E+"});
  EXPECT_EQ(settings.report_mode, 2);
  EXPECT_STREQ(settings.report_path.c_str(), "");
  // The second option replaces both the mode and the path, so nothing of the "+" remains.
  apply({"/E+a", "/Eb"});
  EXPECT_EQ(settings.report_mode, 1);
  EXPECT_STREQ(settings.report_path.c_str(), "B");
}

TEST_F(Options, FlagsAndTheirPrintedLines) {
  struct flag_case {
    std::string option;
    // A pointer to member, so that one loop can look at a different flag in each row.
    std::int16_t settings_record::*field;
    std::string printed;
  };
  const flag_case cases[] = {
      {"/#", &settings_record::passthrough, "Process passthrough areas\n"},
      {"/I", &settings_record::skip_address_check, ""},
      {"-q", &settings_record::quiet, ""},
      {"/s", &settings_record::fix_sysop, ""},
      {"/z", &settings_record::quick_check, ""},
      {"/G", &settings_record::zonegate, "Zonegate option: strip from ALL messages\n"},
      {"/G0", &settings_record::zonegate, "Zonegate option: strip from ALL messages\n"},
      {"/G1", &settings_record::zonegate_keep_old,
       "Zonegate option: strip from ALL messages\n  (retain old origin with leading '#')\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(apply({c.option}), c.printed);
    EXPECT_EQ(settings.*c.field, 1);
  }
  // The side effects that the table does not cover: /G also takes the tear guard off, and without
  // the "1" the old origin is not kept.
  apply({"/G"});
  EXPECT_EQ(settings.tear_guard, 0);
  EXPECT_EQ(settings.zonegate_keep_old, 0);
}

// In the first call /Q stands in front and silences all that follow. In the second, /G1 has
// printed its two lines before /Q is read, and just the line of /# is missing.
TEST_F(Options, QuietSilencesOnlyTheOptionsAfterIt) {
  EXPECT_EQ(apply({"/Q", "/G1", "/#", "/Pdir", "/O1:2/3"}), "");
  EXPECT_EQ(apply({"/G1", "/Q", "/#"}),
            "Zonegate option: strip from ALL messages\n  (retain old origin with leading '#')\n");
}

TEST_F(Options, OriginAddressKeepsItsCaseAndIsNeverCut) {
  EXPECT_EQ(apply({"/O2:270/17.1@fidonet"}), "Origin address is 2:270/17.1@fidonet\n");
  EXPECT_STREQ(settings.origin_address, "2:270/17.1@fidonet");
  EXPECT_EQ(settings.origin_enabled, 1);

  // apply() captures standard output itself, so standard error is captured out here. The empty
  // result shows that no "Origin address is" line was printed for the refused address.
  testing::internal::CaptureStderr();
  EXPECT_EQ(apply({"/O" + std::string(26, '9')}), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: origin address too long, ignored: " + std::string(26, '9') + "\n");
  // apply() began again from the defaults, so 0 and an empty address mean that the refused text
  // left nothing behind.
  EXPECT_EQ(settings.origin_enabled, 0);
  EXPECT_STREQ(settings.origin_address, "");
}

TEST_F(Options, DefaultPathIsPrintedAsGiven) {
  EXPECT_EQ(apply({"/pc:\\opus"}), "Default path is C:\\OPUS\n");
  EXPECT_EQ(settings.default_path_given, 1);
}

TEST_F(Options, WordsThatAreNotOptionsChangeNothing) {
  // Covers words without a slash or dash, words too short to have a letter, unknown letters and
  // bare newlines. In "/ Q" the blank is taken as the letter, so quiet is not set.
  const std::string words[] = {"?", "file.txt", "/", "-", "/X", "/9", "/Bthing", "", "\n\n", "/ Q"};
  for (const auto& w : words) {
    SCOPED_TRACE(w);
    EXPECT_EQ(apply({w}), "");
    settings_record defaults;
    // Compares the whole record, so a change to any compared field is caught without naming it.
    EXPECT_TRUE(settings == defaults);
  }
}

TEST_F(Options, NewlinesAroundTheWordAreCut) {
  apply({"\n\n/Afoo\nbar"});
  EXPECT_STREQ(settings.areas_path.c_str(), "FOO");
}

// The path is stored in full, and path_usable() is what refuses it. A later, shorter /A makes the
// setting usable again, as the long one leaves no trace.
TEST_F(Options, PathTooLongForItsFieldIsKeptWholeNotUsedCut) {
  apply({"/A" + std::string(120, 'a')});
  EXPECT_EQ(settings.areas_path, std::string(120, 'A'));
  EXPECT_FALSE(path_usable(settings, settings.areas_path, false));
  apply({"/A" + std::string(120, 'a'), "/Ashort"});
  EXPECT_TRUE(path_usable(settings, settings.areas_path, false));
  EXPECT_STREQ(settings.areas_path.c_str(), "SHORT");
}

// Goes through the variable set, set but empty, and not defined. In the first part a /C after it
// replaces the path and ends section mode, which is why the order of the two calls matters.
TEST_F(Environment, NamesASharedConfigurationReadInSectionMode) {
  set_env("KESTRAN", "/etc/fido/shared.cfg");
  read_environment(settings);
  EXPECT_STREQ(settings.config_path.c_str(), "/ETC/FIDO/SHARED.CFG");
  EXPECT_EQ(settings.section_mode, 1);
  EXPECT_EQ(settings.config_path_given, 1);
  std::string c = "/Cown.cfg";
  parse_option(settings, c.data());
  EXPECT_STREQ(settings.config_path.c_str(), "OWN.CFG");
  EXPECT_EQ(settings.section_mode, 0);

  // Run just where the environment can hold an empty value. Such a value counts as defined: it
  // empties the path and still switches section mode on.
  if (env_holds_empty_values) {
    reset_state();
    settings = settings_record{};
    set_env("KESTRAN", "");
    read_environment(settings);
    EXPECT_STREQ(settings.config_path.c_str(), "");
    EXPECT_EQ(settings.section_mode, 1);
  }

  // A variable that is not defined leaves the default file name in place, with section mode off.
  reset_state();
  settings = settings_record{};
  unset_env("KESTRAN");
  read_environment(settings);
  EXPECT_STREQ(settings.config_path.c_str(), "CONFIG.ZEZ");
  EXPECT_EQ(settings.section_mode, 0);
}

}  // namespace
