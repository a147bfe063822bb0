// JAM bases under faults: a disk that is full for growing files (a file size
// limit) leaves each message that does not fit as it was, its files cut back;
// a run killed at many points leaves every message old or wholly new (or,
// caught in a header move, marked deleted) and every base readable through
// its index; a run killed or failing at each
// write of a header move leaves every header that is not marked deleted
// indexed and every index record inside the header file; ModCounter is
// raised before the first change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "support/fixture.h"
#include "support/injected_run.h"
#include "support/jam_fixture.h"
#include "support/run_vornikal.h"
#include "vornikal_version.h"

namespace {

const std::string config = "NODE 2:270/17\r\nAKA 2:270/18\r\nORIGIN 2:270/17\r\n";
const std::string old_tail = "--- Opus 1.03b\r * Origin: Old text (2:270/17)\r";
const std::string new_tail =
    "--- Opus 1.03b & Vornikal " VORNIKAL_VERSION "\r * Origin: Full Disk BBS (2:270/17)\r";

jam_message_plan own(const std::string& text, const std::string& receiver = "All") {
  jam_message_plan m;
  m.text = text;
  m.receiver = receiver;
  return m;
}

constexpr long long size_limit = 0x20000;

TEST(JamDiskFull, MessagesThatDoNotFitStayAsTheyWere) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << file_size_limit_skip;
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS", "Full Disk BBS ! Jane Sysop-Longername\r\nONE\r\nTWO\r\nTHREE\r\n");
  // ONE: room in .JDT for the first new text and part of the second.
  const std::string text = "Hello.\r" + old_tail;
  const std::size_t grown = ("Hello.\r" + new_tail).size();
  jam_base_plan one;
  one.messages = {own(text), own(text), own(text)};
  one.text_lead = size_limit - 3 * text.size() - grown - 10;
  jam_files one_files = build_jam(one);
  write_jam(d / "one", one_files);
  // TWO: small, every message fits.
  jam_base_plan two;
  two.messages = {own(text), own(text, "Sysop")};
  jam_files two_files = build_jam(two);
  write_jam(d / "two", two_files);
  // THREE: the text fits, the moved header for /S does not.
  jam_base_plan three;
  three.messages = {own(text, "Sysop")};
  jam_files probe = build_jam(three);
  three.header_lead = size_limit - probe.jhr.size() - 10;
  jam_files three_files = build_jam(three);
  write_jam(d / "three", three_files);

  run_limits lim;
  lim.max_file_size = size_limit;
  run_result r = run_vornikal(d.path, {"/Q", "/S"}, {}, lim);
  EXPECT_EQ(r.exit_code, 3);
  // Each warning has its hint line: the file that could not grow, and why.
  EXPECT_EQ(r.err, "Warning: could not rewrite ONE#2; left unchanged.\n  " + d / "one.jdt" +
                       ": File too large\n"
                       "Warning: could not rewrite ONE#3; left unchanged.\n  " +
                       d / "one.jdt" +
                       ": File too large\n"
                       "Warning: could not rewrite THREE#1; left unchanged.\n  " +
                       d / "three.jhr" +
                       ": File too large\n"
                       "Warning: messages left unchanged: 3; areas not read: 0.\n");
  jam_files one_now = read_jam(d / "one");
  jam_files one_want = with_mod_counter(with_new_text(one_files, 0, "Hello.\r" + new_tail), 1);
  EXPECT_EQ(one_now.jdt.size(), one_want.jdt.size());  // cut back to just past the first
  EXPECT_TRUE(one_now.jdt == one_want.jdt && one_now.jhr == one_want.jhr &&
              one_now.jdx == one_want.jdx);
  jam_files two_want = with_new_text(two_files, 0, "Hello.\r" + new_tail);
  two_want = with_new_recipient(two_want, 1, "Hello.\r" + new_tail, "Jane Sysop-Longername");
  jam_files two_now = read_jam(d / "two");
  EXPECT_TRUE(two_now.jdt == two_want.jdt && two_now.jdx == two_want.jdx);
  EXPECT_EQ(two_now.jhr, with_mod_counter(two_want, 1).jhr);
  jam_files three_now = read_jam(d / "three");
  EXPECT_TRUE(three_now.jhr == three_files.jhr && three_now.jdt == three_files.jdt &&
              three_now.jdx == three_files.jdx);
}

