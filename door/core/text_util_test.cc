/*
 * Pins the decimal texts at their edges, from zero to the type limits.
 */
#include "door/core/text_util.h"

#include <gtest/gtest.h>

namespace door {
namespace {

TEST(TextUtil, NumbersAsText) {
  EXPECT_EQ(TwoDigits(0), "00");
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(TwoDigits(10), "10");
  EXPECT_EQ(TwoDigits(1996), "1996");
  EXPECT_EQ(TwoDigits(65535), "65535");
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  // 2147483648 does not fit an int, so the minimum is computed.
  EXPECT_EQ(IntToStr(-2147483647 - 1), "-2147483648");
}

}  // namespace
}  // namespace door
