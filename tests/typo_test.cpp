// A long option written with one lead character is a typo, not an ignored
// DOS letter: the run is refused before it reads or writes anything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_fixture.h"
#include "support/run_vornikal.h"

namespace {

using namespace run_fixture;

// One area with an own new message, which a real run rewrites.
void write_base(const temp_dir& d) {
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS", "Typo Board ! Jane Sysop\r\nECHO ECHOTAG\r\n");
  write_file(d / "TOSS.LOG", "ECHOTAG\r\n");
  write_file(d / "ECHO/1.MSG", high_water_bytes(1));
  write_file(d / "ECHO/2.MSG", own_message());
}

TEST(LongOptionTypos, AreRefusedAndNothingIsWritten) {
  {
    // The base is one a run changes.
    temp_dir d;
    write_base(d);
    run_result r = run_vornikal(d.path, {"/Q", "/Erep.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(read_file(d / "ECHO/2.MSG"), rewritten("Typo Board (2:270/17)"));
  }
  struct typo_case {
    std::vector<std::string> args;
    std::string word;
    std::string meant;
  };
  const typo_case cases[] = {
      {{"/Q", "-dry-run", "/Erep.txt"}, "-dry-run", "--dry-run"},
      {{"/DRY-RUN", "/Erep.txt", "/FTOSS.LOG"}, "/DRY-RUN", "--dry-run"},
      {{"/Erep.txt", "-log=run.log"}, "-log=run.log", "--log=run.log"},
      {{"/Lock-File=run.lck", "/Erep.txt"}, "/Lock-File=run.lck", "--lock-file=run.lck"},
      {{"-lock-wait=5", "/Erep.txt"}, "-lock-wait=5", "--lock-wait=5"},
      {{"/Erep.txt", "/help"}, "/help", "--help"},
      {{"-version", "/Erep.txt"}, "-version", "--version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    temp_dir d;
    write_base(d);
    const auto before = tree_files(d);
    run_result r = run_vornikal(d.path, c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, banner_text);
    EXPECT_EQ(r.err, "Unknown option " + c.word + ".\n  did you mean " + c.meant + "?\n");
    EXPECT_EQ(tree_files(d), before);
  }
}

}  // namespace
