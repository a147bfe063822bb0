#include "message/squish_open_base.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/plain_file.h"
#include "support/fixture.h"
#include "support/squish_fixture.h"
#include "support/state.h"

namespace {

class SquishOpenBase : public fresh_state {
 protected:
  temp_dir d;
  std::string path = d.path + "/linux";
};

// Reads and writes in a mix a run makes and none: reads around and across
// both windows' ends, texts longer than a window, appends at the end (which
// a window reaching it takes in), writes over held bytes and reads past the
// end. Every read must give the file's bytes as they are.
TEST_F(SquishOpenBase, TheWindowsGiveTheFileAsItIsAfterEveryWrite) {
  squish_base_plan plan = squish_plan(300);
  for (std::size_t i = 0; i < plan.messages.size(); ++i) {
    plan.messages[i].text = std::string(100 + i * 7 % 900, static_cast<char>('a' + i % 26)) + "\r";
  }
  write_squish(path, build_squish(plan));
  squish_open_base base;
  ASSERT_TRUE(open_squish_base(base, path.c_str()));
  ASSERT_TRUE(load_squish_base(base));
  std::string file = read_file(base.sqd_path);
  ASSERT_GT(file.size(), 150'000u);

  std::uint64_t seed = 0x5eed;
  auto below = [&](std::uint64_t n) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return (seed >> 33) % n;
  };
  std::uint64_t read_at = 0;
  for (int step = 0; step < 3000; ++step) {
    const std::uint64_t kind = below(10);
    if (kind < 2) {
      // An append at the end, as of a new frame; or a write over bytes read
      // lately, as of a link in a neighbour.
      std::string bytes(1 + below(kind == 0 ? 3000 : 40), static_cast<char>('A' + step % 26));
      std::uint64_t at = kind == 0 ? file.size() : read_at + below(2000);
      if (kind == 1 && at + bytes.size() > file.size()) at = file.size() - bytes.size();
      ASSERT_TRUE(write_at(base.sqd, bytes.data(), bytes.size(), static_cast<std::int64_t>(at)));
      note_sqd_write(base, at, bytes);
      if (at + bytes.size() > file.size()) file.resize(at + bytes.size());
      file.replace(at, bytes.size(), bytes);
      continue;
    }
    // Mostly near the last read or the end, as a rewrite's neighbours lie.
    const std::uint64_t at = kind < 5   ? below(file.size() + 100)
                             : kind < 8 ? file.size() - below(4000)
                                        : 256 + below(file.size() / 4);
    read_at = at;
    const std::size_t n = below(20) == 0 ? 16 * 1024 + below(30'000) : below(2000);
    std::string_view got;
    ASSERT_TRUE(sqd_bytes_at(base, at, n, got)) << step;
    const std::string want = at < file.size() ? file.substr(at, n) : std::string();
    ASSERT_EQ(got, want) << "step " << step << " at " << at << " n " << n;
    if (below(50) == 0) shrink_squish_windows(base);
  }
  close_squish_base(base);
  EXPECT_EQ(read_file(path + ".sqd"), file);
}

}  // namespace
