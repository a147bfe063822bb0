// Whole runs on Squish bases built in code: which messages are new and own,
// the tail rules on their texts, the order of the writes, /S, and bases the
// run must leave alone. Both files of a base are compared whole, against the
// base with the writes of each rewrite applied in the order they are made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_fixture.h"
#include "support/run_vornikal.h"
#include "support/squish_fixture.h"
#include "vornikal_version.h"

namespace {

using namespace run_fixture;

const std::string areas_header = "Sample Board ! Jane Sysop\r\n";
const std::string old_tail = "--- Opus 1.03b\r * Origin: Old text (2:270/17)\r";
const std::string new_tail =
    "--- Opus 1.03b & Vornikal " VORNIKAL_VERSION "\r * Origin: Sample Board (2:270/17)\r";

squish_message_plan local(const std::string& text, std::uint16_t net = 270,
                          std::uint16_t node = 17) {
  squish_message_plan m;
  m.orig_net = net;
  m.orig_node = node;
  m.text = text;
  return m;
}

// `files` after message `n` (from 0) got `text`, as the format's writes make it.
squish_files rewritten(const squish_files& files, std::size_t n, const std::string& text) {
  std::vector<squish_write> writes;
  EXPECT_TRUE(squish_rewrite_writes(files.sqd, files.sqi, n, text, writes)) << "message " << n;
  return with_writes(files, writes, writes.size());
}

// Where two files differ: their sizes and the first differing bytes, since
// whole base files are too long to show.
std::string difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
         ", first difference at " + std::to_string(at) + ": got \"" +
         show_bytes(got.substr(at, 24)) + "\", want \"" + show_bytes(want.substr(at, 24)) + "\"";
}

void expect_base(const std::string& base, const squish_files& want) {
  squish_files got = read_squish(base);
  EXPECT_EQ(difference(got.sqd, want.sqd), "") << base << ".sqd";
  EXPECT_EQ(difference(got.sqi, want.sqi), "") << base << ".sqi";
}

// A system with one Squish base SQ\LINUX holding `plan`.
squish_files write_system(const temp_dir& d, const squish_base_plan& plan,
                          const std::string& areas = "$SQ\\LINUX LINUX\r\n") {
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS", areas_header + areas);
  squish_files files = build_squish(plan);
  write_squish(d / "SQ/linux", files);
  return files;
}

TEST(SquishRun, NewMeansLocalNotSentNotLockedAndOwnMeansOrigin) {
  temp_dir d;
  squish_base_plan plan;
  plan.messages = {
      local("Own.\r" + old_tail),
      local("Foreign.\r" + old_tail, 100, 1),
      local("Sent.\r" + old_tail),
      local("Locked.\r" + old_tail),
      local("Tossed.\r" + old_tail),
      local("Also own.\r--- Opus 1.03b\r * Origin: Old text (2:270/18)\r", 270, 18),
  };
  plan.messages[2].attr |= squish_sent;
  plan.messages[3].attr |= squish_locked;
  plan.messages[4].attr = squish_uid;
  squish_files before = write_system(d, plan);
  run_result r = run_vornikal(d.path, {"/Q"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, banner_text);
  squish_files want = rewritten(before, 0, "Own.\r" + new_tail);
  want = rewritten(want, 5, "Also own.\r" + new_tail);
  expect_base(d / "SQ/linux", want);
}

}  // namespace
