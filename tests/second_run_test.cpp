// A second run changes nothing: for every option set, two runs in a row
// leave exactly the bytes one run leaves, in *.MSG areas, JAM and Squish
// bases alike, and the second run rewrites, counts and lists nothing.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/jam_fixture.h"
#include "support/run_fixture.h"
#include "support/run_vornikal.h"
#include "support/squish_fixture.h"
#include "vornikal_version.h"

using namespace run_fixture;

namespace {

const std::string seen = "SEEN-BY: 270/17 18\r\x01PATH: 270/17\r";

// One message of every kind the tail rules tell apart, as an editor stores
// its text (CR line ends); `to` is the recipient, `from_own` whether the
// header and OADDRESS name 2:270/17.
struct message_kind {
  const char* name;
  std::string text;
  bool from_own = true;
  std::string to = "All";
};

std::vector<message_kind> every_kind() {
  const std::string origin = " * Origin: Old text (2:270/17)\r";
  return {
      {"opus tear", "Hello.\r--- Opus 1.03b\r" + origin + seen},
      {"bare tear", "Hello.\r---\r" + origin + seen},
      {"no tear", "Hello.\r" + origin + seen},
      {"other tear", "Hello.\r--- GoldED+ 1.1.5\r" + origin + seen},
      {"tear with a blank", "Hello.\r--- \r" + origin + seen},
      {"two tears", "Hello.\r--- GoldED\rquoted\r---\r" + origin + seen},
      {"origin without the address", "Hello.\r---\r * Origin: Old (2:270/99)\r" + seen},
      {"to the sysop", "Hello.\r---\r" + origin + seen, true, "Sysop"},
      {"no origin", "Hello.\r--- Opus 1.03b\r" + seen},
      {"long tear", "Hello.\r--- Opus " + std::string(130, 't') + "\r" + origin + seen},
      {"long origin", "Hello.\r---\r * Origin: " + std::string(120, 'o') + " (2:270/17)\r" + seen},
      {"origin after the kept lines",
       "Hello.\r---\r" + origin + seen + " * Origin: Again (2:270/17)\r"},
      {"long kept line", "Hello.\r---\r" + origin + "SEEN-BY: " + std::string(150, '1') + "\r"},
      {"kept line of 99", "Hello.\r---\r" + origin + std::string(99, 'k') + "\r"},
      {"CR LF line ends", "Hello.\r\n--- Opus 1.03b\r\n" + origin + "\n" + seen},
      {"tear after the origin", "Hello.\r" + origin + "--- Opus\r" + seen},
      {"origin in capitals", "Hello.\r---\r * ORIGIN: Old text (2:270/17)\r" + seen},
      {"done already", "Hello.\r--- Opus 1.03b & Vornikal " VORNIKAL_VERSION
                       "\r\n * Origin: Sample Board (2:270/17)\r\n" +
                           seen},
      {"foreign", "Hi.\r--- Opus 1.03b\r * Origin: Far (1:100/1)\r" + seen, false},
  };
}

const std::string config_without_origin = "NODE 2:270/17\r\nAKA 2:270/18\r\n";

// A system with one *.MSG area, one JAM base and one Squish base holding
// every kind.
void write_system(const temp_dir& d, const std::string& configuration) {
  write_file(d / "CONFIG.ZEZ", configuration);
  write_file(d / "AREAS.BBS", "Sample Board ! Jane Sysop\r\nECHO\\A A\r\nJAM\\B B\r\n$SQ\\C C\r\n");
  write_file(d / "ECHO/A/1.MSG", high_water_bytes(1));
  jam_base_plan plan;
  squish_base_plan squish;
  int number = 2;
  for (const message_kind& m : every_kind()) {
    header_fields h = m.from_own ? own_header() : foreign_header();
    h.to = m.to;
    write_file(d / ("ECHO/A/" + std::to_string(number++) + ".MSG"),
               message_bytes(h, m.text + std::string(1, '\0')));
    jam_message_plan j;
    j.oaddress = m.from_own ? "2:270/17" : "1:100/1";
    j.receiver = m.to;
    j.text = m.text;
    plan.messages.push_back(j);
    squish_message_plan q;
    q.orig_net = m.from_own ? 270 : 100;
    q.orig_node = m.from_own ? 17 : 1;
    q.to = m.to;
    q.text = m.text;
    squish.messages.push_back(q);
  }
  write_jam(d / "JAM/b", build_jam(plan));
  write_squish(d / "SQ/c", build_squish(squish));
}

struct option_set {
  const char* name;
  std::vector<std::string> options;
  bool origin_in_config = true;
};

const std::string long_name = std::string(120, 'N');

const std::vector<option_set> option_sets = {
    {"defaults", {}},
    {"/T0", {"/T0"}},
    {"/T1", {"/T1"}},
    {"/T2", {"/T2"}},
    {"/T2 with a name", {"/T2Name"}},
    {"/T3", {"/T3"}},
    {"/T4 with a name", {"/T4Name"}},
    {"/T5 with a name", {"/T5Name"}},
    {"/T6 with a name", {"/T6Name"}},
    {"/T7 with a name", {"/T7Name"}},
    {"/T8 with a name", {"/T8Name"}},
    {"/T5 with a long name", {"/T5" + long_name}},
    {"/T7 with a long name", {"/T7" + long_name}},
    {"/G", {"/G"}},
    {"/G1", {"/G1"}},
    {"/G1 /T7", {"/G1", "/T7Name"}},
    {"/I", {"/I"}},
    {"/S", {"/S"}},
    {"/S /G /T1", {"/S", "/G", "/T1"}},
    {"no origin line", {}, false},
    {"no origin line, /G1 /T1", {"/G1", "/T1"}, false},
    {"/O without an origin in the configuration", {"/O2:270/18"}, false},
};

std::vector<std::string> with(std::vector<std::string> options,
                              const std::vector<std::string>& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

}  // namespace

TEST(SecondRun, ChangesNothingForEveryOptionSet) {
  for (const option_set& set : option_sets) {
    SCOPED_TRACE(set.name);
    temp_dir d;
    write_system(d, set.origin_in_config ? config : config_without_origin);
    run_result first = run_vornikal(d.path, with(set.options, {"/Q"}));
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const std::map<std::string, std::string> after_one = tree_files(d);
    const std::map<std::string, std::string> before_one = [&] {
      temp_dir pristine;
      write_system(pristine, set.origin_in_config ? config : config_without_origin);
      return tree_files(pristine);
    }();
    ASSERT_NE(after_one, before_one) << "the first run changed nothing";
    for (const char* base : {"ECHO/", "JAM/", "SQ/"}) {
      bool changed = false;
      for (const auto& [path, bytes] : after_one) {
        if (path.starts_with(base) && before_one.count(path) && before_one.at(path) != bytes)
          changed = true;
      }
      EXPECT_TRUE(changed) << "the first run changed nothing in " << base;
    }

    run_result dry = run_vornikal(d.path, with(set.options, {"/Q", "--dry-run"}));
    EXPECT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_NE(dry.out.find("Would rewrite 0 messages in 0 areas.\n"), std::string::npos) << dry.out;

    run_result second = run_vornikal(d.path, with(set.options, {"/Q", "--log=run.log"}));
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.err, "");
    std::map<std::string, std::string> after_two = tree_files(d);
    const std::string log = after_two["run.log"];
    after_two.erase("run.log");
    EXPECT_NE(log.find(", 0 rewritten,"), std::string::npos) << log;
    for (const auto& [path, bytes] : after_one) {
      EXPECT_EQ(show_bytes(after_two[path]), show_bytes(bytes)) << path;
    }
    EXPECT_EQ(after_two.size(), after_one.size());
  }
}

