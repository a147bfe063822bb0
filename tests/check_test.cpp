// --check: one line per area a run would visit and what needs the sysop,
// with nothing written, whatever else the command line asks for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/jam_fixture.h"
#include "support/other_user.h"
#include "support/record_lock_holder.h"
#include "support/run_fixture.h"
#include "support/run_vornikal.h"
#include "support/squish_fixture.h"

namespace {

using namespace run_fixture;

const std::string jam_old = "Hello.\r--- Opus 1.03b\r * Origin: Old text (2:270/17)\r";

// The base is built as bytes in memory, so a caller can damage one part before write_jam puts it
// on disk, as the bad base below does with its header.
jam_files one_message_base() {
  jam_base_plan plan;
  jam_message_plan m;
  m.text = jam_old;
  plan.messages = {m};
  return build_jam(plan);
}

// Every kind of area an areas file can hold, and a configuration with every
// fault a check names: an own address without its zone, no ORIGIN (the
// test gives an /O that is no address).
struct every_kind_system : temp_dir {
  every_kind_system() {
    // NODE without a zone is kept as 0:250/100. The AKA is the address in the old origin lines of
    // the JAM and Squish messages, so those still count as own.
    write_file(*this / "CONFIG.ZEZ", "NODE 250/100\r\nAKA 2:270/17\r\n");
    write_file(*this / "msg/linux/1.MSG", high_water_bytes(1));
    write_file(*this / "msg/linux/2.MSG", own_message());
    write_file(*this / "msg/linux/3.MSG", foreign_message());
    write_file(*this / "msg/guarded/2.MSG", own_message("--- GoldED+/LNX 1.1.5"));
    write_file(*this / "msg/guarded/3.MSG", own_message("--- GoldED+/LNX 1.1.5"));
    write_jam(*this / "jam/retro", one_message_base());
    write_jam(*this / "jam/plain", one_message_base());
    jam_files bad = one_message_base();
    // Turning JAM into JAN spoils just the signature, so the area exists but is refused: it is
    // listed as unreadable, not as missing.
    bad.jhr.replace(0, 3, "JAN");
    write_jam(*this / "jam/bad", bad);
    squish_base_plan squish = squish_plan(1);
    squish.messages[0].text = "Hello.\r--- Opus 1.03b\r * Origin: Old text (2:270/17)\r";
    write_squish(*this / "sq/area", build_squish(squish));
    write_file(*this / "SYSTEM5.BBS/x", "");  // an area record that is a directory
    const std::string& d = path;
    // RETRO has the "!" prefix and PLAIN has not, yet both must be listed as jam. "$" stands
    // before the Squish base and "#" before the passthrough area. TYPO, GONE and 7 point at
    // nothing, whereas 5 has a record that exists and cannot be read.
    write_file(*this / "AREAS.BBS",
               "; exported\n"
               "\n"
               "Default origin ! Pat Sysop\n" +
                   d + "/msg/linux LINUX 2:250/1\n" + d +
                   "/msg/guarded GUARDED\n"
                   "!" +
                   d + "/jam/retro RETRO\n" + d + "/jam/plain PLAIN\n$" + d + "/sq/area SQ\n#" + d +
                   "/msg/pass PASS\n" + d + "/msg/linx TYPO\n!" + d + "/jam/gone GONE\n" + d +
                   "/jam/bad BAD\n"
                   "7 NUMBERED\n"
                   "5 FIVE\n");
  }
};

TEST(Check, ListsEveryKindOfAreaAndWhatNeedsTheSysop) {
  every_kind_system s;
  const std::string& d = s.path;
  // Taken once the fixture has written its files and compared at the end, so a report, log or lock
  // file left by the options below would show.
  const auto before = tree_files(s);
  // Neither the report file, the log nor the lock file is written.
  run_result r = run_vornikal(
      d, {"--check", "/Ofoo", "/EREPORT", "--log=run.log", "--lock-file=run.lck", "/S"});
  EXPECT_EQ(r.exit_code, 4);
  // The last three columns are the high-water mark, the messages above it and those a run would
  // rewrite. LINUX has 2.MSG and 3.MSG above mark 1 and the foreign one is left alone, hence 1, 2,
  // 1. The JAM and Squish bases show "-" for the mark.
  EXPECT_EQ(r.out, "LINUX\tmsg\t" + d + "/msg/linux\t1\t2\t1\n" + "GUARDED\tmsg\t" + d +
                       "/msg/guarded\t1\t2\t0\n" + "RETRO\tjam\t" + d + "/jam/retro\t-\t1\t1\n" +
                       "PLAIN\tjam\t" + d + "/jam/plain\t-\t1\t1\n" + "SQ\tsquish\t" + d +
                       "/sq/area\t-\t1\t1\n" + "PASS\tpassthrough\t" + d + "/msg/pass\t-\t-\t-\n" +
                       "TYPO\tmissing\t" + d + "/msg/linx\t-\t-\t-\n" + "GONE\tmissing\t" + d +
                       "/jam/gone\t-\t-\t-\n" + "BAD\tunreadable\t" + d + "/jam/bad\t-\t-\t-\n" +
                       "NUMBERED\tmissing\t-\t-\t-\t-\n"
                       "FIVE\tunreadable\t-\t-\t-\t-\n");
  // Faults met while reading come first, then the addresses, then the areas. The closing count of
  // 2 is BAD and FIVE; the three areas that do not exist get their own warnings and are not
  // counted.
  EXPECT_EQ(r.err,
            "Warning: " + d + "/jam/bad is no JAM base (wrong signature); area skipped.\n" +
                "Warning! Could not open file SYSTEM7.BBS.\n"
                "Warning: cannot read SYSTEM5.BBS; area skipped.\n"
                "  " +
                d + "/SYSTEM5.BBS: Is a directory\n" +
                "Warning: own address 0:250/100 has no zone: no origin line holds it, so its "
                "messages are left alone.\n"
                "Warning: origin address \"foo\" is not an address (zone:net/node); new origin "
                "lines hold it as written.\n"
                "Warning: area GUARDED: all 2 own messages have another program's tear line, "
                "which the tear guard leaves alone; /T1, /T7 or /T8 rewrites them.\n"
                "Warning: area TYPO: " +
                d + "/msg/linx does not exist.\n" + "Warning: area GONE: " + d +
                "/jam/gone does not exist.\n"
                "Warning: area NUMBERED: SYSTEM7.BBS does not exist.\n"
                "Warning: messages a run would leave unchanged: 0; areas not read: 2.\n");
  EXPECT_EQ(tree_files(s), before) << "the check wrote a file";
}

TEST(Check, ASoundSystemEndsWithZeroAndTheNextRunIsSeenDone) {
  temp_dir d;
  write_base(d, 2, 1);
  write_file(d / "AREAS.BBS", "Live Board ! Jane Sysop\r\nECHO ECHOTAG\r\n#PASS\r\n");
  const std::string line_before = "ECHOTAG\tmsg\t" + d.path + "/ECHO\t1\t3\t2\n";
  const std::string passthrough = "PASS\tpassthrough\t" + d.path + "/PASS\t-\t-\t-\n";

  struct check_case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  };
  // /G raises the last count from 2 to 3, so the third message would be rewritten too. /# turns
  // PASS into a msg area, whose lone 1.MSG is at the mark and gives 0 and 0. The toss log does not
  // name PASS, so its line goes.
  const check_case cases[] = {
      // No banner, no progress: the lines alone, also with /Q and /G.
      {"plain", {"--check"}, line_before + passthrough},
      {"quiet, zonegate, dry run",
       {"/Q", "--check", "/G", "--dry-run"},
       "ECHOTAG\tmsg\t" + d.path + "/ECHO\t1\t3\t3\n" + passthrough},
      // With /# the "#" line is an area like the others.
      {"passthrough processed",
       {"--check", "/#"},
       line_before + "PASS\tmsg\t" + d.path + "/PASS\t1\t0\t0\n"},
      {"a toss log naming one area", {"--check", "/FTOSS.LOG"}, line_before},
  };
  write_file(d / "PASS/1.MSG", high_water_bytes(1));
  write_file(d / "TOSS.LOG", "ECHOTAG\r\n");
  // The cases share one tree, which works because a check writes nothing: a rewrite in one case
  // would lower the last count in the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_result r = run_vornikal(d.path, c.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }

