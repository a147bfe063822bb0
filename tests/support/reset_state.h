#pragma once
// The program's process-wide state, put back as a fresh process has it; for
// the unit tests and the fuzz targets alike.

#include "config/address_table.h"
#include "config/settings.h"

// The records a test or fuzz target hands to the configuration readers and
// options when it has no run_context of its own.
extern settings_record settings;
extern own_address_record own_addresses;

// Closes every open file, then sets `settings` (the areas-file header texts
// with it), `own_addresses`, the recorded path failure, the diagnostic and
// fatal-exit hooks and the remembered directories to their start-up values.
// The state of a scan lives in a run_context: a test makes a fresh one.
// Removes KESTRAN and every VORNIKAL_DRIVE_ variable from the environment.
void reset_state();
