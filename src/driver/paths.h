#pragma once
// Path helpers of the driver.

#include <cstddef>

// Adds a backslash to a non-empty directory text that ends in neither a
// backslash nor a colon. The buffer (size bytes) must have room for it;
// returns false, leaving it unchanged, when it has not.
bool append_backslash(char* dir, std::size_t size);

// Completes areas_path and config_path from default_path when /P was given
// and /A, /C (or the environment) did not name them.
void apply_path_defaults();
