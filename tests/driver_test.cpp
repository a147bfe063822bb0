// The driver end to end: usage, run order, report file, exit codes.
#include <gtest/gtest.h>

#include <string>

#include "support/fixture.h"
#include "support/run_vornikal.h"

namespace {

// Compared byte for byte after the banner, so a change to the program's option list has to be made
// here too.
const std::string usage =
    "VORNIKAL [/Cconfig] [/Aareas] [/Ftosslog] [/Ppath] [/S] [/I] [/Z] [/#]\n"
    "         [/E[+]tosslog] [Tx[name]] [/Oaddress] [/G[0|1]]\n"
    "See VORNIKAL.DOC for more details.\n";

// A system with one own address and an areas file that lists no area.
void write_empty_system(const temp_dir& dir) {
  // This address is what the tests later expect to see under "Processing for nodes:".
  write_file(dir / "CONFIG.ZEZ", "NODE 2:270/17\r\n");
  // The first line holds the board and sysop names. With no area line after it, a run goes from
  // the node list straight to the closing "---".
  write_file(dir / "AREAS.BBS", "My BBS ! Sysop Name\r\n");
}

TEST(Usage, SingleQuestionMarkPrintsBannerAndUsage) {
  temp_dir dir;
  // The directory is empty, so exit code 0 also shows that usage is answered before a
  // configuration file is needed.
  run_result r = run_vornikal(dir.path, {"?"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, banner_text + usage);
  EXPECT_EQ(r.err, "");
}

TEST(Usage, QuestionMarkBesideAnotherArgumentIsIgnored) {
  temp_dir dir;
  // With a second argument the "?" no longer asks for usage. The run goes on, /Q hides its
  // progress lines, and it stops at the missing CONFIG.ZEZ.
  run_result r = run_vornikal(dir.path, {"?", "/Q"});
  EXPECT_EQ(r.exit_code, 254);
  EXPECT_EQ(r.out, banner_text);
  EXPECT_EQ(r.err, "Cannot open configuration file CONFIG.ZEZ.\n  " + dir.path +
                       "/CONFIG.ZEZ: No such file or directory\n");
}

TEST(ExitCodes, MissingFilesEndTheRunWithTheirMessages) {
  struct exit_case {
    std::string name;
    // Which of the two input files the loop writes before the run.
    bool config, areas;
    std::vector<std::string> args;
    int code;
    // The table is built before a directory exists, hence the placeholder, which the loop fills
    // in.
    std::string out_after_banner, err;  // "{dir}" stands for the run's directory
  };
  // An unopened configuration or areas file ends with 254, a report file that cannot be created
  // with 252. A bare /E gives an empty name, so the host path is the run's directory itself. For
  // /Enodir/rep.txt the reason names the missing directory NODIR, while the first line keeps the
  // whole file name.
  const exit_case cases[] = {
      {"no configuration",
       false,
       false,
       {},
       254,
       "Using configuration file CONFIG.ZEZ\n",
       "Cannot open configuration file CONFIG.ZEZ.\n  {dir}/CONFIG.ZEZ: No such file or "
       "directory\n"},
      {"no areas file",
       true,
       false,
       {},
       254,
       "Using configuration file CONFIG.ZEZ\nProcessing for nodes:\n  2:270/17\n",
       "Cannot open 'areas' file AREAS.BBS.\n  {dir}/AREAS.BBS: No such file or directory\n"},
      {"empty report path",
       true,
       true,
       {"/Q", "/E"},
       252,
       "",
       "Cannot create file .\n  {dir}: Is a directory\n"},
      {"report in a missing directory",
       true,
       true,
       {"/Q", "/Enodir/rep.txt"},
       252,
       "",
       "Cannot create file NODIR/REP.TXT.\n  {dir}/NODIR: No such file or directory\n"},
      {"path too long for its field",
       true,
       true,
       {"/Q", "/A" + std::string(120, 'a')},
       254,
       "",
       "Cannot open 'areas' file " + std::string(120, 'A') +
           ".\n  the path is longer than 99 characters\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    if (c.config) write_file(dir / "CONFIG.ZEZ", "NODE 2:270/17\r\n");
    if (c.areas) write_file(dir / "AREAS.BBS", "My BBS ! Sysop Name\r\n");
    run_result r = run_vornikal(dir.path, c.args);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out, banner_text + c.out_after_banner);
    std::string err = c.err;
    // Replaces the first placeholder, 5 characters long; no row holds more than one.
    if (std::size_t at = err.find("{dir}"); at != std::string::npos) err.replace(at, 5, dir.path);
    EXPECT_EQ(r.err, err);
  }
}

TEST(RunOrder, EmptyAreasFileEndsWithTheClosingLine) {
  temp_dir dir;
  write_empty_system(dir);
  run_result r = run_vornikal(dir.path, {});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, banner_text +
                       "Using configuration file CONFIG.ZEZ\n"
                       "Processing for nodes:\n"
                       "  2:270/17\n"
                       "---\n");
  EXPECT_EQ(r.err, "");
}

TEST(RunOrder, QuietLeavesOnlyTheBanner) {
  temp_dir dir;
  write_empty_system(dir);
  // /Pother sends the unnamed areas file to this directory, where its lower-case name still has to
  // be found.
  write_file(dir / "other/areas.bbs", "My BBS ! Sysop Name\r\n");
  // -q comes first, so the lines of /G1 and /P stay hidden. The configuration is named with /C and
  // therefore not looked for under other, where there is none.
  run_result r = run_vornikal(dir.path, {"-q", "/G1", "/#", "/Pother", "/CcONFIG.ZEZ"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, banner_text);
  EXPECT_EQ(r.err, "");
}

TEST(RunOrder, OptionLinesBeforeQuietArePrinted) {
  temp_dir dir;
  write_empty_system(dir);
  // Options take effect in order: /G1 prints its lines before /Q is read, and the configuration
  // and node lines that would follow are hidden.
  run_result r = run_vornikal(dir.path, {"/G1", "/Q"});
  EXPECT_EQ(r.out, banner_text +
                       "Zonegate option: strip from ALL messages\n"
                       "  (retain old origin with leading '#')\n");
}

TEST(ReportFile, CreateEmptiesAndAppendKeeps) {
  temp_dir dir;
  write_empty_system(dir);
  write_file(dir / "REPORT.TXT", "OLD\r\n");
  // No area is listed, so nothing is appended and the old bytes must come through untouched.
  run_result r = run_vornikal(dir.path, {"/Q", "/E+report.txt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(dir / "REPORT.TXT"), "OLD\r\n");

  // Without the plus the file is emptied when opened, even though the run has nothing to write to
  // it.
  r = run_vornikal(dir.path, {"/Q", "/Ereport.txt"});
  EXPECT_EQ(r.exit_code, 0);
  // Shows that the file was emptied and not removed.
  EXPECT_TRUE(file_exists(dir / "REPORT.TXT"));
  EXPECT_EQ(read_file(dir / "REPORT.TXT"), "");

  // A missing file is created, with its name as written, in either mode.
  r = run_vornikal(dir.path, {"/Q", "/E+new.txt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(file_exists(dir / "NEW.TXT"));
}

TEST(ReportFile, ExistingNameIsFoundWhateverItsCase) {
  temp_dir dir;
  write_empty_system(dir);
  // A new report would be named REPORT.TXT, so the lower-case file must be matched without regard
  // to case or a second file would appear beside it.
  write_file(dir / "report.txt", "OLD\r\n");
  run_result r = run_vornikal(dir.path, {"/Q", "/Ereport.txt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(dir / "report.txt"), "");
  EXPECT_FALSE(file_exists(dir / "REPORT.TXT"));
}

TEST(ReportFile, UnreadableConfigurationLeavesItAlone) {
  temp_dir dir;
  write_file(dir / "REPORT.TXT", "KEEP\r\n");
  // /E would empty the report, so KEEP survives because the configuration is opened first.
  run_result r = run_vornikal(dir.path, {"/Q", "/Ereport.txt", "/Cmissing.cfg"});
  EXPECT_EQ(r.exit_code, 254);
  EXPECT_EQ(read_file(dir / "REPORT.TXT"), "KEEP\r\n");
}

TEST(Paths, DefaultPathPrefixesWhatWasNotNamed) {
  temp_dir dir;
  write_empty_system(dir);
  // Started from the root directory, the run can reach the two files through /P alone.
  run_result r = run_vornikal("/", {"/P" + dir.path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string upper = dir.path;
  // Names are shown in upper case. The cast to unsigned char is needed because toupper is
  // undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(r.out, banner_text + "Default path is " + upper + "\n" + "Using configuration file " +
                       upper + "\\CONFIG.ZEZ\n" + "Processing for nodes:\n  2:270/17\n---\n");
}

TEST(Paths, EnvironmentConfigurationIsNotPrefixed) {
  temp_dir dir;
  // The address outside the BEGIN and END lines must not show up in the node list.
  write_file(dir / "shared.cfg",
             "NODE 9:9/9\r\nBEGIN VORNIKAL\r\nNODE 2:270/17\r\nEND VORNIKAL\r\n");
  // The areas file exists under sub and the configuration does not, so the run succeeds if /P is
  // applied to the first and not to the second.
  write_file(dir / "sub/AREAS.BBS", "My BBS ! Sysop Name\r\n");
  run_result r = run_vornikal(dir.path, {"/Psub"}, {"KESTRAN=shared.cfg"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, banner_text +
                       "Default path is SUB\n"
                       "Using configuration file SHARED.CFG\n"
                       "Processing for nodes:\n  2:270/17\n---\n");
}

TEST(Paths, DriveMapStandsForAHostDirectory) {
  temp_dir dir;
  write_empty_system(dir);
  // Covers a drive letter with and without a backslash after it, for a file read and a file
  // created.
  run_result r = run_vornikal("/", {"/Q", "/Cc:\\config.zez", "/Ac:areas.bbs", "/Ec:\\rep"},
                              {"VORNIKAL_DRIVE_C=" + dir.path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(file_exists(dir / "REP"));

  // Drive C is still mapped, but D is not, and the message names the variable to set for D.
  r = run_vornikal("/", {"/Q", "/Cd:\\config.zez"}, {"VORNIKAL_DRIVE_C=" + dir.path});
  EXPECT_EQ(r.exit_code, 254);
  EXPECT_EQ(r.err,
            "Cannot open configuration file D:\\CONFIG.ZEZ.\n"
            "  drive D: is not mapped; set VORNIKAL_DRIVE_D to its directory\n");
}

}  // namespace
