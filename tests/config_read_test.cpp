// A read error in the configuration or the toss log ends the run with its
// reason and exit code 3, before any area is touched: it is never taken for
// the end of the file. The error is injected with strace, which fails the
// chosen read of the one file it watches.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/run_fixture.h"

namespace {

using namespace run_fixture;

bool have_strace() {
  return std::system("command -v strace >/dev/null 2>&1") == 0;
}

struct traced_result {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the binary in `d` with `args` under strace, whose `nth` read
// (pread64) of the file `watched` fails with EIO.
traced_result run_with_read_error(const temp_dir& d, const std::string& watched, int nth,
                                  const std::vector<std::string>& args) {
  // The leak checker cannot run under ptrace.
  std::string command =
      "cd " + d.path +
      " && env -i PATH=/usr/bin:/bin ASAN_OPTIONS=detect_leaks=0 strace -qq -o "
      "/dev/null -P " +
      d.path + "/" + watched +
      " -e trace=pread64 -e inject=pread64:error=EIO:when=" + std::to_string(nth) + " " +
      VORNIKAL_BINARY;
  for (const std::string& a : args) command += " '" + a + "'";
  command += " </dev/null >" + d.path + "/.out 2>" + d.path + "/.err";
  int status = std::system(command.c_str());
  traced_result r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_file(d / ".out");
  r.err = read_file(d / ".err");
  return r;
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
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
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
    traced_result r = run_with_read_error(d, c.file, c.nth, c.args);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, banner_text);
    EXPECT_EQ(r.err, "Cannot read configuration file " + std::string(c.file) + ".\n  " + d.path +
                         "/" + c.file + ": Input/output error\n");
    EXPECT_EQ(read_file(d / "ECHO/2.MSG"), own_message());
  }
}

TEST(ReadErrors, InTheTossLogEndTheRunWithCodeThree) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "TOSS.LOG", filler() + "ECHOTAG\r\n");
  write_area(d);
  traced_result r = run_with_read_error(d, "TOSS.LOG", 2, {"/Q", "/FTOSS.LOG"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, banner_text);
  EXPECT_EQ(r.err,
            "Cannot read toss log TOSS.LOG.\n  " + d.path + "/TOSS.LOG: Input/output error\n");
  EXPECT_EQ(read_file(d / "ECHO/2.MSG"), own_message());
}

}  // namespace
