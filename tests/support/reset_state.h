#pragma once
// The program's process-wide state, put back as a fresh process has it; for
// the unit tests and the fuzz targets alike.

// Closes every open file and releases the message list, then sets the
// settings record (the areas-file header texts with it), the own addresses,
// the current area, the origin line, the line reader, the run tally and its
// sink, the recorded path failure, the diagnostic and fatal-exit hooks and
// the remembered directories to their start-up values.
// Removes KESTRAN and every VORNIKAL_DRIVE_ variable from the environment.
void reset_state();
