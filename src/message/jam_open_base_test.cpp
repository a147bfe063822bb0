#include "message/jam_open_base.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/little_endian.h"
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
  EXPECT_EQ(base.jdx_size, static_cast<std::int64_t>(tossed.jdx.size()));
  EXPECT_EQ(base.messages, 2);
  // Counted against the header read again, before the change.
  ASSERT_TRUE(count_jam_change(base));
  EXPECT_EQ(read_jam(path).jhr, with_mod_counter(tossed, 1).jhr);
  base.changed = true;
  close_jam_base(base);
  EXPECT_EQ(read_jam(path).jhr, with_mod_counter(tossed, 1).jhr);
}

}  // namespace

namespace {

// The index is read in pieces: records are the file's whichever way the
// scan goes, records of no message are not counted, and a cut record at
// the end is none.
TEST_F(JamOpenBase, IndexRecordsComeFromTheFileInPieces) {
  jam_files f = write_base(5000, 1);
  int none = 0;
  for (std::size_t n = 7; n < 5000; n += 13, ++none) {
    write_le32(reinterpret_cast<unsigned char*>(f.jdx.data()) + n * 8 + 4, jam_no_message);
  }
  f.jdx += "\x01\x02\x03";  // a record cut short
  write_jam(path, f);
  jam_open_base base;
  ASSERT_TRUE(open_jam_base(base, path.c_str()));
  ASSERT_TRUE(load_jam_base(base));
  EXPECT_EQ(base.messages, 5000 - none);
  auto expect_record = [&](std::size_t n) {
    jam_index_record got, want;
    bool failed = true;
    ASSERT_TRUE(jdx_record_at(base, n, got, failed)) << n;
    EXPECT_FALSE(failed);
    ASSERT_TRUE(index_record(f.jdx, n, want));
    EXPECT_EQ(got.hdr_offset, want.hdr_offset) << n;
    EXPECT_EQ(got.to_crc, want.to_crc) << n;
  };
  for (std::size_t n : {0, 2047, 2048, 4999, 1, 3000, 2047, 4095, 4096}) expect_record(n);
  jam_index_record r;
  bool failed = true;
  EXPECT_FALSE(jdx_record_at(base, 5000, r, failed));
  EXPECT_FALSE(failed);
  close_jam_base(base);
}

}  // namespace
