/*
 * Puts the /P directory in front of paths the user did not name, and gives back the
 * configuration's path in the form shown to the user.
 */
#include "driver/paths.h"

#include <string>

#include "config/settings.h"
#include "platform/dos_path.h"

void apply_path_defaults(settings_record& settings) {
  if (!settings.default_path_given) return;
  std::string& dir = settings.default_path;
  if (!dir.empty() && dir.back() != '\\' && dir.back() != ':') dir.push_back('\\');
  if (!settings.areas_path_given) settings.areas_path.insert(0, dir);
  if (!settings.config_path_given) settings.config_path.insert(0, dir);
}

std::string_view config_path_as_held(const settings_record& settings) {
  std::string_view path = settings.config_path;
  // The old field never got a /P directory it could not use.
  if (settings.default_path_given && !settings.config_path_given &&
      default_path_too_long(settings)) {
    // Needs apply_path_defaults to have run: it put exactly default_path, backslash included, in
    // front of the name.
    path.remove_prefix(settings.default_path.size());
  }
  return path.substr(0, path_size - 1);
}
