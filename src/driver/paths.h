#pragma once
// Path helpers of the driver.

#include <string_view>

struct settings_record;

// Completes areas_path and config_path from default_path when /P was given
// and /A, /C (or the environment) did not name them; default_path gets the
// backslash a directory ends in. A path built on a /P directory too long to
// be used is built all the same, for the error that names it.
void apply_path_defaults(settings_record& settings);

// The configuration's path as its field of path_size bytes held it, for the
// line that has always shown it so: cut to fit, and without a /P directory
// too long to be used.
std::string_view config_path_as_held(const settings_record& settings);
