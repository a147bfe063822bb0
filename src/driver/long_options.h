#pragma once
// The GNU-style long options ("--name", "--name=value") and the words that ask
// for help. The DOS options ignore every word beginning "--", so both readers
// see the whole command line.

#include <string>
#include <string_view>

struct long_options_record {
  std::string log_path;   // --log: empty when none; taken as written
  std::string lock_path;  // --lock-file: empty when none; taken as written
  int lock_wait_seconds = 300;
};

struct settings_record;

enum class command_kind {
  run,
  help,            // a help word was given
  version,         // --version
  unknown_option,  // a "--" word that is none of ours
  bad_value,       // one of ours with a value it does not take
};

struct command_reading {
  command_kind kind = command_kind::run;
  const char* argument = nullptr;  // the offending word for unknown_option, bad_value
  // For a long option's name written after one "-" or "/": the word as it
  // is meant ("--dry-run", "--log=x"); else empty.
  std::string meant;
};

// True for "--help" and for "-h", "-?" and "/?" exactly as written.
bool is_help_word(std::string_view word);

// Reads argv[1..argc-1]: help when any word asks for it, whatever else is
// given; else the first unknown or bad "--" word, or the first word that is
// a long option's name (any case, up to "=") after one "-" or "/", taken as
// unknown; else version when "--version" is given; else run, with `options`
// and settings.dry_run (and check) set.
command_reading read_long_options(long_options_record& options, settings_record& settings, int argc,
                                  char** argv);
