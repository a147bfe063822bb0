#pragma once
// What makes a run safe beside other programs: the run log and the lock
// file, taken before anything is read and given up on every way the run ends.

#include <string>
#include <string_view>

#include "message/run_context.h"

struct long_options_record;

// What the run log's events of one run need to know.
struct live_run_record {
  // The area whose messages are handed to the rewriter, as the report file
  // names it.
  std::string area;
  const run_tally_record* tally = nullptr;  // the run's counts, for the end event
};

// Opens the run log of --log (a warning when it cannot; never in a dry run)
// and writes the start event, then takes the lock file of --lock-file,
// waiting up to --lock-wait seconds. Ends the run (249) when the lock stays
// held, when the path names something that is not a lock file, or when the
// file cannot be created. From here on a fatal exit ends the log and empties
// the lock file before the lock is let go. `run` must last until
// end_live_run().
void start_live_run(live_run_record& run, const long_options_record& options, run_context& ctx,
                    int argc, char** argv);

// Sets the area for the log's events.
void set_log_area(live_run_record& run, std::string_view report_name);

// A normal end with `exit_code`: the log's end event, the lock file emptied
// and the lock let go.
// Returns exit_code.
int end_live_run(live_run_record& run, int exit_code);
