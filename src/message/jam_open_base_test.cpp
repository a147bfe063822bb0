#include "message/jam_open_base.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fixture.h"
#include "support/jam_fixture.h"
#include "support/state.h"

namespace {

class JamOpenBase : public fresh_state {
 protected:
  temp_dir d;
  std::string path = d.path + "/linux";
  jam_files write_base(std::size_t messages, std::uint32_t mod_counter) {
    jam_base_plan plan;
    plan.mod_counter = mod_counter;
    plan.messages.resize(messages);
    for (auto& m : plan.messages) m.text = "Hello.\r";
    jam_files f = build_jam(plan);
    write_jam(path, f);
    return f;
  }
};

TEST_F(JamOpenBase, LockFindsTheEndsAndNoChange) {
  jam_files f = write_base(2, 7);
  jam_open_base base;
  ASSERT_TRUE(open_jam_base(base, path.c_str()));
  ASSERT_TRUE(load_jam_base(base));
  EXPECT_EQ(base.header.mod_counter, 7u);
  ASSERT_TRUE(lock_jam_base(base));
  EXPECT_FALSE(base.stale);
  EXPECT_EQ(base.jhr_end, static_cast<std::int64_t>(f.jhr.size()));
  EXPECT_EQ(base.jdt_end, static_cast<std::int64_t>(f.jdt.size()));
  // Counted for a change that was then undone: put back at close.
  ASSERT_TRUE(count_jam_change(base));
  EXPECT_EQ(read_jam(path).jhr, with_mod_counter(f, 1).jhr);
  close_jam_base(base);
  EXPECT_EQ(read_jam(path).jhr, f.jhr);
}

TEST_F(JamOpenBase, ABaseChangedBetweenReadAndLockIsStale) {
  write_base(1, 7);
  jam_open_base base;
  ASSERT_TRUE(open_jam_base(base, path.c_str()));
  ASSERT_TRUE(load_jam_base(base));
  // A tosser adds a message before the lock is taken.
  jam_files tossed = write_base(2, 8);
  ASSERT_TRUE(lock_jam_base(base));
  EXPECT_TRUE(base.stale);
  ASSERT_TRUE(load_jam_base(base));
  EXPECT_EQ(base.header.mod_counter, 8u);
  EXPECT_EQ(base.jhr_size, static_cast<std::int64_t>(tossed.jhr.size()));
  EXPECT_EQ(base.jdx_bytes, tossed.jdx);
  // Counted against the header read again, before the change.
  ASSERT_TRUE(count_jam_change(base));
  EXPECT_EQ(read_jam(path).jhr, with_mod_counter(tossed, 1).jhr);
  base.changed = true;
  close_jam_base(base);
  EXPECT_EQ(read_jam(path).jhr, with_mod_counter(tossed, 1).jhr);
}

}  // namespace
