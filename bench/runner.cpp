// vornikal_bench --vornikal PATH --floor PATH --spawn PATH [options]
//
// Builds each case's base once, then runs the floor and vornikal alternately
// on a working copy restored before every run (the restore is not timed),
// prints the table and the targets, and checks that both programs left the
// same bytes. Options:
//   --dir DIR     where the bases go (default: a new directory under $TMPDIR or /tmp)
//   --runs N      timed runs of each program per case (default 15; a case whose
//                 runs are short gets more, up to 31, unless --fixed-runs)
//   --warmup N    untimed runs of each first (default 1)
//   --cases LIST  any of a b c d e j k s (default abcdjks; e, a million files, is
//                 the large case; j: JAM bases against the JAM floor, --jam-floor PATH,
//                 k: the same messages in ten bases ten times bigger,
//                 and the batched one, --jam-batch-floor PATH, when given;
//                 s: Squish bases against the Squish floor, --squish-floor PATH)
//   --scale N     divide every message count by N, for a quick try (default 1)
//   --seed N      generator seed (default 1)
//   --keep        leave the bases behind
// Exit code 1 when a check fails (different bytes, an unexpected number of
// rewritten files, a program that failed); a missed target only prints MISS.

#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base_gen.h"
#include "jam_gen.h"
#include "squish_gen.h"
#include "tree_ops.h"