  // A message another program holds is a later run's work: said, not 4.
  {
    // The held message still counts among the 3, but just one of the two own messages can be
    // rewritten. The block ends the holder's life before the real run below.
    record_lock_holder holder(d / "ECHO/2.MSG");
    run_result r = run_vornikal(d.path, {"--check"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "ECHOTAG\tmsg\t" + d.path + "/ECHO\t1\t3\t1\n" + passthrough);
    EXPECT_EQ(r.err,
              "Warning: could not rewrite ECHO\\2.MSG; in use by another program.\n"
              "Warning: messages a run would leave unchanged: 1; areas not read: 0.\n");
  }

  // If this run fails, the check after it proves nothing, so the test stops here.
  ASSERT_EQ(run_vornikal(d.path, {"/Q"}).exit_code, 0);
  run_result after = run_vornikal(d.path, {"--check"});
  EXPECT_EQ(after.exit_code, 0);
  // The real run leaves the mark at 1 and the 3 messages above it; the last count falling to 0 is
  // what shows that the work is done.
  EXPECT_EQ(after.out, "ECHOTAG\tmsg\t" + d.path + "/ECHO\t1\t3\t0\n" + passthrough);
  EXPECT_EQ(after.err, "");
}

// Run as the user the scheduler runs it as, a check finds what that run
// would: an area it may not list, a message it may not write.
TEST(Check, SeesWhatTheUserOfTheRunMayDo) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << other_user_skip;
  if (!user_exists(other_user)) GTEST_SKIP() << "no user " << other_user << " to run as";
  shared_tree d;
  write_limited_system(d);
  const auto before = tree_files(d);

