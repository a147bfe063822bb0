// Whole runs on JAM bases built in code: which messages are new and own,
// the tail rules on their texts, /S, mixed areas files, bad bases and a
// base locked by another process. Every file of a base is compared whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/jam_fixture.h"
#include "support/run_fixture.h"
#include "support/run_vornikal.h"
#include "vornikal_version.h"

namespace {

using namespace run_fixture;

// First line of each areas file: the part before the ! is the origin text that rewritten messages
// get, the part after it the sysop name that /S puts in as recipient. The expected texts below
// rest on both.
const std::string areas_header = "Sample Board ! Jane Sysop\r\n";
// The tail of a message not yet rewritten. It ends in CR, so a test can join more lines to it, and
// BatchedTextsLeaveTheBytesOfOneWritePerMessage cuts it off again by its length.
const std::string old_tail = "--- Opus 1.03b\r * Origin: Old text (2:270/17)\r";
// What old_tail becomes under the default options: the tear line is signed with the program's name
// and version, and the origin text comes from areas_header. The version macro is joined in as a
// literal, so a new version needs no edit here.
const std::string new_tail =
    "--- Opus 1.03b & Vornikal " VORNIKAL_VERSION "\r * Origin: Sample Board (2:270/17)\r";

// A body of `size` bytes of CR-ended lines.
std::string body(std::size_t size) {
  // Whole lines of 29 bytes are added while more than 30 bytes are still to fill, which leaves 2
  // to 30 for the last line of x and its CR. For size 300 that is ten lines (290 bytes), then nine
  // x and a CR. A size of 0 would make the count below wrap round, so size must be at least 1.
  std::string text;
  while (text.size() + 30 < size) text += "Some words of the body text.\r";
  text += std::string(size - text.size() - 1, 'x') + "\r";
  return text;
}

// A message that counts as new and own unless the caller changes it: LOCAL is set, neither sent
// nor deleted is, and the OADDRESS is one of the system's own. Tests change one property at a time
// from here.
jam_message_plan local(const std::string& text, const std::string& oaddress = "2:270/17") {
  jam_message_plan m;
  m.attribute = jam_local | 0x01000000;  // LOCAL, TYPEECHO: as an editor writes it
  m.oaddress = oaddress;
  m.text = text;
  return m;
}

// Compares all four files without stopping at the first difference, so one failure shows
// everything that moved. An untouched base must match in its ModCounter too, since that lies in
// the .jhr.
void expect_base(const std::string& base, const jam_files& want) {
  jam_files got = read_jam(base);
  EXPECT_EQ(bytes_difference(got.jhr, want.jhr), "") << base << ".jhr";
  EXPECT_EQ(bytes_difference(got.jdt, want.jdt), "") << base << ".jdt";
  EXPECT_EQ(bytes_difference(got.jdx, want.jdx), "") << base << ".jdx";
  EXPECT_EQ(bytes_difference(got.jlr, want.jlr), "") << base << ".jlr";
}

// A system with one JAM base JAM\LINUX holding `plan`.
jam_files write_system(const temp_dir& d, const jam_base_plan& plan,
                       const std::string& areas = "JAM\\LINUX LINUX\r\n") {
  // Returns the files as written, so that a test can derive the expected base from them after the
  // run. A later write_file or write_jam to the same paths replaces what is set up here.
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS", areas_header + areas);
  jam_files files = build_jam(plan);
  write_jam(d / "JAM/linux", files);
  return files;
}

TEST(JamRun, NewMeansLocalNotSentNotDeletedAndOwnMeansOaddress) {
  temp_dir d;
  jam_base_plan plan;
  // The shown message number is this base number plus the index position: 0x1FF is 511, so message
  // 0 shows as #511 and message 7 as #518 in the output below.
  plan.base_msg_num = 0x1FF;
  plan.mod_counter = 0x80;
  plan.text_lead = 0x10000 + 0x85;  // texts and offsets past 0x80 and 0x10000
  plan.header_lead = 0x90;
  jam_message_plan tossed = local(body(0x1C8) + "--- Opus 1.03b\r * Origin: Far (1:100/1)\r");
  // Plain assignment, unlike the |= used for the next two: it takes LOCAL away, as echomail from
  // elsewhere does not have it. The sent and deleted messages keep LOCAL, so each is passed over
  // for its one added bit alone.
  tossed.attribute = jam_sent | 0x01000000;
  tossed.oaddress = "1:100/1";
  jam_message_plan sent = local(body(300) + old_tail);
  sent.attribute |= jam_sent;
  jam_message_plan deleted = local(old_tail);
  deleted.attribute |= jam_deleted;
  const std::string point_tail = "--- Opus 1.03b\r * Origin: Point (2:270/18.1)\r";
  // A header longer than the piece of the header file read at a time.
  jam_message_plan long_header = local(body(0x1C8) + old_tail);
  // 0x11000 is 69632 bytes of one subfield, ahead of a text that must still be found and
  // rewritten. A reader that took one piece for the whole header would call this message damaged.
  long_header.more_subfields = {{2000, "X-LONG: " + std::string(0x11000, 'k')}};
  // Only messages 0 and 7 may change. The six between them each fail a different part of the
  // new-and-own test, and their positions matter because the expected base is built by index.
  plan.messages = {
      long_header,                                              // 0: own new
      sent,                                                     // 1: exported already
      deleted,                                                  // 2: deleted
      tossed,                                                   // 3: echomail from elsewhere
      local(old_tail, "1:100/1"),                               // 4: LOCAL but from another system
      local(old_tail, ""),                                      // 5: no OADDRESS
      local(old_tail, "2:270/17 "),                             // 6: OADDRESS not an address
      local(body(0x10080) + point_tail, "2:270/18.1@fidonet"),  // 7: other own address, long
  };
  jam_files before = write_system(d, plan);

  run_result r = run_vornikal(d.path, {"/EREPORT.TXT", "/Z"});  // /Z does not apply to JAM
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  // All eight messages are counted as found, the deleted one included, but a progress line appears
  // just for the two that are rewritten.
  EXPECT_EQ(show_bytes(r.out),
            show_bytes(banner_text + config_out +
                       "---\nProcessing JAM base JAM\\LINUX.\nMessages found:  8\n"
                       "\rProcessing JAM\\LINUX#511     \rProcessing JAM\\LINUX#518     \n---\n"));
  // The second replacement is applied to the result of the first, because new texts are expected
  // in message order. The counter step is added once at the end, though two messages changed.
  jam_files want = with_new_text(before, 0, body(0x1C8) + new_tail);
  want = with_new_text(want, 7,
                       body(0x10080) + "--- Opus 1.03b & Vornikal " VORNIKAL_VERSION
                                       "\r * Origin: Sample Board (2:270/17)\r");
  expect_base(d / "JAM/linux", with_mod_counter(want, 1));
  // The area is reported by its tag and just once, however many of its messages were rewritten.
  EXPECT_EQ(read_file(d / "REPORT.TXT"), "LINUX\r\n");
  // Reads the message back through the index as another JAM program would, so the result does not
  // rest on the expected bytes alone.
  EXPECT_EQ(read_message(read_jam(d / "JAM/linux"), 0).text, body(0x1C8) + new_tail);
}

// One run on a base with a single message. The oaddress decides whether that message is own or
// foreign, and options go on the command line before /Q.
struct tail_case {
  const char* name;
  std::vector<std::string> options;
  std::string oaddress;
  std::string text;
  std::string expected;  // empty: left as it was
};

TEST(JamRun, TailRulesAreTheSameOnJamTexts) {
  // The origin line most cases end with. Even where the old lines end in LF or have no line end at
  // all, the lines the program writes end in CR.
  const std::string origin = " * Origin: Sample Board (2:270/17)\r";
  const std::string signature = " & Vornikal " VORNIKAL_VERSION;
  // The cases vary one thing at a time. A tear line of another product blocks the rewrite unless
  // an option such as /T1 allows it, a bare or missing tear becomes the default Opus 1.03b, and
  // the last tear line counts when there are several. A foreign message needs /G, and /G1 also
  // keeps its old origin as a # Origin line. Text after the origin line stays as it was.
  const tail_case cases[] = {
      {"Opus tear", {}, "2:270/17", "Hello.\r" + old_tail, "Hello.\r" + new_tail},
      {"bare tear",
       {},
       "2:270/17",
       "Hello.\r---\r * Origin: Old (2:270/17)\r",
       "Hello.\r--- Opus 1.03b" + signature + "\r" + origin},
      {"no tear",
       {},
       "2:270/17",
       "Hello.\r * Origin: Old (2:270/17)\r",
       "Hello.\r--- Opus 1.03b" + signature + "\r" + origin},
      {"other tear guarded",
       {},
       "2:270/17",
       "Hello.\r--- GoldED+ 1.1.5\r * Origin: Old (2:270/17)\r",
       ""},
      {"other tear, /T1",
       {"/T1"},
       "2:270/17",
       "Hello.\r--- GoldED+ 1.1.5\r * Origin: Old (2:270/17)\r",
       "Hello.\r--- GoldED+ 1.1.5\r" + origin},
      {"/T0 drops tear and origin",
       {"/T0"},
       "2:270/17",
       "Hello.\r" + old_tail + "Kept line\r",
       "Hello.\rKept line\r"},
      {"/T5 renames",
       {"/T5GoldED"},
       "2:270/17",
       "Hello.\r" + old_tail,
       "Hello.\r--- GoldED" + signature + "\r" + origin},
      {"/T2 renames and drops", {"/T2Mine"}, "2:270/17", "Hello.\r" + old_tail, "Hello.\r"},
      {"/T4 keeps the tear's product",
       {"/T4"},
       "2:270/17",
       "Hello.\r--- Opus 1.10\r * Origin: O (2:270/17)\r",
       "Hello.\r--- Opus 1.10" + signature + "\r" + origin},
      {"/T3 does not sign",
       {"/T3"},
       "2:270/17",
       "Hello.\r" + old_tail,
       "Hello.\r--- Opus 1.03b\r" + origin},
      {"lines after the origin kept",
       {},
       "2:270/17",
       "Hello.\r" + old_tail + "SEEN-BY: 270/17\r\x01PATH: 270/17\r",
       "Hello.\r" + new_tail + "SEEN-BY: 270/17\r\x01PATH: 270/17\r"},
      {"LF line ends",
       {},
       "2:270/17",
       "Hello.\n--- Opus 1.03b\n * Origin: Old (2:270/17)\n",
       "Hello.\n--- Opus 1.03b" + signature + "\r" + origin},
      {"no line end at the end",
       {},
       "2:270/17",
       "Hello.\r--- Opus 1.03b\r * Origin: Old (2:270/17)",
       "Hello.\r" + new_tail},
      {"the last tear line counts",
       {},
       "2:270/17",
       "Hello.\r--- GoldED\rquoted\r---\r * Origin: Old (2:270/17)\r",
       "Hello.\r--- GoldED\rquoted\r--- Opus 1.03b" + signature + "\r" + origin},
      {"origin without the own address",
       {},
       "2:270/17",
       "Hello.\r--- Opus\r * Origin: Old (2:270/99)\r",
       ""},
      {"/I skips the address test",
       {"/I"},
       "2:270/17",
       "Hello.\r--- Opus\r * Origin: Old (2:270/99)\r",
       "Hello.\r--- Opus" + signature + "\r" + origin},
      {"no origin line", {}, "2:270/17", "Hello.\r--- Opus 1.03b\r", ""},
      {"foreign without zonegate", {}, "1:100/1", "Hi.\r--- Opus\r * Origin: Far (1:100/1)\r", ""},
      {"zonegate",
       {"/G"},
       "1:100/1",
       "Hi.\r--- Opus\r * Origin: Far (1:100/1)\r",
       "Hi.\r--- Opus" + signature + "\r" + origin},
      {"zonegate keeps the old origin",
       {"/G1"},
       "1:100/1",
       "Hi.\r--- Opus\r * Origin: Far (1:100/1)\r",
       "Hi.\r--- Opus" + signature + "\r # Origin: Far (1:100/1)\r" + origin},
      {"zonegate, own message without its address",
       {"/G1"},
       "2:270/17",
       "Hi.\r--- Opus\r * Origin: Far (1:100/1)\r",
       "Hi.\r--- Opus" + signature + "\r # Origin: Far (1:100/1)\r" + origin},
      {"zonegate, no OADDRESS",
       {"/G"},
       "",
       "Hi.\r---\r * Origin: Far (1:100/1)\r",
       "Hi.\r--- Opus 1.03b" + signature + "\r" + origin},
      {"empty text", {}, "2:270/17", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so that no base or file of one run can affect the next.
    temp_dir d;
    jam_base_plan plan;
    plan.messages = {local(c.text, c.oaddress)};
    jam_files before = write_system(d, plan);
    std::vector<std::string> args = c.options;
    args.push_back("/Q");
    run_result r = run_vornikal(d.path, args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    // An untouched message must leave the whole base as it was, so the comparison is with the
    // files before the run and without a counter step.
    if (c.expected.empty()) {
      expect_base(d / "JAM/linux", before);
    } else {
      expect_base(d / "JAM/linux", with_mod_counter(with_new_text(before, 0, c.expected), 1));
    }
  }
}

TEST(JamRun, SysopRecipientMovesTheHeaderForLongerAndShorterNames) {
  struct sysop_case {
    std::string sysop;
    std::string receiver;
    bool renamed;
  };
  // The longer name has 21 bytes and the shorter 2, against the 5 of Sysop, so the header both
  // grows and shrinks. SYSOP shows that case does not matter in the match, and All that other
  // recipients are kept.
  const sysop_case cases[] = {
      {"Jane Sysop-Longername", "Sysop", true},
      {"Jo", "SYSOP", true},
      {"Jane Sysop", "All", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sysop + " for " + c.receiver);
    temp_dir d;
    jam_base_plan plan;
    // Puts the message headers past 0x10000, at offsets with bytes of 0x80 or more, so that
    // offsets are tested over more than their lowest byte.
    plan.header_lead = 0x10000 + 0x85;
    jam_message_plan m = local("Hello.\r" + old_tail);
    m.receiver = c.receiver;
    // Subfields beside the recipient's. They must come through unchanged when the header is
    // written anew with a name of another length.
    m.more_subfields = {{2000, "TZUTC: 0100"}, {2001, "270/17"}};
    // Also addressed to Sysop, but already sent, so /S must not rename it. It takes index 0, which
    // is why the checks below look at message 1.
    jam_message_plan other = local("Other.\r" + old_tail);
    other.receiver = "Sysop";
    other.attribute |= jam_sent;
    plan.messages = {other, m};
    jam_files before = write_system(d, plan);
    // Replaces the areas file from write_system to set this case's sysop name. The origin text
    // stays Sample Board, so new_tail still holds.
    write_file(d / "AREAS.BBS", "Sample Board ! " + c.sysop + "\r\nJAM\\LINUX\r\n");
    run_result r = run_vornikal(d.path, {"/Q", "/S"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    // A rename expects a new recipient as well as a new text, the other case just a new text. Both
    // raise the counter by the same single step.
    jam_files want = c.renamed ? with_new_recipient(before, 1, "Hello.\r" + new_tail, c.sysop)
                               : with_new_text(before, 1, "Hello.\r" + new_tail);
    expect_base(d / "JAM/linux", with_mod_counter(want, 1));
    jam_read_back back = read_message(read_jam(d / "JAM/linux"), 1);
    EXPECT_EQ(back.receiver, c.renamed ? c.sysop : c.receiver);
    EXPECT_EQ(back.text, "Hello.\r" + new_tail);
    // The message the index now leads to must be a live one: a moved header must not carry the
    // deleted bit.
    EXPECT_EQ(back.attribute & jam_deleted, 0u);
    // ActiveMsgs stays: the message is still there.
    EXPECT_EQ(read_jam(d / "JAM/linux").jhr.substr(12, 4), before.jhr.substr(12, 4));
  }
}

TEST(JamRun, MixedAreasFileThroughTheDriveMap) {
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", config);
  // Each line is a different way to meet an area: a *.MSG directory, a base with a tag, one
  // without, a name that is both directory and base, a passthrough area and a path with nothing
  // there. The last must cause no warning, as the empty error output shows.
  write_file(d / "AREAS.BBS", areas_header +
                                  "C:\\FIDO\\MSG\\GENERAL GENERAL\r\n"
                                  "C:\\FIDO\\JAM\\LINUX LINUX\r\n"
                                  "c:\\fido\\jam\\Dos\r\n"
                                  "C:\\FIDO\\JAM\\BOTH BOTH\r\n"
                                  "#C:\\FIDO\\JAM\\PASS PASS\r\n"
                                  "C:\\FIDO\\JAM\\NONE NONE\r\n");
  write_file(d / "cdrive/FIDO/MSG/GENERAL/1.MSG", high_water_bytes(1));
  write_file(d / "cdrive/FIDO/MSG/GENERAL/2.MSG", own_message());
  jam_base_plan plan;
  plan.messages = {local("Hello.\r" + old_tail)};
  // The same bytes go to every base, so one expected result serves all that are rewritten and this
  // one all that are not.
  jam_files base = build_jam(plan);
  write_jam(d / "cdrive/FIDO/JAM/linux", base);      // lower-case names
  write_jam(d / "cdrive/FIDO/JAM/DOS", base, true);  // upper-case names
  write_jam(d / "cdrive/FIDO/JAM/BOTH", base);       // a directory of that name wins
  write_file(d / "cdrive/FIDO/JAM/BOTH/1.MSG", high_water_bytes(1));
  write_jam(d / "cdrive/FIDO/JAM/PASS", base);
  // One origin file for every base in the directory; .001 picks 2:270/18.
  write_file(d / "cdrive/FIDO/JAM/ORIGIN.001", "Linux Corner\r\n");

  // Maps drive C: to a directory of the test, so that the DOS paths above can be found on this
  // host.
  const std::string env = "VORNIKAL_DRIVE_C=" + d.path + "/cdrive";
  run_result r = run_vornikal(d.path, {"/Q", "/EREPORT.TXT"}, {env});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(show_bytes(read_file(d / "cdrive/FIDO/MSG/GENERAL/2.MSG")),
            show_bytes(rewritten("Sample Board (2:270/17)")));
  // The ORIGIN.001 file overrides both the origin text and the address for the JAM bases, while
  // GENERAL, in another directory, keeps the one from AREAS.BBS.
  const std::string jam_tail =
      "--- Opus 1.03b & Vornikal " VORNIKAL_VERSION "\r * Origin: Linux Corner (2:270/18)\r";
  jam_files want = with_mod_counter(with_new_text(base, 0, "Hello.\r" + jam_tail), 1);
  expect_base(d / "cdrive/FIDO/JAM/linux", want);
  expect_base(d / "cdrive/FIDO/JAM/DOS", want);
  expect_base(d / "cdrive/FIDO/JAM/BOTH", base);
  expect_base(d / "cdrive/FIDO/JAM/PASS", base);
  // An area without a tag is reported by its path, spelled as in AREAS.BBS. BOTH is missing
  // because its directory won and holds no message to rewrite; PASS is missing because passthrough
  // areas need /#.
  EXPECT_EQ(read_file(d / "REPORT.TXT"), "GENERAL\r\nLINUX\r\nc:\\fido\\jam\\Dos\r\n");

  // Passthrough lines with /#, and the toss log by tag and by path.
  write_jam(d / "cdrive/FIDO/JAM/linux", base);
  // Both bases were rewritten by the first run and are put back, so that the second run meets new
  // messages again. PASS was not touched and needs no reset.
  write_jam(d / "cdrive/FIDO/JAM/DOS", base, true);
  // The toss log names one area by tag and one by path. The path differs in case from the line in
  // AREAS.BBS and must match all the same.
  write_file(d / "TOSS.LOG", "PASS\r\nC:\\FIDO\\JAM\\DOS\r\n");
  r = run_vornikal(d.path, {"/Q", "/#", "/FTOSS.LOG", "/EREPORT.TXT"}, {env});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  // LINUX has a new message again but is not in the toss log, so it must stay as it was.
  expect_base(d / "cdrive/FIDO/JAM/linux", base);
  expect_base(d / "cdrive/FIDO/JAM/DOS", want);
  expect_base(d / "cdrive/FIDO/JAM/PASS", want);
  // The order is that of AREAS.BBS, not of the toss log, and nothing from the first run's report
  // is left in the file.
  EXPECT_EQ(read_file(d / "REPORT.TXT"), "c:\\fido\\jam\\Dos\r\nPASS\r\n");
}

// One patch of a good base. The bytes replace as many as they have, so no file changes its length
// and the offsets of the others hold.
struct damage_case {
  const char* name;
  std::size_t file;  // 0 .jhr, 1 .jdt, 2 .jdx
  std::size_t at;    // byte offset
  std::string bytes;
  std::string warning;  // empty: the second message is rewritten, nothing said
};

// The byte order of numbers in JAM files, lowest byte first: 0x10000 gives 00 00 01 00.
std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

TEST(JamRun, BadBasesAreLeftAloneWithAWarning) {
  jam_base_plan plan;
  plan.messages = {local("First.\r" + old_tail), local("Second.\r" + old_tail)};
  jam_files good = build_jam(plan);
  // The header offset of message 1. The patches below add to it the place of a field: 8 for the
  // subfield length, 60 for the text offset, 64 for the text length, and 76 + 4 for the length in
  // the first subfield, which follows the 76-byte fixed header.
  std::uint32_t first = good.header_offsets[0];
  const std::string base_warning = "Warning: JAM message JAM\\LINUX#1 is damaged (";
  // In the index, byte 4 is the header offset of the first record, after its CRC. The last case
  // guards against a sum that wraps: the text is 53 bytes long, and 0xFFFFFFF0 + 53 in 32 bits is
  // 37, which would look like a place inside the file.
  const damage_case cases[] = {
      {"base signature", 0, 0, "JAN",
       "Warning: JAM\\LINUX is no JAM base (wrong signature); area skipped.\n"},
      {"index past the header file", 2, 4, le32(0x10000),
       base_warning + "index points outside the header file); left unchanged.\n"},
      {"index into the base header", 2, 4, le32(0x80),
       base_warning + "index points outside the header file); left unchanged.\n"},
      {"header signature", 0, first, "XAM",
       base_warning + "header without JAM signature); left unchanged.\n"},
      {"subfields past the file", 0, first + 8, le32(0x10000),
       base_warning + "subfields outside the header file); left unchanged.\n"},
      {"subfield longer than its header", 0, first + 76 + 4, le32(0x81),
       base_warning + "subfield longer than its header); left unchanged.\n"},
      {"text past the text file", 0, first + 64, le32(0x10000),
       base_warning + "text outside the text file); left unchanged.\n"},
      {"text offset past the text file", 0, first + 60, le32(0xFFFFFFF0),
       base_warning + "text outside the text file); left unchanged.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir d;
    jam_files bad = good;
    std::string* file = c.file == 0 ? &bad.jhr : c.file == 1 ? &bad.jdt : &bad.jdx;
    file->replace(c.at, c.bytes.size(), c.bytes);
    write_system(d, plan);
    // Overwrites the good base that write_system has just written; the configuration and areas
    // file from it stay.
    write_jam(d / "JAM/linux", bad);
    run_result r = run_vornikal(d.path, {"/Q"});
    // Work left undone: exit code 3, and the count of it on the last line.
    bool whole_base = c.file == 0 && c.at == 0;
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.err, c.warning + (whole_base ? "Warning: messages left unchanged: 0; areas not "
                                               "read: 1.\n"
                                             : "Warning: messages left unchanged: 1; areas not "
                                               "read: 0.\n"));
    if (whole_base) {
      expect_base(d / "JAM/linux", bad);
    } else {
      // The other message is still rewritten.
      expect_base(d / "JAM/linux",
                  with_mod_counter(with_new_text(bad, 1, "Second.\r" + new_tail), 1));
    }
  }

  // A base missing a file, and a file that is no regular file.
  temp_dir d;
  write_system(d, plan);
  // With the file gone, the warning shows its name in the upper case of the areas line. When a
  // FIFO of the lower-case name takes its place, the warning shows the name found on disk.
  unlink((d / "JAM/linux.jdx").c_str());
  const std::string not_read = "Warning: messages left unchanged: 0; areas not read: 1.\n";
  run_result r = run_vornikal(d.path, {"/Q"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.err, "Warning: cannot open JAM base JAM\\LINUX; area skipped.\n  " + d.path +
                       "/JAM/LINUX.JDX: No such file or directory\n" + not_read);
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": a FIFO";
  // Opening a FIFO just to read waits until someone opens it to write, so a run that did not look
  // at the file's type first could hang here.
  ASSERT_EQ(mkfifo((d / "JAM/linux.jdx").c_str(), 0600), 0);
  r = run_vornikal(d.path, {"/Q"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.err, "Warning: cannot open JAM base JAM\\LINUX; area skipped.\n  " + d.path +
                       "/JAM/linux.jdx: not a regular file\n" + not_read);
  EXPECT_EQ(read_file(d / "JAM/linux.jhr"), good.jhr);
}

TEST(JamRun, TextPastTheEndOfTheTextFileAtLoadIsDamagedWhateverTheRunAppends) {
  temp_dir d;
  jam_base_plan plan;
  plan.messages = {local("First.\r" + old_tail), local("Second.\r" + old_tail)};
  jam_files good = build_jam(plan);
  // The second text runs 20 bytes past the end of .JDT, where the first
  // message's new text goes.
  jam_files bad = good;
  // The real text is 54 bytes and the header claims 74. Once the first message's new text is
  // appended, those 20 bytes would exist, so the check must use the length the file had at load.
  const std::string second = "Second.\r" + old_tail;
  bad.jhr.replace(good.header_offsets[1] + 64, 4,
                  le32(static_cast<std::uint32_t>(second.size() + 20)));
  write_system(d, plan);
  write_jam(d / "JAM/linux", bad);
  run_result r = run_vornikal(d.path, {"/Q"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.err,
            "Warning: JAM message JAM\\LINUX#2 is damaged (text outside the text file); left "
            "unchanged.\n"
            "Warning: messages left unchanged: 1; areas not read: 0.\n");
  expect_base(d / "JAM/linux", with_mod_counter(with_new_text(bad, 0, "First.\r" + new_tail), 1));
}

// Hundreds of new texts go out in batches, bounded by their bytes and by
// their number, with a text larger than a batch, moved headers and a
// damaged message among them: the base ends as one write per message in
// their order leaves it, and the run log names them in that order, the
// damaged one's warning in its place.
TEST(JamRun, BatchedTextsLeaveTheBytesOfOneWritePerMessage) {
  temp_dir d;
  jam_base_plan plan;
  constexpr std::size_t count = 420;
  // Neither position falls on a foreign message or one for Sysop, so the large text is a plain
  // rewrite and the damaged message would be rewritten if its text could be read.
  constexpr std::size_t large = 151, damaged = 205;
  for (std::size_t n = 0; n < count; ++n) {
    // Small texts from 250 on: more of them than a batch takes.
    std::size_t size = n == large ? 40000 : n >= 250 ? 40 : 20 + (n * 37) % 900;
    jam_message_plan m = local(body(size) + old_tail);
    // Every ninth message is foreign and stays, some of those for Sysop among them, such as n =
    // 31. The message is built anew here, so the recipient has to be set after this line. In all,
    // 47 are foreign and one is damaged, which leaves 372 to rewrite.
    if (n % 9 == 4) m = local(body(size) + "--- Opus\r * Origin: Far (1:100/1)\r", "1:100/1");
    if (n % 7 == 3) m.receiver = "Sysop";
    plan.messages.push_back(m);
  }
  jam_files good = build_jam(plan);
  // Its text starts past the end of .JDT.
  jam_files bad = good;
  // The text offset becomes the length of .JDT plus one, so the text is outside the file even
  // before its length is added.
  bad.jhr.replace(good.header_offsets[damaged] + 60, 4,
                  le32(static_cast<std::uint32_t>(good.jdt.size() + 1)));
  write_system(d, plan);
  write_jam(d / "JAM/linux", bad);
  run_result r = run_vornikal(d.path, {"/Q", "/S", "--log=run.log"});
  EXPECT_EQ(r.exit_code, 4);
  const std::string warning = "Warning: JAM message JAM\\LINUX#" + std::to_string(damaged + 1) +
                              " is damaged (text outside the text file); left unchanged.";
  EXPECT_EQ(r.err, warning + "\nWarning: messages left unchanged: 1; areas not read: 0.\n");

  // Built by one replacement after another in message order, since where each new text or moved
  // header lands depends on those before it. The events are gathered in the same pass, with the
  // damaged message's warning between its neighbours.
  jam_files want = bad;
  std::vector<std::string> events;
  for (std::size_t n = 0; n < count; ++n) {
    const jam_message_plan& m = plan.messages[n];
    if (n == damaged) events.push_back(warning);
    if (n == damaged || m.oaddress != "2:270/17") continue;
    // The old tail is cut off by its length and the new one put in its place. This holds for each
    // message that gets here, as foreign ones, with their other tail, are passed over above.
    const std::string text = m.text.substr(0, m.text.size() - old_tail.size()) + new_tail;
    want = m.receiver == "Sysop" ? with_new_recipient(want, n, text, "Jane Sysop")
                                 : with_new_text(want, n, text);
    events.push_back("Rewritten: JAM\\LINUX#" + std::to_string(n + 1) + ", area LINUX");
  }
  expect_base(d / "JAM/linux", with_mod_counter(want, 1));
  std::vector<std::string> logged;
  const std::string log = read_file(d / "run.log");
  // Goes through the log line by line; a last line without a line end is taken too. The text after
  // the first "] " is the event without its date, time and process number.
  for (std::size_t at = 0, end; at < log.size(); at = end + 1) {
    end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    const std::size_t event = line.find("] ");
    if (event == std::string::npos) continue;
    const std::string what = line.substr(event + 2);
    // Keeps rewrites and warnings about a single message. The closing warning with the counts
    // begins "Warning: messages" and is left out.
    if (what.rfind("Rewritten: ", 0) == 0 || what.rfind("Warning: JAM", 0) == 0)
      logged.push_back(what);
  }
  EXPECT_EQ(logged, events);
}

TEST(JamRun, HeaderFileThatIsNoRegularFileIsNamedAndTheAreaSkipped) {
  struct odd_case {
    const char* name;
    void (*make)(const std::string& path);
    std::string hint;  // empty: no base there, nothing said
    bool posix_only;   // a FIFO or link wine shows otherwise than Windows would
  };
  // Each function puts something else in the place of the .jhr; the last leaves the place empty. A
  // missing header file means there is no base, so that run ends with 0 and says nothing, while an
  // odd file there is named in a warning.
  const odd_case cases[] = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "not a regular file", true},
      {"link that points nowhere",
       [](const std::string& p) { ASSERT_EQ(symlink("NOWHERE.JHR", p.c_str()), 0); },
       "a symbolic link that points nowhere; not followed", true},
      {"directory", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); },
       "Is a directory", false},
      {"missing", [](const std::string&) {}, "", false},
  };
  jam_base_plan plan;
  plan.messages = {local("Hello.\r" + old_tail)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Goes on to the next case instead of ending the test, so the directory and the missing file
    // are still tested under an emulator. The skip is reported after the loop.
    if (c.posix_only && under_emulator()) continue;
    temp_dir d;
    jam_files files = write_system(d, plan);
    unlink((d / "JAM/linux.jhr").c_str());
    c.make(d / "JAM/linux.jhr");
    run_result r = run_vornikal(d.path, {"/Q"});
    if (c.hint.empty()) {
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.exit_code, 4);
      EXPECT_EQ(r.err, "Warning: cannot open JAM base JAM\\LINUX; area skipped.\n  " + d.path +
                           "/JAM/" + shown_name("linux.jhr", "LINUX.JHR") + ": " + c.hint +
                           "\nWarning: messages left unchanged: 0; areas not read: 1.\n");
    }
    // The other two files must stay as they were, whatever stands in the place of the header file.
    EXPECT_EQ(read_file(d / "JAM/linux.jdt"), files.jdt);
    EXPECT_EQ(read_file(d / "JAM/linux.jdx"), files.jdx);
  }
  if (under_emulator())
    GTEST_SKIP() << emulator_skip << ": a FIFO and a link that points nowhere, made by the test";
}

TEST(JamRun, BaseLockedByAnotherProcessStaysAsItWas) {
  temp_dir d;
  jam_base_plan plan;
  plan.messages = {local("Hello.\r" + old_tail)};
  jam_files before = write_system(d, plan, "JAM\\LINUX LINUX\r\nJAM\\OTHER OTHER\r\n");
  // A second base that nobody locks, with the same bytes, shows that the run goes on past the
  // locked one.
  write_jam(d / "JAM/other", before);

  // A second process holds the JAM lock, as the tosser does while it works.
  int ready[2];
  // The child reports over this pipe whether it has the lock. Without waiting for it, the run
  // could reach the base first and rewrite it.
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    int fd = open((d / "JAM/linux.jhr").c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // One byte from the start of the .jhr is the range other JAM programs lock, jam_tool among
    // them, so a lock on it conflicts with theirs.
    lock.l_len = 1;
    char ok = fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    // The lock lasts just as long as the process that holds it, so the child stays here until the
    // parent kills it after the run.
    pause();
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  run_result r = run_vornikal(d.path, {"/Q", "/EREPORT.TXT"});
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);

  EXPECT_EQ(r.exit_code, 3);
  // The one new message in the locked base is counted as left unchanged, and the area does not
  // count as unread.
  EXPECT_EQ(r.err,
            "Warning: JAM base JAM\\LINUX is locked by another program; left unchanged.\n"
            "Warning: messages left unchanged: 1; areas not read: 0.\n");
  expect_base(d / "JAM/linux", before);
  expect_base(d / "JAM/other",
              with_mod_counter(with_new_text(before, 0, "Hello.\r" + new_tail), 1));
  // Both areas are reported, the locked one too.
  EXPECT_EQ(read_file(d / "REPORT.TXT"), "LINUX\r\nOTHER\r\n");
}

}  // namespace

namespace {

TEST(JamRun, DryRunShowsTheNewTailAndWritesNothing) {
  temp_dir d;
  jam_base_plan plan;
  jam_message_plan to_sysop = local("Hello.\r" + old_tail);
  to_sysop.receiver = "Sysop";
  // The second message has another product's tear line and is guarded from a rewrite, so the
  // summary counts one message and not two.
  plan.messages = {to_sysop, local("Other.\r--- GoldED\r * Origin: Old (2:270/17)\r")};
  jam_files before = write_system(d, plan);
  run_result r = run_vornikal(d.path, {"/Q", "/S", "--dry-run"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  // The old and new tail are shown with each CR written out as \r, and they appear although /Q is
  // given. The change of recipient under /S is not listed.
  EXPECT_EQ(r.out, banner_text +
                       "Would rewrite JAM\\LINUX#1\n"
                       "  - --- Opus 1.03b\\r * Origin: Old text (2:270/17)\\r\n"
                       "  + --- Opus 1.03b & Vornikal " VORNIKAL_VERSION
                       "\\r * Origin: Sample Board "
                       "(2:270/17)\\r\n"
                       "Would rewrite 1 messages in 1 areas.\n");
  expect_base(d / "JAM/linux", before);
}

}  // namespace