namespace {

struct options {
  std::string vornikal, floor, jam_floor, jam_batch_floor, squish_floor, spawn, dir,
      cases = "abcdjks";
  // Fewer than 15 let a shared machine's swings decide a full case's ratio.
  int runs = 15, warmup = 1;
  bool adapt = true;  // more runs for short cases
  std::uint32_t scale = 1;
  std::uint64_t seed = 1;
  bool keep = false;
};

// What one run measured. The exit code is the measured program's own; trouble with the spawn
// helper is reported by run_once's return value instead.
struct sample {
  double wall_ms = 0, cpu_ms = 0;
  long rss_kb = 0;
  int code = 0;
};

struct figures {
  double wall_ms = 0, cpu_ms = 0;     // medians
  double wall_min = 0, wall_max = 0;  // the spread of the wall times
  long rss_kb = 0;                    // the largest of all runs
};

// The case list fills this by position, so the order of the fields matters: {100, 1000, false,
// true, false, true} is a Squish base because its sixth value is set. New fields belong at the
// end, with a default.
struct base_kind {
  std::uint32_t areas, per_area;
  bool nothing_new, with_origin;
  bool jam = false;     // JAM bases (jam_gen) instead of *.MSG areas
  bool squish = false;  // Squish bases (squish_gen)
};

struct case_def {
  std::string id, label;
  base_kind base;
  bool quick;
};

// What run_case fills in for one case. ok turns false when a check on the bytes or the number of
// changed files fails, yet the figures stay valid and are still printed.
struct case_result {
  case_def def;
  base_stats stats;
  figures floor, vornikal;
  figures batch_floor;  // (j): the JAM floor with one append per base
  bool batched = false;
  tree_comparison check;
  int runs = 0;
  bool ok = true;
  std::string note;
};

// Set by fail and never cleared, so a single failure anywhere makes main return 1, even if later
// cases succeed.
bool failed = false;

void fail(const std::string& what) {
  std::fprintf(stderr, "vornikal_bench: %s\n", what.c_str());
  failed = true;
}

// Takes its own copy, so sorting leaves the caller's order alone. {9, 1, 5} gives 5, {4, 1, 3, 2}
// gives (2 + 3) / 2 = 2.5, and an empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

figures summarise(const std::vector<sample>& runs) {
  std::vector<double> wall, cpu;
  figures f;
  for (const sample& s : runs) {
    wall.push_back(s.wall_ms);
    cpu.push_back(s.cpu_ms);
    f.rss_kb = std::max(f.rss_kb, s.rss_kb);
  }
  f.wall_ms = median(wall);
  f.cpu_ms = median(cpu);
  // min_element on an empty list returns end(), which must not be dereferenced. The list is empty
  // for the batched floor in cases that don't run it; its figures then stay 0.
  if (!wall.empty()) {
    f.wall_min = *std::min_element(wall.begin(), wall.end());
    f.wall_max = *std::max_element(wall.begin(), wall.end());
  }
  return f;
}

// One run through the spawn helper, which measures it.
bool run_once(const options& o, const std::string& program, const std::string& work, bool quick,
              const std::string& err_file, sample& s) {
  // The arguments go to the helper in a fixed order: directory, file for standard error, program,
  // then the program's own switches. Standard output is left for the helper's single line of
  // figures.
  std::string cmd = "'" + o.spawn + "' '" + work + "' '" + err_file + "' '" + program + "' /Q";
  if (quick) cmd += " /Z";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return false;
  long long wall_ns = 0, cpu_us = 0;
  long rss = 0;
  int code = -1;
  int got = std::fscanf(p, "%lld %lld %ld %d", &wall_ns, &cpu_us, &rss, &code);
  // pclose comes before any result is judged, so the child is waited for even when its output
  // could not be read.
  int status = ::pclose(p);
  if (got != 4 || status != 0) return false;
  // The helper reports wall time in nanoseconds and processor time in microseconds; both become
  // milliseconds, so 2500000 ns and 1800 us give 2.5 and 1.8.
  s.wall_ms = static_cast<double>(wall_ns) / 1e6;
  s.cpu_ms = static_cast<double>(cpu_us) / 1e3;
  s.rss_kb = rss;
  s.code = code;
  return true;
}

// Returns at most three lines, indented for printing below a message. A missing or empty file
// gives an empty string, which timed_run takes to mean that the program wrote nothing.
std::string first_lines(const std::string& path) {
  std::ifstream in(path);
  std::string line, out;
  for (int i = 0; i < 3 && std::getline(in, line); ++i) out += "    " + line + "\n";
  return out;
}

// Restore, sync (so no write-back of the restore falls into the timing), run.
bool timed_run(const options& o, const std::string& program, const std::string& name,
               const tree_index& index, const std::string& pristine, const std::string& work,
               bool quick, sample& s) {
  std::string error;
  std::uint64_t copied = 0;
  if (!restore_tree(index, pristine, work, copied, error)) {
    fail("restore: " + error);
    return false;
  }
  // When the restore copied nothing there is nothing of its own to flush, and the costly sync is
  // skipped.
  if (copied > 0) ::sync();
  std::string err_file = o.dir + "/stderr.txt";
  if (!run_once(o, program, work, quick, err_file, s)) {
    fail("cannot run " + program);
    return false;
  }
  if (s.code != 0) {
    fail(name + " ended with exit code " + std::to_string(s.code) + "\n" + first_lines(err_file));
    return false;
  }
  // Output on standard error with exit code 0 is shown to the user but does not fail the run.
  std::string err = first_lines(err_file);
  if (!err.empty())
    std::fprintf(stderr, "%s wrote on standard error:\n%s", name.c_str(), err.c_str());
  return true;
}

// Cases with equal keys share one generated base: b1 and b2 both give "100x1000-old-origin" and
// differ only in /Z. Anything new in base_kind that alters the generated files must be added here,
// or main would reuse the wrong base. The seed can be left out because it is the same for the
// whole program run.
std::string base_key(const base_kind& b) {
  return std::to_string(b.areas) + "x" + std::to_string(b.per_area) +
         (b.nothing_new ? "-old" : "-new") + (b.with_origin ? "-origin" : "-plain") +
         (b.jam ? "-jam" : "") + (b.squish ? "-squish" : "");
}

// Does the warmup, the timed runs and then the checks for one case. False means that the case
// could not be completed, and main then stops. A failed check only clears r.ok and still returns
// true, so the case keeps its row in the table.
bool run_case(const options& o, const case_def& c, const tree_index& index,
              const std::string& pristine, const base_stats& stats, case_result& r) {
  r.def = c;
  r.stats = stats;
  std::string work = o.dir + "/work", check = o.dir + "/check";
  const std::string& floor = c.base.squish ? o.squish_floor : c.base.jam ? o.jam_floor : o.floor;
  r.batched = c.base.jam && !o.jam_batch_floor.empty();
  const std::string& batch_floor = o.jam_batch_floor;
  sample s;
  // The slowest warmup run of the floor or vornikal; the batched floor is not counted. With
  // --warmup 0 it stays 0, and the number of runs is then not adapted.
  double slowest = 0;
  for (int i = 0; i < o.warmup; ++i) {
    if (!timed_run(o, floor, "floor", index, pristine, work, c.quick, s)) return false;
    slowest = std::max(slowest, s.wall_ms);
    if (r.batched && !timed_run(o, batch_floor, "batched floor", index, pristine, work, c.quick, s))
      return false;
    if (!timed_run(o, o.vornikal, "vornikal", index, pristine, work, c.quick, s)) return false;
    slowest = std::max(slowest, s.wall_ms);
  }
  // Short runs are noisy: give each program about a second and a half in all.
  r.runs = o.runs;
  // With the default 15 runs, a slowest warmup of 50 ms gives 1500 / 50 = 30 runs, 200 ms gives 7,
  // raised to 15, and 10 ms gives 150, cut to 31. The inner max keeps the upper bound from falling
  // below the lower one, which clamp requires: --runs 40 stays at 40.
  if (o.adapt && slowest > 0)
    r.runs = std::clamp(static_cast<int>(1500 / slowest), o.runs, std::max(o.runs, 31));
  std::vector<sample> floor_runs, vornikal_runs, batch_runs;
  // Interleaving the programs spreads a slow spell of the machine over all of them, where separate
  // blocks would let it distort the ratio.
  for (int i = 0; i < r.runs; ++i) {
    if (!timed_run(o, floor, "floor", index, pristine, work, c.quick, s)) return false;
    floor_runs.push_back(s);
    if (r.batched) {
      if (!timed_run(o, batch_floor, "batched floor", index, pristine, work, c.quick, s))
        return false;
      batch_runs.push_back(s);
    }
    if (!timed_run(o, o.vornikal, "vornikal", index, pristine, work, c.quick, s)) return false;
    vornikal_runs.push_back(s);
  }
  r.floor = summarise(floor_runs);
  r.vornikal = summarise(vornikal_runs);
  r.batch_floor = summarise(batch_runs);

  // work holds vornikal's last result; the floor's goes to a second copy.
  if (!timed_run(o, floor, "floor", index, pristine, check, c.quick, s)) return false;
  std::string error;
  if (!compare_trees(pristine, work, check, r.check, error)) {
    fail("compare: " + error);
    return false;
  }
  if (!r.check.identical) {
    r.ok = false;
    std::string names;
    for (const std::string& d : r.check.differing) names += "\n    " + d;
    fail("case (" + c.id + "): floor and vornikal left different bytes in" + names);
  }
  // Catches what the byte comparison cannot: two programs that both did nothing would agree with
  // each other, but not with the generator's count.
  if (r.check.changed != stats.expected_rewrites) {
    r.ok = false;
    fail("case (" + c.id + "): " + std::to_string(r.check.changed) +
         " files changed, the generator expected " + std::to_string(stats.expected_rewrites));
  }
  // The copy with the plain floor's result goes before the batched floor makes its own. work is
  // left alone, as it still holds the vornikal result that the next comparison needs.
  remove_tree(check);
  if (r.batched) {
    // A separate result, so that r.check keeps the comparison with the plain floor.
    tree_comparison batch_check;
    if (!timed_run(o, batch_floor, "batched floor", index, pristine, check, c.quick, s))
      return false;
    if (!compare_trees(pristine, work, check, batch_check, error)) {
      fail("compare: " + error);
      return false;
    }
    if (!batch_check.identical) {
      r.ok = false;
      fail("case (" + c.id + "): the batched floor and vornikal left different bytes");
    }
    remove_tree(check);
  }
  return true;
}

// The processor model comes from /proc/cpuinfo. Where that file or its "model name" line is
// absent, the model is left out and the rest of the line still printed.
std::string machine_line() {
  long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  std::string model;
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line))
    if (line.rfind("model name", 0) == 0) {
      // Skips the colon and the blank after it.
      model = line.substr(line.find(':') + 2);
      break;
    }
  utsname u{};
  ::uname(&u);
  return std::to_string(cores) + " cores" + (model.empty() ? "" : ", " + model) + ", " + u.sysname +
         " " + u.release;
}

