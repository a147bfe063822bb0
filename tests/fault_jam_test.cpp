// JAM bases under faults: a disk that is full for growing files (a file size
// limit) leaves each message that does not fit as it was, its files cut back;
// a run killed at many points leaves every message old or wholly new and
// every base readable through its index.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/jam_fixture.h"
#include "support/run_vornikal.h"

namespace {

const std::string config = "NODE 2:270/17\r\nAKA 2:270/18\r\nORIGIN 2:270/17\r\n";
const std::string old_tail = "--- Opus 1.03b\r * Origin: Old text (2:270/17)\r";
const std::string new_tail =
    "--- Opus 1.03b & Vornikal 3.7a\r * Origin: Full Disk BBS (2:270/17)\r";

jam_message_plan own(const std::string& text, const std::string& receiver = "All") {
  jam_message_plan m;
  m.text = text;
  m.receiver = receiver;
  return m;
}

constexpr long long size_limit = 0x20000;

TEST(JamDiskFull, MessagesThatDoNotFitStayAsTheyWere) {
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
  EXPECT_EQ(r.err,
            "Warning: could not rewrite ONE#2; left unchanged.\n"
            "Warning: could not rewrite ONE#3; left unchanged.\n"
            "Warning: could not rewrite THREE#1; left unchanged.\n"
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
        ASSERT_TRUE(as_before || as_whole_run)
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
