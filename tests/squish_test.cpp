// Whole runs on Squish bases built in code: which messages are new and own,
// where a new text goes wherever the message stands, the tail rules on
// Squish texts, /S, mixed areas files, what the run reports, bad bases, a
// base another process holds locked and one the user may not write. Both
// files of a base are compared whole, against the base with each rewrite
// applied in the order the run makes them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/jam_fixture.h"
#include "support/other_user.h"
#include "support/record_lock_holder.h"
#include "support/run_fixture.h"
#include "support/run_vornikal.h"
#include "support/squish_fixture.h"
#include "vornikal_version.h"

namespace {

using namespace run_fixture;

const std::string areas_header = "Sample Board ! Jane Sysop\r\n";
const std::string old_tail = "--- Opus 1.03b\r * Origin: Old text (2:270/17)\r";
const std::string new_tail =
    "--- Opus 1.03b & Vornikal " VORNIKAL_VERSION "\r * Origin: Sample Board (2:270/17)\r";

squish_message_plan local(const std::string& text, std::uint16_t net = 270,
                          std::uint16_t node = 17) {
  squish_message_plan m;
  m.orig_net = net;
  m.orig_node = node;
  m.text = text;
  return m;
}

// `files` after message `n` (from 0) got `text`, as the format's writes make it.
squish_files rewritten(const squish_files& files, std::size_t n, const std::string& text) {
  std::vector<squish_write> writes;
  EXPECT_TRUE(squish_rewrite_writes(files.sqd, files.sqi, n, text, writes)) << "message " << n;
  return with_writes(files, writes, writes.size());
}

void expect_base(const std::string& base, const squish_files& want) {
  squish_files got = read_squish(base);
  EXPECT_EQ(bytes_difference(got.sqd, want.sqd), "") << base << ".sqd";
  EXPECT_EQ(bytes_difference(got.sqi, want.sqi), "") << base << ".sqi";
}

// A system with one Squish base SQ\LINUX holding `plan`.
squish_files write_system(const temp_dir& d, const squish_base_plan& plan,
                          const std::string& areas = "$SQ\\LINUX LINUX\r\n") {
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS", areas_header + areas);
  squish_files files = build_squish(plan);
  write_squish(d / "SQ/linux", files);
  return files;
}

TEST(SquishRun, NewMeansLocalNotSentNotLockedAndOwnMeansOrigin) {
  temp_dir d;
  squish_base_plan plan;
  plan.messages = {
      local("Own.\r" + old_tail),
      local("Foreign.\r" + old_tail, 100, 1),
      local("Sent.\r" + old_tail),
      local("Locked.\r" + old_tail),
      local("Tossed.\r" + old_tail),
      local("Also own.\r--- Opus 1.03b\r * Origin: Old text (2:270/18)\r", 270, 18),
  };
  plan.messages[2].attr |= squish_sent;
  plan.messages[3].attr |= squish_locked;
  plan.messages[4].attr = squish_uid;
  squish_files before = write_system(d, plan);
  run_result r = run_vornikal(d.path, {"/Q"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, banner_text);
  squish_files want = rewritten(before, 0, "Own.\r" + new_tail);
  want = rewritten(want, 5, "Also own.\r" + new_tail);
  expect_base(d / "SQ/linux", want);
}

// `first_line` followed by the new default tail.
std::string with_new_tail(const std::string& first_line) {
  return first_line + new_tail;
}

// `count` own new messages whose old tail a default run rewrites.
squish_base_plan own_plan(std::size_t count) {
  squish_base_plan plan = squish_plan(count);
  for (squish_message_plan& m : plan.messages) m.text = "Hello.\r" + old_tail;
  return plan;
}

// Each message of `files` read by its index record and both ways along the
// links: the same frame every way, holding `texts[n]`.
void expect_readable(const squish_files& files, const std::vector<std::string>& texts) {
  for (std::size_t n = 0; n < texts.size(); ++n) {
    SCOPED_TRACE("message " + std::to_string(n + 1));
    squish_read_back by_index = read_squish_message(files, n, squish_way::by_index);
    ASSERT_TRUE(by_index.found);
    EXPECT_EQ(show_bytes(by_index.text), show_bytes(texts[n]));
    for (squish_way way : {squish_way::forward, squish_way::backward}) {
      squish_read_back linked = read_squish_message(files, n, way);
      ASSERT_TRUE(linked.found);
      EXPECT_EQ(linked.frame, by_index.frame);
    }
  }
}

struct rewrite {
  std::size_t n;     // from 0
  std::string text;  // as stored, a closing NUL included
};

struct place_case {
  const char* name;
  std::function<void(squish_base_plan&)> shape;  // on three own new messages
  std::vector<rewrite> rewrites;                 // in the run's order
};

// Messages 1-3 hold "One.", "Two.", "Three." with the old tail; a case
// makes some of them tossed ones, adds free frames, control info, NULs.
TEST(SquishRun, ANewTextGoesToTheEndWhereverTheMessageStands) {
  auto tossed = [](squish_base_plan& p, std::vector<std::size_t> which) {
    for (std::size_t n : which) p.messages[n].attr = squish_uid;
  };
  const std::string nul(1, '\0');
  const place_case cases[] = {
      {"only message",
       [](squish_base_plan& p) { p.messages.resize(1); },
       {{0, with_new_tail("One.\r")}}},
      {"first",
       [&](squish_base_plan& p) {
         tossed(p, {1, 2});
       },
       {{0, with_new_tail("One.\r")}}},
      {"middle",
       [&](squish_base_plan& p) {
         tossed(p, {0, 2});
       },
       {{1, with_new_tail("Two.\r")}}},
      {"last",
       [&](squish_base_plan& p) {
         tossed(p, {0, 1});
       },
       {{2, with_new_tail("Three.\r")}}},
      // The first old frame makes the free chain; the later ones stay off it.
      {"every one",
       [](squish_base_plan&) {},
       {{0, with_new_tail("One.\r")},
        {1, with_new_tail("Two.\r")},
        {2, with_new_tail("Three.\r")}}},
      {"free chain of one left as it is",
       [&](squish_base_plan& p) {
         tossed(p, {0, 2});
         p.free_after = 300;
       },
       {{1, with_new_tail("Two.\r")}}},
      {"free chain of two, one between the messages, left as it is",
       [&](squish_base_plan& p) {
         tossed(p, {1, 2});
         p.messages[1].free_before = 40;
         p.free_after = 2000;
       },
       {{0, with_new_tail("One.\r")}}},
      {"last, a free chain",
       [&](squish_base_plan& p) {
         tossed(p, {0, 1});
         p.messages[2].free_before = 64;
       },
       {{2, with_new_tail("Three.\r")}}},
      {"only message, a free chain",
       [](squish_base_plan& p) {
         p.messages.resize(1);
         p.messages[0].free_before = 500;
       },
       {{0, with_new_tail("One.\r")}}},
      {"control info with a NUL inside clen",
       [&](squish_base_plan& p) {
         tossed(p, {1, 2});
         p.messages[0].control_nul = true;
       },
       {{0, with_new_tail("One.\r")}}},
      {"no control info",
       [&](squish_base_plan& p) {
         tossed(p, {0, 2});
         p.messages[1].control = "";
       },
       {{1, with_new_tail("Two.\r")}}},
      {"text ending in a NUL keeps one",
       [&](squish_base_plan& p) {
         tossed(p, {1, 2});
         p.messages[0].text_nul = true;
       },
       {{0, with_new_tail("One.\r") + nul}}},
      {"text ending in a NUL before an older text's leftovers",
       [&](squish_base_plan& p) {
         tossed(p, {0, 1});
         p.messages[2].text = "Three.\r" + old_tail + nul + "ld text (2:270/17)\rSEEN-BY: 1/2\r";
       },
       {{2, with_new_tail("Three.\r") + nul}}},
      {"slack in the frame",
       [&](squish_base_plan& p) {
         tossed(p, {0, 2});
         p.messages[1].slack = 77;
       },
       {{1, with_new_tail("Two.\r")}}},
      // Past end_frame lies no base: the new frame goes at end_frame and over
      // what is there, the rest stays.
      {"bytes past end_frame",
       [&](squish_base_plan& p) {
         tossed(p, {1, 2});
         p.tail = 1000;
       },
       {{0, with_new_tail("One.\r")}}},
      {"blank index records after a kill",
       [&](squish_base_plan& p) {
         tossed(p, {1, 2});
         p.blank_records = 2;
       },
       {{0, with_new_tail("One.\r")}}},
      // Neither the UMSGIDs nor the high-water mark decide what is new.
      {"UMSGIDs with gaps, a high-water mark",
       [&](squish_base_plan& p) {
         p.messages[0].umsgid = 7;
         p.messages[1].umsgid = 0x10203;
         p.messages[2].umsgid = 0x80000000;
         p.high_water = 0x10203;
         tossed(p, {0});
       },
       {{1, with_new_tail("Two.\r")}, {2, with_new_tail("Three.\r")}}},
  };
  for (const place_case& c : cases) {
    SCOPED_TRACE(c.name);
    squish_base_plan plan = squish_plan(3);
    plan.messages[0].text = "One.\r" + old_tail;
    plan.messages[1].text = "Two.\r" + old_tail;
    plan.messages[2].text = "Three.\r" + old_tail;
    c.shape(plan);
    temp_dir d;
    const squish_files before = write_system(d, plan);
    run_result r = run_vornikal(d.path, {"/Q"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, banner_text);
    squish_files want = before;
    std::vector<std::string> texts;
    for (const squish_message_plan& m : plan.messages)
      texts.push_back(m.text.substr(0, m.text.find('\0')));
    for (const rewrite& w : c.rewrites) {
      want = with_moved_message(want, w.n, w.text);
      texts[w.n] = w.text.substr(0, w.text.find('\0'));
    }
    expect_base(d / "SQ/linux", want);
    const squish_files after = read_squish(d / "SQ/linux");
    expect_readable(after, texts);
    // The new frames are exactly as long as what they hold.
    for (const rewrite& w : c.rewrites) {
      squish_frame_header frame;
      ASSERT_TRUE(decode_squish_frame(after.sqd, after.frames[w.n], frame));
      EXPECT_EQ(frame.frame_length, frame.msg_length);
    }
    // The run's writes leave a base the whole-base check finds sound.
    std::uint32_t where = 0;
    EXPECT_EQ(check_squish_base(after.sqd, after.sqi, where), squish_fault::none) << where;
  }
}

// The cases of JamRun.TailRulesAreTheSameOnJamTexts, on Squish texts: the
// sender is the XMSG's origin, line ends are CR, and an origin file beside
// the base gives its origin line.
TEST(SquishRun, TailRulesAreTheSameOnSquishTexts) {
  struct tail_case {
    const char* name;
    std::vector<std::string> options;
    std::uint16_t net, node;
    std::string text;
    std::string expected;  // empty: left as it was
    std::string origin_file = "";
  };
  const std::string origin = " * Origin: Sample Board (2:270/17)\r";
  const std::string signature = " & Vornikal " VORNIKAL_VERSION;
  const tail_case cases[] = {
      {"Opus tear", {}, 270, 17, "Hello.\r" + old_tail, "Hello.\r" + new_tail},
      {"bare tear",
       {},
       270,
       17,
       "Hello.\r---\r * Origin: Old (2:270/17)\r",
       "Hello.\r--- Opus 1.03b" + signature + "\r" + origin},
      {"no tear",
       {},
       270,
       17,
       "Hello.\r * Origin: Old (2:270/17)\r",
       "Hello.\r--- Opus 1.03b" + signature + "\r" + origin},
      {"other tear guarded",
       {},
       270,
       17,
       "Hello.\r--- GoldED+ 1.1.5\r * Origin: Old (2:270/17)\r",
       ""},
      {"other tear, /T1",
       {"/T1"},
       270,
       17,
       "Hello.\r--- GoldED+ 1.1.5\r * Origin: Old (2:270/17)\r",
       "Hello.\r--- GoldED+ 1.1.5\r" + origin},
      {"/T0 drops tear and origin",
       {"/T0"},
       270,
       17,
       "Hello.\r" + old_tail + "Kept line\r",
       "Hello.\rKept line\r"},
      {"/T5 renames",
       {"/T5GoldED"},
       270,
       17,
       "Hello.\r" + old_tail,
       "Hello.\r--- GoldED" + signature + "\r" + origin},
      {"/T2 renames and drops", {"/T2Mine"}, 270, 17, "Hello.\r" + old_tail, "Hello.\r"},
      {"/T4 keeps the tear's product",
       {"/T4"},
       270,
       17,
       "Hello.\r--- Opus 1.10\r * Origin: O (2:270/17)\r",
       "Hello.\r--- Opus 1.10" + signature + "\r" + origin},
      {"/T3 does not sign",
       {"/T3"},
       270,
       17,
       "Hello.\r" + old_tail,
       "Hello.\r--- Opus 1.03b\r" + origin},
      {"SEEN-BY and PATH kept",
       {},
       270,
       17,
       "Hello.\r" + old_tail + "SEEN-BY: 270/1 17 5555\r\x01PATH: 270/17 1\r",
       "Hello.\r" + new_tail + "SEEN-BY: 270/1 17 5555\r\x01PATH: 270/17 1\r"},
      {"LF line ends",
       {},
       270,
       17,
       "Hello.\n--- Opus 1.03b\n * Origin: Old (2:270/17)\n",
       "Hello.\n--- Opus 1.03b" + signature + "\r" + origin},
      {"no line end at the end",
       {},
       270,
       17,
       "Hello.\r--- Opus 1.03b\r * Origin: Old (2:270/17)",
       "Hello.\r" + new_tail},
      {"the last tear line counts",
       {},
       270,
       17,
       "Hello.\r--- GoldED\rquoted\r---\r * Origin: Old (2:270/17)\r",
       "Hello.\r--- GoldED\rquoted\r--- Opus 1.03b" + signature + "\r" + origin},
      {"origin without the own address",
       {},
       270,
       17,
       "Hello.\r--- Opus\r * Origin: Old (2:270/99)\r",
       ""},
      {"/I skips the address test",
       {"/I"},
       270,
       17,
       "Hello.\r--- Opus\r * Origin: Old (2:270/99)\r",
       "Hello.\r--- Opus" + signature + "\r" + origin},
      {"no origin line", {}, 270, 17, "Hello.\r--- Opus 1.03b\r", ""},
      {"other own address",
       {},
       270,
       18,
       "Hi.\r--- Opus\r * Origin: O (2:270/18)\r",
       "Hi.\r--- Opus" + signature + "\r" + origin},
      {"foreign without zonegate", {}, 100, 1, "Hi.\r--- Opus\r * Origin: Far (1:100/1)\r", ""},
      {"zonegate",
       {"/G"},
       100,
       1,
       "Hi.\r--- Opus\r * Origin: Far (1:100/1)\r",
       "Hi.\r--- Opus" + signature + "\r" + origin},
      {"zonegate keeps the old origin",
       {"/G1"},
       100,
       1,
       "Hi.\r--- Opus\r * Origin: Far (1:100/1)\r",
       "Hi.\r--- Opus" + signature + "\r # Origin: Far (1:100/1)\r" + origin},
      {"zonegate, own message without its address",
       {"/G1"},
       270,
       17,
       "Hi.\r--- Opus\r * Origin: Far (1:100/1)\r",
       "Hi.\r--- Opus" + signature + "\r # Origin: Far (1:100/1)\r" + origin},
      // ORIGIN.001 picks the second own address, 2:270/18.
      {"origin file beside the base",
       {},
       270,
       17,
       "Hello.\r" + old_tail,
       "Hello.\r--- Opus 1.03b" + signature + "\r * Origin: Linux Corner (2:270/18)\r",
       "Linux Corner\r\n"},
      {"empty text", {}, 270, 17, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir d;
    squish_base_plan plan;
    plan.messages = {local(c.text, c.net, c.node)};
    squish_files before = write_system(d, plan);
    if (!c.origin_file.empty()) write_file(d / "SQ/ORIGIN.001", c.origin_file);
    std::vector<std::string> args = c.options;
    args.push_back("/Q");
    run_result r = run_vornikal(d.path, args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    expect_base(d / "SQ/linux",
                c.expected.empty() ? before : with_moved_message(before, 0, c.expected));
  }
}

// /S: the XMSG's "to" takes the sysop's name, NUL filled and cut to 35
// bytes, and the index record the name's hash with the read bit kept.
TEST(SquishRun, SysopRecipientGetsTheSysopsNameAndItsHash) {
  struct sysop_case {
    const char* name;
    std::string sysop;
    std::string to;  // as stored: bytes after a NUL are an older name's
    bool read;
    std::string text;
    std::string stored_to;  // empty: not renamed
    std::string err = "";
  };
  const std::string name35(35, 'n');
  const sysop_case cases[] = {
      {"longer name", "Jane Sysop-Longername", std::string("Sysop\0olderna", 13), false,
       "Hello.\r" + old_tail, "Jane Sysop-Longername"},
      {"shorter name, read, any case", "Jo", "SYSOP", true, "Hello.\r" + old_tail, "Jo"},
      {"a name of 35 bytes", name35, "sysop", false, "Hello.\r" + old_tail, name35},
      // A name the field cannot hold whole is put into no message.
      {"a name of 36 bytes", name35 + "A", "Sysop", true, "Hello.\r" + old_tail, "",
       "Warning: Sysop name longer than 35 characters; recipients left unchanged.\n"},
      // The tail is done already; the name alone is a reason to rewrite.
      {"tail done already", "Jane Sysop", "Sysop", false, "Hello.\r" + new_tail, "Jane Sysop"},
      {"not to the sysop", "Jane Sysop", "All", false, "Hello.\r" + old_tail, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir d;
    squish_base_plan plan;
    squish_message_plan m = local(c.text);
    m.to = c.to;
    if (c.read) m.attr |= 0x4;
    squish_message_plan other = local("Other.\r" + old_tail);
    other.to = "Sysop";
    other.attr |= squish_sent;
    plan.messages = {other, m};
    squish_files before = write_system(d, plan);
    write_file(d / "AREAS.BBS", "Sample Board ! " + c.sysop + "\r\n$SQ\\LINUX\r\n");
    run_result r = run_vornikal(d.path, {"/Q", "/S"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, c.err);
    const std::string text = "Hello.\r" + new_tail;
    const bool renamed = !c.stored_to.empty();
    expect_base(d / "SQ/linux", with_moved_message(before, 1, text, renamed ? &c.sysop : nullptr));
    const squish_files after = read_squish(d / "SQ/linux");
    squish_read_back back = read_squish_message(after, 1, squish_way::by_index);
    ASSERT_TRUE(back.found);
    EXPECT_EQ(back.text, text);
    squish_index_record record;
    ASSERT_TRUE(squish_index_at(after.sqi, 1, record));
    if (renamed) {
      EXPECT_EQ(show_bytes(back.xmsg.substr(40, 36)),
                show_bytes(c.stored_to + std::string(36 - c.stored_to.size(), '\0')));
      EXPECT_EQ(record.hash, squish_name_hash(c.stored_to) | (c.read ? squish_hash_read : 0u));
    } else {
      EXPECT_EQ(back.xmsg.substr(40, 36), before.sqd.substr(before.frames[1] + 28 + 40, 36));
      EXPECT_EQ(record.hash, squish_name_hash(c.to) | (c.read ? squish_hash_read : 0u));
    }
    // The rest of the XMSG is copied as it was.
    const std::string old_xmsg = before.sqd.substr(before.frames[1] + 28, 238);
    EXPECT_EQ(back.xmsg.substr(0, 40), old_xmsg.substr(0, 40));
    EXPECT_EQ(back.xmsg.substr(76), old_xmsg.substr(76));
  }
}

TEST(SquishRun, MixedAreasFileThroughTheDriveMap) {
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS", areas_header +
                                  "C:\\FIDO\\MSG\\GENERAL GENERAL\r\n"
                                  "!C:\\FIDO\\JAM\\LINUX LINUX\r\n"
                                  "$C:\\FIDO\\SQ\\RETRO RETRO\r\n"
                                  "c:\\fido\\sq\\Dos\r\n"
                                  "C:\\FIDO\\SQ\\TOSSED TOSSED\r\n"
                                  "C:\\FIDO\\SQ\\BOTH BOTH\r\n");
  write_file(d / "cdrive/FIDO/MSG/GENERAL/1.MSG", high_water_bytes(1));
  write_file(d / "cdrive/FIDO/MSG/GENERAL/2.MSG", own_message());
  jam_base_plan jam;
  jam_message_plan j;
  j.text = "Hello.\r" + old_tail;
  jam.messages = {j};
  const jam_files jam_base = build_jam(jam);
  write_jam(d / "cdrive/FIDO/JAM/linux", jam_base);
  squish_base_plan plan;
  plan.messages = {local("Hello.\r" + old_tail)};
  const squish_files base = build_squish(plan);
  write_squish(d / "cdrive/FIDO/SQ/retro", base);      // lower-case names
  write_squish(d / "cdrive/FIDO/SQ/DOS", base, true);  // upper-case names
  plan.messages[0].attr = squish_uid;
  const squish_files tossed = build_squish(plan);
  write_squish(d / "cdrive/FIDO/SQ/tossed", tossed);
  write_squish(d / "cdrive/FIDO/SQ/BOTH", base);  // a directory of that name wins
  write_file(d / "cdrive/FIDO/SQ/BOTH/1.MSG", high_water_bytes(1));
  // One origin file for every base in the directory.
  write_file(d / "cdrive/FIDO/SQ/ORIGIN.001", "Linux Corner\r\n");

  const std::string env = "VORNIKAL_DRIVE_C=" + d.path + "/cdrive";
  run_result r = run_vornikal(d.path, {"/Q", "/EREPORT.TXT"}, {env});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(show_bytes(read_file(d / "cdrive/FIDO/MSG/GENERAL/2.MSG")),
            show_bytes(run_fixture::rewritten("Sample Board (2:270/17)")));
  const jam_files jam_want = with_mod_counter(with_new_text(jam_base, 0, "Hello.\r" + new_tail), 1);
  const jam_files jam_now = read_jam(d / "cdrive/FIDO/JAM/linux");
  EXPECT_EQ(jam_now.jhr, jam_want.jhr);
  EXPECT_EQ(jam_now.jdt, jam_want.jdt);
  EXPECT_EQ(jam_now.jdx, jam_want.jdx);
  const squish_files want = with_moved_message(base, 0,
                                               "Hello.\r--- Opus 1.03b & Vornikal " VORNIKAL_VERSION
                                               "\r * Origin: Linux Corner (2:270/18)\r");
  expect_base(d / "cdrive/FIDO/SQ/retro", want);
  expect_base(d / "cdrive/FIDO/SQ/DOS", want);
  expect_base(d / "cdrive/FIDO/SQ/tossed", tossed);
  expect_base(d / "cdrive/FIDO/SQ/BOTH", base);
  EXPECT_EQ(read_file(d / "REPORT.TXT"), "GENERAL\r\nLINUX\r\nRETRO\r\nc:\\fido\\sq\\Dos\r\n");

  // The toss log names a base by its tag, by its path as the areas file
  // writes it (in another case), or by its host path.
  struct log_case {
    std::string log;
    std::string rewritten;  // the one base the run rewrites
    std::string report;
  };
  const std::string host_base = d.path + "/cdrive/FIDO/SQ/host";
  write_file(d / "AREAS.BBS", read_file(d / "AREAS.BBS") + host_base + " HOST\r\n");
  const log_case logs[] = {
      {"RETRO\r\n", "retro", "RETRO\r\n"},
      {"C:\\FIDO\\SQ\\DOS\r\n", "DOS", "c:\\fido\\sq\\Dos\r\n"},
      {host_base + "\r\n", "host", "HOST\r\n"},
  };
  for (const log_case& c : logs) {
    SCOPED_TRACE(c.log);
    write_squish(d / "cdrive/FIDO/SQ/retro", base);
    write_squish(d / "cdrive/FIDO/SQ/DOS", base, true);
    write_squish(d / "cdrive/FIDO/SQ/host", base);
    write_file(d / "TOSS.LOG", c.log);
    r = run_vornikal(d.path, {"/Q", "/FTOSS.LOG", "/EREPORT.TXT"}, {env});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    for (const char* name : {"retro", "DOS", "host"}) {
      SCOPED_TRACE(name);
      expect_base(d / ("cdrive/FIDO/SQ/" + std::string(name)), name == c.rewritten ? want : base);
    }
    EXPECT_EQ(read_file(d / "REPORT.TXT"), c.report);
  }
}

// What a run tells about a Squish base: progress, the dry run's old and new
// tails, the run log's rewrites and the check's line, all by <base>#<n>.
TEST(SquishRun, ProgressDryRunLogAndCheckNameMessagesByBaseAndNumber) {
  temp_dir d;
  squish_base_plan plan;
  squish_message_plan tossed = local("Tossed.\r" + old_tail);
  tossed.attr = squish_uid;
  plan.messages = {
      local("One.\r" + old_tail),
      tossed,
      local("Foreign.\r--- Opus\r * Origin: Far (1:100/1)\r", 100, 1),
      local("Guarded.\r--- GoldED+ 1.1.5\r * Origin: Old (2:270/17)\r"),
      local("Five.\r" + old_tail + "SEEN-BY: 270/1\r"),
  };
  plan.messages[4].text_nul = true;
  const squish_files before = write_system(d, plan);
  const auto tree_before = tree_files(d);

  run_result dry = run_vornikal(d.path, {"/Q", "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0);
  EXPECT_EQ(dry.err, "");
  EXPECT_EQ(show_bytes(dry.out),
            show_bytes(banner_text +
                       "Would rewrite SQ\\LINUX#1\n"
                       "  - --- Opus 1.03b\\r * Origin: Old text (2:270/17)\\r\n"
                       "  + --- Opus 1.03b & Vornikal " VORNIKAL_VERSION
                       "\\r * Origin: Sample Board (2:270/17)\\r\n"
                       "Would rewrite SQ\\LINUX#5\n"
                       "  - --- Opus 1.03b\\r * Origin: Old text (2:270/17)\\rSEEN-BY: 270/1\\r\n"
                       "  + --- Opus 1.03b & Vornikal " VORNIKAL_VERSION
                       "\\r * Origin: Sample Board (2:270/17)\\rSEEN-BY: 270/1\\r\n"
                       "Would rewrite 2 messages in 1 areas.\n"));
  EXPECT_EQ(tree_files(d), tree_before) << "the dry run wrote a file";

  run_result check = run_vornikal(d.path, {"--check"});
  EXPECT_EQ(check.exit_code, 0);
  EXPECT_EQ(check.err, "");
  const std::string shown = d.path + "/SQ/" + shown_name("linux", "LINUX");
  EXPECT_EQ(check.out, "LINUX\tsquish\t" + shown + "\t-\t4\t2\n");
  EXPECT_EQ(tree_files(d), tree_before) << "the check wrote a file";

  run_result r = run_vornikal(d.path, {"--log=run.log"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(show_bytes(r.out),
            show_bytes(banner_text + config_out +
                       "---\nProcessing Squish base SQ\\LINUX.\nMessages found:  5\n"
                       "\rProcessing SQ\\LINUX#1     \rProcessing SQ\\LINUX#4     "
                       "\rProcessing SQ\\LINUX#5     \n---\n"));
  squish_files want = with_moved_message(before, 0, "One.\r" + new_tail);
  want =
      with_moved_message(want, 4, "Five.\r" + new_tail + "SEEN-BY: 270/1\r" + std::string(1, '\0'));
  expect_base(d / "SQ/linux", want);
  std::vector<std::string> rewritten_lines;
  const std::string log = read_file(d / "run.log");
  for (std::size_t at = 0, end; at < log.size(); at = end + 1) {
    end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    if (std::size_t event = line.find("] Rewritten: "); event != std::string::npos)
      rewritten_lines.push_back(line.substr(event + 2));
  }
  EXPECT_EQ(rewritten_lines, (std::vector<std::string>{"Rewritten: SQ\\LINUX#1, area LINUX",
                                                       "Rewritten: SQ\\LINUX#5, area LINUX"}));

  // Done: nothing new for the check to rewrite.
  check = run_vornikal(d.path, {"--check"});
  EXPECT_EQ(check.out, "LINUX\tsquish\t" + shown + "\t-\t4\t0\n");
}

struct damage_case {
  const char* name;
  std::function<void(squish_files&)> damage;  // on two own new messages and a free frame
  std::string warnings;
  int messages, areas;  // the summary's counts
  int exit_code = 4;
};

// A base that is not as a sound one is never written to, so nothing of it
// changes: a damaged message is named when it is met, the base when the
// whole-base check before the first write finds the fault, and a header
// other programs refuse when the base is opened.
TEST(SquishRun, BadBasesAreLeftAloneWithAWarning) {
  squish_base_plan plan = own_plan(2);
  plan.free_after = 100;
  const squish_files good = build_squish(plan);
  const std::uint32_t free_at = good.free_frames[0];
  const std::uint32_t f0 = good.frames[0], f1 = good.frames[1];
  const std::uint32_t end = static_cast<std::uint32_t>(good.sqd.size());
  const std::string message_1 = "Warning: Squish message SQ\\LINUX#1 ";
  const std::string base = "Warning: Squish base SQ\\LINUX ";
  auto at = [](std::uint32_t offset) { return " at " + std::to_string(offset) + "); "; };
  const damage_case cases[] = {
      {"bad frame id", [&](squish_files& f) { f.sqd[f0] = 'X'; },
       message_1 + "is damaged (bad frame id); left unchanged.\n" + base +
           "is damaged (bad frame id" + at(f0) + "left unchanged.\n",
       2, 0},
      {"a link past end_frame", [&](squish_files& f) { put32(f.sqd, f0 + 4, end + 28); },
       base + "is damaged (link past the end" + at(end + 28) + "left unchanged.\n", 1, 0},
      {"a frame running past end_frame",
       [&](squish_files& f) { put32(f.sqd, f0 + 12, 0xFFFFFF00); },
       message_1 + "is damaged (link past the end); left unchanged.\n" + base +
           "is damaged (link past the end" + at(f0) + "left unchanged.\n",
       2, 0},
      {"the index disagrees with the links", [&](squish_files& f) { put32(f.sqi, 12, f0); },
       base + "is damaged (index disagrees with the links" + at(f1) + "left unchanged.\n", 1, 0},
      {"a huge msg_length", [&](squish_files& f) { put32(f.sqd, f0 + 16, 0xFFFFFFF0); },
       message_1 + "is damaged (message longer than its frame); left unchanged.\n" + base +
           "is damaged (message longer than its frame" + at(f0) + "left unchanged.\n",
       2, 0},
      {"a huge clen", [&](squish_files& f) { put32(f.sqd, f0 + 20, 0xFFFFFFF0); },
       message_1 + "is damaged (control info longer than its message); left unchanged.\n" + base +
           "is damaged (control info longer than its message" + at(f0) + "left unchanged.\n",
       2, 0},
      {"a prev link that disagrees", [&](squish_files& f) { put32(f.sqd, f1 + 8, 0); },
       base + "is damaged (links disagree" + at(f1) + "left unchanged.\n", 1, 0},
      {"UMSGIDs out of order", [&](squish_files& f) { put32(f.sqi, 16, 1); },
       base + "is damaged (message ids out of order" + at(f1) + "left unchanged.\n", 1, 0},
      {"end_frame past the end of the file", [&](squish_files& f) { put32(f.sqd, 120, end + 1); },
       base + "is damaged (end of frames past the end of the file); left unchanged.\n", 1, 0},
      {"a frame on the free chain that is not free",
       [&](squish_files& f) { put16(f.sqd, free_at + 24, squish_frame_normal); },
       base + "is damaged (frame on the free chain is not free" + at(free_at) + "left unchanged.\n",
       1, 0},
      // The header: refused when the base is opened, as other programs do.
      {"num_msg is not high_msg", [](squish_files& f) { put32(f.sqd, 8, 3); },
       base + "is damaged (message counts differ); area skipped.\n", 0, 1},
      {"len below 256", [](squish_files& f) { put16(f.sqd, 0, 255); },
       base + "is damaged (bad header length); area skipped.\n", 0, 1},
      {"len of 1024", [](squish_files& f) { put16(f.sqd, 0, 1024); },
       base + "is damaged (bad header length); area skipped.\n", 0, 1},
      {"sz_sqhdr below 28", [](squish_files& f) { put16(f.sqd, 130, 20); },
       base + "is damaged (bad frame header size); area skipped.\n", 0, 1},
      {"end_frame 0", [](squish_files& f) { put32(f.sqd, 120, 0); },
       base + "is damaged (no end of frames); area skipped.\n", 0, 1},
      {"last_frame past end_frame", [&](squish_files& f) { put32(f.sqd, 108, end + 1); },
       base + "is damaged (header offset past the end); area skipped.\n", 0, 1},
      {"more messages than UMSGIDs given", [](squish_files& f) { put32(f.sqd, 20, 0); },
       base + "is damaged (too many messages); area skipped.\n", 0, 1},
      {"a data file shorter than its header", [](squish_files& f) { f.sqd.resize(200); },
       base + "is damaged (data file shorter than its header); area skipped.\n", 0, 1},
      {"an index shorter than num_msg records", [](squish_files& f) { f.sqi.resize(23); },
       base + "is damaged (index shorter than its messages); area skipped.\n", 0, 1},
      // Another program is adding or replacing a message: a later run's work.
      {"a message being written: index offset 0", [](squish_files& f) { put32(f.sqi, 0, 0); },
       message_1 + "is being written by another program; left unchanged.\n" + base +
           "is being written by another program; left unchanged.\n",
       2, 0, 3},
      {"a message being written: frame type 3",
       [&](squish_files& f) { put16(f.sqd, f0 + 24, squish_frame_update); },
       message_1 + "is being written by another program; left unchanged.\n" + base +
           "is being written by another program; left unchanged.\n",
       2, 0, 3},
      {"the last message being written", [&](squish_files& f) { put32(f.sqi, 12, 0); },
       base + "is being written by another program; left unchanged.\n", 1, 0, 3},
  };
  const auto summary = [](const char* what, int messages, int areas) {
    return std::string("Warning: ") + what + ": " + std::to_string(messages) +
           "; areas not read: " + std::to_string(areas) + ".\n";
  };
  // A dry run and a check foresee what the run then does; none of them
  // changes a byte.
  const auto expect_left_alone = [&](const temp_dir& d, const std::string& warnings, int messages,
                                     int areas, int exit_code) {
    const squish_files before = read_squish(d / "SQ/linux");
    run_result dry = run_vornikal(d.path, {"/Q", "--dry-run"});
    EXPECT_EQ(dry.exit_code, exit_code);
    EXPECT_EQ(dry.err, warnings + summary("messages left unchanged", messages, areas));
    EXPECT_EQ(dry.out.find("Would rewrite SQ"), std::string::npos) << dry.out;
    run_result check = run_vornikal(d.path, {"--check"});
    EXPECT_EQ(check.exit_code, exit_code == 4 ? 4 : 0);
    EXPECT_EQ(check.err,
              warnings + summary("messages a run would leave unchanged", messages, areas));
    run_result r = run_vornikal(d.path, {"/Q"});
    EXPECT_EQ(r.exit_code, exit_code);
    EXPECT_EQ(r.err, warnings + summary("messages left unchanged", messages, areas));
    expect_base(d / "SQ/linux", before);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir d;
    squish_files bad = good;
    c.damage(bad);
    write_system(d, plan);
    write_squish(d / "SQ/linux", bad);
    expect_left_alone(d, c.warnings, c.messages, c.areas, c.exit_code);
  }

  // Frame headers of another size than 28 are read, never written.
  {
    SCOPED_TRACE("sz_sqhdr of 32");
    temp_dir d;
    squish_base_plan wide = plan;
    wide.sz_sqhdr = 32;
    write_system(d, wide);
    expect_left_alone(
        d, base + "has frame headers of 32 bytes, which only 28 may be; left unchanged.\n", 1, 0,
        4);
  }

  // A missing index.
  {
    SCOPED_TRACE("no .SQI");
    temp_dir d;
    write_system(d, plan);
    unlink((d / "SQ/linux.sqi").c_str());
    expect_left_alone(d,
                      "Warning: cannot open Squish base SQ\\LINUX; area skipped.\n  " + d.path +
                          "/SQ/LINUX.SQI: No such file or directory\n",
                      0, 1, 4);
    EXPECT_EQ(read_file(d / "SQ/linux.sqd"), good.sqd);
    EXPECT_FALSE(file_exists(d / "SQ/linux.sqi"));
  }
}

// A second process holds the lock on byte 0 of the .SQD, as the other
// programs do while they change a base.
TEST(SquishRun, BaseLockedByAnotherProcessIsWaitedForThenLeftAlone) {
  temp_dir d;
  const squish_files before =
      write_system(d, own_plan(2), "$SQ\\LINUX LINUX\r\n$SQ\\OTHER OTHER\r\n");
  write_squish(d / "SQ/other", before);
  squish_files want = with_moved_message(before, 0, "Hello.\r" + new_tail);
  want = with_moved_message(want, 1, "Hello.\r" + new_tail);
  {
    record_lock_holder holder(d / "SQ/linux.sqd");
    run_limits limits;
    limits.timeout_s = 20;  // the run gives up after a few seconds, never hangs
    run_result r = run_vornikal(d.path, {"/Q", "/EREPORT.TXT"}, {}, limits);
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err,
              "Warning: Squish base SQ\\LINUX is locked by another program; left unchanged.\n"
              "Warning: messages left unchanged: 1; areas not read: 0.\n");
    expect_base(d / "SQ/linux", before);
    expect_base(d / "SQ/other", want);
    EXPECT_EQ(read_file(d / "REPORT.TXT"), "LINUX\r\nOTHER\r\n");
  }

  // Let go a second after the run starts: the run waits for it and goes on.
  write_squish(d / "SQ/other", before);
  record_lock_holder holder(d / "SQ/linux.sqd");
  std::thread letting_go([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    holder.release();
  });
  run_result r = run_vornikal(d.path, {"/Q"});
  letting_go.join();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  expect_base(d / "SQ/linux", want);
  expect_base(d / "SQ/other", want);
}

// A base the user of the run may read but not write is not opened: it
// would be read and then left as it is anyway.
TEST(SquishRun, ABaseTheUserMayNotWriteIsNamedWithTheReason) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << other_user_skip;
  if (!user_exists(other_user)) GTEST_SKIP() << "no user " << other_user << " to run as";
  struct file_case {
    const char* name;
    const char* writable;  // the file given to the user; the other is not
    const char* denied;
  };
  const file_case cases[] = {
      {"data file", "linux.sqi", "linux.sqd"},
      {"index", "linux.sqd", "linux.sqi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shared_tree d;
    const squish_files before = write_system(d, own_plan(1));
    give_to(d / ("SQ/" + std::string(c.writable)), other_user);
    run_limits as_other;
    as_other.as_user = other_user;
    run_result r = run_vornikal(d.path, {"/Q"}, {}, as_other);
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.err, "Warning: cannot open Squish base SQ\\LINUX; area skipped.\n  " + d.path +
                         "/SQ/" + c.denied +
                         ": Permission denied\n"
                         "Warning: messages left unchanged: 0; areas not read: 1.\n");
    expect_base(d / "SQ/linux", before);
  }
}

}  // namespace
