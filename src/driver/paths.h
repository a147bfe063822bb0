#pragma once
// Path helpers of the driver.

// Completes areas_path and config_path from default_path when /P was given
// and /A, /C (or the environment) did not name them.
void apply_path_defaults();
