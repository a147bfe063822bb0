// Work a run leaves undone is reported: unreadable areas and messages get a
// warning with the host's reason, the run ends with a summary and exit code
// 3; errors name the whole path and say why it failed.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/injected_run.h"
#include "support/jam_fixture.h"
#include "support/other_user.h"
#include "support/record_lock_holder.h"
#include "support/run_fixture.h"
#include "support/run_vornikal.h"

namespace {

using namespace run_fixture;

// What a run without /Q prints before its first area.
std::string header_of_run() {
  return banner_text + config_out;
}

std::string area_line(const std::string& dos_dir) {
  return "---\nProcessing " + dos_dir + "*.MSG.\n";
}

// The first line shows the area by its DOS name, the second gives the host's reason or the advice
// about a drive.
std::string unreadable_area(const std::string& dos_dir, const std::string& hint) {
  return "Warning: cannot read area directory " + dos_dir + "; area skipped.\n  " + hint + "\n";
}

// For a message that failed for good. One in use by another program has a different, single-line
// warning, which the tests spell out themselves.
std::string left_unchanged(const std::string& dos_path, const std::string& hint) {
  return "Warning: could not rewrite " + dos_path + "; left unchanged.\n  " + hint + "\n";
}

// Both counts are printed even when one of them is 0, as in summary(0, 3).
std::string summary(int messages, int areas) {
  return "Warning: messages left unchanged: " + std::to_string(messages) +
         "; areas not read: " + std::to_string(areas) + ".\n";
}

TEST(UnreadableAreas, AreSkippedWithTheReasonAndCounted) {
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", config);
  // Three areas fail in different ways: a plain file in place of the directory, an unmapped drive,
  // and a path that leads through that plain file. GOOD comes last to show that the run carries on
  // after them.
  write_file(d / "AREAS.BBS",
             "Board ! Sysop\r\n"
             "ECHO\\FILE FILE\r\n"
             "D:\\ECHO\\OTHER OTHER\r\n"
             "ECHO\\FILE\\BELOW BELOW\r\n"
             "ECHO\\GOOD GOOD\r\n");
  write_file(d / "ECHO/FILE", "not a directory");
  write_file(d / "ECHO/GOOD/2.MSG", own_message());
  // The warnings follow the order of AREAS.BBS. For BELOW the reason names ECHO/FILE, the part of
  // the path that is at fault, not the area's own directory.
  const std::string expected_err =
      unreadable_area("ECHO\\FILE\\", d.path + "/ECHO/FILE: Not a directory") +
      unreadable_area("D:\\ECHO\\OTHER\\",
                      "drive D: is not mapped; set VORNIKAL_DRIVE_D to its directory") +
      unreadable_area("ECHO\\FILE\\BELOW\\", d.path + "/ECHO/FILE: Not a directory") +
      summary(0, 3);

  run_result r = run_vornikal(d.path, {"/Ereport.txt"});
  // 4 and not 3, because none of these three areas would become readable by running again.
  EXPECT_EQ(r.exit_code, 4);
  // Nothing is printed for a skipped area after its first line.
  EXPECT_EQ(
      show_bytes(r.out),
      show_bytes(header_of_run() + area_line("ECHO\\FILE\\") + area_line("D:\\ECHO\\OTHER\\") +
                 area_line("ECHO\\FILE\\BELOW\\") + area_line("ECHO\\GOOD\\") +
                 "High-water mark not found; assuming 1.\nMessages found:  1\n"
                 "\rProcessing ECHO\\GOOD\\2.MSG     \n---\n"));
  EXPECT_EQ(r.err, expected_err);
  EXPECT_EQ(read_file(d / "ECHO/GOOD/2.MSG"), rewritten("Board (2:270/17)"));
  // The report holds the tag of the one area with a rewritten message; skipped areas leave no
  // line.
  EXPECT_EQ(read_file(d / "REPORT.TXT"), "GOOD\r\n");

  // The check comes before the quick check, and quiet hides no warning.
  r = run_vornikal(d.path, {"/Q", "/Z"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, banner_text);
  EXPECT_EQ(r.err, expected_err);
}

TEST(UnreadableAreas, ADirectoryThatDoesNotExistStaysSilent) {
  // Tossers make an area's directory when its first message arrives.
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS",
             "Board ! Sysop\r\nECHO\\NONE NONE\r\nNO\\SUCH\\PATH PATH\r\nC:\\ECHO\\NEW NEW\r\n");
  // Makes the parent of ECHO\NONE exist while NO\SUCH\PATH lacks every level, so both depths of a
  // missing directory are covered.
  mkdir((d / "ECHO").c_str(), 0755);
  // Drive C has to be mapped here, or its area would get the unmapped-drive warning instead of
  // staying silent.
  run_result r = run_vornikal(d.path, {"/Ereport.txt"}, {"VORNIKAL_DRIVE_C=" + d.path});
  EXPECT_EQ(r.exit_code, 0);
  // A missing directory prints the same lines as an empty one: the assumed mark and no messages.
  const std::string empty = "High-water mark not found; assuming 1.\nMessages found:  0\n";
  EXPECT_EQ(r.out, header_of_run() + area_line("ECHO\\NONE\\") + empty +
                       area_line("NO\\SUCH\\PATH\\") + empty + area_line("C:\\ECHO\\NEW\\") +
                       empty + "---\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(d / "REPORT.TXT"), "");
}

TEST(UnreadableMessages, AreLeftUnchangedWithTheReasonAndCounted) {
  // The refusals below come from file permissions, so the run needs a second user. Where that
  // cannot be had, the test is skipped rather than failed.
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << other_user_skip;
  if (!user_exists(other_user)) GTEST_SKIP() << "no user " << other_user << " to run as";
  shared_tree d;
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS", "Board ! Sysop\r\nECHO\\MINE MINE\r\n");
  write_file(d / "ECHO/MINE/1.MSG", high_water_bytes(1));
  write_file(d / "ECHO/MINE/2.MSG", own_message());      // readable, not writable
  write_file(d / "ECHO/MINE/3.MSG", own_message());      // neither
  write_file(d / "ECHO/MINE/4.MSG", foreign_message());  // readable: seen to need nothing
  write_file(d / "ECHO/MINE/5.MSG", own_message());      // the user's own
  // Readable, not writable, and needing no change: its tear line is another
  // program's, and the other one is done already.
  write_file(d / "ECHO/MINE/6.MSG", own_message("--- GoldED+ 1.1.5"));
  write_file(d / "ECHO/MINE/7.MSG", rewritten("Board (2:270/17)"));
  // Mode 0600 shuts the other user out of reading as well, while 2.MSG keeps its mode and is
  // refused only when it is to be written.
  chmod((d / "ECHO/MINE/3.MSG").c_str(), 0600);
  // The one message above the mark that the run both has to change and may change.
  give_to(d / "ECHO/MINE/5.MSG", other_user);

  run_limits as_other;
  as_other.as_user = other_user;
  run_result r = run_vornikal(d.path, {}, {}, as_other);
  EXPECT_EQ(r.exit_code, 4);
  std::string progress, err;
  // The order of a directory listing is up to the host's file system, so the expected lines are
  // put together in the order found there.
  for (const std::string& name : dir_order(d / "ECHO/MINE")) {
    const std::string path = "ECHO\\MINE\\" + name;
    // 3.MSG cannot be read and 4.MSG is not the system's own, so neither gets a progress line.
    // 6.MSG and 7.MSG do, although they end up unchanged.
    if (name == "2.MSG" || name == "5.MSG" || name == "6.MSG" || name == "7.MSG")
      progress += "\rProcessing " + path + "     ";
    // 6.MSG and 7.MSG cannot be written either, but need no change and so must not be reported.
    if (name == "2.MSG" || name == "3.MSG") {
      std::string warning =
          left_unchanged(path, d.path + "/ECHO/MINE/" + name + ": Permission denied");
      err += warning;
    }
  }
  // The count of 7 includes 1.MSG, the file that holds the mark.
  EXPECT_EQ(show_bytes(r.out),
            show_bytes(header_of_run() + area_line("ECHO\\MINE\\") +
                       "High-water mark: 1.\nMessages found:  7\n" + progress + "\n---\n"));
  // Two messages are left: 2.MSG, which cannot be written, and 3.MSG, which cannot be read.
  EXPECT_EQ(r.err, err + summary(2, 0));
  EXPECT_EQ(read_file(d / "ECHO/MINE/2.MSG"), own_message());
  EXPECT_EQ(read_file(d / "ECHO/MINE/3.MSG"), own_message());
  EXPECT_EQ(read_file(d / "ECHO/MINE/4.MSG"), foreign_message());
  EXPECT_EQ(read_file(d / "ECHO/MINE/5.MSG"), rewritten("Board (2:270/17)"));
  EXPECT_EQ(read_file(d / "ECHO/MINE/6.MSG"), own_message("--- GoldED+ 1.1.5"));
  EXPECT_EQ(read_file(d / "ECHO/MINE/7.MSG"), rewritten("Board (2:270/17)"));

  // Nothing left that needs a change: no warning at all.
  unlink((d / "ECHO/MINE/2.MSG").c_str());
  unlink((d / "ECHO/MINE/3.MSG").c_str());
  r = run_vornikal(d.path, {"/Q"}, {}, as_other);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

// Standard output and error into one log (`>log 2>&1`, a cron mail): each
// warning stands between the lines written before and after it, on every
// host (a C library may buffer standard error when it is no terminal).
TEST(CombinedLog, EachWarningStandsWhereItWasWritten) {
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", config);
  // A leading $ marks a Squish base and ! a JAM base; the plain entry is a *.MSG directory. The
  // readable area stands between the two failing ones, so a warning written too early or too late
  // would change the log.
  write_file(d / "AREAS.BBS",
             "Board ! Sysop\r\n$SQUISH\\AREA SQ\r\nECHO ECHOTAG\r\n!JAM\\NONE NONE\r\n");
  write_file(d / "ECHO/1.MSG", high_water_bytes(1));
  run_limits combined;
  // Both streams arrive in r.out, so their relative order can be compared.
  combined.stderr_to_stdout = true;
  run_result r = run_vornikal(d.path, {}, {}, combined);
  EXPECT_EQ(r.exit_code, 4);
  // Unlike a *.MSG area, a Squish or JAM base whose directory is missing is a warning and counts
  // as an area not read. The reason names the missing directory rather than the base.
  EXPECT_EQ(r.out, header_of_run() +
                       "---\nProcessing Squish base SQUISH\\AREA.\n"
                       "Warning: cannot open Squish base SQUISH\\AREA; area skipped.\n  " +
                       d.path +
                       "/SQUISH: No such file or directory\n"
                       "---\nProcessing ECHO\\*.MSG.\nHigh-water mark: 1.\nMessages found:  1\n"
                       "---\nProcessing JAM base JAM\\NONE.\n"
                       "Warning: cannot open JAM base JAM\\NONE; area skipped.\n  " +
                       d.path +
                       "/JAM: No such file or directory\n"
                       "---\n"
                       "Warning: messages left unchanged: 0; areas not read: 2.\n");
}

// An area the user may not list and a message it may not write: both are
// counted, and a combined log holds every line where it was written.
TEST(UndoneWork, BothKindsAreCountedAndALogKeepsTheirOrder) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << other_user_skip;
  if (!user_exists(other_user)) GTEST_SKIP() << "no user " << other_user << " to run as";
  shared_tree d;
  write_limited_system(d);

  // The expected warnings are kept apart from the summary, because the second run needs them at
  // different places in the output.
  const std::string locked =
      unreadable_area("ECHO\\LOCKED\\", d.path + "/ECHO/LOCKED: Permission denied");
  const std::string mine =
      left_unchanged("ECHO\\MINE\\2.MSG", d.path + "/ECHO/MINE/2.MSG: Permission denied");
  const std::string empty_mark = "High-water mark not found; assuming 1.\nMessages found:  1\n";

  run_limits as_other;
  as_other.as_user = other_user;
  run_result r = run_vornikal(d.path, {}, {}, as_other);
  EXPECT_EQ(r.exit_code, 4);
  // Warnings come in area order: the locked directory first, then the message in the next area.
  EXPECT_EQ(r.err, locked + mine + summary(1, 1));
  EXPECT_EQ(read_file(d / "ECHO/MINE/2.MSG"), own_message());
  EXPECT_EQ(read_file(d / "ECHO/LOCKED/2.MSG"), own_message());
  EXPECT_EQ(read_file(d / "ECHO/OWN/2.MSG"), rewritten("Board (2:270/17)"));

  // The first run signed this message. It is put back and handed over again so that the second run
  // has the same work to do.
  write_file(d / "ECHO/OWN/2.MSG", own_message());
  give_to(d / "ECHO/OWN/2.MSG", other_user);
  as_other.stderr_to_stdout = true;
  r = run_vornikal(d.path, {}, {}, as_other);
  EXPECT_EQ(r.exit_code, 4);
  // The progress text ends without a line feed, so in a combined log the warning for 2.MSG
  // continues on that same line. The line feed that closes the area's progress follows after it.
  EXPECT_EQ(
      show_bytes(r.out),
      show_bytes(header_of_run() + area_line("ECHO\\LOCKED\\") + locked +
                 area_line("ECHO\\MINE\\") + empty_mark + "\rProcessing ECHO\\MINE\\2.MSG     " +
                 mine + "\n" + area_line("ECHO\\OWN\\") + empty_mark +
                 "\rProcessing ECHO\\OWN\\2.MSG     \n---\n" + summary(1, 1)));
  // With the streams joined, nothing may be left on the separate one.
  EXPECT_EQ(r.err, "");
}

TEST(FatalErrors, NameTheWholePathAndTheHostsReason) {
  // The /P directory may take 49 characters with its backslash. 49 letters plus the backslash make
  // 50 and fail, just past the limit; 60 is well beyond it.
  const std::string p49(49, 'P'), p60(60, 'P');
  struct error_case {
    std::string name;
    std::vector<std::string> args;
    int code;
    std::string out;  // after the banner
    std::string err;  // "{dir}" stands for the run's directory
  };
  // With 60 letters the "Default path" line shows the first 49, but the error names all 60. 48
  // letters and a backslash fit exactly, so that row gets as far as the host, which finds no such
  // directory; /C names the configuration to keep it out of the prefix. The missing toss log is
  // the one row that ends with 0, though its message still goes to standard error.
  const error_case cases[] = {
      // The directory and its backslash do not fit the 50 bytes /P has.
      {"/P of 49 characters",
       {"/P" + p49},
       254,
       "Default path is " + p49 + "\nUsing configuration file CONFIG.ZEZ\n",
       "Cannot open configuration file " + p49 +
           "\\CONFIG.ZEZ.\n  the /P directory is longer than 49 characters, its backslash "
           "included\n"},
      {"/P of 60 characters",
       {"/P" + p60},
       254,
       "Default path is " + p60.substr(0, 49) + "\nUsing configuration file CONFIG.ZEZ\n",
       "Cannot open configuration file " + p60 +
           "\\CONFIG.ZEZ.\n  the /P directory is longer than 49 characters, its backslash "
           "included\n"},
      {"/P that fits, areas file beyond it",
       {"/Q", "/P" + std::string(48, 'p') + "\\", "/CCONFIG.ZEZ"},
       254,
       "",
       "Cannot open 'areas' file " + std::string(48, 'P') + "\\AREAS.BBS.\n  {dir}/" +
           std::string(48, 'P') + ": No such file or directory\n"},
      {"/A of 120 characters",
       {"/Q", "/A" + std::string(120, 'a')},
       254,
       "",
       "Cannot open 'areas' file " + std::string(120, 'A') +
           ".\n  the path is longer than 99 characters\n"},
      {"areas file in a directory that is a file",
       {"/Q", "/ACONFIG.ZEZ\\AREAS.BBS"},
       254,
       "",
       "Cannot open 'areas' file CONFIG.ZEZ\\AREAS.BBS.\n  {dir}/CONFIG.ZEZ: Not a directory\n"},
      {"toss log on an unmapped drive",
       {"/Q", "/FE:\\TOSS.LOG"},
       0,
       "",
       "Exiting, could not find file E:\\TOSS.LOG.\n"
       "  drive E: is not mapped; set VORNIKAL_DRIVE_E to its directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir d;
    write_file(d / "CONFIG.ZEZ", config);
    // Both input files are valid, so a row fails through its own arguments alone.
    write_file(d / "AREAS.BBS", "Board ! Sysop\r\n");
    run_result r = run_vornikal(d.path, c.args);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out, banner_text + c.out);
    std::string err = c.err;
    // A row holds the placeholder at most once, so one replacement is enough.
    if (std::size_t at = err.find("{dir}"); at != std::string::npos) err.replace(at, 5, d.path);
    EXPECT_EQ(r.err, err);
  }
}

TEST(FatalErrors, AReportFileIsNeverCreatedThroughALinkThatPointsNowhere) {
  // Emptying and appending both create a missing file, so both modes have to refuse the link.
  for (const std::string mode : {"/E", "/E+"}) {
    SCOPED_TRACE(mode);
    temp_dir d;
    write_file(d / "CONFIG.ZEZ", config);
    write_file(d / "AREAS.BBS", "Board ! Sysop\r\n");
    // The target does not exist. Opening the link with plain create flags would make
    // elsewhere.txt, a file the user never named.
    ASSERT_EQ(symlink((d / "elsewhere.txt").c_str(), (d / "REPORT.TXT").c_str()), 0);
    run_result r = run_vornikal(d.path, {"/Q", mode + "REPORT.TXT"});
    EXPECT_EQ(r.exit_code, 252);
    EXPECT_EQ(r.out, banner_text);
    EXPECT_EQ(r.err, "Cannot create file REPORT.TXT.\n  " + d.path +
                         "/REPORT.TXT: a symbolic link that points nowhere; not followed\n");
    // An error message alone would not prove this; the target must not have been created on the
    // way to it.
    EXPECT_FALSE(file_exists(d / "elsewhere.txt"));
  }
}

TEST(FatalErrors, AConfigurationTheUserCannotReadSaysSo) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << other_user_skip;
  if (!user_exists(other_user)) GTEST_SKIP() << "no user " << other_user << " to run as";
  shared_tree d;
  write_file(d / "CONFIG.ZEZ", config);
  // The file is there and belongs to the user running the tests, so the reason must be the refused
  // permission and not a missing file.
  chmod((d / "CONFIG.ZEZ").c_str(), 0600);
  run_limits as_other;
  as_other.as_user = other_user;
  run_result r = run_vornikal(d.path, {"/Q"}, {}, as_other);
  EXPECT_EQ(r.exit_code, 254);
  EXPECT_EQ(r.err, "Cannot open configuration file CONFIG.ZEZ.\n  " + d.path +
                       "/CONFIG.ZEZ: Permission denied\n");
}

// The exit code says what the next step of the mail flow does: 3 while a
// later run may do some of the work left, 4 when all of it needs the sysop.
// A message that needs no change is never a warning, locked or not.
TEST(UndoneWork, TheExitCodeSaysWhetherALaterRunMayDoIt) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << other_user_skip;
  if (!user_exists(other_user)) GTEST_SKIP() << "no user " << other_user << " to run as";
  shared_tree d;
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS", "Board ! Sysop\r\nECHO\\A A\r\n");
  write_file(d / "ECHO/A/2.MSG", own_message());                     // not writable: the sysop's
  write_file(d / "ECHO/A/3.MSG", own_message());                     // in use: a later run's
  write_file(d / "ECHO/A/4.MSG", own_message("--- GoldED+ 1.1.5"));  // in use, needs nothing
  write_file(d / "ECHO/A/5.MSG", rewritten("Board (2:270/17)"));     // in use, done already
  // The other user owns these three, which leaves the lock as the one thing in their way. 2.MSG is
  // not handed over and stays refused.
  for (const char* name : {"ECHO/A/3.MSG", "ECHO/A/4.MSG", "ECHO/A/5.MSG"})
    give_to(d / name, other_user);
  run_limits as_other;
  as_other.as_user = other_user;
  const std::string in_use =
      "Warning: could not rewrite ECHO\\A\\3.MSG; in use by another program.\n";
  const std::string denied =
      left_unchanged("ECHO\\A\\2.MSG", d.path + "/ECHO/A/2.MSG: Permission denied");
  {
    // The locks last until the end of this block, so the run after it finds the messages free.
    record_lock_holder m3(d / "ECHO/A/3.MSG"), m4(d / "ECHO/A/4.MSG"), m5(d / "ECHO/A/5.MSG");
    run_result r = run_vornikal(d.path, {"/Q"}, {}, as_other);
    // One message is refused and one is in use. 3 takes precedence over 4, because a later run can
    // still do part of the work.
    EXPECT_EQ(r.exit_code, 3);
    std::string err;
    for (const std::string& name : dir_order(d / "ECHO/A")) {
      if (name == "2.MSG") err += denied;
      if (name == "3.MSG") err += in_use;
    }
    // Three messages are locked but one is counted: 4.MSG and 5.MSG need no change. Together with
    // the refused 2.MSG that makes 2.
    EXPECT_EQ(r.err, err + summary(2, 0));
  }
  // The lock gone, only the sysop's part is left.
  run_result r = run_vornikal(d.path, {"/Q"}, {}, as_other);
  // The later run has now signed 3.MSG. What is left is 2.MSG, which another run would be refused
  // just the same, hence 4.
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.err, denied + summary(1, 0));
  EXPECT_EQ(read_file(d / "ECHO/A/3.MSG"), rewritten("Board (2:270/17)"));
}