// Own messages with several tear lines, for the sysop and for all, foreign
// and already sent ones; texts of a few dozen bytes to a few kilobytes.
jam_message_plan make_message(std::mt19937& rng) {
  int kind = static_cast<int>(rng() % 6);
  jam_message_plan m;
  m.oaddress = kind == 5 ? "1:100/1" : "2:270/17";
  m.receiver = rng() % 3 == 0 ? "Sysop" : "All";
  if (kind == 4) m.attribute |= jam_sent;
  int body = 20 + static_cast<int>(rng() % 2500);
  while (static_cast<int>(m.text.size()) < body) m.text += "Some words of the body text.\r";
  const char* tears[] = {"--- Opus 1.03b\r", "---\r", "", "--- Opus 1.10\r", "---\r", "---\r"};
  m.text += tears[kind];
  m.text += kind == 5 ? " * Origin: Far away (1:100/1)\r" : " * Origin: Old text (2:270/17)\r";
  return m;
}

struct kept_base {
  std::string path;
  jam_files original;
  jam_files whole_run;
};

TEST(JamKilledRun, EveryMessageIsOldOrWhollyNewAndEveryBaseReadable) {
  constexpr int base_count = 3;
  constexpr int per_base = 1000;
  constexpr int kill_points = 40;
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", config);
  std::string areas = "Killed Board ! Jane Sysop-Longername\r\n";
  std::mt19937 rng(11);
  std::vector<kept_base> bases;
  for (int b = 0; b < base_count; ++b) {
    std::string name = "BASE" + std::to_string(b);
    areas += name + "\r\n";
    jam_base_plan plan;
    for (int n = 0; n < per_base; ++n) plan.messages.push_back(make_message(rng));
    bases.push_back({d / name, build_jam(plan), {}});
  }
  write_file(d / "AREAS.BBS", areas);
  // New files rather than emptied ones: emptying an existing file makes some
  // file systems write it out at once, which would slow every round.
  auto write_all = [&bases] {
    for (const auto& b : bases) {
      for (const char* ext : {".JHR", ".JDT", ".JDX", ".JLR"}) unlink((b.path + ext).c_str());
      write_jam(b.path, b.original, true);
    }
  };
  const std::vector<std::string> args = {"/S"};

  write_all();
  run_result whole = run_vornikal(d.path, args);
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  ASSERT_EQ(whole.err, "");
  int changed = 0;
  for (auto& b : bases) {
    b.whole_run = read_jam(b.path);
    for (int n = 0; n < per_base; ++n) {
      if (read_message(b.whole_run, n).text != read_message(b.original, n).text) ++changed;
    }
  }
  ASSERT_GT(changed, per_base);
  int progress = count_of(whole.out, "Processing ");

  int mid_run = 0;
  for (int k = 0; k < kill_points; ++k) {
    write_all();
    run_limits lim;
    lim.kill_after_progress = 1 + k * (progress - 1) / kill_points;
    lim.kill_delay_us = static_cast<int>(rng() % 400);
    run_result o = run_vornikal(d.path, args, {}, lim);
    int originals = 0, finished = 0;
    for (const auto& b : bases) {
      jam_files now = read_jam(b.path);
      ASSERT_EQ(jam_base_fault(now), "") << "kill point " << k << ": " << b.path;
      for (int n = 0; n < per_base; ++n) {
        jam_read_back got = read_message(now, n);
        jam_read_back was = read_message(b.original, n);
        jam_read_back will = read_message(b.whole_run, n);
        ASSERT_TRUE(got.found) << "kill point " << k << ": " << b.path << "#" << n + 1
                               << " cannot be read";
        bool as_before =
            got.text == was.text && got.receiver == was.receiver && got.attribute == was.attribute;
        bool as_whole_run = got.text == will.text && got.receiver == will.receiver &&
                            got.attribute == will.attribute;
        // Killed in its header move: marked deleted, wholly old or new.
        bool in_move = got.attribute == (was.attribute | jam_deleted) &&
                       ((got.text == was.text && got.receiver == was.receiver) ||
                        (got.text == will.text && got.receiver == will.receiver));
        ASSERT_TRUE(as_before || as_whole_run || in_move)
            << "kill point " << k << " damaged " << b.path << "#" << n + 1 << ":\n"
            << show_bytes(got.text);
        if (was.text != will.text) (as_whole_run ? finished : originals) += 1;
      }
    }
    if (o.exit_code == 128 + SIGKILL && originals > 0 && finished > 0) ++mid_run;
  }
  std::printf("kill points: %d, of them in the middle of the rewrites: %d\n", kill_points, mid_run);
  EXPECT_GT(mid_run, 0);
}

}  // namespace

