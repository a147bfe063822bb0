#include "driver/paths.h"

#include <cstring>

#include "config/settings.h"
#include "platform/dos_path.h"
#include "platform/text_copy.h"

namespace {

// Puts default_path in front of a path that the user did not name.
template <std::size_t N>
void prefix_with_default(char (&path)[N], std::int16_t& too_long) {
  if (settings.default_path_too_long) {
    too_long = 1;
    return;
  }
  char joined[N];
  copy_text(joined, text_of(settings.default_path));
  bool fit = append_text(joined, text_of(path));
  copy_text(path, text_of(joined));
  if (!fit) too_long = 1;
}

}  // namespace

void apply_path_defaults() {
  if (!settings.default_path_given) return;
  if (!append_backslash(settings.default_path, sizeof settings.default_path)) {
    settings.default_path_too_long = 1;
  }
  if (!settings.areas_path_given)
    prefix_with_default(settings.areas_path, settings.areas_path_too_long);
  if (!settings.config_path_given) {
    prefix_with_default(settings.config_path, settings.config_path_too_long);
  }
}
