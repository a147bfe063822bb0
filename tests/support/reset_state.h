#pragma once
// The program's process-wide state, put back as a fresh process has it; for
// the unit tests and the fuzz targets alike.

// Closes every open file, then sets the settings record (the areas-file
// header texts with it), the own addresses, the recorded path failure, the
// diagnostic and fatal-exit hooks and the remembered directories to their
// start-up values. The state of a scan lives in a run_context: a test makes
// a fresh one.
// Removes KESTRAN and every VORNIKAL_DRIVE_ variable from the environment.
void reset_state();
