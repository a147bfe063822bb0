#pragma once
// --check: what a run would find, area by area, and what a run keeps quiet
// about; read as a run reads, nothing written.
//
// Standard output holds one line per area a run would visit, its fields
// separated by one tab:
//   tag  kind  host-path  mark  new  would-rewrite
// kind is msg, jam, squish, passthrough, missing or unreadable; a field that
// does not apply is "-". The warnings go to standard error.

#include <string>
#include <vector>

#include "driver/areas_file.h"
#include "message/run_context.h"

struct check_record {
  std::vector<std::string> warnings;  // each once, in the order found; shown at the end
};

// Notes what is wrong with the own addresses and the origin address.
void check_configuration(check_record& check, const run_context& ctx);

// Looks at `area` as a silent dry run and prints its line.
void check_area(run_context& ctx, check_record& check, const area_entry& area);

// Shows the warnings noted and the run's summary warning; returns the exit
// code: 4 when anything needs the sysop, else 0.
int finish_check(const check_record& check, const run_tally_record& tally);