// A 1.MSG or origin file that is there but cannot be read skips its area:
// a mark of 1 would have every old message signed again, the default origin
// text would go out instead of the area's own.
TEST(UnreadableAreaFiles, SkipTheirAreaWithTheReason) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << other_user_skip;
  if (!user_exists(other_user)) GTEST_SKIP() << "no user " << other_user << " to run as";
  shared_tree d;
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS",
             "Board ! Sysop\r\nECHO\\MARK MARK\r\nECHO\\ORIG ORIG\r\nJAM\\BASE BASE\r\n"
             "ECHO\\GOOD GOOD\r\n");
  // The mark of 5 lies above 2.MSG. Were the unreadable mark taken as 1, the run would treat 2.MSG
  // as new and sign it.
  write_file(d / "ECHO/MARK/1.MSG", high_water_bytes(5));
  write_file(d / "ECHO/MARK/2.MSG", own_message());
  write_file(d / "ECHO/ORIG/ORIGIN.000", "Own text\r\n");
  write_file(d / "ECHO/ORIG/2.MSG", own_message());
  jam_base_plan plan;
  jam_message_plan own;
  // A message the system would sign, so a JAM area that was not skipped would show up as a changed
  // base in the tree comparison.
  own.text = "Hello.\r--- Opus 1.03b\r * Origin: Old text (2:270/17)\r";
  plan.messages = {own};
  const jam_files base = build_jam(plan);
  write_jam(d / "JAM/base", base);
  // The origin file of a JAM area lies in the directory that holds the base.
  write_file(d / "JAM/ORIGIN.000", "Own text\r\n");
  write_file(d / "ECHO/GOOD/2.MSG", own_message());
  // One unreadable file for each of the three areas to be skipped; GOOD has none.
  for (const char* name : {"ECHO/MARK/1.MSG", "ECHO/ORIG/ORIGIN.000", "JAM/ORIGIN.000"})
    chmod((d / name).c_str(), 0600);
  // The base files and the good message are handed over, so that nothing but the origin file can
  // stop the JAM area.
  for (const char* name : {"JAM/base.jhr", "JAM/base.jdt", "JAM/base.jdx", "ECHO/GOOD/2.MSG"})
    give_to(d / name, other_user);
  // Taken after the setup is complete, as the state that the skipped areas must keep.
  const auto before = tree_files(d);

  // Both passes of the loop share these two warnings and the summary; the warning about the mark
  // file differs by name and is put in front there.
  const std::string unreadable_origins =
      "Warning: cannot read ECHO\\ORIG\\ORIGIN.000; area skipped.\n  " + d.path +
      "/ECHO/ORIG/ORIGIN.000: Permission denied\n"
      "Warning: cannot read JAM\\ORIGIN.000; area skipped.\n  " +
      d.path + "/JAM/ORIGIN.000: Permission denied\n" + summary(0, 3);
  run_limits as_other;
  as_other.as_user = other_user;
  // A full scan opens 1.MSG by the name the listing gave; /Z by its own.
  for (const char* mark_name : {"1.MSG", "1.msg"}) {
    SCOPED_TRACE(mark_name);
    // The lower-case name stands for the /Z pass.
    const bool quick = std::string(mark_name) == "1.msg";
    run_result r = run_vornikal(
        d.path, quick ? std::vector<std::string>{"/Q", "/Z"} : std::vector<std::string>{"/Q"}, {},
        as_other);
    EXPECT_EQ(r.exit_code, 4);
    // The name in the first line follows the way the file was looked up, but the host path is the
    // real 1.MSG in both passes.
    EXPECT_EQ(r.err, "Warning: cannot read ECHO\\MARK\\" + std::string(mark_name) +
                         "; area skipped.\n  " + d.path + "/ECHO/MARK/1.MSG: Permission denied\n" +
                         unreadable_origins);
    // GOOD is checked by itself, since it must be signed in spite of the three skipped areas.
    auto after = tree_files(d);
    EXPECT_EQ(show_bytes(after["ECHO/GOOD/2.MSG"]), show_bytes(rewritten("Board (2:270/17)")));
    // Puts the old bytes back into the copy, so the comparison that follows covers all other files
    // at once.
    after["ECHO/GOOD/2.MSG"] = before.at("ECHO/GOOD/2.MSG");
    EXPECT_EQ(after, before);
    // Unsigned again for the next pass, which expects to rewrite it once more.
    write_file(d / "ECHO/GOOD/2.MSG", own_message());
  }
}