std::string mb(long kb) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(kb) / 1024.0);
  return buf;
}

// Two decimals below 100 ms, none from there on: 12.345 would print with two, 1460.4 as "1460 ms".
std::string ms(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, v < 100 ? "%.2f ms" : "%.0f ms", v);
  return buf;
}

// "1460 ms 1440..1490": the median and the spread of the runs.
std::string spread(const figures& f) {
  char buf[64];
  if (f.wall_max < 100)
    std::snprintf(buf, sizeof buf, "%.2f..%.2f", f.wall_min, f.wall_max);
  else
    std::snprintf(buf, sizeof buf, "%.0f..%.0f", f.wall_min, f.wall_max);
  return buf;
}

// 100000 messages in 250 ms are 400000 per second, printed as "400 k"; from a million per second
// the unit is M. A wall time of 0 gives a rate of 0 instead of a division by zero.
std::string rate(double messages, double wall_ms) {
  char buf[32];
  double r = wall_ms > 0 ? messages / (wall_ms / 1000.0) : 0;
  if (r >= 1e6)
    std::snprintf(buf, sizeof buf, "%.1f M", r / 1e6);
  else
    std::snprintf(buf, sizeof buf, "%.0f k", r / 1e3);
  return buf;
}

void print_table(const options& o, const std::vector<case_result>& results) {
  std::printf(
      "\nvornikal benchmark: floor against vornikal /Q, alternating runs on a restored copy, warm "
      "cache; median of the runs (at least %d of each)\n",
      o.runs);
  std::printf("machine: %s\n\n", machine_line().c_str());
  std::printf("%-44s %4s %8s %8s | %10s %13s %10s %7s | %10s %13s %10s %7s | %5s | %9s %9s\n",
              "case", "runs", "messages", "rewrite", "floor wall", "min..max", "user+sys", "RSS",
              "vornikal", "min..max", "user+sys", "RSS", "V/F", "floor/s", "vornik/s");
  // The floor's figures are passed apart from r so that a batched case can print a second row: the
  // same vornikal figures, set against the other floor.
  auto row = [](const case_result& r, const std::string& label, const figures& floor) {
    double ratio = floor.wall_ms > 0 ? r.vornikal.wall_ms / floor.wall_ms : 0;
    std::printf(
        "%-44s %4d %8llu %8llu | %10s %13s %10s %7s | %10s %13s %10s %7s | %5.2f | %9s %9s\n",
        label.c_str(), r.runs, static_cast<unsigned long long>(r.stats.messages),
        static_cast<unsigned long long>(r.stats.expected_rewrites), ms(floor.wall_ms).c_str(),
        spread(floor).c_str(), ms(floor.cpu_ms).c_str(), mb(floor.rss_kb).c_str(),
        ms(r.vornikal.wall_ms).c_str(), spread(r.vornikal).c_str(), ms(r.vornikal.cpu_ms).c_str(),
        mb(r.vornikal.rss_kb).c_str(), ratio,
        rate(static_cast<double>(r.stats.messages), floor.wall_ms).c_str(),
        rate(static_cast<double>(r.stats.messages), r.vornikal.wall_ms).c_str());
  };
  for (const case_result& r : results) {
    row(r, "(" + r.def.id + ") " + r.def.label, r.floor);
    if (r.batched) row(r, "(" + r.def.id + ") the same, batched JAM floor", r.batch_floor);
  }
  std::printf(
      "(messages: files above each area's 1.MSG, for (j) and (s) messages in the bases; rewrite: "
      "files the run must change, for (j) the .JHR and .JDT of each base, for (s) the .sqd and "
      ".sqi; min..max: the spread of the wall times; per second: messages of the base per second "
      "of wall time; batched JAM floor: one append per base, one write per header)\n");
}

