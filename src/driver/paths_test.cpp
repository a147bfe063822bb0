#include "driver/paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/settings.h"
#include "platform/dos_path.h"
#include "platform/text_copy.h"
#include "support/state.h"

namespace {

using PathDefaults = fresh_state;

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
    char buf[20];
    copy_text(buf, in);
    EXPECT_TRUE(append_backslash(buf, sizeof buf));
    EXPECT_EQ(std::string(buf), out) << in;
  }
}

TEST(AppendBackslash, RefusesWhenNoRoomIsLeft) {
  char buf[5] = "ABCD";
  EXPECT_FALSE(append_backslash(buf, sizeof buf));
  EXPECT_STREQ(buf, "ABCD");
}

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
    reset_state();
    settings.default_path_given = 1;
    copy_text(settings.default_path, c.default_path);
    if (c.areas_given) {
      settings.areas_path_given = 1;
      copy_text(settings.areas_path, "MINE.BBS");
    }
    if (c.config_given) {
      settings.config_path_given = 1;
      copy_text(settings.config_path, "MINE.CFG");
    }
    apply_path_defaults();
    EXPECT_STREQ(settings.areas_path, c.areas) << c.default_path;
    EXPECT_STREQ(settings.config_path, c.config) << c.default_path;
  }
}

TEST_F(PathDefaults, NothingWithoutADefaultPath) {
  apply_path_defaults();
  EXPECT_STREQ(settings.areas_path, "AREAS.BBS");
  EXPECT_STREQ(settings.config_path, "CONFIG.ZEZ");
}

TEST_F(PathDefaults, DefaultPathWithoutRoomForItsBackslashIsNeverUsed) {
  settings.default_path_given = 1;
  copy_text(settings.default_path, std::string(49, 'P'));
  apply_path_defaults();
  EXPECT_EQ(settings.default_path_too_long, 1);
  EXPECT_EQ(settings.areas_path_too_long, 1);
  EXPECT_EQ(settings.config_path_too_long, 1);
}

}  // namespace
