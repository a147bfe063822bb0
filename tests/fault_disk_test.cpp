// A disk that is full for growing files (a file size limit in the run, with
// SIGXFSZ ignored, so a write past it fails): a message whose new tail would
// make it longer is left exactly as it was, with a warning; one whose tail
// shrinks is rewritten; the run goes on to the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/fixture.h"
#include "support/run_fixture.h"
#include "support/run_vornikal.h"
#include "vornikal_version.h"

namespace {

constexpr std::size_t message_size = 8192;

using run_fixture::own_header;

// A message of exactly message_size bytes: body padding, then `tail`.
std::string sized_message(const header_fields& h, const std::string& tail) {
  std::string body = "Body.\r";
  std::size_t room = message_size - 190 - tail.size();
  body += std::string(room - body.size() - 1, 'x') + "\r";
  return message_bytes(h, body + tail);
}

const std::string kept = "SEEN-BY: 270/17 18\r\x01PATH: 270/17\r";
const std::string kept_out = "SEEN-BY: 270/17 18\r\n\x01PATH: 270/17\r\n";
const std::string new_origin = " * Origin: Full Disk BBS (2:270/17)\r\n";
const std::string long_origin =
    " * Origin: An old origin line that is much longer than the one that replaces it "
    "(2:270/17)\r";

std::string many_seen_by() {
  std::string s;
  for (int i = 0; i < 80; ++i) s += "SEEN-BY: 270/17 18 19 20 21 22 23 24 25 26 27 28 29 30\r";
  return s;
}

TEST(DiskFull, GrowingMessagesStayAsTheyWereAndTheRunGoesOn) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << file_size_limit_skip;
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", "NODE 2:270/17\r\nORIGIN 2:270/17\r\n");
  write_file(d / "AREAS.BBS",
             "Full Disk BBS ! Jane Sysop\r\nONE ONE\r\nTWO TWO\r\nTHREE THREE\r\n");
  const std::string grows =
      sized_message(own_header(), "--- Opus 1.03b\r * Origin: Old (2:270/17)\r" + kept + '\0');
  const std::string shrinks =
      sized_message(own_header(), "--- Opus 1.03b\r" + long_origin + kept + '\0');
  // Its old tail lies far behind the last blocks read, so it is put back from a copy.
  const std::string far_tail =
      sized_message(own_header(), "---\r * Origin: Old (2:270/17)\r" + many_seen_by() + '\0');
  header_fields foreign;
  foreign.orig_net = 100;
  foreign.orig_node = 1;
  const std::string other = sized_message(foreign, "---\r * Origin: Far (1:100/1)\r" + kept + '\0');
  for (const char* area : {"ONE", "TWO", "THREE"})
    write_file(d / (std::string(area) + "/1.MSG"), high_water_bytes(1));
  write_file(d / "ONE/2.MSG", grows);
  write_file(d / "ONE/3.MSG", shrinks);
  write_file(d / "ONE/4.MSG", far_tail);
  write_file(d / "ONE/5.MSG", other);
  write_file(d / "TWO/2.MSG", grows);
  write_file(d / "THREE/2.MSG", shrinks);

  run_limits lim;
  lim.max_file_size = message_size;
  run_result o = run_vornikal(d.path, {"/Q", "/EREPORT.TXT"}, {}, lim);

  // Messages left unchanged end the run with 3, after its summary.
  EXPECT_EQ(o.exit_code, 3) << o.err;
  EXPECT_EQ(read_file(d / "ONE/2.MSG"), grows);
  EXPECT_EQ(read_file(d / "ONE/4.MSG"), far_tail);
  EXPECT_EQ(read_file(d / "ONE/5.MSG"), other);
  EXPECT_EQ(read_file(d / "TWO/2.MSG"), grows);
  std::size_t tear_at = shrinks.size() - 1 - kept.size() - long_origin.size() - 15;
  const std::string shrunk = shrinks.substr(0, tear_at) +
                             "--- Opus 1.03b & Vornikal " VORNIKAL_VERSION "\r\n" + new_origin +
                             kept_out + '\0';
  EXPECT_EQ(show_bytes(read_file(d / "ONE/3.MSG")), show_bytes(shrunk));
  EXPECT_EQ(show_bytes(read_file(d / "THREE/2.MSG")), show_bytes(shrunk));
  for (const char* path : {"ONE\\2.MSG", "ONE\\4.MSG", "TWO\\2.MSG"}) {
    std::size_t at = o.err.find(path);
    ASSERT_NE(at, std::string::npos) << "no warning for " << path << " in:\n" << o.err;
    std::size_t line = o.err.rfind('\n', at);
    EXPECT_EQ(o.err.compare(line == std::string::npos ? 0 : line + 1, 8, "Warning:"), 0) << o.err;
  }
  EXPECT_EQ(o.err.find("3.MSG"), std::string::npos) << o.err;
  // Each warning has its hint: the host file and the system's reason.
  EXPECT_NE(o.err.find("; left unchanged.\n  " + d.path + "/TWO/2.MSG: File too large\n"),
            std::string::npos)
      << o.err;
  const std::string summary = "Warning: messages left unchanged: 3; areas not read: 0.\n";
  EXPECT_EQ(o.err.substr(o.err.size() - std::min(o.err.size(), summary.size())), summary);
  EXPECT_EQ(read_file(d / "REPORT.TXT"), "ONE\r\nTWO\r\nTHREE\r\n");
}

// The lock file on a disk that is full: the process id cannot be written (or
// only its first digits), the lock is held all the same, the file is left
// empty rather than naming some other process, and the next run is not held
// up by it.
TEST(DiskFull, AProcessIdThatCannotBeWrittenLeavesALockFileThatDoesNotBlock) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << file_size_limit_skip;
  for (long long limit : {0LL, 2LL}) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    temp_dir d;
    write_file(d / "CONFIG.ZEZ", "NODE 2:270/17\r\nORIGIN 2:270/17\r\n");
    // Nothing new, so that the run itself writes nothing.
    write_file(d / "AREAS.BBS", "Full Disk BBS ! Jane Sysop\r\nONE ONE\r\n");
    write_file(d / "ONE/1.MSG", high_water_bytes(1));
    run_limits lim;
    lim.max_file_size = limit;
    run_result o = run_vornikal(d.path, {"/Q", "--lock-file=run.lck"}, {}, lim);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.err,
              "Warning: cannot write the process id into lock file run.lck; the lock is held all "
              "the same.\n  " +
                  d.path + "/run.lck: File too large\n");
    EXPECT_EQ(read_file(d / "run.lck"), "");

    run_result next = run_vornikal(d.path, {"/Q", "--lock-file=run.lck", "--lock-wait=0"});
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(next.err, "");
    EXPECT_EQ(read_file(d / "run.lck"), "");
  }
}

}  // namespace