// Declared separately because GCC does not accept the attribute in this position on a definition.
// It makes the compiler check the arguments against the format string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  // vsnprintf cuts longer texts at 511 characters, so the buffer cannot overflow.
  char buf[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

// Only prints. A MISS leaves failed alone and so has no influence on the exit code.
void target(bool ok, const std::string& text) {
  std::printf("  %-4s %s\n", ok ? "ok" : "MISS", text.c_str());
}

// Each target is judged only if the cases it needs are among the results, so a run with few cases
// prints few targets. The map holds pointers into results, which must therefore stay unchanged
// while it is in use.
void print_targets(const std::vector<case_result>& results) {
  std::map<std::string, const case_result*> by;
  for (const case_result& r : results) by[r.def.id] = &r;
  auto ratio = [](const case_result* r) { return r->vornikal.wall_ms / r->floor.wall_ms; };
  // Milliseconds to microseconds per message: 500 ms for 100000 messages are 5 us.
  auto per_message = [](const case_result* r) {
    return r->vornikal.wall_ms * 1e3 / static_cast<double>(r->stats.messages);
  };
  std::printf("\ntargets (ratios within this run)\n");
  for (const char* id : {"a", "c", "d", "e"})
    if (by.count(id)) {
      double q = ratio(by[id]);
      target(q <= 1.10, format("(%s) vornikal/floor wall %.2f, at most 1.10", id, q));
    }
  if (by.count("j")) {
    double q = ratio(by["j"]);
    target(q <= 0.75, format("(j) vornikal/JAM floor wall %.2f, at most 0.75", q));
    if (by["j"]->batched)
      std::printf("  info (j) vornikal/batched JAM floor wall %.2f\n",
                  by["j"]->vornikal.wall_ms / by["j"]->batch_floor.wall_ms);
  }
  if (by.count("k")) {
    std::printf("  info (k) vornikal/JAM floor wall %.2f\n", ratio(by["k"]));
  }
  if (by.count("s")) {
    double q = ratio(by["s"]);
    target(q <= 1.25, format("(s) vornikal/Squish floor wall %.2f, at most 1.25", q));
  }
  for (const char* id : {"b1", "b2", "b3", "b4"})
    if (by.count(id)) {
      double q = ratio(by[id]);
      target(q <= 1.15, format("(%s) vornikal/floor wall %.2f, at most 1.15", id, q));
    }
  // Compares the cost per message, not the total: if (a) takes 5 us per message, (c) may take up
  // to 6 us with all its messages in one area.
  if (by.count("a") && by.count("c")) {
    double pa = per_message(by["a"]), pc = per_message(by["c"]);
    target(pc <= 1.2 * pa, format("(c) per message %.2f us against (a) %.2f us: %.2f, at most 1.2",
                                  pc, pa, pc / pa));
  }
  if (by.count("a") && by.count("d")) {
    // Dividing vornikal's growth by the floor's takes out what the system itself costs on a larger
    // base. If the floor grows by 2.00 from (a) to (d), vornikal may grow by 2.10.
    double gv = by["d"]->vornikal.wall_ms / by["a"]->vornikal.wall_ms;
    double gf = by["d"]->floor.wall_ms / by["a"]->floor.wall_ms;
    target(gv <= 1.05 * gf, format("growth (d)/(a): vornikal %.2f, floor %.2f; %.2f, at most 1.05",
                                   gv, gf, gv / gf));
  }
  if (by.count("a") && by.count("e")) {
    double pa = per_message(by["a"]), pe = per_message(by["e"]);
    double gv = by["e"]->vornikal.wall_ms / by["a"]->vornikal.wall_ms;
    double gf = by["e"]->floor.wall_ms / by["a"]->floor.wall_ms;
    target(pe <= 1.1 * pa, format("(e) per message %.2f us against (a) %.2f us: %.2f, at most 1.1",
                                  pe, pa, pe / pa));
    std::printf("  info growth (e)/(a): vornikal %.2f, floor %.2f; %.2f\n", gv, gf, gv / gf);
  }
  if (by.count("b3") && by.count("b4")) {
    // Both cases run on the same base, so the quotient shows the effect of /Z alone. 400 ms
    // without it allows at most 100 ms with it.
    double zv = by["b4"]->vornikal.wall_ms / by["b3"]->vornikal.wall_ms;
    double zf = by["b4"]->floor.wall_ms / by["b3"]->floor.wall_ms;
    target(zv <= 0.25, format("/Z without an origin address: (b4)/(b3) vornikal %.2f, floor %.2f "
                              "(far cheaper: at most 0.25)",
                              zv, zf));
  }
  if (by.count("b1") && by.count("b2")) {
    double zv = by["b2"]->vornikal.wall_ms / by["b1"]->vornikal.wall_ms;
    double zf = by["b2"]->floor.wall_ms / by["b1"]->floor.wall_ms;
    std::printf("  info /Z with an origin address: (b2)/(b1) vornikal %.2f, floor %.2f\n", zv, zf);
  }
  for (const case_result& r : results)
    target(r.vornikal.rss_kb <= 2 * 1024, format("(%s) peak RSS of vornikal %.1f MB, at most 2 MB",
                                                 r.def.id.c_str(), r.vornikal.rss_kb / 1024.0));
  if (by.count("a") && by.count("d")) {
    // The allowance is 5 percent plus 64 KiB: 1500 KiB in (a) permits 1500 + 75 + 64 = 1639 KiB in
    // (d). The fixed part keeps small differences in page use from deciding the result.
    long ra = by["a"]->vornikal.rss_kb, rd = by["d"]->vornikal.rss_kb;
    target(rd <= ra + ra / 20 + 64,
           format("peak RSS of vornikal the same in (a) and (d): %ld KiB and %ld KiB", ra, rd));
  }
  if (by.count("j") && by.count("k")) {
    long rj = by["j"]->vornikal.rss_kb, rk = by["k"]->vornikal.rss_kb;
    target(rk <= rj + rj / 20 + 64,
           format("peak RSS of vornikal the same in (j) and (k), bases ten times bigger: %ld KiB "
                  "and %ld KiB",
                  rj, rk));
  }
  // Starts false without results, as the loop below would otherwise report success when no case
  // was finished.
  bool all_ok = !results.empty();
  for (const case_result& r : results) all_ok = all_ok && r.ok;
  std::printf("\nchecks: %s\n",
              all_ok ? "floor and vornikal left identical bytes in every case, and changed "
                       "exactly the files the generator expected"
                     : "FAILED (see above)");
}

// The order of this list is the order of the runs, whatever the order of letters in --cases. Cases
// on the same base must stay neighbours, like b1 and b2, because main keeps one generated base at
// a time.
std::vector<case_def> all_cases(std::uint32_t scale) {
  // Integer division, but never below 1: with --scale 300, 1000 becomes 3, and with --scale 5000
  // it becomes 1. parse keeps scale at 1 or more, so the division is defined.
  auto m = [scale](std::uint32_t n) { return std::max<std::uint32_t>(1, n / scale); };
  base_kind a{100, m(1000), false, true}, old_origin{100, m(1000), true, true},
      old_plain{100, m(1000), true, false}, c{1, m(100000), false, true},
      d{100, m(2000), false, true}, e{500, m(2000), false, true},
      j{100, m(1000), false, true, true}, k{10, m(10000), false, true, true},
      s{100, m(1000), false, true, false, true};
  std::string per = std::to_string(m(1000)), per2 = std::to_string(m(2000)),
              big = std::to_string(m(100000)), per10 = std::to_string(m(10000));
  return {
      {"a", "100 areas x " + per + ", all new", a, false},
      {"b1", "100 x " + per + ", nothing new, ORIGIN", old_origin, false},
      {"b2", "100 x " + per + ", nothing new, ORIGIN, /Z", old_origin, true},
      {"b3", "100 x " + per + ", nothing new, no ORIGIN", old_plain, false},
      {"b4", "100 x " + per + ", nothing new, no ORIGIN, /Z", old_plain, true},
      {"c", "1 area x " + big + ", all new", c, false},
      {"d", "100 areas x " + per2 + ", all new", d, false},
      {"e", "500 areas x " + per2 + ", all new", e, false},
      {"j", "100 JAM bases x " + per + ", half own new", j, false},
      {"k", "10 JAM bases x " + per10 + ", half own new", k, false},
      {"s", "100 Squish bases x " + per + ", half own new", s, false},
  };
}

bool parse(int argc, char** argv, options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next word as the value and moves i past it, so the loop does not read it as an
    // option. It returns false if the option was the last word.
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--vornikal") {
      if (!value(o.vornikal)) return false;
    } else if (a == "--floor") {
      if (!value(o.floor)) return false;
    } else if (a == "--jam-floor") {
      if (!value(o.jam_floor)) return false;
    } else if (a == "--squish-floor") {
      if (!value(o.squish_floor)) return false;
    } else if (a == "--jam-batch-floor") {
      if (!value(o.jam_batch_floor)) return false;
    } else if (a == "--spawn") {
      if (!value(o.spawn)) return false;
    } else if (a == "--dir") {
      if (!value(o.dir)) return false;
    } else if (a == "--cases") {
      if (!value(o.cases)) return false;
    } else if (a == "--runs") {
      if (!value(v)) return false;
      // atoi gives 0 for text that is not a number, which max raises to 1, so there is at least
      // one timed run to summarise. The warmup count may be 0.
      o.runs = std::max(1, std::atoi(v.c_str()));
    } else if (a == "--warmup") {
      if (!value(v)) return false;
      o.warmup = std::max(0, std::atoi(v.c_str()));
    } else if (a == "--scale") {
      if (!value(v)) return false;
      o.scale = static_cast<std::uint32_t>(std::max(1, std::atoi(v.c_str())));
    } else if (a == "--seed") {
      if (!value(v)) return false;
      o.seed = std::strtoull(v.c_str(), nullptr, 10);
    } else if (a == "--keep") {
      o.keep = true;
    } else if (a == "--fixed-runs") {
      o.adapt = false;
    } else
      return false;
  }
  // The JAM and Squish floors are required even when --cases selects none of their cases; the
  // batched floor alone is optional.
  return !o.vornikal.empty() && !o.floor.empty() && !o.jam_floor.empty() &&
         !o.squish_floor.empty() && !o.spawn.empty();
}

}  // namespace

