// A run killed at many points over a base of a few thousand messages: every
// message's text, up to its first NUL, is afterwards either the original or
// exactly what a whole run makes of it, and so is its header.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_vornikal.h"
#include "support/traced_kill.h"

namespace {

constexpr int area_count = 3;
constexpr int per_area = 1000;
constexpr int kill_points = 48;

struct stored {
  std::string path;       // host path
  std::string original;   // the bytes written
  std::string whole_run;  // the bytes after an uninterrupted run
};

std::string text_to_nul(const std::string& file) {
  if (file.size() <= 190) return {};
  return std::string(file.c_str() + 190);
}

// Own messages with Opus, bare and missing tear lines, with short and long
// kept lines (so the tail grows or shrinks), for the sysop and for all, and
// foreign ones; 300 bytes to a few kilobytes.
std::string make_message(std::mt19937& rng) {
  header_fields h;
  int kind = static_cast<int>(rng() % 6);
  h.orig_net = kind == 5 ? 100 : 270;
  h.orig_node = kind == 5 ? 1 : 17;
  h.to = rng() % 3 == 0 ? "Sysop" : "All";
  std::string text;
  int body = 100 + static_cast<int>(rng() % 2500);
  while (static_cast<int>(text.size()) < body) text += "Some words of the body text.\r";
  const char* tears[] = {"--- Opus 1.03b\r", "---\r", "", "--- Opus 1.10\r", "---\r", "--- Opus\r"};
  text += tears[kind];
  text += kind == 5 ? " * Origin: Far away (1:100/1)\r" : " * Origin: Old text (2:270/17)\r";
  int seen_by = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < seen_by; ++i) text += "SEEN-BY: 270/17 18 19 20 21 22 23 24 25 26 27 28\r";
  text += "\x01PATH: 270/17\r";
  text += '\0';
  return message_bytes(h, text);
}

// New files rather than emptied ones: emptying an existing file makes some
// file systems write it out at once, which would slow every round.
void write_base(const std::vector<stored>& messages) {
  for (const auto& m : messages) {
    unlink(m.path.c_str());
    write_file(m.path, m.original);
  }
}

TEST(KilledRun, EveryMessageIsOriginalOrWhollyRewritten) {
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", "NODE 2:270/17\r\nORIGIN 2:270/17\r\n");
  std::string areas = "Killed Board ! Jane Sysop\r\n";
  std::mt19937 rng(7);
  std::vector<stored> messages;
  for (int a = 0; a < area_count; ++a) {
    std::string dir = "AREA" + std::to_string(a);
    areas += dir + " TAG" + std::to_string(a) + "\r\n";
    write_file(d / (dir + "/1.MSG"), high_water_bytes(1));
    for (int n = 2; n < 2 + per_area; ++n) {
      messages.push_back({d / (dir + "/" + std::to_string(n) + ".MSG"), make_message(rng), ""});
    }
  }
  write_file(d / "AREAS.BBS", areas);
  const std::vector<std::string> args = {"/S"};

  write_base(messages);
  run_result whole = run_vornikal(d.path, args);
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  int rewritten = 0;
  for (auto& m : messages) {
    m.whole_run = read_file(m.path);
    if (m.whole_run != m.original) ++rewritten;
  }
  ASSERT_GT(rewritten, per_area);  // most of the base changes
  int progress = count_of(whole.out, "Processing ");

  int mid_run = 0;
  long checked = 0;
  for (int k = 0; k < kill_points; ++k) {
    write_base(messages);
    run_limits lim;
    lim.kill_after_progress = 1 + k * (progress - 1) / kill_points;
    lim.kill_delay_us = static_cast<int>(rng() % 400);
    run_result o = run_vornikal(d.path, args, {}, lim);
    int originals = 0, finished = 0;
    for (const auto& m : messages) {
      std::string now = read_file(m.path);
      std::string text = text_to_nul(now);
      bool as_before = text == text_to_nul(m.original);
      bool as_whole_run = text == text_to_nul(m.whole_run);
      ASSERT_TRUE(as_before || as_whole_run) << "kill point " << k << " damaged " << m.path << ":\n"
                                             << show_bytes(now);
      std::string header = now.substr(0, 190);
      ASSERT_TRUE(header == m.original.substr(0, 190) || header == m.whole_run.substr(0, 190))
          << "kill point " << k << " damaged the header of " << m.path;
      if (m.whole_run != m.original) (as_whole_run ? finished : originals) += 1;
      ++checked;
    }
    if (o.exit_code == 128 + SIGKILL && originals > 0 && finished > 0) ++mid_run;
  }
  std::printf("kill points: %d, of them in the middle of the rewrites: %d, messages checked: %ld\n",
              kill_points, mid_run, checked);
  EXPECT_GT(mid_run, 0);
}

// A run killed at each point from the creation of its lock file on, and once
// in the middle of its rewrites: the kernel let go of the lock with the
// process, and what is left in the file never makes the next run wait.
TEST(KilledRun, TheLockFileNeverBlocksTheNextRun) {
  auto write_small_base = [](const temp_dir& d) {
    write_file(d / "CONFIG.ZEZ", "NODE 2:270/17\r\nORIGIN 2:270/17\r\n");
    write_file(d / "AREAS.BBS", "Killed Board ! Jane Sysop\r\nECHO ECHOTAG\r\n");
    write_file(d / "ECHO/1.MSG", high_water_bytes(1));
    std::mt19937 rng(11);
    for (int n = 2; n < 4; ++n)
      write_file(d / ("ECHO/" + std::to_string(n) + ".MSG"), make_message(rng));
  };
  const std::vector<std::string> args = {"/Q", "--lock-file=run.lck"};
  auto next_run_goes_on = [&](const temp_dir& d, const std::string& where) {
    run_result next = run_vornikal(d.path, {"/Q", "--lock-file=run.lck", "--lock-wait=0"});
    EXPECT_EQ(next.exit_code, 0) << where << ": " << next.err;
    EXPECT_EQ(next.err, "") << where;
    EXPECT_EQ(read_file(d / "run.lck"), "") << where;
  };
  // Under the emulator the calls traced would be wine's.
  if (!under_emulator()) {
    int points = 0;
    for (int nth = 0;; ++nth) {
      temp_dir d;
      write_small_base(d);
      const std::string lock = d / "run.lck";
      if (!kill_at_system_call(
              d.path, args, [&] { return file_exists(lock); }, nth))
        break;
      ++points;
      next_run_goes_on(d, "killed at point " + std::to_string(nth));
      if (HasFailure()) break;
    }
    // The stretch from the creation to the end holds the lock's calls and more.
    EXPECT_GT(points, 10);
  }

  temp_dir d;
  write_small_base(d);
  for (int n = 4; n < 600; ++n)
    write_file(d / ("ECHO/" + std::to_string(n) + ".MSG"), read_file(d / "ECHO/2.MSG"));
  run_limits lim;
  lim.kill_after_progress = 300;
  run_result killed = run_vornikal(d.path, {"--lock-file=run.lck"}, {}, lim);
  ASSERT_EQ(killed.exit_code, 128 + SIGKILL);
  EXPECT_NE(read_file(d / "run.lck"), "");
  next_run_goes_on(d, "killed while rewriting");
  if (under_emulator())
    GTEST_SKIP() << emulator_skip << ": the kills between system calls trace the run (ptrace)";
}

}  // namespace
