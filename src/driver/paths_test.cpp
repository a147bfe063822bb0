/*
 * Tests append_backslash on small buffers, and the path defaults and the shown configuration path
 * on a settings record. The path cases set the "given" flags along with the texts, because
 * apply_path_defaults decides by the flags. Expected results build on the default names AREAS.BBS
 * and CONFIG.ZEZ.
 */
#include "driver/paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/settings.h"
#include "platform/dos_path.h"
#include "platform/text_copy.h"
#include "support/state.h"

namespace {

// The table tests also reset `settings` for each case: apply_path_defaults changes it in place, so
// a second call would put the directory in front twice.
struct PathDefaults : fresh_state {
  settings_record settings;
};

// A forward slash does not count as an ending, so "/tmp/a/" still gets a backslash, while empty
// text stays empty.
TEST(AppendBackslash, OnlyWhenTheTextEndsInNeitherBackslashNorColon) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"C:", "C:"},
      {"C:\\ECHO\\", "C:\\ECHO\\"},
      {"ECHO", "ECHO\\"},
      {"/tmp/a/", "/tmp/a/\\"},
      {"\\", "\\"},
  };
  for (const auto& [in, out] : cases) {
    // The longest result has eight characters, so room never decides these cases.
    char buf[20];
    copy_text(buf, in);
    EXPECT_TRUE(append_backslash(buf, sizeof buf));
    EXPECT_EQ(std::string(buf), out) << in;
  }
}

TEST(AppendBackslash, RefusesWhenNoRoomIsLeft) {
  // Four letters and the null fill all five bytes; a refused call must leave the text as it was.
  char buf[5] = "ABCD";
  EXPECT_FALSE(append_backslash(buf, sizeof buf));
  EXPECT_STREQ(buf, "ABCD");
}

// `areas` and `config` are the expected paths; a true flag makes the test name MINE.BBS or
// MINE.CFG itself.
struct defaults_case {
  const char* default_path;
  bool areas_given, config_given;
  const char* areas;
  const char* config;
};

TEST_F(PathDefaults, PrefixOnlyWhatTheUserDidNotName) {
  const defaults_case cases[] = {
      {"C:\\OPUS", false, false, "C:\\OPUS\\AREAS.BBS", "C:\\OPUS\\CONFIG.ZEZ"},
      {"C:\\OPUS\\", false, false, "C:\\OPUS\\AREAS.BBS", "C:\\OPUS\\CONFIG.ZEZ"},
      {"D:", false, false, "D:AREAS.BBS", "D:CONFIG.ZEZ"},
      {"X", true, false, "MINE.BBS", "X\\CONFIG.ZEZ"},
      {"X", false, true, "X\\AREAS.BBS", "MINE.CFG"},
  };
  for (const auto& c : cases) {
    settings = settings_record{};
    settings.default_path_given = 1;
    settings.default_path = c.default_path;
    if (c.areas_given) {
      settings.areas_path_given = 1;
      settings.areas_path = "MINE.BBS";
    }
    if (c.config_given) {
      settings.config_path_given = 1;
      settings.config_path = "MINE.CFG";
    }
    apply_path_defaults(settings);
    EXPECT_STREQ(settings.areas_path.c_str(), c.areas) << c.default_path;
    EXPECT_STREQ(settings.config_path.c_str(), c.config) << c.default_path;
  }
}

TEST_F(PathDefaults, NothingWithoutADefaultPath) {
  apply_path_defaults(settings);
  EXPECT_STREQ(settings.areas_path.c_str(), "AREAS.BBS");
  EXPECT_STREQ(settings.config_path.c_str(), "CONFIG.ZEZ");
}

TEST_F(PathDefaults, DefaultPathWithoutRoomForItsBackslashIsNeverUsed) {
  settings.default_path_given = 1;
  // 49 letters become 50 characters with the added backslash. The paths are still built, and
  // path_usable is what refuses them.
  settings.default_path = std::string(49, 'P');
  apply_path_defaults(settings);
  EXPECT_TRUE(default_path_too_long(settings));
  EXPECT_FALSE(path_usable(settings, settings.areas_path, true));
  EXPECT_FALSE(path_usable(settings, settings.config_path, true));
}

TEST_F(PathDefaults, TheConfigurationIsShownAsItsFieldHeldIt) {
  struct shown_case {
    const char* name;
    std::string default_path;  // empty: no /P
    std::string config_path;   // empty: not given
    std::string shown;
  };
  // With 49 letters the prefix is 50 characters long and is taken off again, which leaves
  // CONFIG.ZEZ. MINE.CFG was named by the user and never got a prefix, so nothing is removed from
  // it even beside a /P of 60 letters.
  const shown_case cases[] = {
      {"the default", "", "", "CONFIG.ZEZ"},
      {"under /P", "C:\\OPUS", "", "C:\\OPUS\\CONFIG.ZEZ"},
      {"cut to 99 characters", "", std::string(110, 'C'), std::string(99, 'C')},
      {"without a /P directory too long to be used", std::string(49, 'P'), "", "CONFIG.ZEZ"},
      {"given beside a /P directory too long", std::string(60, 'P'), "MINE.CFG", "MINE.CFG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings = settings_record{};
    if (!c.default_path.empty()) {
      settings.default_path_given = 1;
      settings.default_path = c.default_path;
    }
    if (!c.config_path.empty()) {
      settings.config_path_given = 1;
      settings.config_path = c.config_path;
    }
    apply_path_defaults(settings);
    EXPECT_EQ(config_path_as_held(settings), c.shown);
  }
}

}  // namespace
