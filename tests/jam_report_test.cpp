// What a run over a JAM base reports, as it does for a *.MSG area: each
// rewrite in the run log, and the host's reason under each warning about a
// message that could not be read or written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/injected_run.h"
#include "support/jam_fixture.h"
#include "support/run_fixture.h"
#include "support/run_vornikal.h"

namespace {

const std::string jam_config = "NODE 2:270/17\r\nORIGIN 2:270/17\r\n";
const std::string old_tail = "--- Opus 1.03b\r * Origin: Old text (2:270/17)\r";

jam_base_plan two_own_messages() {
  jam_base_plan plan;
  jam_message_plan m;
  m.text = "Hello.\r" + old_tail;
  plan.messages = {m, m};
  return plan;
}

TEST(JamReport, EachRewriteIsLoggedLikeOneOfAMsgArea) {
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", jam_config);
  write_file(d / "AREAS.BBS", "Report Board ! Jane Sysop\r\nECHO ECHOTAG\r\nLINUX LINUXTAG\r\n");
  write_file(d / "ECHO/1.MSG", high_water_bytes(1));
  write_file(d / "ECHO/2.MSG", run_fixture::own_message());
  write_jam(d / "linux", build_jam(two_own_messages()));
  run_result r = run_vornikal(d.path, {"/Q", "--log=run.log"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Each line is "<date> <time> [<pid>] <event>".
  std::vector<std::string> rewritten;
  const std::string log = read_file(d / "run.log");
  for (std::size_t at = 0, end; at < log.size(); at = end + 1) {
    end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    if (std::size_t event = line.find("] Rewritten: "); event != std::string::npos)
      rewritten.push_back(line.substr(event + 2));
  }
  const std::vector<std::string> expected = {
      "Rewritten: ECHO\\2.MSG, area ECHOTAG",
      "Rewritten: LINUX#1, area LINUXTAG",
      "Rewritten: LINUX#2, area LINUXTAG",
  };
  EXPECT_EQ(rewritten, expected);
}

TEST(JamReport, AFailedReadOrWriteNamesTheFileAndWhy) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << injection_skip;
  if (!can_inject()) GTEST_SKIP() << "strace cannot trace a run here";
  struct failure_case {
    const char* name;
    const char* inject;  // on the base's .JDT
    const char* reason;
  };
  const failure_case cases[] = {
      {"text read", "pread64:error=EIO:when=1", "Input/output error"},
      // The batch's append fails, then the first message's own.
      {"text append", "pwrite64,pwritev:error=ENOSPC:when=1", "No space left on device"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir d;
    write_file(d / "CONFIG.ZEZ", jam_config);
    write_file(d / "AREAS.BBS", "Report Board ! Jane Sysop\r\nLINUX\r\n");
    write_jam(d / "linux", build_jam(two_own_messages()));
    run_result r = run_injected_on_file(d.path, {"/Q"}, d / "linux.jdt", c.inject);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "Warning: could not rewrite LINUX#1; left unchanged.\n  " + d / "linux.jdt" +
                         ": " + c.reason +
                         "\n"
                         "Warning: messages left unchanged: 1; areas not read: 0.\n");
  }
}

}  // namespace
