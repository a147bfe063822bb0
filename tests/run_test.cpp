// Whole runs: several areas, own and foreign messages, old and new ones; the
// exact progress output, the report file, the quick check.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/run_fixture.h"
#include "support/run_vornikal.h"

namespace {

using namespace run_fixture;

const std::string areas_file =
    "; Areas of the sample board\r\n"
    "Sample Board ! Jane Sysop\r\n"
    "ECHO\\GENERAL GENERAL\r\n"
    "ECHO\\TECH\r\n"
    "-ECHO\\OFF OFFTAG\r\n"
    "ECHO\\EMPTY EMPTY\r\n"
    "ECHO\\OLD OLD\r\n";

// GENERAL: mark 3, new own (Opus and bare tear) and foreign messages, an
// origin file. TECH: no 1.MSG, one own message with another program's tear
// line. EMPTY: only 1.MSG. OLD: nothing above the mark. OFF: commented out.
void write_sample(const temp_dir& d) {
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS", areas_file);
  write_file(d / "ECHO/GENERAL/1.MSG", high_water_bytes(3));
  write_file(d / "ECHO/GENERAL/2.MSG", own_message());
  write_file(d / "ECHO/GENERAL/3.MSG", own_message());
  write_file(d / "ECHO/GENERAL/4.MSG", own_message());
  write_file(d / "ECHO/GENERAL/5.MSG", foreign_message());
  write_file(d / "ECHO/GENERAL/6.MSG", own_message("---"));
  write_file(d / "ECHO/GENERAL/ORIGIN.001", "General Echo\r\n");
  write_file(d / "ECHO/TECH/2.MSG", own_message("--- OtherEd 2.0"));
  write_file(d / "ECHO/TECH/3.MSG", own_message());
  write_file(d / "ECHO/EMPTY/1.MSG", high_water_bytes(5));
  write_file(d / "ECHO/OLD/1.MSG", high_water_bytes(9));
  write_file(d / "ECHO/OLD/8.MSG", own_message());
  write_file(d / "ECHO/OLD/9.MSG", own_message());
  write_file(d / "ECHO/OFF/2.MSG", own_message());
}

// The rewriter's progress lines for `own_new` in the directory's order.
std::string progress(const temp_dir& d, const std::string& host_dir, const std::string& dos_dir,
                     const std::set<std::string>& own_new) {
  std::string out;
  for (const auto& name : dir_order(d / host_dir)) {
    if (own_new.count(name)) out += "\rProcessing " + dos_dir + name + "     ";
  }
  return out;
}

std::string sample_output(const temp_dir& d) {
  return banner_text + config_out +
         "---\nProcessing ECHO\\GENERAL\\*.MSG.\nHigh-water mark: 3.\nMessages found:  6\n" +
         progress(d, "ECHO/GENERAL", "ECHO\\GENERAL\\", {"4.MSG", "6.MSG"}) + "\n" +
         "---\nProcessing ECHO\\TECH\\*.MSG.\nHigh-water mark not found; assuming 1.\n"
         "Messages found:  2\n" +
         progress(d, "ECHO/TECH", "ECHO\\TECH\\", {"2.MSG", "3.MSG"}) + "\n" +
         "---\nProcessing ECHO\\EMPTY\\*.MSG.\nHigh-water mark: 5.\nMessages found:  1\n"
         "---\nProcessing ECHO\\OLD\\*.MSG.\nHigh-water mark: 9.\nMessages found:  3\n"
         "---\n";
}

void expect_sample_messages(const temp_dir& d) {
  const std::string general = "General Echo (2:270/18)";
  EXPECT_EQ(show_bytes(read_file(d / "ECHO/GENERAL/4.MSG")), show_bytes(rewritten(general)));
  EXPECT_EQ(show_bytes(read_file(d / "ECHO/GENERAL/6.MSG")), show_bytes(rewritten(general)));
  EXPECT_EQ(read_file(d / "ECHO/GENERAL/2.MSG"), own_message());
  EXPECT_EQ(read_file(d / "ECHO/GENERAL/3.MSG"), own_message());
  EXPECT_EQ(read_file(d / "ECHO/GENERAL/5.MSG"), foreign_message());
  EXPECT_EQ(read_file(d / "ECHO/TECH/2.MSG"), own_message("--- OtherEd 2.0"));
  EXPECT_EQ(show_bytes(read_file(d / "ECHO/TECH/3.MSG")),
            show_bytes(rewritten("Sample Board (2:270/17)")));
  EXPECT_EQ(read_file(d / "ECHO/OLD/8.MSG"), own_message());
  EXPECT_EQ(read_file(d / "ECHO/OLD/9.MSG"), own_message());
  EXPECT_EQ(read_file(d / "ECHO/OFF/2.MSG"), own_message());
  EXPECT_EQ(read_file(d / "ECHO/GENERAL/1.MSG"), high_water_bytes(3));
}

TEST(WholeRun, DefaultRunReportsEveryAreaAndRewritesOwnNewMessages) {
  temp_dir d;
  write_sample(d);
  run_result r = run_vornikal(d.path, {"/Ereport.txt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(show_bytes(r.out), show_bytes(sample_output(d)));
  EXPECT_EQ(r.err, "");
  expect_sample_messages(d);
  // Areas-file order, the tag or else the path as written, CR LF on disk.
  EXPECT_EQ(read_file(d / "REPORT.TXT"), "GENERAL\r\nECHO\\TECH\r\n");
}

TEST(WholeRun, QuietRunDoesTheSameWorkSilently) {
  temp_dir d;
  write_sample(d);
  write_file(d / "REPORT.TXT", "EARLIER\r\n");
  run_result r = run_vornikal(d.path, {"/Q", "/E+report.txt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, banner_text);
  EXPECT_EQ(r.err, "");
  expect_sample_messages(d);
  EXPECT_EQ(read_file(d / "REPORT.TXT"), "EARLIER\r\nGENERAL\r\nECHO\\TECH\r\n");
}

TEST(WholeRun, SecondRunFindsTheSameNewMessagesAgain) {
  // The mark lives in 1.MSG and is never moved by this program.
  temp_dir d;
  write_sample(d);
  ASSERT_EQ(run_vornikal(d.path, {"/Q"}).exit_code, 0);
  run_result r = run_vornikal(d.path, {"/Q", "/Ereport.txt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(d / "REPORT.TXT"), "GENERAL\r\nECHO\\TECH\r\n");
  // Done already: signed once, with the origin line this run would write.
  EXPECT_EQ(show_bytes(read_file(d / "ECHO/TECH/3.MSG")),
            show_bytes(rewritten("Sample Board (2:270/17)")));
  // Left alone: its new origin line names the other own address.
  EXPECT_EQ(read_file(d / "ECHO/GENERAL/4.MSG"), rewritten("General Echo (2:270/18)"));
}

TEST(WholeRun, SysopNameFromTheHeader) {
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS", "Sample Board !  Jane Sysop\r\nECHO\\A\r\n");
  write_file(d / "ECHO/A/1.MSG", high_water_bytes(1));
  header_fields to_sysop = own_header();
  to_sysop.to = "SYSOP";
  std::string text = own_message().substr(190);
  write_file(d / "ECHO/A/2.MSG", message_bytes(to_sysop, text));
  run_result r = run_vornikal(d.path, {"/S"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string head = banner_text + config_out + "Sysop name is Jane Sysop\n";
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  header_fields renamed = own_header();
  renamed.to = "Jane Sysop";
  std::string want = rewritten("Sample Board (2:270/17)");
  want.replace(0, 190, header_bytes(renamed));
  EXPECT_EQ(show_bytes(read_file(d / "ECHO/A/2.MSG")), show_bytes(want));
}

TEST(QuickCheck, AreaWithoutTheNextMessageIsNotListed) {
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS", "Board ! Sysop\r\nECHO\\GAP GAP\r\nECHO\\NEXT NEXT\r\n");
  // GAP: message 4 is missing, so 5 is never looked at.
  write_file(d / "ECHO/GAP/1.MSG", high_water_bytes(3));
  write_file(d / "ECHO/GAP/5.MSG", own_message());
  write_file(d / "ECHO/NEXT/1.MSG", high_water_bytes(3));
  write_file(d / "ECHO/NEXT/4.msg", own_message());
  run_result r = run_vornikal(d.path, {"/Z", "/Ereport.txt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(show_bytes(r.out),
            show_bytes(banner_text + config_out +
                       "---\nProcessing ECHO\\GAP\\*.MSG.\nHigh-water mark: 3.\n"
                       "No new messages.\n"
                       "---\nProcessing ECHO\\NEXT\\*.MSG.\nHigh-water mark: 3.\n"
                       "Messages found:  2\n"
                       "\rProcessing ECHO\\NEXT\\4.msg     \n"
                       "---\n"));
  EXPECT_EQ(read_file(d / "ECHO/GAP/5.MSG"), own_message());
  EXPECT_EQ(read_file(d / "ECHO/NEXT/4.msg"), rewritten("Board (2:270/17)"));
  EXPECT_EQ(read_file(d / "REPORT.TXT"), "NEXT\r\n");

  // Without /Z the gap does not matter.
  r = run_vornikal(d.path, {"/Q"});
  EXPECT_EQ(read_file(d / "ECHO/GAP/5.MSG"), rewritten("Board (2:270/17)"));
}

TEST(LongPaths, AreaThatDoesNotFitIsSkippedWithAWarning) {
  temp_dir d;
  // 88 characters: the directory fits, but a message path in it might not.
  const std::string too_deep = "ECHO\\" + std::string(83, 'D');
  const std::string too_long = "ECHO\\" + std::string(120, 'L');
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS",
             "Board ! Sysop\r\n" + too_deep + " DEEP\r\n" + too_long + "\r\nECHO\\OK OK\r\n");
  write_file(d / "ECHO/OK/2.MSG", own_message());
  run_result r = run_vornikal(d.path, {"/Q", "/Ereport.txt"});
  // The areas skipped are counted at the end of the run.
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.err, "Warning: path too long, area skipped: " + too_deep +
                       "\nWarning: path too long, area skipped: " + too_long +
                       "\nWarning: messages left unchanged: 0; areas not read: 2.\n");
  EXPECT_EQ(read_file(d / "ECHO/OK/2.MSG"), rewritten("Board (2:270/17)"));
  EXPECT_EQ(read_file(d / "REPORT.TXT"), "OK\r\n");
}

}  // namespace