namespace {

const std::string moved_areas = "Moved Board ! Jane Sysop-Longername\r\nLINUX\r\n";
const std::string moved_tail =
    "--- Opus 1.03b & Vornikal " VORNIKAL_VERSION "\r * Origin: Moved Board (2:270/17)\r";

// Two messages whose headers move (/S), one that only gets a new text and
// one from elsewhere.
jam_base_plan move_plan() {
  jam_base_plan plan;
  plan.mod_counter = 0x41;
  jam_message_plan foreign = own("Far.\r--- Opus\r * Origin: Far away (1:100/1)\r", "Sysop");
  foreign.oaddress = "1:100/1";
  plan.messages = {own("First.\r" + old_tail, "Sysop"), own("Second.\r" + old_tail),
                   own("Third.\r" + old_tail, "SYSOP"), foreign};
  return plan;
}

std::uint32_t mod_counter(const jam_files& files) {
  return read_le32(reinterpret_cast<const unsigned char*>(files.jhr.data()) + jam_mod_counter_at);
}

// "old" or "new" for a message wholly as it was or as a whole run leaves
// it; "deleted" for one caught in its header move: marked deleted, its text
// and recipient wholly old or wholly new; "" for anything else.
std::string state_of(const jam_read_back& got, const jam_read_back& was,
                     const jam_read_back& will) {
  if (!got.found) return "";
  bool as_before = got.text == was.text && got.receiver == was.receiver;
  bool as_whole_run = got.text == will.text && got.receiver == will.receiver;
  if (as_before && got.attribute == was.attribute) return "old";
  if (as_whole_run && got.attribute == will.attribute) return "new";
  if ((as_before || as_whole_run) && got.attribute == (was.attribute | jam_deleted)) {
    return "deleted";
  }
  return "";
}

struct move_system {
  temp_dir d;
  jam_files original;
  jam_files whole_run;
  explicit move_system(const jam_base_plan& plan = move_plan(),
                       const std::vector<std::string>& args = {"/Q", "/S"})
      : original(build_jam(plan)) {
    write_file(d / "CONFIG.ZEZ", config);
    write_file(d / "AREAS.BBS", moved_areas);
    reset();
    run_result r = run_vornikal(d.path, args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    whole_run = read_jam(d / "linux");
    reset();
  }
  void reset() const { write_jam(d / "linux", original); }
  jam_files now() const { return read_jam(d / "linux"); }
};

const std::vector<std::string> moving = {"/Q", "/S"};

bool changes(const move_system& s, std::size_t m) {
  return state_of(read_message(s.whole_run, m), read_message(s.original, m),
                  read_message(s.whole_run, m)) == "new";
}

TEST(JamKilledMove, EveryLiveHeaderStaysIndexedAndTheNextRunFinishes) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << injection_skip;
  if (!can_inject()) GTEST_SKIP() << "strace cannot trace a run here";
  move_system s;
  const std::size_t count = s.original.header_offsets.size();
  int caught_in_move = 0;
  // Killed as it starts each write in turn: every write before it is whole.
  for (const char* call : {"pwrite64", "pwritev"}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string("killed at ") + call + " " + std::to_string(n));
      s.reset();
      run_result r = run_injected(s.d.path, moving,
                                  call + std::string(":signal=KILL:when=") + std::to_string(n));
      if (r.exit_code != 128 + SIGKILL) {
        ASSERT_GT(n, 1);
        EXPECT_EQ(r.exit_code, 0) << r.err;  // past the last such write
        break;
      }
      jam_files now = s.now();
      ASSERT_EQ(jam_base_fault(now), "");
      std::vector<std::string> states;
      bool changed = false;
      for (std::size_t m = 0; m < count; ++m) {
        states.push_back(state_of(read_message(now, m), read_message(s.original, m),
                                  read_message(s.whole_run, m)));
        ASSERT_NE(states.back(), "") << "message " << m + 1;
        if (states.back() == "deleted") ++caught_in_move;
        changed = changed || now.jdt != s.original.jdt;
      }
      // A base that holds a change has it counted.
      if (changed) {
        EXPECT_EQ(mod_counter(now), mod_counter(s.original) + 1);
      }

