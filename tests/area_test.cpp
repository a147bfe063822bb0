// Per area: the high-water mark, origin files, area numbers and the toss log,
// names found without regard to case, the drive map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_fixture.h"
#include "support/run_vornikal.h"
#include "vornikal_version.h"

namespace {

using namespace run_fixture;

// An area record with `path` at offset 4.
std::string system_record(const std::string& path) {
  // The record is 212 NUL bytes, so a path shorter than 208 characters is ended by the NUL behind
  // it. The overwrite swaps equal lengths, which keeps the size at 212.
  std::string raw(212, '\0');
  raw.replace(4, path.size(), path);
  return raw;
}

// True on any difference from own_message(): it tells that a message was touched, not that the new
// text is right. The origin tests compare the whole content with rewritten() for that.
bool was_rewritten(const temp_dir& d, const std::string& file) {
  return read_file(d / file) != own_message();
}

// Five areas cover the kinds of mark: no 1.MSG, a zero, 0xFFFE (-2 as a signed 16-bit word), the
// signed maximum 32767 and a plain 100. The first three fall back to 1, so message 2 is new in
// each.
TEST(HighWaterMark, EdgeCasesDecideWhatIsNew) {
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS",
             "Board ! Sysop\r\nA\\NONE\r\nA\\ZERO\r\nA\\NEG\r\nA\\TOP\r\nA\\MID\r\n");
  write_file(d / "A/ZERO/1.MSG", high_water_bytes(0));
  write_file(d / "A/NEG/1.MSG", high_water_bytes(0xFFFE));
  write_file(d / "A/TOP/1.MSG", high_water_bytes(32767));
  write_file(d / "A/MID/1.MSG", high_water_bytes(100));
  struct message_case {
    std::string file;
    bool is_new;
  };
  // A message is new when its number is above the mark and fits 16 bits: with mark 32767, 32768
  // and 65535 are new and 65536 is left alone. Numbers are compared by value, so 0101 is 101 and
  // lies above 100.
  const message_case cases[] = {
      {"A/NONE/2.MSG", true},     {"A/ZERO/2.MSG", true},     {"A/NEG/2.MSG", true},
      {"A/TOP/32767.MSG", false}, {"A/TOP/32768.MSG", true},  {"A/TOP/40000.MSG", true},
      {"A/TOP/65535.MSG", true},  {"A/TOP/65536.MSG", false}, {"A/TOP/README.MSG", false},
      {"A/MID/99.MSG", false},    {"A/MID/100.MSG", false},   {"A/MID/0101.MSG", true},
      {"A/MID/40000.MSG", true},
  };
  for (const auto& c : cases) write_file(d / c.file, own_message());

  run_result r = run_vornikal(d.path, {});
  EXPECT_EQ(r.exit_code, 0);
  // The count takes in .MSG files whether new or not: A\TOP holds six cases and its own 1.MSG,
  // which makes 7, and A\MID four cases and 1.MSG, which makes 5.
  for (const char* mark :
       {"Processing A\\NONE\\*.MSG.\nHigh-water mark not found; assuming 1.\n",
        "Processing A\\ZERO\\*.MSG.\nHigh-water mark not found; assuming 1.\n",
        "Processing A\\NEG\\*.MSG.\nHigh-water mark not found; assuming 1.\n",
        "Processing A\\TOP\\*.MSG.\nHigh-water mark: 32767.\nMessages found:  7\n",
        "Processing A\\MID\\*.MSG.\nHigh-water mark: 100.\nMessages found:  5\n"})
    EXPECT_NE(r.out.find(mark), std::string::npos) << mark;
  for (const auto& c : cases) EXPECT_EQ(was_rewritten(d, c.file), c.is_new) << c.file;
}