// An I/O error reading them is one a later run may not meet: exit code 3.
TEST(UnreadableAreaFiles, AReadErrorSkipsTheAreaForALaterRun) {
  // The read error is made by tracing the run with strace, so the test needs a host where that
  // works.
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << injection_skip;
  if (!can_inject()) GTEST_SKIP() << "strace cannot trace a run here";
  for (const char* file : {"ECHO/A/1.MSG", "ECHO/A/ORIGIN.000"}) {
    SCOPED_TRACE(file);
    temp_dir d;
    write_file(d / "CONFIG.ZEZ", config);
    write_file(d / "AREAS.BBS", "Board ! Sysop\r\nECHO\\A A\r\n");
    write_file(d / "ECHO/A/1.MSG", high_water_bytes(1));
    write_file(d / "ECHO/A/ORIGIN.000", "Own text\r\n");
    // Readable and in need of a change, so it would be rewritten if the area were not skipped.
    write_file(d / "ECHO/A/2.MSG", own_message());
    std::string dos(file);
    // Each call turns the first remaining slash into a backslash, so ECHO/A/1.MSG becomes
    // ECHO\A\1.MSG. The names in the list need exactly two slashes: with fewer, replace would
    // throw.
    dos.replace(dos.find('/'), 1, "\\");
    dos.replace(dos.find('/'), 1, "\\");
    // Makes the first pread64 on this file fail with EIO, while the open before it succeeds. The
    // error thus comes from reading, not from permissions.
    run_result r = run_injected_on_file(d.path, {"/Q"}, d / file, "pread64:error=EIO:when=1");
    // The same skipped area that gave 4 for a refused permission gives 3 here, as the error may be
    // gone next time.
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "Warning: cannot read " + dos + "; area skipped.\n  " + d.path + "/" + file +
                         ": Input/output error\n" + summary(0, 1));
    // The area is left before its messages are touched, for a failed mark file and a failed origin
    // file alike.
    EXPECT_EQ(read_file(d / "ECHO/A/2.MSG"), own_message());
  }
}

}  // namespace
