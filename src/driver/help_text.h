#pragma once
// The texts of --help and --version.

// The usage text printed after the banner for --help, -h, -? and /?: every
// option, the exit codes and where the manual is. Kept in step with the man
// page and the README.
extern const char* const help_text;

// The single line of --version, with its line end.
extern const char* const version_line;
