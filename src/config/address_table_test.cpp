/*
 * Checks that entries are stored in order and refused when they do not fit, and that the search
 * respects the count and returns the first match. Each test starts with the fixture's fresh, empty
 * record.
 */
#include "config/address_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct AddressTable : ::testing::Test {
  own_address_record own;
};

TEST_F(AddressTable, FirstEntryWithNetAndNodeWinsWhateverTheZone) {
  add_own_address(own, "3:712/501", 712, 501);
  add_own_address(own, "4:712/501", 712, 501);
  add_own_address(own, "3:712/0", 712, 0);
  EXPECT_EQ(find_own_address(own, 712, 501), 0);
  EXPECT_EQ(find_own_address(own, 712, 0), 2);
  EXPECT_EQ(find_own_address(own, 501, 712), -1);
  EXPECT_EQ(find_own_address(own, 0, 0), -1);
  EXPECT_STREQ(own.table[0].text, "3:712/501");
}

TEST_F(AddressTable, EntriesPastTheCountAreNeverMatched) {
  add_own_address(own, "1:1/1", 1, 1);
  add_own_address(own, "1:2/2", 2, 2);
  // Lowering the count leaves the second entry's bytes in the table, so the search's own bound is
  // what hides it.
  own.count = 1;
  EXPECT_EQ(find_own_address(own, 2, 2), -1);
  EXPECT_EQ(find_own_address(own, 1, 1), 0);
}

TEST_F(AddressTable, RefusesWhenFullAndNeverCutsAText) {
  for (int i = 0; i < max_own_addresses; ++i) {
    ASSERT_TRUE(add_own_address(own, "1:1/" + std::to_string(i), 1, static_cast<std::uint16_t>(i)));
  }
  EXPECT_FALSE(add_own_address(own, "1:9/9", 9, 9));
  EXPECT_EQ(own.count, max_own_addresses);
  EXPECT_EQ(find_own_address(own, 9, 9), -1);

  own.count = 0;
  // These 23 characters and their NUL fill the 24-byte field exactly; the longer text below has 24
  // characters and is refused.
  EXPECT_TRUE(add_own_address(own, "65535:65535/65535.65535", 65535, 65535));
  EXPECT_STREQ(own.table[0].text, "65535:65535/65535.65535");
  EXPECT_FALSE(add_own_address(own, "165535:65535/65535.65535", 1, 1));
  EXPECT_EQ(own.count, 1);
}

}  // namespace
