// The configuration end to end: own addresses from either file, the toss
// log, and every way reading them ends the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_vornikal.h"

namespace {

// No area line follows the header, so a run that gets this far has no area to visit and prints a
// closing "---" after the addresses.
const std::string areas_header = "My BBS ! Sysop Name\r\n";

// A 486-byte parameter record with the zone and one net/node per slot given.
std::string param_record(std::uint16_t zone,
                         const std::vector<std::pair<std::uint16_t, std::uint16_t>>& net_node,
                         unsigned char version = 14) {
  std::string raw(486, '\0');
  raw[0] = static_cast<char>(version);
  put_word(raw, 129, zone);
  // Slots are four bytes each from offset 301, node first and net second, although the pairs are
  // given as net, node. Slot 1 has its node at 305 and its net at 307.
  for (std::size_t i = 0; i < net_node.size(); ++i) {
    put_word(raw, 301 + 4 * i, net_node[i].second);
    put_word(raw, 301 + 4 * i + 2, net_node[i].first);
  }
  return raw;
}

struct run_case {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  std::vector<std::string> args;
  std::vector<std::string> env;
  int code;
  std::string out;  // after the banner
  std::string err;  // "{dir}" stands for the run's directory
};

std::string with_dir(std::string text, const std::string& dir) {
  // Each round searches again from the start until no "{dir}" is left, which ends as long as the
  // directory name does not itself contain "{dir}".
  for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
  return text;
}

// Each case gets a fresh directory, so files of one cannot serve another. The banner is added here
// and must not be in a case's out. Both streams are compared whole, so an unexpected line fails
// the case too.
void check_runs(const std::vector<run_case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    for (const auto& [name, bytes] : c.files) write_file(dir / name, bytes);
    run_result r = run_vornikal(dir.path, c.args, c.env);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(show_bytes(r.out), show_bytes(banner_text + c.out));
    EXPECT_EQ(r.err, with_dir(c.err, dir.path));
  }
}

TEST(Configuration, OwnAddressesArePrintedUnlessQuiet) {
  // The AKA in lower case is indented and has no zone: it takes 3 from the line above and becomes
  // 3:712/502. ORIGIN is not an own address and is not printed; as the last line it also lacks a
  // line end.
  const std::string config =
      "; own addresses\r\nNODE 3:712/501\r\n  aka 712/502\r\nAKA 712/502.7\r\nORIGIN 3:712/501";
  // Lines outside the sections count for nothing: 270/18 takes zone 2 from the first section, not
  // 8 from the line between. The second section has no END and runs to the end of the file.
  const std::string shared =
      "NODE 9:9/9\r\nBEGIN VORNIKAL\r\nNODE 2:270/17\r\nEND VORNIKAL\r\nNODE 8:8/8\r\n"
      "BEGIN VORNIKAL\r\nAKA 270/18\r\n";
  std::string big;
  // Two more than the 20 that are kept: the expected listing stops at 1:1/20 and the warning
  // counts the other 2.
  for (int i = 1; i <= 22; ++i) big += "AKA 1:1/" + std::to_string(i) + "\r\n";
  std::string big_out = "Using configuration file CONFIG.ZEZ\nProcessing for nodes:\n";
  for (int i = 1; i <= 20; ++i) big_out += "  1:1/" + std::to_string(i) + "\n";
  check_runs({
      {"keyword configuration",
       {{"CONFIG.ZEZ", config}, {"AREAS.BBS", areas_header}},
       {},
       {},
       0,
       "Using configuration file CONFIG.ZEZ\nProcessing for nodes:\n"
       "  3:712/501\n  3:712/502\n  3:712/502.7\n---\n",
       ""},
      {"quiet", {{"CONFIG.ZEZ", config}, {"AREAS.BBS", areas_header}}, {"/Q"}, {}, 0, "", ""},
      {"sections of a shared file",
       {{"shared.cfg", shared}, {"AREAS.BBS", areas_header}},
       {},
       {"KESTRAN=shared.cfg"},
       0,
       "Using configuration file SHARED.CFG\nProcessing for nodes:\n  2:270/17\n  2:270/18\n---\n",
       ""},
      {"more than twenty addresses",
       {{"CONFIG.ZEZ", big}, {"AREAS.BBS", areas_header}},
       {},
       {},
       0,
       big_out + "---\n",
       "Warning: only 20 own addresses kept, 2 left out.\n"},
      {"ORIGIN too long",
       {{"CONFIG.ZEZ", "NODE 1:1/1\r\nORIGIN 12345:12345/12345.12345678\r\n"},
        {"AREAS.BBS", areas_header}},
       {"/Q"},
       {},
       0,
       "",
       "Warning: ORIGIN address too long, ignored: 12345:12345/12345.12345678\n"},
  });
}

