/*
 * Runs path_usable over lengths at and just past its limits, then prints the hint to see which
 * reason was recorded, if any.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/path_failure.h"
#include "support/state.h"

namespace {

using PathUsable = fresh_state;

TEST_F(PathUsable, NeverAPathLongerThanAPathNorOneBuiltOnATooLongDirectory) {
  const std::string too_long_hint = "  the path is longer than 99 characters\n";
  const std::string directory_hint =
      "  the /P directory is longer than 49 characters, its backslash included\n";
  struct usable_case {
    const char* name;
    std::string default_path;
    std::string path;
    bool from_default;
    bool usable;
    std::string hint;  // printed for path_failure afterwards
  };
  // The backslash counts: 48 letters and a backslash make 49 and pass, one letter more makes 50
  // and is refused. Where directory and path are both too long, the directory is the one named.
  // With from_default false the directory's length does not matter.
  const usable_case cases[] = {
      {"99 characters", "", std::string(99, 'p'), false, true, ""},
      {"100 characters", "", std::string(100, 'p'), false, false, too_long_hint},
      {"49-character directory", std::string(48, 'd') + "\\", "D\\CONFIG.ZEZ", true, true, ""},
      {"50-character directory", std::string(49, 'd') + "\\", "CONFIG.ZEZ", true, false,
       directory_hint},
      {"the directory's fault first", std::string(60, 'd') + "\\", std::string(120, 'p'), true,
       false, directory_hint},
      {"a path not built on the directory", std::string(60, 'd') + "\\", "AREAS.BBS", false, true,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A usable path records nothing, so a reason left from the case before would show up in this
    // one's hint.
    clear_path_failure();
    settings_record s;
    s.default_path_given = 1;
    s.default_path = c.default_path;
    EXPECT_EQ(path_usable(s, c.path, c.from_default), c.usable);
    ::testing::internal::CaptureStderr();
    print_path_hint();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.hint);
  }
}

}  // namespace
