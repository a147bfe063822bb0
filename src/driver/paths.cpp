#include "driver/paths.h"

#include <cstring>
#include <string>

#include "config/settings.h"
#include "platform/dos_path.h"
#include "platform/text_copy.h"

namespace {

// The /P directory as given, whole, with the backslash a directory ends in.
std::string whole_default_path() {
  std::string dir = path_as_given(settings.default_path, whole_paths.default_path);
  if (!dir.empty() && dir.back() != '\\' && dir.back() != ':') dir.push_back('\\');
  return dir;
}

// Puts default_path in front of a path that the user did not name. A path
// that does not fit is kept whole for the error that names it.
template <std::size_t N>
void prefix_with_default(char (&path)[N], std::int16_t& too_long, std::string& whole) {
  if (settings.default_path_too_long) {
    too_long = 1;
    whole = whole_default_path() + std::string(text_of(path));
    return;
  }
  char joined[N];
  copy_text(joined, text_of(settings.default_path));
  bool fit = append_text(joined, text_of(path));
  if (!fit) {
    too_long = 1;
    whole = std::string(text_of(settings.default_path)) + std::string(text_of(path));
  }
  copy_text(path, text_of(joined));
}

}  // namespace

void apply_path_defaults() {
  if (!settings.default_path_given) return;
  if (!append_backslash(settings.default_path, sizeof settings.default_path)) {
    settings.default_path_too_long = 1;
  }
  if (!settings.areas_path_given)
    prefix_with_default(settings.areas_path, settings.areas_path_too_long, whole_paths.areas_path);
  if (!settings.config_path_given) {
    prefix_with_default(settings.config_path, settings.config_path_too_long,
                        whole_paths.config_path);
  }
}