// A message done already is no reason to name its area in the report; a
// message that is not new enough to be looked at still is, as before.
TEST(SecondRun, AreasWithOnlyDoneMessagesAreNotReported) {
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS", "Sample Board ! Jane Sysop\r\nECHO\\DONE DONE\r\nECHO\\NEW NEW\r\n");
  write_file(d / "ECHO/DONE/2.MSG", rewritten("Sample Board (2:270/17)"));
  write_file(d / "ECHO/NEW/2.MSG", own_message());
  run_result r = run_vornikal(d.path, {"/Ereport.txt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(d / "REPORT.TXT"), "NEW\r\n");
  // The progress line of the done message is still ended before the next area.
  EXPECT_NE(r.out.find("\rProcessing ECHO\\DONE\\2.MSG     \n---\n"), std::string::npos)
      << show_bytes(r.out);
  r = run_vornikal(d.path, {"/Ereport.txt"});
  EXPECT_EQ(read_file(d / "REPORT.TXT"), "");
}

// Where a run would leave a tail that the next run reads differently, the
// message is left as it is: an origin line among the kept lines becomes the
// origin line of the next run once this run writes none of its own.
TEST(SecondRun, AnOriginLineAmongTheKeptLinesIsLeftWhereNoOriginLineIsWritten) {
  const std::string text =
      "Hello.\r---\r * Origin: Old (2:270/17)\r" + seen + " * Origin: Again (2:270/17)\r";
  for (const option_set& set :
       std::vector<option_set>{{"no origin line", {}, false}, {"/T0", {"/T0"}}, {"/T2", {"/T2"}}}) {
    SCOPED_TRACE(set.name);
    temp_dir d;
    write_file(d / "CONFIG.ZEZ", set.origin_in_config ? config : config_without_origin);
    write_file(d / "AREAS.BBS", "Sample Board ! Jane Sysop\r\nECHO\\A A\r\n");
    const std::string message = message_bytes(own_header(), text + std::string(1, '\0'));
    write_file(d / "ECHO/A/2.MSG", message);
    run_result r = run_vornikal(d.path, with(set.options, {"/Q"}));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(show_bytes(read_file(d / "ECHO/A/2.MSG")), show_bytes(message));
  }
  // With an origin line written, the kept one stays behind it.
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS", "Sample Board ! Jane Sysop\r\nECHO\\A A\r\n");
  write_file(d / "ECHO/A/2.MSG", message_bytes(own_header(), text + std::string(1, '\0')));
  ASSERT_EQ(run_vornikal(d.path, {"/Q"}).exit_code, 0);
  EXPECT_EQ(show_bytes(read_file(d / "ECHO/A/2.MSG")),
            show_bytes(message_bytes(own_header(),
                                     "Hello.\r--- Opus 1.03b & Vornikal " VORNIKAL_VERSION "\r\n"
                                     " * Origin: Sample Board (2:270/17)\r\n"
                                     "SEEN-BY: 270/17 18\r\n\x01PATH: 270/17\r\n"
                                     " * Origin: Again (2:270/17)\r\n" +
                                         std::string(1, '\0'))));
}

// A lone CR in the origin text (text mode keeps it) would end the origin
// line inside the message: the text is taken up to it.
TEST(SecondRun, TheOriginTextEndsAtALoneCR) {
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "ECHO/A/2.MSG", own_message());
  write_file(d / "ECHO/B/2.MSG", own_message());
  write_file(d / "ECHO/B/ORIGIN.000", "Own\rtext\r\nsecond line\r\n");
  write_file(d / "AREAS.BBS", "Sample\rBoard ! Jane Sysop\r\nECHO\\A A\r\nECHO\\B B\r\n");
  ASSERT_EQ(run_vornikal(d.path, {"/Q"}).exit_code, 0);
  EXPECT_EQ(show_bytes(read_file(d / "ECHO/A/2.MSG")), show_bytes(rewritten("Sample (2:270/17)")));
  EXPECT_EQ(show_bytes(read_file(d / "ECHO/B/2.MSG")), show_bytes(rewritten("Own (2:270/17)")));
  const std::map<std::string, std::string> once = tree_files(d);
  ASSERT_EQ(run_vornikal(d.path, {"/Q"}).exit_code, 0);
  EXPECT_EQ(tree_files(d), once);
}

// The signature goes on once, whatever tear line already carries it.
TEST(SecondRun, ATearLineIsSignedOnce) {
  const std::string signed_tear = "--- GoldED & Vornikal " VORNIKAL_VERSION;
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS", "Sample Board ! Jane Sysop\r\nECHO\\A A\r\n");
  // Signed, but with another origin line: rewritten, and not signed again.
  write_file(d / "ECHO/A/2.MSG", own_message(signed_tear));
  ASSERT_EQ(run_vornikal(d.path, {"/Q", "/G"}).exit_code, 0);
  EXPECT_EQ(show_bytes(read_file(d / "ECHO/A/2.MSG")),
            show_bytes(rewritten("Sample Board (2:270/17)", signed_tear)));
}