      run_result again = run_vornikal(s.d.path, moving);
      EXPECT_EQ(again.exit_code, 0);
      EXPECT_EQ(again.err, "");
      jam_files after = s.now();
      ASSERT_EQ(jam_base_fault(after), "");
      for (std::size_t m = 0; m < count; ++m) {
        // Caught in its move, a message stays marked deleted for the sysop
        // to bring back; every other one is done.
        EXPECT_EQ(state_of(read_message(after, m), read_message(s.original, m),
                           read_message(s.whole_run, m)),
                  states[m] == "deleted" ? "deleted"
                  : changes(s, m)        ? "new"
                                         : "old")
            << "message " << m + 1;
      }
    }
  }
  EXPECT_GT(caught_in_move, 0);
}

TEST(JamFailedMove, AFailedWriteNeverLeavesAnIndexRecordPastTheHeaderFile) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << injection_skip;
  if (!can_inject()) GTEST_SKIP() << "strace cannot trace a run here";
  move_system s;
  const std::size_t count = s.original.header_offsets.size();
  // Every write from the nth on fails, the undoing ones too.
  for (const char* call : {"pwrite64", "pwritev"}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string("failing from ") + call + " " + std::to_string(n));
      s.reset();
      run_result r = run_injected(
          s.d.path, moving, call + std::string(":error=ENOSPC:when=") + std::to_string(n) + "+");
      jam_files now = s.now();
      ASSERT_EQ(jam_base_fault(now), "");
      if (r.exit_code == 0) {
        ASSERT_GT(n, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(now.jhr, s.whole_run.jhr);
        break;
      }
      EXPECT_TRUE(r.exit_code == 3 || r.exit_code == 4) << r.exit_code;
      bool count_failed = r.err.find("could not count the change") != std::string::npos;
      for (std::size_t m = 0; m < count; ++m) {
        jam_read_back was = read_message(s.original, m);
        jam_read_back will = read_message(s.whole_run, m);
        std::string state = state_of(read_message(now, m), was, will);
        const std::string name = "LINUX#" + std::to_string(m + 1);
        if (state == "deleted") {
          EXPECT_NE(r.err.find("could not rewrite " + name + "; it may be damaged."),
                    std::string::npos)
              << r.err;
        } else if (state == "old" && was.text != will.text && !count_failed) {
          EXPECT_NE(r.err.find("could not rewrite " + name + "; left unchanged."),
                    std::string::npos)
              << r.err;
        } else {
          EXPECT_TRUE(state == "old" || state == "new") << name << ": " << state;
        }
      }
    }
  }
}

// Five own messages, then one from elsewhere: one batch, whose writes
// (pwrite64) are the ModCounter (1), the append of the five new texts (2)
// and the five header switches (3 to 7). .JDT is well past .JHR, so that a
// file size limit can fall inside the append alone.
jam_base_plan batch_plan() {
  jam_base_plan plan = move_plan();
  plan.text_lead = 8192;
  plan.messages.clear();
  for (int n = 1; n <= 5; ++n)
    plan.messages.push_back(own("Text " + std::to_string(n) + ".\r" + old_tail));
  plan.messages.push_back(move_plan().messages.back());
  return plan;
}
constexpr int batch_own = 5;

// The bytes the batch appends.
std::size_t appended_bytes(const move_system& s) {
  return s.whole_run.jdt.size() - s.original.jdt.size();
}

