#pragma once
// The run log of --log: one line per event, appended, each
// "YYYY-MM-DD HH:MM:SS [pid] text" in local time with an LF. Each line is
// one write to a file opened for appending, so runs sharing a log never mix
// their lines.

#include <string_view>

#include "message/run_tally.h"

// Opens the log at `dos_path` (found like every other file, created as
// written when missing) and takes a copy of every diagnostic from then on.
// False when it cannot be opened; path_failure records why.
bool open_run_log(std::string_view dos_path);

// Writes `text` to the log when it is open, one line per line of it (a text
// without a line end is one line too).
void log_text(std::string_view text);

// The start event: the version and the arguments (argv[1..argc-1]).
void log_start(int argc, char** argv);

// The end event: the run's counts, `exit_code` and the seconds since
// log_start; then the log is closed.
void log_end(const run_tally_record& tally, int exit_code);