// With /Z an area is passed over unless the message right after the mark exists. For mark 32767
// that is 32768, one past the signed 16-bit range. A\GAP lacks it, so its 40000 stays as it was,
// although a run without /Z would rewrite it.
TEST(HighWaterMark, QuickCheckAtTheTopProbes32768) {
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS", "Board ! Sysop\r\nA\\TOP\r\nA\\GAP\r\n");
  write_file(d / "A/TOP/1.MSG", high_water_bytes(32767));
  write_file(d / "A/TOP/32768.MSG", own_message());
  write_file(d / "A/GAP/1.MSG", high_water_bytes(32767));
  write_file(d / "A/GAP/40000.MSG", own_message());
  run_result r = run_vornikal(d.path, {"/Z", "/Q", "/Ereport.txt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(was_rewritten(d, "A/TOP/32768.MSG"));
  EXPECT_FALSE(was_rewritten(d, "A/GAP/40000.MSG"));
  // The name given as report.txt comes out in upper case, and an area without a tag is listed by
  // its path.
  EXPECT_EQ(read_file(d / "REPORT.TXT"), "A\\TOP\r\n");
}

TEST(OriginFiles, ExtensionPicksTheAddress) {
  temp_dir d;
  // The origin address differs from both own addresses.
  write_file(d / "CONFIG.ZEZ", "NODE 2:270/17\r\nAKA 2:270/18\r\nORIGIN 9:999/9\r\n");
  struct origin_case {
    std::string area, file, text, origin;
  };
  // A numeric extension is an index into the own addresses: 000 picks NODE, 001 and 1 pick AKA.
  // TXT, -1 and 2, which is past the two addresses, keep the file's text but take the ORIGIN
  // address. An empty first line drops the file altogether: OEMPTY gets the board text with
  // 9:999/9, not with the AKA that 001 would pick.
  const origin_case cases[] = {
      {"O001", "ORIGIN.001", "Echo One\r\n", "Echo One (2:270/18)"},
      {"O1", "ORIGIN.1", "Echo Two\r\n", "Echo Two (2:270/18)"},
      {"O000", "origin.000", "Echo Three\r\n", "Echo Three (2:270/17)"},
      {"OTXT", "ORIGIN.TXT", "Echo Four\r\n", "Echo Four (9:999/9)"},
      {"ONEG", "ORIGIN.-1", "Echo Five\r\n", "Echo Five (9:999/9)"},
      {"OTWO", "ORIGIN.2", "Echo Six\r\n", "Echo Six (9:999/9)"},
      {"OEMPTY", "ORIGIN.001", "\r\nignored\r\n", "Board Text (9:999/9)"},
      {"ONONE", "", "", "Board Text (9:999/9)"},
  };
  std::string areas = "Board Text ! Sysop\r\n";
  for (const auto& c : cases) {
    areas += "A\\" + c.area + "\r\n";
    write_file(d / ("A/" + c.area + "/2.MSG"), own_message());
    if (!c.file.empty()) write_file(d / ("A/" + c.area + "/" + c.file), c.text);
  }
  write_file(d / "AREAS.BBS", areas);
  run_result r = run_vornikal(d.path, {"/Q"});
  EXPECT_EQ(r.exit_code, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.area);
    EXPECT_EQ(show_bytes(read_file(d / ("A/" + c.area + "/2.MSG"))),
              show_bytes(rewritten(c.origin)));
  }
}

// ORIGIN.000 would supply both a text and the first own address, yet without an ORIGIN address the
// new tail stops after the tear line.
TEST(OriginFiles, WithoutAnOriginAddressTheOriginLineIsLeftOut) {
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", "NODE 2:270/17\r\n");
  write_file(d / "AREAS.BBS", "Board ! Sysop\r\nA\\ONE\r\n");
  write_file(d / "A/ONE/ORIGIN.000", "Never used\r\n");
  write_file(d / "A/ONE/2.MSG", own_message());
  run_result r = run_vornikal(d.path, {"/Q"});
  EXPECT_EQ(r.exit_code, 0);
  // The closing NUL is appended as a one-character string, because appending the literal "\0"
  // would add nothing.
  EXPECT_EQ(show_bytes(read_file(d / "A/ONE/2.MSG")),
            show_bytes(message_bytes(own_header(),
                                     "Hello.\r--- Opus 1.03b & Vornikal " VORNIKAL_VERSION "\r\n" +
                                         rewritten_kept + std::string(1, '\0'))));
}

// Areas given by number and by path, for the selection tests.
void write_numbered_system(const temp_dir& d) {
  write_file(d / "CONFIG.ZEZ", config);
  // The lines mix numbers and paths, with and without a tag. 2a is in lower case while its record
  // is SYSTEM2A.BBS, and 3C gets no record, so the runs on this tree warn about it.
  write_file(d / "AREAS.BBS",
             "Board ! Sysop\r\n"
             "1F NUMTAG\r\n"
             "2a\r\n"
             "3C\r\n"
             "ECHO\\PLAIN PLAIN\r\n"
             "ECHO\\BYPATH\r\n"
             "ECHO\\OTHER OTHER\r\n");
  write_file(d / "SYSTEM1F.BBS", system_record("ECHO\\NUMBERED"));
  write_file(d / "SYSTEM2A.BBS", system_record("ECHO\\SECOND"));
  for (const char* area : {"NUMBERED", "SECOND", "PLAIN", "BYPATH", "OTHER"})
    write_file(d / ("ECHO/" + std::string(area) + "/2.MSG"), own_message());
}

TEST(AreaSelection, AreaNumbersResolveThroughTheirRecords) {
  temp_dir d;
  write_numbered_system(d);
  run_result r = run_vornikal(d.path, {"/Ereport.txt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Warning! Could not open file SYSTEM3C.BBS.\n"), std::string::npos);
  EXPECT_NE(r.out.find("---\nProcessing ECHO\\NUMBERED\\*.MSG.\n"), std::string::npos);
  EXPECT_NE(r.out.find("---\nProcessing ECHO\\SECOND\\*.MSG.\n"), std::string::npos);
  // Report lines follow the order of AREAS.BBS and hold the tag if there is one, else the number
  // or path as written there: 2a is not replaced by ECHO\SECOND. The unresolved 3C does not
  // appear.
  EXPECT_EQ(read_file(d / "REPORT.TXT"), "NUMTAG\r\n2a\r\nPLAIN\r\nECHO\\BYPATH\r\nOTHER\r\n");
  for (const char* area : {"NUMBERED", "SECOND", "PLAIN", "BYPATH", "OTHER"})
    EXPECT_TRUE(was_rewritten(d, "ECHO/" + std::string(area) + "/2.MSG")) << area;
}

TEST(AreaSelection, TossLogSelectsByTagPathAndNumber) {
  temp_dir d;
  write_numbered_system(d);
  // A tag in another case, a path in another case, a number resolved to its
  // path; a path with a trailing backslash matches nothing.
  write_file(d / "TOSS.LOG", "plain\r\necho\\bypath  tossed 3 messages\r\n1F\r\nECHO\\OTHER\\\r\n");
  run_result r = run_vornikal(d.path, {"/Q", "/Ftoss.log", "/Ereport.txt"});
  EXPECT_EQ(r.exit_code, 0);
  // The warning for a missing record is not silenced.
  EXPECT_EQ(r.out, banner_text + "Warning! Could not open file SYSTEM3C.BBS.\n");
  // The order is that of AREAS.BBS, not of the log: 1F stands third in the log but its NUMTAG
  // comes first here. The words after the path on a log line do not spoil the match.
  EXPECT_EQ(read_file(d / "REPORT.TXT"), "NUMTAG\r\nPLAIN\r\nECHO\\BYPATH\r\n");
  EXPECT_TRUE(was_rewritten(d, "ECHO/NUMBERED/2.MSG"));
  EXPECT_TRUE(was_rewritten(d, "ECHO/PLAIN/2.MSG"));
  EXPECT_TRUE(was_rewritten(d, "ECHO/BYPATH/2.MSG"));
  EXPECT_FALSE(was_rewritten(d, "ECHO/SECOND/2.MSG"));
  EXPECT_FALSE(was_rewritten(d, "ECHO/OTHER/2.MSG"));
}

TEST(HostNames, UpperCasePathsFindLowerCaseFiles) {
  temp_dir d;
  write_file(d / "config.zez", config);
  write_file(d / "areas.bbs", "Board ! Sysop\r\nFIDO\\ECHO\\GENERAL GENERAL\r\n");
  write_file(d / "fido/echo/general/1.msg", high_water_bytes(1));
  write_file(d / "fido/echo/general/2.msg", own_message());
  write_file(d / "fido/echo/general/origin.001", "Lower Case\r\n");
  run_result r = run_vornikal(d.path, {"/Z", "/Ereport.txt"});
  EXPECT_EQ(r.exit_code, 0);
  // Directories are printed as AREAS.BBS spells them, the message name as the disk does. The count
  // of 2 is 1.msg and 2.msg; origin.001 is no message.
  EXPECT_EQ(show_bytes(r.out),
            show_bytes(banner_text + config_out +
                       "---\nProcessing FIDO\\ECHO\\GENERAL\\*.MSG.\nHigh-water mark: 1.\n"
                       "Messages found:  2\n"
                       "\rProcessing FIDO\\ECHO\\GENERAL\\2.msg     \n---\n"));
  EXPECT_EQ(read_file(d / "fido/echo/general/2.msg"), rewritten("Lower Case (2:270/18)"));
  EXPECT_EQ(read_file(d / "REPORT.TXT"), "GENERAL\r\n");
}

TEST(HostNames, DriveMapPlacesAreasUnderAHostDirectory) {
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", config);
  // The second path has no backslash after the colon, yet the map places it directly under the
  // host directory: c:opus\local becomes cdrive/opus/local.
  write_file(d / "AREAS.BBS", "Board ! Sysop\r\nC:\\OPUS\\ECHO ECHO\r\nc:opus\\local\r\n");
  write_file(d / "cdrive/OPUS/ECHO/1.MSG", high_water_bytes(1));
  write_file(d / "cdrive/OPUS/ECHO/2.MSG", own_message());
  write_file(d / "cdrive/opus/local/2.MSG", own_message());

  // Without the map the drive does not exist: the areas cannot be read. On
  // Windows (the emulator) drive C: is the system's own.
  const bool drive_letters = under_emulator();
  if (!drive_letters) {
    run_result r = run_vornikal(d.path, {});
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_NE(r.out.find("---\nProcessing C:\\OPUS\\ECHO\\*.MSG.\n"
                         "---\nProcessing c:opus\\local\\*.MSG.\n---\n"),
              std::string::npos);
    // The hint gives the letter in upper case even for c:opus\local, and it follows each skipped
    // area instead of appearing once.
    const std::string unmapped =
        "  drive C: is not mapped; set VORNIKAL_DRIVE_C to its directory\n";
    EXPECT_EQ(r.err, "Warning: cannot read area directory C:\\OPUS\\ECHO\\; area skipped.\n" +
                         unmapped +
                         "Warning: cannot read area directory c:opus\\local\\; area skipped.\n" +
                         unmapped + "Warning: messages left unchanged: 0; areas not read: 2.\n");
    // The mapped run below starts from the same files, so the unmapped run must leave them as they
    // were.
    EXPECT_FALSE(was_rewritten(d, "cdrive/OPUS/ECHO/2.MSG"));
  }

  run_result r = run_vornikal(d.path, {}, {"VORNIKAL_DRIVE_C=" + d.path + "/cdrive"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("\rProcessing C:\\OPUS\\ECHO\\2.MSG     \n"), std::string::npos);
  EXPECT_NE(r.out.find("Processing c:opus\\local\\*.MSG.\n"), std::string::npos);
  EXPECT_EQ(read_file(d / "cdrive/OPUS/ECHO/2.MSG"), rewritten("Board (2:270/17)"));
  EXPECT_EQ(read_file(d / "cdrive/opus/local/2.MSG"), rewritten("Board (2:270/17)"));
  // The skip comes last so that the mapped checks have already run under the emulator.
  if (drive_letters) GTEST_SKIP() << emulator_skip << ": no drive C: until it is mapped";
}

}  // namespace
