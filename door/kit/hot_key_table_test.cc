#include <gtest/gtest.h>

#include <stdexcept>

#include "door/kit/door_kit.h"

namespace kit {
namespace {

// What the status line reads from a table holds while its version stays:
// only Set changes a slot, and only its own table's version counts it.
TEST(HotKeyTable, OnlySetChangesASlotAndCountsTheTablesOwnVersion) {
  HotKeyTable a, b;
  int runs = 0;
  a.Set(5, [&] { ++runs; });
  EXPECT_EQ(a.version(), 1u);
  b.Set(6, a[5]);  // a copy into another table
  EXPECT_EQ(a.version(), 1u);
  EXPECT_EQ(b.version(), 1u);
  HotKeyProc copy = a[5];
  copy = nullptr;  // a copy changes, the table does not
  EXPECT_TRUE(a[5]);
  EXPECT_EQ(a.version(), 1u);
  b[6]();
  EXPECT_EQ(runs, 1);
  a.Set(5, nullptr);
  EXPECT_FALSE(a[5]);
  EXPECT_EQ(a.version(), 2u);
  EXPECT_THROW(a.Set(kHotKeySlots, nullptr), std::out_of_range);
  EXPECT_EQ(a.version(), 2u);
}

}  // namespace
}  // namespace kit