TEST(Configuration, ParameterFileSlotsGiveTheAddresses) {
  // Net 26 and a CR LF pair (node 0x0A0D) are bytes a text-mode read would eat.
  const std::string prm = param_record(2, {{0, 5}, {270, 0}, {26, 0x0A0D}}) + "trailing bytes";
  // The net decides whether a slot is empty: net 0 with node 5 is skipped, while 270/0 is kept.
  // 0x0A0D is printed as 2573, and the bytes after the 486th are ignored.
  check_runs({
      {"parameter file",
       {{"OPUS.PRM", prm}, {"AREAS.BBS", areas_header}},
       {"/Copus.prm"},
       {},
       0,
       "Using configuration file OPUS.PRM\nProcessing for nodes:\n  2:270/0\n  2:26/2573\n---\n",
       ""},
      {"quiet",
       {{"OPUS.PRM", prm}, {"AREAS.BBS", areas_header}},
       {"/Q", "/COPUS.PRM"},
       {},
       0,
       "",
       ""},
  });
}

TEST(Configuration, EachFailureEndsWithItsMessageAndCode) {
  // Version and address are valid, so the missing last byte is the one reason for the failure.
  const std::string prm_485 = param_record(1, {{1, 1}}).substr(0, 485);
  const std::string config = "NODE 1:1/1\r\n";
  const std::string progress =
      "Using configuration file CONFIG.ZEZ\nProcessing for nodes:\n  1:1/1\n";
  // A toss log that cannot be found ends the run with 0, a configuration fault with 250 to 254.
  // The limit is 99 characters, so a path of 100 is the shortest refused. For the configuration
  // path of 110 the progress line is cut to 99, while the error shows it in full.
  std::vector<run_case> cases = {
      {"missing toss log",
       {{"CONFIG.ZEZ", config}, {"AREAS.BBS", areas_header}},
       {"/Ftoss.log"},
       {},
       0,
       progress,
       "Exiting, could not find file TOSS.LOG.\n  {dir}/TOSS.LOG: No such file or directory\n"},
      {"toss log path too long",
       {{"CONFIG.ZEZ", config}, {"AREAS.BBS", areas_header}},
       {"/F" + std::string(100, 't')},
       {},
       0,
       progress,
       "Exiting, could not find file " + std::string(100, 'T') +
           ".\n  the path is longer than 99 characters\n"},
      {"parameter file one byte short",
       {{"OPUS.PRM", prm_485}},
       {"/COPUS.PRM"},
       {},
       250,
       "Using configuration file OPUS.PRM\n",
       "Error: unexpected end of file (OPUS.PRM).\n"
       "  {dir}/OPUS.PRM: 485 bytes, shorter than the 486-byte record\n"},
      {"parameter file of another version",
       {{"OPUS.PRM", param_record(1, {{1, 1}}, 15)}},
       {"/COPUS.PRM"},
       {},
       251,
       "Using configuration file OPUS.PRM\n",
       "Error: assembly control version mismatch.\nFound 15, should be 14.\n"
       "  {dir}/OPUS.PRM: a parameter file of another version\n"},
      {"parameter file without an address",
       {{"OPUS.PRM", param_record(1, {{0, 1}})}},
       {"/COPUS.PRM"},
       {},
       253,
       "Using configuration file OPUS.PRM\n",
       "No valid node addresses found in file OPUS.PRM.\n"
       "  {dir}/OPUS.PRM: every address slot is empty\n"},
      {"configuration without an address",
       {{"CONFIG.ZEZ", "NODE 4:712\r\nORIGIN 1:1/1\r\n"}},
       {},
       {},
       253,
       "Using configuration file CONFIG.ZEZ\n",
       "No valid node addresses found in file CONFIG.ZEZ.\n"
       "  {dir}/CONFIG.ZEZ: no NODE or AKA line with an address\n"},
      {"shared file without our section",
       {{"SHARED.CFG", "NODE 1:1/1\r\n"}},
       {},
       {"KESTRAN=shared.cfg"},
       253,
       "Using configuration file SHARED.CFG\n",
       "No valid node addresses found in file SHARED.CFG.\n"
       "  {dir}/SHARED.CFG: no NODE or AKA line with an address in a BEGIN VORNIKAL section\n"},
      {"missing parameter file",
       {},
       {"/COPUS.PRM"},
       {},
       254,
       "Using configuration file OPUS.PRM\n",
       "Cannot open configuration file OPUS.PRM.\n  {dir}/OPUS.PRM: No such file or directory\n"},
      {"configuration path too long",
       {},
       {"/C" + std::string(110, 'c')},
       {},
       254,
       "Using configuration file " + std::string(99, 'C') + "\n",
       "Cannot open configuration file " + std::string(110, 'C') +
           ".\n  the path is longer than 99 characters\n"},
  };
  check_runs(cases);

  // Quiet silences the progress, never the messages.
  for (auto& c : cases) {
    // The cases are changed in place, so the round with progress has to come before this loop.
    // Code and err stay as they are and are checked again.
    c.name += ", quiet";
    c.args.insert(c.args.begin(), "/Q");
    c.out = "";
  }
  check_runs(cases);
}

