/*
 * Lays out a small system on disk: configuration, areas file and one area's numbered messages.
 */
#include "support/run_fixture.h"

#include <string>

namespace run_fixture {

void write_base(const temp_dir& d, int own, int foreign) {
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS", "Live Board ! Jane Sysop\r\nECHO ECHOTAG\r\n");
  write_file(d / "ECHO/1.MSG", high_water_bytes(1));
  // One counter runs through both loops: own 2, foreign 1 gives 2.MSG, 3.MSG and 4.MSG.
  int n = 2;
  for (int i = 0; i < own; ++i, ++n)
    write_file(d / ("ECHO/" + std::to_string(n) + ".MSG"), own_message());
  for (int i = 0; i < foreign; ++i, ++n)
    write_file(d / ("ECHO/" + std::to_string(n) + ".MSG"), foreign_message());
}

}  // namespace run_fixture