  // The limits apply to the one run they are passed to; the tree is built and compared by the
  // test's own user.
  run_limits as_other;
  as_other.as_user = other_user;
  run_result r = run_vornikal(d.path, {"--check"}, {}, as_other);
  EXPECT_EQ(r.exit_code, 4);
  // MINE can be listed but its message cannot be written, so it shows 1 message and 0 to rewrite.
  // LOCKED cannot even be listed and has no numbers.
  EXPECT_EQ(r.out, "LOCKED\tunreadable\t" + d.path + "/ECHO/LOCKED\t-\t-\t-\n" + "MINE\tmsg\t" +
                       d.path + "/ECHO/MINE\t1\t1\t0\n" + "OWN\tmsg\t" + d.path +
                       "/ECHO/OWN\t1\t1\t1\n");
  EXPECT_EQ(r.err, "Warning: cannot read area directory ECHO\\LOCKED\\; area skipped.\n  " +
                       d.path +
                       "/ECHO/LOCKED: Permission denied\n"
                       "Warning: could not rewrite ECHO\\MINE\\2.MSG; left unchanged.\n  " +
                       d.path +
                       "/ECHO/MINE/2.MSG: Permission denied\n"
                       "Warning: messages a run would leave unchanged: 1; areas not read: 1.\n");
  EXPECT_EQ(tree_files(d), before);
}

TEST(Check, NamesWhatIsWrongWithTheAddresses) {
  struct address_case {
    const char* name;
    std::string config;
    std::vector<std::string> args;
    std::string err;  // empty: nothing to say
  };
  const std::string no_zone =
      "Warning: own address 0:250/100 has no zone: no origin line holds it, so its messages "
      "are left alone.\n";
  // In the carried-over case AKA 250/100 takes zone 2 and becomes 2:250/100, so there is no
  // warning; standing first, the same address is 0:250/100. A point and a domain do not spoil an
  // origin address, but 2:270 lacks its node and is reported.
  const address_case cases[] = {
      {"sound", "NODE 2:270/17\r\nORIGIN 2:270/17\r\n", {}, ""},
      {"point and domain", "NODE 2:270/17\r\n", {"/O2:270/17.1@fidonet"}, ""},
      {"no zone", "NODE 250/100\r\nAKA 2:270/17\r\nORIGIN 2:270/17\r\n", {}, no_zone},
      // The zone of an earlier address carries over: only the first lacks one.
      {"zone carried over", "NODE 2:270/17\r\nAKA 250/100\r\nORIGIN 2:270/17\r\n", {}, ""},
      {"no origin address",
       "NODE 2:270/17\r\n",
       {},
       "Warning: no origin address (/O, or ORIGIN in the configuration): new tails have no "
       "origin line.\n"},
      {"origin address no address",
       "NODE 2:270/17\r\n",
       {"/O2:270"},
       "Warning: origin address \"2:270\" is not an address (zone:net/node); new origin lines "
       "hold it as written.\n"},
      // The configuration's ORIGIN wins over /O, as in a run.
      {"ORIGIN over /O", "NODE 2:270/17\r\nORIGIN 2:270/17\r\n", {"/Ofoo"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir d;
    write_base(d, 1, 0);
    // Written after write_base, so that the case's configuration is the one the run reads.
    write_file(d / "CONFIG.ZEZ", c.config);
    std::vector<std::string> args = c.args;
    args.push_back("--check");
    run_result r = run_vornikal(d.path, args);
    EXPECT_EQ(r.err, c.err);
    // An expected warning also stands for exit code 4: a fault in the addresses is enough for it,
    // even when the areas can be read.
    EXPECT_EQ(r.exit_code, c.err.empty() ? 0 : 4);
  }
}

}  // namespace
