#pragma once
// The environment variable and the command-line options, applied to settings.

struct settings_record;

// Reads KESTRAN: when it is defined (even empty), its value in upper case
// becomes settings.config_path, read in section mode. Called once, before
// any option.
void read_environment(settings_record& settings);

// Applies one command-line word to `settings`; may print the option's lines
// on standard output (unless quiet). Never fails: anything that is not an
// option is ignored without a message. `argument` may be modified.
void parse_option(settings_record& settings, char* argument);
