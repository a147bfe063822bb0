#pragma once

#include "message/run_tally.h"
// The end of a run that left work undone.

// Prints "Warning: messages left unchanged: <n>; areas not read: <m>." on
// standard error when run_tally counts either, and returns the exit code of
// the run's normal end: 3 when a later run may do what was left (also when
// some of it needs the sysop), 4 when all of it needs the sysop, else 0.
int finish_run(const run_tally_record& run_tally);
