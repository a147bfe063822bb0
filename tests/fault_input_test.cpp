// Hostile text files: binary garbage and very long lines in the
// configuration, the areas file, the toss log and an ORIGIN file; text files
// that are directories; an areas file of a million lines, read in flat
// memory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <string>

#include "support/fixture.h"
#include "support/run_fixture.h"
#include "support/run_vornikal.h"
#include "vornikal_version.h"

namespace {

using run_fixture::own_header;

const std::string message = message_bytes(
    own_header(), "Hi.\r--- Opus 1.03b\r * Origin: Old (2:270/17)\rSEEN-BY: 270/17\r\0");

// The message rewritten with the origin line `origin` (empty: none).
std::string rewritten(const std::string& origin) {
  return message_bytes(own_header(), "Hi.\r--- Opus 1.03b & Vornikal " VORNIKAL_VERSION "\r\n" +
                                         origin + "SEEN-BY: 270/17\r\n" + '\0');
}

// Random bytes with line ends among them; no Ctrl-Z, which would end a text
// file, and no path characters, so no garbage names a real directory.
std::string garbage(std::mt19937& rng, std::size_t size) {
  std::string g;
  while (g.size() < size) {
    char c = static_cast<char>(rng() % 256);
    if (c == 0x1A || c == '/' || c == '\\' || c == ':' || c == '.') continue;
    g += c;
  }
  return g + "\r\n";
}

std::string long_line(std::size_t size) {
  return std::string(size, 'x') + "\r\n";
}

TEST(HostileInput, GarbageAndLongLinesInEveryTextFile) {
  temp_dir d;
  std::mt19937 rng(11);
  write_file(d / "CONFIG.ZEZ", garbage(rng, 5000) + long_line(200000) +
                                   "NODE 2:270/17\r\nORIGIN 2:270/17\r\n" + garbage(rng, 5000));
  write_file(d / "AREAS.BBS", "Garbage Board ! Jane Sysop\r\n" + garbage(rng, 20000) +
                                  long_line(1000000) + "AREA TAG\r\n" + garbage(rng, 5000));
  write_file(d / "TOSS.LOG",
             garbage(rng, 5000) + long_line(300000) + "TAG\r\n" + garbage(rng, 5000));
  write_file(d / "AREA/1.MSG", high_water_bytes(1));
  write_file(d / "AREA/2.MSG", message);
  write_file(d / "AREA/ORIGIN.001",
             "Garbage Text\r\n" + garbage(rng, 5000) + long_line(100000) + garbage(rng, 100));

  run_limits lim;
  lim.timeout_s = 60;
  run_result o = run_vornikal(d.path, {"/FTOSS.LOG", "/S"}, {}, lim);
  ASSERT_FALSE(o.hung);
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(show_bytes(read_file(d / "AREA/2.MSG")),
            show_bytes(rewritten(" * Origin: Garbage Text (2:270/17)\r\n")));
}

TEST(HostileInput, TextFilesThatAreDirectories) {
  struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"/CDIR"}, 254, "Cannot open configuration file DIR.\n"},
      {{"/ADIR"}, 254, "Cannot open 'areas' file DIR.\n"},
      {{"/FDIR"}, 0, "Exiting, could not find file DIR.\n"},
      {{"/EDIR"}, 252, "Cannot create file DIR.\n"},
  };
  // Each error is followed by its hint line.
  for (const auto& c : cases) {
    temp_dir d;
    ASSERT_EQ(mkdir((d / "DIR").c_str(), 0755), 0);
    write_file(d / "CONFIG.ZEZ", "NODE 2:270/17\r\n");
    write_file(d / "AREAS.BBS", "Board ! Jane Sysop\r\n");
    run_result o = run_vornikal(d.path, c.args);
    EXPECT_EQ(o.exit_code, c.code) << c.args[0];
    EXPECT_EQ(o.err, c.err + "  " + d.path + "/DIR: Is a directory\n") << c.args[0];
  }
}

// Peak memory of a /Q run over an areas file of `lines` unselected areas and
// one selected area at its end.
long areas_run_rss(int lines) {
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", "NODE 2:270/17\r\n");
  {
    // Released before the run: a forked child starts out with this memory.
    std::string areas = "Many Areas ! Jane Sysop\r\n";
    areas.reserve(static_cast<std::size_t>(lines) * 26 + 100);
    for (int i = 0; i < lines; ++i) {
      std::string n = std::to_string(i);
      areas += "ECHO\\A" + n + " TAG" + n + "\r\n";
    }
    areas += "AREA LAST\r\n";
    write_file(d / "AREAS.BBS", areas);
  }
  write_file(d / "TOSS.LOG", "LAST\r\n");
  write_file(d / "AREA/1.MSG", high_water_bytes(1));
  write_file(d / "AREA/2.MSG", message);
  int code = -1;
  long peak = peak_memory_kb(d.path, {"/Q", "/FTOSS.LOG"}, code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_file(d / "AREA/2.MSG"), rewritten("")) << lines << " lines";
  return peak;
}

TEST(HostileInput, AnAreasFileOfAMillionLinesIsReadInFlatMemory) {
  if (under_emulator())
    GTEST_SKIP() << emulator_skip << ": the peak memory is read by tracing the run (ptrace)";
  long small = areas_run_rss(1000);
  long big = areas_run_rss(1000000);
  std::printf("peak RSS: %ld kB for 1000 areas-file lines, %ld kB for a million\n", small, big);
  ASSERT_GT(small, 0);
  // The file is some 26 MB: holding it, or a line per area, would show.
  EXPECT_LT(big, small + 8 * 1024)
      << "peak RSS " << small << " kB for 1000 lines, " << big << " kB for a million";
}

}  // namespace