TEST(Configuration, ARecordFileThatCannotBeOpenedIsReportedEvenWhenQuiet) {
  temp_dir dir;
  std::string record(212, '\0');
  // The path has 7 characters and the NUL makes 8, the number of bytes replaced, so the record
  // stays 212 bytes long.
  record.replace(4, 8, std::string("C:\\ECHO") + '\0');
  write_file(dir / "CONFIG.ZEZ", "NODE 1:1/1\r\n");
  write_file(dir / "AREAS.BBS", areas_header + "7 SEVEN\r\n1F\r\n");
  write_file(dir / "TOSS.LOG", "1F\r\nSEVEN\r\n");
  // 1F names a directory that does not exist: the area is visited and empty.
  write_file(dir / "SYSTEM1F.BBS", record);
  // The map points at a directory that exists but has no ECHO in it. That still ends with 0,
  // whereas an area on an unmapped drive counts as not read.
  const std::vector<std::string> drive_c = {"VORNIKAL_DRIVE_C=" + dir.path};
  run_result r = run_vornikal(dir.path, {"/Q", "/Ftoss.log"}, drive_c);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, banner_text + "Warning! Could not open file SYSTEM7.BBS.\n");
  EXPECT_EQ(r.err, "");

  r = run_vornikal(dir.path, {"/Ftoss.log"}, drive_c);
  EXPECT_EQ(r.exit_code, 0);
  // The warning stands before the first "---", so the record files are looked up before the first
  // area is visited. The path shown comes from the record, not from the 1F in AREAS.BBS.
  EXPECT_NE(r.out.find("Processing for nodes:\n  1:1/1\nWarning! Could not open file "
                       "SYSTEM7.BBS.\n---\nProcessing C:\\ECHO\\*.MSG.\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