int main(int argc, char** argv) {
  options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: vornikal_bench --vornikal PATH --floor PATH --jam-floor PATH "
                 "--squish-floor PATH --spawn PATH [--jam-batch-floor PATH] [--dir DIR] "
                 "[--runs N] [--fixed-runs] "
                 "[--warmup N] [--cases abcd] [--scale N] [--seed N] [--keep]\n");
    return 2;
  }
  for (std::string* p :
       {&o.vornikal, &o.floor, &o.jam_floor, &o.jam_batch_floor, &o.squish_floor, &o.spawn}) {
    if (p->empty()) continue;  // an optional one
    // The programs are run in the base's directory, where a relative path given on the command
    // line would no longer lead to them. Checking here also stops a wrong path before a base is
    // generated.
    char* real = ::realpath(p->c_str(), nullptr);
    if (!real || ::access(real, X_OK) != 0) {
      std::fprintf(stderr, "vornikal_bench: cannot run %s\n", p->c_str());
      return 2;
    }
    *p = real;
    std::free(real);
  }
  bool own_dir = o.dir.empty();
  if (own_dir) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vornikal-bench-XXXXXX";
    // mkdtemp replaces the X characters in place, so afterwards tmpl holds the name of the new
    // directory.
    if (!::mkdtemp(tmpl.data())) {
      std::perror("vornikal_bench: mkdtemp");
      return 2;
    }
    o.dir = tmpl;
  } else {
    std::filesystem::create_directories(o.dir);
  }

  std::vector<case_def> cases;
  for (const case_def& c : all_cases(o.scale))
    if (o.cases.find(c.id[0]) != std::string::npos) cases.push_back(c);

  std::vector<case_result> results;
  // built_key, stats and index describe the base now in pristine and outlive the loop body, so the
  // next case with the same key can use them again. The empty key at the start makes the first
  // case build its base.
  std::string built_key, pristine = o.dir + "/pristine";
  base_stats stats;
  tree_index index;
  for (const case_def& c : cases) {
    std::string key = base_key(c.base);
    if (key != built_key) {
      // Both trees belong to the previous base. The generator wants an empty or missing directory,
      // and the working copy starts afresh with the new one.
      remove_tree(pristine);
      remove_tree(o.dir + "/work");
      base_layout layout{pristine, c.base.areas,       c.base.per_area,
                         o.seed,   c.base.nothing_new, c.base.with_origin};
      std::string error;
      std::fprintf(stderr, "generating %s ...\n", key.c_str());
      bool made = false;
      if (c.base.squish)
        made =
            generate_squish_bases({pristine, c.base.areas, c.base.per_area, o.seed}, stats, error);
      else if (c.base.jam)
        made = generate_jam_bases({pristine, c.base.areas, c.base.per_area, o.seed}, stats, error);
      else
        made = generate_base(layout, stats, error);
      if (!made) {
        fail("generate: " + error);
        break;
      }
      if (!index_tree(pristine, index, error)) {
        fail("index: " + error);
        break;
      }
      // Recorded only once the base is both generated and indexed, so the key never stands for a
      // half-made one.
      built_key = key;
    }
    std::fprintf(stderr, "case (%s) %s ...\n", c.id.c_str(), c.label.c_str());
    case_result r;
    // A case that could not be completed ends the loop without a row; the cases finished before it
    // are still printed.
    if (!run_case(o, c, index, pristine, stats, r)) break;
    results.push_back(r);
  }

  print_table(o, results);
  print_targets(results);
  // A directory made here is removed whole. One given with --dir may hold other files, so only the
  // entries this program creates in it are deleted.
  if (!o.keep) {
    if (own_dir)
      remove_tree(o.dir);
    else {
      remove_tree(pristine);
      remove_tree(o.dir + "/work");
      remove_tree(o.dir + "/stderr.txt");
    }
  }
  return failed ? 1 : 0;
}
