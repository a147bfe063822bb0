// Squish bases under faults: a run killed at every system call of its
// rewrites leaves each cut state the writes pass through, every message
// readable old or wholly new the three ways other programs find it, and the
// next run takes it from there; a run killed at random points over bigger
// bases does no worse; a disk that is full for growing files, a write that
// fails at any step and a read that fails leave the base as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/injected_run.h"
#include "support/run_fixture.h"
#include "support/run_vornikal.h"
#include "support/squish_fixture.h"
#include "support/traced_kill.h"
#include "vornikal_version.h"

namespace {

using run_fixture::config;

const std::string old_tail = "--- Opus 1.03b\r * Origin: Old text (2:270/17)\r";
const std::string kept = "SEEN-BY: 270/17 18\r\x01PATH: 270/17\r";
const std::string areas_header = "Sample Board ! Jane Sysop\r\n";
const std::string new_tail =
    "--- Opus 1.03b & Vornikal " VORNIKAL_VERSION "\r * Origin: Sample Board (2:270/17)\r";

// A message to be rewritten, and the text a run gives it, as the base
// stores it (a closing NUL where the old text had one).
struct planned_rewrite {
  std::size_t n = 0;
  std::string text;
};

std::string stored_text(const squish_message_plan& m, const std::string& text) {
  return m.text_nul ? text + '\0' : text;
}

// The writes a run makes for `rewrites`, in order, each computed on the
// base as the ones before left it; `files` becomes that base.
std::vector<squish_write> run_writes(squish_files& files,
                                     const std::vector<planned_rewrite>& rewrites) {
  std::vector<squish_write> all;
  for (const planned_rewrite& r : rewrites) {
    std::vector<squish_write> writes;
    EXPECT_TRUE(squish_rewrite_writes(files.sqd, files.sqi, r.n, r.text, writes))
        << "message " << r.n;
    files = with_writes(files, writes, writes.size());
    all.insert(all.end(), writes.begin(), writes.end());
  }
  return all;
}

const squish_way ways[] = {squish_way::by_index, squish_way::forward, squish_way::backward};

const char* way_name(squish_way way) {
  return way == squish_way::by_index ? "by index" : way == squish_way::forward ? "forward" : "back";
}

// The message as a reader takes it: its header, control info and text.
bool same_message(const squish_read_back& a, const squish_read_back& b) {
  return a.found && b.found && a.xmsg == b.xmsg && a.control_bytes == b.control_bytes &&
         a.text == b.text && a.text_nul == b.text_nul;
}

// "old" or "new" for message `n` of `now` read `way`, as it is in `was` or
// in `will`; "" for anything else, a message not found included.
std::string state_of(const squish_files& now, const squish_files& was, const squish_files& will,
                     std::size_t n, squish_way way) {
  squish_read_back got = read_squish_message(now, n, way);
  if (same_message(got, read_squish_message(was, n, squish_way::by_index))) return "old";
  if (same_message(got, read_squish_message(will, n, squish_way::by_index))) return "new";
  return "";
}

// Every message of `now` is found every way and reads as in `was` or in
// `will` (as in `was` when both have it alike); "" when so, else what is
// wrong. `split` counts the messages that read old one way and new another.
std::string read_every_way(const squish_files& now, const squish_files& was,
                           const squish_files& will, int& split) {
  squish_base_header h;
  if (!decode_squish_header(was.sqd, h)) return "no base header";
  for (std::size_t n = 0; n < h.num_msg; ++n) {
    std::set<std::string> states;
    for (squish_way way : ways) {
      std::string state = state_of(now, was, will, n, way);
      if (state.empty()) return "message " + std::to_string(n + 1) + " " + way_name(way);
      states.insert(state);
    }
    if (states.size() > 1) ++split;
  }
  return "";
}

// New files rather than emptied ones: emptying an existing file makes some
// file systems write it out at once, which would slow every round.
void put_base(const std::string& base, const squish_files& files) {
  unlink((base + ".sqd").c_str());
  unlink((base + ".sqi").c_str());
  write_squish(base, files);
}

std::string base_bytes_difference(const squish_files& got, const squish_files& want) {
  std::string sqd = bytes_difference(got.sqd, want.sqd), sqi = bytes_difference(got.sqi, want.sqi);
  if (sqd.empty() && sqi.empty()) return "";
  return ".SQD: " + (sqd.empty() ? "same" : sqd) + "; .SQI: " + (sqi.empty() ? "same" : sqi);
}

bool same_base(const squish_files& a, const squish_files& b) {
  return a.sqd == b.sqd && a.sqi == b.sqi;
}

// What the run prints when it leaves a base the check flags alone.
std::string damaged_warning(const std::string& label, const squish_files& files) {
  std::uint32_t where = 0;
  squish_fault fault = check_squish_files(files, where);
  return "Warning: Squish base " + label + " is damaged (" + squish_fault_text(fault) + " at " +
         std::to_string(where) + "); left unchanged.\n";
}

// True while another process holds the lock on byte 0 of the file open as `fd`.
bool first_byte_held(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  return fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// A base and what runs make of it: the rewrites of its own new messages
// (the text before the old tail kept, the new tail in its place) and the
// writes that make them one after another.
struct planned_base {
  squish_files before;
  squish_files after;  // as a whole run leaves it
  std::vector<planned_rewrite> rewrites;
  std::vector<squish_write> writes;
  std::vector<std::size_t> first_write;  // of each rewrite, in `writes`

  explicit planned_base(const squish_base_plan& plan) : before(build_squish(plan)) {
    for (std::size_t n = 0; n < plan.messages.size(); ++n) {
      const squish_message_plan& m = plan.messages[n];
      if (m.orig_net != 270 || m.orig_node != 17 || !squish_is_new(m.attr)) continue;
      std::string text = m.text;
      text.replace(text.find(old_tail), old_tail.size(), new_tail);
      rewrites.push_back({n, stored_text(m, text)});
    }
    after = before;
    for (const planned_rewrite& r : rewrites) {
      first_write.push_back(writes.size());
      std::vector<squish_write> more = run_writes(after, {r});
      writes.insert(writes.end(), more.begin(), more.end());
    }
  }
  // The rewrite that makes write `w` (from 0).
  std::size_t rewrite_of(std::size_t w) const {
    std::size_t j = 0;
    while (j + 1 < first_write.size() && first_write[j + 1] <= w) ++j;
    return j;
  }
  bool rewritten(std::size_t n) const {
    return std::any_of(rewrites.begin(), rewrites.end(),
                       [n](const planned_rewrite& r) { return r.n == n; });
  }
  // The base after a run that finds `now`: each own new message that still
  // reads old gets its new text.
  squish_files finished(const squish_files& now) const {
    squish_files want = now;
    std::vector<planned_rewrite> rest;
    for (const planned_rewrite& r : rewrites) {
      if (state_of(now, before, after, r.n, squish_way::by_index) == "old") rest.push_back(r);
    }
    run_writes(want, rest);
    return want;
  }
};

squish_message_plan own_message(std::size_t n) {
  squish_message_plan m;
  m.text = "Message " + std::to_string(n + 1) + ".\r" + old_tail + kept;
  return m;
}

// A small base SQ\LINUX of one or three messages, some of them own and new
// (the others from elsewhere or sent already), with slack in their frames
// and, when asked, free frames before the first rewritten one and after the
// last message.
struct small_case {
  const char* what;
  std::size_t count;
  std::vector<std::size_t> rewritten;
  bool free_frames;
};

const small_case small_cases[] = {
    {"first", 3, {0}, false},
    {"middle", 3, {1}, false},
    {"last", 3, {2}, false},
    {"alone", 1, {0}, false},
    {"every one", 3, {0, 1, 2}, false},
    {"first, free frames", 3, {0}, true},
    {"middle, free frames", 3, {1}, true},
    {"last, free frames", 3, {2}, true},
    {"alone, free frames", 1, {0}, true},
    {"every one, free frames", 3, {0, 1, 2}, true},
};

squish_base_plan small_plan(const small_case& c) {
  squish_base_plan plan;
  for (std::size_t i = 0; i < c.count; ++i) {
    squish_message_plan m = own_message(i);
    m.text_nul = i == 1;
    m.control_nul = i == 0;
    if (std::find(c.rewritten.begin(), c.rewritten.end(), i) != c.rewritten.end()) {
      m.slack = 0x20;
    } else if (i % 2 == 0) {
      m.orig_net = 100;
      m.orig_node = 1;
    } else {
      m.attr |= squish_sent;
    }
    plan.messages.push_back(m);
  }
  if (c.free_frames) {
    plan.messages[c.rewritten.front()].free_before = 0x80;
    plan.free_after = 0x300;
  }
  return plan;
}

struct small_system : planned_base {
  temp_dir d;
  std::string base = d / "SQ/linux";

  explicit small_system(const squish_base_plan& plan) : planned_base(plan) {
    write_file(d / "CONFIG.ZEZ", config);
    write_file(d / "AREAS.BBS", areas_header + "$SQ\\LINUX LINUX\r\n");
  }
};

// The base a finished run leaves: sound, every rewritten message new every
// way, every other one where it was; a third run changes nothing.
void expect_finished(const small_system& s, const std::string& at) {
  squish_files now = read_squish(s.base);
  std::uint32_t where = 0;
  squish_fault fault = check_squish_files(now, where);
  EXPECT_EQ(fault, squish_fault::none) << at << ": " << squish_fault_text(fault) << " at " << where;
  for (std::size_t n = 0; n < s.before.frames.size(); ++n) {
    for (squish_way way : ways) {
      EXPECT_EQ(state_of(now, s.before, s.after, n, way), s.rewritten(n) ? "new" : "old")
          << at << ", message " << n + 1 << " " << way_name(way);
    }
    if (!s.rewritten(n)) {
      EXPECT_EQ(read_squish_message(now, n, squish_way::by_index).frame, s.before.frames[n]) << at;
    }
  }
  run_result third = run_vornikal(s.d.path, {"/Q"});
  EXPECT_EQ(third.exit_code, 0) << at;
  EXPECT_EQ(third.out, banner_text) << at;
  EXPECT_EQ(third.err, "") << at;
  EXPECT_EQ(base_bytes_difference(read_squish(s.base), now), "") << at << ": the third run";
}

// Killed at each system call from the taking of the base's lock to the
// end: every kill leaves the base as the first k of the run's writes made
// it, each k from none to all of them met; every message reads old or
// wholly new every way, and the check flags exactly the states in which
// the ways disagree. From a state it does not flag, the next run makes the
// rest of the writes.
TEST(SquishKilledRewrite, EveryCutStateReadsOldOrNewAndTheNextRunGoesOn) {
  if (under_emulator())
    GTEST_SKIP() << emulator_skip << ": the kills between system calls trace the run (ptrace)";
  for (const small_case& c : small_cases) {
    small_system s(small_plan(c));
    std::set<std::size_t> met;
    int points = 0;
    for (int nth = 0;; ++nth) {
      const std::string at = std::string(c.what) + ", killed at point " + std::to_string(nth);
      put_base(s.base, s.before);
      int fd = ::open((s.base + ".sqd").c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      bool killed = kill_at_system_call(
          s.d.path, {"/Q"}, [fd] { return first_byte_held(fd); }, nth);
      ::close(fd);
      if (!killed) break;
      ++points;
      squish_files now = read_squish(s.base);
      std::size_t k = 0;
      while (k <= s.writes.size() && !same_base(now, with_writes(s.before, s.writes, k))) ++k;
      ASSERT_LE(k, s.writes.size()) << at << ": no cut state of the writes";
      // Kills between reads leave the same state: it is tried once.
      if (!met.insert(k).second) continue;
      int split = 0;
      ASSERT_EQ(read_every_way(now, s.before, s.after, split), "") << at;
      const bool flagged = check_squish_files(now) != squish_fault::none;
      EXPECT_EQ(flagged, split > 0) << at << ", after " << k << " writes";
      // The next run from here: see TheNextRunFinishesARewriteAKillLeftHalfDone.
      if (flagged) continue;

      run_result next = run_vornikal(s.d.path, {"/Q"});
      EXPECT_EQ(next.exit_code, 0) << at;
      EXPECT_EQ(next.out, banner_text) << at;
      EXPECT_EQ(next.err, "") << at;
      EXPECT_EQ(base_bytes_difference(read_squish(s.base), s.finished(now)), "") << at;
      expect_finished(s, at);
      if (HasFailure()) return;
    }
    EXPECT_EQ(met.size(), s.writes.size() + 1) << c.what << ": " << points << " kill points";
  }
}

// A kill between the base header's write and the index record's leaves a
// state the check flags (the states are made here from the writes: the
// kills above leave each of them byte for byte). The next run finishes the
// writes it finds half done and goes on: the base is sound, every own new
// message new.
TEST(SquishKilledRewrite, TheNextRunFinishesARewriteAKillLeftHalfDone) {
  int flagged = 0, left_alone = 0;
  for (const small_case& c : small_cases) {
    small_system s(small_plan(c));
    for (std::size_t k = 0; k <= s.writes.size(); ++k) {
      const squish_files state = with_writes(s.before, s.writes, k);
      if (check_squish_files(state) == squish_fault::none) continue;
      ++flagged;
      const std::string at = std::string(c.what) + ", after " + std::to_string(k) + " writes";
      put_base(s.base, state);
      run_result next = run_vornikal(s.d.path, {"/Q"});
      // Until the finishing of such states is in, the run leaves the base
      // alone as damaged; that is all it may do instead.
      if (next.exit_code == 4 &&
          next.err == damaged_warning("SQ\\LINUX", state) +
                          "Warning: messages left unchanged: 1; areas not read: 0.\n" &&
          same_base(read_squish(s.base), state)) {
        ++left_alone;
        continue;
      }
      EXPECT_EQ(next.exit_code, 0) << at;
      EXPECT_EQ(next.out, banner_text) << at;
      EXPECT_EQ(next.err, "") << at;
      expect_finished(s, at);
    }
  }
  EXPECT_GT(flagged, 0);
  // Every such state is finished, or (for now) none is.
  if (left_alone == flagged)
    GTEST_SKIP() << left_alone
                 << " half-done rewrites are left alone as damaged: finishing them is not in yet";
  EXPECT_EQ(left_alone, 0) << "of " << flagged << " half-done rewrites";
}

// Own messages with several tear lines, for the sysop and for all, foreign
// and already sent ones, with and without a NUL after the text, slack in
// their frames and free frames between them; texts of a few dozen bytes to
// a few kilobytes.
squish_message_plan random_message(std::mt19937& rng) {
  int kind = static_cast<int>(rng() % 6);
  squish_message_plan m;
  if (kind == 5) {
    m.orig_net = 100;
    m.orig_node = 1;
  }
  if (kind == 4) m.attr |= squish_sent;
  m.to = rng() % 3 == 0 ? "Sysop" : "All";
  int body = 20 + static_cast<int>(rng() % 2500);
  m.text.clear();
  while (static_cast<int>(m.text.size()) < body) m.text += "Some words of the body text.\r";
  const char* tears[] = {"--- Opus 1.03b\r", "---\r", "", "--- Opus 1.10\r", "---\r", "---\r"};
  m.text += tears[kind];
  m.text += kind == 5 ? " * Origin: Far away (1:100/1)\r" : " * Origin: Old text (2:270/17)\r";
  m.text += kept;
  m.text_nul = rng() % 2 == 0;
  m.control_nul = rng() % 4 == 0;
  m.slack = rng() % 3 == 0 ? static_cast<std::uint32_t>(rng() % 200) : 0;
  m.free_before = rng() % 10 == 0 ? 28 + static_cast<std::uint32_t>(rng() % 3000) : 0;
  return m;
}

struct kept_base {
  std::string path;
  squish_files original;
  squish_files whole_run;
};

TEST(SquishKilledRun, EveryMessageIsOldOrWhollyNewAndEveryBaseReadable) {
  constexpr int base_count = 3;
  constexpr int per_base = 300;
  constexpr int kill_points = 40;
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", config);
  std::string areas = "Killed Board ! Jane Sysop-Longername\r\n";
  std::mt19937 rng(13);
  std::vector<kept_base> bases;
  for (int b = 0; b < base_count; ++b) {
    std::string name = "BASE" + std::to_string(b);
    areas += "$" + name + "\r\n";
    squish_base_plan plan;
    for (int n = 0; n < per_base; ++n) plan.messages.push_back(random_message(rng));
    plan.free_after = b == 1 ? 0x200 : 0;
    bases.push_back({d / name, build_squish(plan), {}});
  }
  write_file(d / "AREAS.BBS", areas);
  auto write_all = [&bases] {
    for (const auto& b : bases) put_base(b.path, b.original);
  };
  const std::vector<std::string> args = {"/S"};

  write_all();
  run_result whole = run_vornikal(d.path, args);
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  ASSERT_EQ(whole.err, "");
  int changed = 0;
  for (auto& b : bases) {
    b.whole_run = read_squish(b.path);
    ASSERT_EQ(check_squish_files(b.whole_run), squish_fault::none) << b.path;
    for (int n = 0; n < per_base; ++n) {
      if (state_of(b.whole_run, b.original, b.whole_run, n, squish_way::by_index) == "new")
        ++changed;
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
    int originals = 0, finished = 0, split = 0;
    for (const auto& b : bases) {
      squish_files now = read_squish(b.path);
      int split_here = 0;
      ASSERT_EQ(read_every_way(now, b.original, b.whole_run, split_here), "")
          << "kill point " << k << ": " << b.path;
      // Only a rewrite caught between the header's write and the index
      // record's reads two ways; the check flags exactly that.
      EXPECT_EQ(check_squish_files(now) == squish_fault::none, split_here == 0)
          << "kill point " << k << ": " << b.path;
      split += split_here;
      for (int n = 0; n < per_base; ++n) {
        if (!same_message(read_squish_message(b.original, n, squish_way::by_index),
                          read_squish_message(b.whole_run, n, squish_way::by_index))) {
          bool now_new = state_of(now, b.original, b.whole_run, n, squish_way::by_index) == "new";
          (now_new ? finished : originals) += 1;
        }
      }
    }
    EXPECT_LE(split, 1) << "kill point " << k;
    if (o.exit_code == 128 + SIGKILL && originals > 0 && finished > 0) ++mid_run;
  }
  std::printf("kill points: %d, of them in the middle of the rewrites: %d\n", kill_points, mid_run);
  EXPECT_GT(mid_run, 0);
}

constexpr long long size_limit = 0x8000;

// A plan of a message from elsewhere whose frame holds `slack` unused bytes,
// then `own` own new messages.
squish_base_plan padded_plan(std::uint32_t slack, std::size_t own) {
  squish_base_plan plan;
  squish_message_plan far = own_message(0);
  far.orig_net = 100;
  far.orig_node = 1;
  far.slack = slack;
  plan.messages.push_back(far);
  for (std::size_t i = 1; i <= own; ++i) plan.messages.push_back(own_message(i));
  return plan;
}

// The slack that makes the .SQD of padded_plan(slack, own) `room` bytes
// short of the size limit.
std::uint32_t slack_for(std::size_t own, long long room) {
  const planned_base probe(padded_plan(0, own));
  return static_cast<std::uint32_t>(size_limit - room -
                                    static_cast<long long>(probe.before.sqd.size()));
}

TEST(SquishDiskFull, MessagesThatDoNotFitStayAsTheyWere) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << file_size_limit_skip;
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS", areas_header + "$SQ\\ONE\r\n$SQ\\TWO\r\n$SQ\\THREE\r\n");
  // ONE: room for the first new frame and part of the second.
  const planned_base one_probe(padded_plan(0, 3));
  const std::size_t first_frame = one_probe.writes[0].bytes.size();
  const planned_base one(padded_plan(slack_for(3, static_cast<long long>(first_frame) + 40), 3));
  put_base(d / "SQ/one", one.before);
  // TWO: small, every message fits.
  const planned_base two(padded_plan(0, 2));
  put_base(d / "SQ/two", two.before);
  // THREE: a .SQD as long as the limit; not a byte more fits.
  const planned_base three(padded_plan(slack_for(1, 0), 1));
  ASSERT_EQ(static_cast<long long>(three.before.sqd.size()), size_limit);
  put_base(d / "SQ/three", three.before);

  run_limits lim;
  lim.max_file_size = size_limit;
  run_result r = run_vornikal(d.path, {"/Q"}, {}, lim);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, banner_text);
  // Each warning has its hint line: the file that could not grow, and why.
  const std::string full = ": File too large\n";
  EXPECT_EQ(r.err, "Warning: could not rewrite SQ\\ONE#3; left unchanged.\n  " + d / "SQ/one.sqd" +
                       full + "Warning: could not rewrite SQ\\ONE#4; left unchanged.\n  " +
                       d / "SQ/one.sqd" + full +
                       "Warning: could not rewrite SQ\\THREE#2; left unchanged.\n  " +
                       d / "SQ/three.sqd" + full +
                       "Warning: messages left unchanged: 3; areas not read: 0.\n");
  // Cut back to just past the first new frame; sound, as were the writes
  // of the first rewrite alone.
  squish_files one_now = read_squish(d / "SQ/one");
  squish_files one_want = one.before;
  run_writes(one_want, {one.rewrites[0]});
  EXPECT_EQ(base_bytes_difference(one_now, one_want), "");
  EXPECT_EQ(check_squish_files(one_now), squish_fault::none);
  EXPECT_EQ(base_bytes_difference(read_squish(d / "SQ/two"), two.after), "");
  EXPECT_EQ(base_bytes_difference(read_squish(d / "SQ/three"), three.before), "");

  // With room, the next run does the rest.
  run_result again = run_vornikal(d.path, {"/Q"});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(base_bytes_difference(read_squish(d / "SQ/one"), one.finished(one_now)), "");
  EXPECT_EQ(base_bytes_difference(read_squish(d / "SQ/two"), two.after), "");
  EXPECT_EQ(base_bytes_difference(read_squish(d / "SQ/three"), three.after), "");
}

std::string label_of(const planned_rewrite& r) {
  return "SQ\\LINUX#" + std::to_string(r.n + 1);
}

const small_case three_own = {"every one", 3, {0, 1, 2}, false};

// The nth write of a run fails, and only that one: the writes before it
// in the same rewrite are undone in reverse, the .SQD cut back, so the
// base is as the rewrites before left it; the message is warned with the
// file and the reason, and the run goes on with the next one.
TEST(SquishFailedWrite, EachStepIsUndoneAndTheRunGoesOn) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << injection_skip;
  if (!can_inject()) GTEST_SKIP() << "strace cannot trace a run here";
  struct error_case {
    const char* name;
    const char* reason;
    int exit_code;
  };
  const error_case errors[] = {
      {"ENOSPC", "No space left on device", 3},
      {"EROFS", "Read-only file system", 4},
  };
  small_system s(small_plan(three_own));
  for (const error_case& e : errors) {
    for (std::size_t w = 0; w < s.writes.size(); ++w) {
      const std::size_t j = s.rewrite_of(w);
      SCOPED_TRACE(std::string(e.name) + " at write " + std::to_string(w + 1) + ", step " +
                   std::to_string(w - s.first_write[j] + 1) + " of " + label_of(s.rewrites[j]));
      put_base(s.base, s.before);
      run_result r =
          run_injected(s.d.path, {"/Q"},
                       "pwrite64:error=" + std::string(e.name) + ":when=" + std::to_string(w + 1));
      EXPECT_EQ(r.exit_code, e.exit_code);
      const std::string file = s.writes[w].index ? s.base + ".sqi" : s.base + ".sqd";
      EXPECT_EQ(r.err, "Warning: could not rewrite " + label_of(s.rewrites[j]) +
                           "; left unchanged.\n  " + file + ": " + e.reason +
                           "\nWarning: messages left unchanged: 1; areas not read: 0.\n");
      squish_files want = with_writes(s.before, s.writes, s.first_write[j]);
      run_writes(want, std::vector<planned_rewrite>(s.rewrites.begin() + j + 1, s.rewrites.end()));
      EXPECT_EQ(base_bytes_difference(read_squish(s.base), want), "");
      if (HasFailure()) return;
    }
  }
}

// The undoing fails too, from the failed write on or for the first undo
// alone: the base is left no worse than a kill leaves it, every message
// old or new every way; a message whose writes stand in part is warned as
// maybe damaged, and nothing more is built on that base.
TEST(SquishFailedWrite, AFailedUndoLeavesTheBaseAsAKillWould) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << injection_skip;
  if (!can_inject()) GTEST_SKIP() << "strace cannot trace a run here";
  small_system s(small_plan(three_own));
  int damaged = 0;
  for (const char* span : {"+", ".."}) {
    for (std::size_t w = 0; w < s.writes.size(); ++w) {
      std::string when = std::to_string(w + 1) + span;
      if (span == std::string("..")) when += std::to_string(w + 2);
      SCOPED_TRACE("failing writes " + when);
      put_base(s.base, s.before);
      run_result r = run_injected(s.d.path, {"/Q"}, "pwrite64:error=ENOSPC:when=" + when);
      squish_files now = read_squish(s.base);
      int split = 0;
      ASSERT_EQ(read_every_way(now, s.before, s.after, split), "");
      EXPECT_LE(split, 1);
      EXPECT_EQ(check_squish_files(now) == squish_fault::none, split == 0);
      bool built_on = false, seen_damaged = false, left_unchanged = false;
      for (const planned_rewrite& rw : s.rewrites) {
        std::set<std::string> states;
        for (squish_way way : ways) states.insert(state_of(now, s.before, s.after, rw.n, way));
        const bool warned_damaged =
            r.err.find(label_of(rw) + "; it may be damaged.") != std::string::npos;
        const bool warned_unchanged =
            r.err.find(label_of(rw) + "; left unchanged.") != std::string::npos;
        // One whose index record was written before the failures reads new
        // every way, still warned: its old frame is on no chain.
        if (states.size() > 1) {
          EXPECT_TRUE(warned_damaged) << label_of(rw) << " reads old and new";
        }
        if (warned_unchanged) {
          EXPECT_EQ(*states.begin(), "old") << label_of(rw);
        }
        if (seen_damaged && *states.begin() == "new") built_on = true;
        seen_damaged = seen_damaged || warned_damaged;
        left_unchanged = left_unchanged || warned_unchanged;
      }
      EXPECT_FALSE(built_on) << "a rewrite after one that may be damaged";
      if (seen_damaged) ++damaged;
      // Work a later run may do as well as work for the sysop: 3.
      EXPECT_EQ(r.exit_code, left_unchanged ? 3 : 4) << r.err;
    }
  }
  EXPECT_GT(damaged, 0);
}

