// An area number whose SYSTEM<n>.BBS is there but cannot be read is skipped
// with a warning and the host's reason, and counts as an area not read; a
// missing one stays the warning it always was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/run_fixture.h"
#include "support/run_vornikal.h"

namespace {

using namespace run_fixture;

const std::string other_user = "nobody";

// A record naming the area directory `dir`: 212 bytes, the path at offset 4.
std::string system_record(const std::string& dir) {
  std::string raw = std::string(4, '\0') + dir;
  raw.resize(212, '\0');
  return raw;
}

std::string cannot_read(const std::string& record, const std::string& hint) {
  return "Warning: cannot read " + record + "; area skipped.\n  " + hint + "\n";
}

std::string summary(int areas) {
  return "Warning: messages left unchanged: 0; areas not read: " + std::to_string(areas) + ".\n";
}

// A tree another user may enter and read; areas 5 (a directory in the
// record's place), 6 (a record only its owner may read), 7 (no record) and
// 1F (a good record), each with an own new message.
struct record_tree : temp_dir {
  record_tree() {
    chmod(path.c_str(), 0755);
    write_file(*this / "CONFIG.ZEZ", config);
    write_file(*this / "AREAS.BBS", "Board ! Sysop\r\n5 FIVE\r\n6 SIX\r\n7 SEVEN\r\n1F GOOD\r\n");
    mkdir((*this / "SYSTEM5.BBS").c_str(), 0755);
    write_file(*this / "SYSTEM6.BBS", system_record("ECHO\\SIX"));
    chmod((*this / "SYSTEM6.BBS").c_str(), 0600);
    write_file(*this / "SYSTEM1F.BBS", system_record("ECHO\\GOOD"));
    for (const char* area : {"SIX", "GOOD"}) {
      write_file(*this / ("ECHO/" + std::string(area) + "/2.MSG"), own_message());
      chmod((*this / ("ECHO/" + std::string(area))).c_str(), 0777);
      chmod((*this / ("ECHO/" + std::string(area) + "/2.MSG")).c_str(), 0666);
    }
  }
};

const std::string missing_seven = "Warning! Could not open file SYSTEM7.BBS.\n";

TEST(AreaRecords, ADirectoryInTheRecordsPlaceIsWarnedAboutAndCounted) {
  record_tree d;
  run_result r = run_vornikal(d.path, {"/Q"});
  EXPECT_EQ(r.exit_code, 4);  // nothing a later run does by itself
  EXPECT_EQ(r.out, banner_text + missing_seven);
  EXPECT_EQ(r.err,
            cannot_read("SYSTEM5.BBS", d.path + "/SYSTEM5.BBS: Is a directory") + summary(1));
  EXPECT_EQ(read_file(d / "ECHO/SIX/2.MSG"), rewritten("Board (2:270/17)"));
  EXPECT_EQ(read_file(d / "ECHO/GOOD/2.MSG"), rewritten("Board (2:270/17)"));
}

TEST(AreaRecords, ARecordTheUserMayNotReadIsWarnedAboutAndCounted) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << other_user_skip;
  if (!user_exists(other_user)) GTEST_SKIP() << "no user " << other_user << " to run as";
  record_tree d;
  run_limits as_other;
  as_other.as_user = other_user;
  run_result r = run_vornikal(d.path, {"/Q"}, {}, as_other);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, banner_text + missing_seven);
  EXPECT_EQ(r.err, cannot_read("SYSTEM5.BBS", d.path + "/SYSTEM5.BBS: Is a directory") +
                       cannot_read("SYSTEM6.BBS", d.path + "/SYSTEM6.BBS: Permission denied") +
                       summary(2));
  EXPECT_EQ(read_file(d / "ECHO/SIX/2.MSG"), own_message());
  EXPECT_EQ(read_file(d / "ECHO/GOOD/2.MSG"), rewritten("Board (2:270/17)"));
}

TEST(AreaRecords, UnderATossLogOnlyAnAreaItNamesCounts) {
  struct log_case {
    std::string log;
    int code;
    int counted;
  };
  // The record's area directory is unknown: the log names the area by its
  // tag or by the same number, or whether it is asked for is not known.
  const log_case cases[] = {
      {"GOOD\r\n", 0, 0},
      {"GOOD\r\nFIVE\r\n", 4, 1},
      {"GOOD\r\n05\r\n", 4, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    record_tree d;
    write_file(d / "TOSS.LOG", c.log);
    run_result r = run_vornikal(d.path, {"/Q", "/FTOSS.LOG"});
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out, banner_text + missing_seven);
    EXPECT_EQ(r.err, cannot_read("SYSTEM5.BBS", d.path + "/SYSTEM5.BBS: Is a directory") +
                         (c.counted ? summary(c.counted) : ""));
    EXPECT_EQ(read_file(d / "ECHO/SIX/2.MSG"), own_message());
    EXPECT_EQ(read_file(d / "ECHO/GOOD/2.MSG"), rewritten("Board (2:270/17)"));
  }
}

}  // namespace
