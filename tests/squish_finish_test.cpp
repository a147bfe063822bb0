// A rewrite that a killed run left between the links and the index record:
// the next run finishes it before it changes anything else, says so, and
// counts the area as changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_fixture.h"
#include "support/run_vornikal.h"
#include "support/squish_fixture.h"
#include "vornikal_version.h"

namespace {

using namespace run_fixture;

const std::string old_text = "Hello.\r--- Opus 1.03b\r * Origin: Old text (2:270/17)\r";
const std::string new_text =
    "Hello.\r--- Opus 1.03b & Vornikal " VORNIKAL_VERSION "\r * Origin: Board (2:270/17)\r";

TEST(SquishHalfDone, TheNextRunFinishesItAndGoesOn) {
  struct half_case {
    const char* what;
    std::size_t count, n;
  };
  const half_case cases[] = {{"first", 3, 0}, {"middle", 3, 1}, {"last", 3, 2}, {"alone", 1, 0}};
  int flagged = 0;
  for (const half_case& c : cases) {
    squish_base_plan plan = squish_plan(c.count);
    for (auto& m : plan.messages) m.text = old_text;
    const squish_files before = build_squish(plan);
    std::vector<squish_write> writes;
    ASSERT_TRUE(squish_rewrite_writes(before.sqd, before.sqi, c.n, new_text, writes));
    // Every cut state the check flags: past the header, before the index.
    for (std::size_t cut = 2; cut < writes.size(); ++cut) {
      const squish_files state = with_writes(before, writes, cut);
      std::uint32_t where = 0;
      if (check_squish_base(state.sqd, state.sqi, where) == squish_fault::none) continue;
      ++flagged;
      const std::string at = std::string(c.what) + ", after " + std::to_string(cut) + " writes";
      temp_dir d;
      write_file(d / "CONFIG.ZEZ", config);
      write_file(d / "AREAS.BBS", "Board ! Jane Sysop\r\n$SQ\\LINUX LINUX\r\n");
      write_squish(d / "SQ/linux", state);
      // A dry run sees that a run would finish it, and changes nothing.
      run_result dry = run_vornikal(d.path, {"/Q", "--dry-run"});
      EXPECT_EQ(dry.exit_code, 0) << at << "\n" << dry.err;
      EXPECT_EQ(dry.err, "") << at;
      EXPECT_EQ(read_squish(d / "SQ/linux").sqd, state.sqd) << at;
      EXPECT_EQ(read_squish(d / "SQ/linux").sqi, state.sqi) << at;
      run_result r = run_vornikal(d.path, {"/EREPORT.TXT"});
      EXPECT_EQ(r.exit_code, 0) << at << "\n" << r.out << r.err;
      EXPECT_EQ(r.err, "") << at;
      EXPECT_NE(r.out.find("\nFinished the rewrite of SQ\\LINUX#" + std::to_string(c.n + 1) +
                           " that an earlier run left half done.\n"),
                std::string::npos)
          << at << "\n"
          << r.out;
      EXPECT_EQ(read_file(d / "REPORT.TXT"), "LINUX\r\n") << at;
      const squish_files after = read_squish(d / "SQ/linux");
      EXPECT_EQ(check_squish_base(after.sqd, after.sqi, where), squish_fault::none) << at;
      for (std::size_t i = 0; i < c.count; ++i) {
        for (squish_way way : {squish_way::by_index, squish_way::forward, squish_way::backward}) {
          EXPECT_EQ(read_squish_message(after, i, way).text, new_text) << at << ", message " << i;
        }
      }
      // The finished message is the rewrite's own: nothing more was made of it.
      EXPECT_EQ(read_squish_message(after, c.n, squish_way::by_index).frame, writes[0].offset)
          << at;
      run_result again = run_vornikal(d.path, {"/Q"});
      EXPECT_EQ(again.exit_code, 0) << at;
      EXPECT_EQ(read_squish(d / "SQ/linux").sqd, after.sqd) << at;
    }
  }
  EXPECT_GE(flagged, 5);  // the states of the table of what a kill leaves
}

}  // namespace
