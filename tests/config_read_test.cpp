// A read error in the configuration or the toss log ends the run with its
// reason and exit code 3, before any area is touched: it is never taken for
// the end of the file. The error is injected with strace, which fails the
// chosen read of the one file it watches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/injected_run.h"
#include "support/run_fixture.h"

namespace {

using namespace run_fixture;

// Runs the binary in `d` with `args`, the `nth` read (pread64) of the file
// `watched` failing with EIO.
run_result run_with_read_error(const temp_dir& d, const std::string& watched, int nth,
                               const std::vector<std::string>& args) {
  return run_injected_on_file(d.path, args, d / watched,
                              "pread64:error=EIO:when=" + std::to_string(nth));
}

// Comment lines enough for more than one read of the file.
std::string filler() {
  std::string f;
  while (f.size() < 100000) f += "; kept for the next tosser's sake\r\n";
  return f;
}

void write_area(const temp_dir& d) {
  write_file(d / "AREAS.BBS", "Board ! Sysop\r\nECHO ECHOTAG\r\n");
  write_file(d / "ECHO/1.MSG", high_water_bytes(1));
  write_file(d / "ECHO/2.MSG", own_message());
}

TEST(ReadErrors, InTheConfigurationEndTheRunWithCodeThree) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << injection_skip;
  if (!can_inject()) GTEST_SKIP() << "strace cannot trace a run here";
  struct config_case {
    const char* name;
    std::string file;
    std::vector<std::string> args;
    int nth;
  };
  const config_case cases[] = {
      // The second address lies beyond the first read.
      {"after the first read", "CONFIG.ZEZ", {"/Q"}, 2},
      {"at the start", "CONFIG.ZEZ", {"/Q"}, 1},
      {"in the parameter file", "OPUS.PRM", {"/Q", "/COPUS.PRM"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir d;
    write_file(d / "CONFIG.ZEZ", "NODE 2:270/17\r\n" + filler() + "AKA 2:270/18\r\n");
    write_file(d / "OPUS.PRM", std::string(486, '\0'));
    write_area(d);
    run_result r = run_with_read_error(d, c.file, c.nth, c.args);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, banner_text);
    EXPECT_EQ(r.err, "Cannot read configuration file " + std::string(c.file) + ".\n  " + d.path +
                         "/" + c.file + ": Input/output error\n");
    EXPECT_EQ(read_file(d / "ECHO/2.MSG"), own_message());
  }
}

TEST(ReadErrors, InTheTossLogEndTheRunWithCodeThree) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << injection_skip;
  if (!can_inject()) GTEST_SKIP() << "strace cannot trace a run here";
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "TOSS.LOG", filler() + "ECHOTAG\r\n");
  write_area(d);
  run_result r = run_with_read_error(d, "TOSS.LOG", 2, {"/Q", "/FTOSS.LOG"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, banner_text);
  EXPECT_EQ(r.err,
            "Cannot read toss log TOSS.LOG.\n  " + d.path + "/TOSS.LOG: Input/output error\n");
  EXPECT_EQ(read_file(d / "ECHO/2.MSG"), own_message());
}

}  // namespace