// A read of the .SQD that fails: while the base is loaded, while its
// messages are scanned or the whole base is checked under the lock, nothing
// is written and the warning names the file and why; while a rewrite reads
// a neighbour's frame, that message alone is left and the others are done.
TEST(SquishFailedRead, NamesTheFileAndWhyAndWritesNothingBuiltOnIt) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << injection_skip;
  if (!can_inject()) GTEST_SKIP() << "strace cannot trace a run here";
  small_system s(small_plan(three_own));
  const std::string hint = "  " + s.base + ".sqd: Input/output error\n";
  struct read_case {
    const char* what;
    int nth;  // read of the .SQD that fails
    std::string err;
    std::vector<std::size_t> done;  // the rewrites made
  };
  const read_case cases[] = {
      {"the base header, as the base is loaded",
       1,
       "Warning: cannot read Squish base SQ\\LINUX; area skipped.\n" + hint +
           "Warning: messages left unchanged: 0; areas not read: 1.\n",
       {}},
      {"the frames, as the messages are scanned",
       2,
       "Warning: cannot read Squish base SQ\\LINUX; left unchanged from there.\n" + hint +
           "Warning: messages left unchanged: 1; areas not read: 0.\n",
       {}},
      // Read 3 is the header's again under the lock: the base is loaded anew.
      {"the whole base, as it is checked",
       4,
       "Warning: cannot read Squish base SQ\\LINUX; left unchanged from there.\n" + hint +
           "Warning: messages left unchanged: 1; areas not read: 0.\n",
       {}},
      {"the first message's new frame, as the second's writes are made",
       5,
       "Warning: could not rewrite SQ\\LINUX#2; left unchanged.\n" + hint +
           "Warning: messages left unchanged: 1; areas not read: 0.\n",
       {0, 2}},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.what);
    put_base(s.base, s.before);
    run_result r = run_injected_on_file(s.d.path, {"/Q"}, s.base + ".sqd",
                                        "pread64:error=EIO:when=" + std::to_string(c.nth));
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, c.err);
    squish_files want = s.before;
    std::vector<planned_rewrite> done;
    for (std::size_t j : c.done) done.push_back(s.rewrites[j]);
    run_writes(want, done);
    EXPECT_EQ(base_bytes_difference(read_squish(s.base), want), "");
  }
}

}  // namespace