// Every message as `switched` switches leave it, and the next run finishes.
void expect_switched(const move_system& s, const jam_files& now, int switched) {
  ASSERT_EQ(jam_base_fault(now), "");
  for (std::size_t m = 0; m < s.original.header_offsets.size(); ++m) {
    EXPECT_EQ(
        state_of(read_message(now, m), read_message(s.original, m), read_message(s.whole_run, m)),
        static_cast<int>(m) < switched && changes(s, m) ? "new" : "old")
        << "message " << m + 1;
  }
  run_result again = run_vornikal(s.d.path, {"/Q"});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.err, "");
  jam_files after = s.now();
  ASSERT_EQ(jam_base_fault(after), "");
  for (std::size_t m = 0; m < s.original.header_offsets.size(); ++m) {
    EXPECT_EQ(
        state_of(read_message(after, m), read_message(s.original, m), read_message(s.whole_run, m)),
        changes(s, m) ? "new" : "old")
        << "message " << m + 1 << " after the next run";
  }
}

TEST(JamKilledBatch, AtEachWriteTheMessagesBeforeItAreNewAndTheRestOld) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << injection_skip;
  if (!can_inject()) GTEST_SKIP() << "strace cannot trace a run here";
  move_system s(batch_plan(), {"/Q"});
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed at pwrite64 " + std::to_string(n));
    s.reset();
    run_result r = run_injected(s.d.path, {"/Q"}, "pwrite64:signal=KILL:when=" + std::to_string(n));
    if (r.exit_code != 128 + SIGKILL) {
      EXPECT_EQ(n, 3 + batch_own);  // past the last switch
      EXPECT_EQ(r.exit_code, 0) << r.err;
      break;
    }
    jam_files now = s.now();
    // Counted before the append; the append whole before the first switch
    // (n = 3), and no switch before it.
    EXPECT_EQ(mod_counter(now), mod_counter(s.original) + (n >= 2 ? 1 : 0));
    EXPECT_EQ(now.jdt.size(), s.original.jdt.size() + (n >= 3 ? appended_bytes(s) : 0));
    expect_switched(s, now, n - 3);
  }
}

TEST(JamKilledBatch, InsideTheAppendEveryMessageStaysOld) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << injection_skip;
  if (!can_inject()) GTEST_SKIP() << "strace cannot trace a run here";
  move_system s(batch_plan(), {"/Q"});
  // The limit cuts the append halfway; killed as it goes on with the rest,
  // the run leaves half the texts on disk, as a kill inside the write does.
  const long long limit = static_cast<long long>(s.original.jdt.size() + appended_bytes(s) / 2);
  ASSERT_GT(limit, static_cast<long long>(s.original.jhr.size()));
  run_result r = run_injected(s.d.path, {"/Q"}, "pwrite64:signal=KILL:when=3", limit);
  EXPECT_EQ(r.exit_code, 128 + SIGKILL);
  jam_files now = s.now();
  EXPECT_EQ(static_cast<long long>(now.jdt.size()), limit);
  EXPECT_EQ(mod_counter(now), mod_counter(s.original) + 1);
  expect_switched(s, now, 0);
}

TEST(JamModCounter, RaisedBeforeTheFirstChangeAndAFailedRaiseChangesNothing) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << injection_skip;
  if (!can_inject()) GTEST_SKIP() << "strace cannot trace a run here";
  move_system s;
  // Killed as the second header is switched (after the count and the
  // batch's append): the first message is done and counted.
  run_result r = run_injected(s.d.path, {"/Q"}, "pwrite64:signal=KILL:when=4");
  EXPECT_EQ(r.exit_code, 128 + SIGKILL);
  jam_files now = s.now();
  EXPECT_EQ(read_message(now, 0).text, "First.\r" + moved_tail);
  EXPECT_EQ(read_message(now, 1).text, read_message(s.original, 1).text);
  EXPECT_EQ(mod_counter(now), 0x42u);

  // The raise itself fails: nothing is written, and every message it would
  // have rewritten is left for a later run.
  s.reset();
  r = run_injected(s.d.path, {"/Q"}, "pwrite64:error=EIO:when=1");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err,
            "Warning: could not count the change in JAM base LINUX; left unchanged.\n"
            "Warning: messages left unchanged: 3; areas not read: 0.\n");
  now = s.now();
  EXPECT_TRUE(now.jhr == s.original.jhr && now.jdt == s.original.jdt && now.jdx == s.original.jdx);
}

}  // namespace
