/*
 * Runs both number readers over tables of accepted and refused texts, including the limits of
 * 32-bit, 64-bit and unsigned 16-bit types. StrToIntOrZero reports a refusal as 0, while
 * ParseDecimal returns false and leaves its output alone, so the tests of the latter check the
 * flag and the variable separately.
 */
#include "platform/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

// "+-1" fails on the check after the plus is removed, "-+1" in from_chars, which wants a digit
// after the minus. The tab fails because only spaces are skipped and from_chars skips no white
// space itself.
TEST(StrToIntOrZero, ReadsWhatValReadsAndZeroForTheRest) {
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"42", 42},
      {"  7", 7},
      {"+5", 5},
      {"-3", -3},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", 0},  // outside 32 bits
      {"-2147483649", 0},
      {"99999999999999999999", 0},
      {"", 0},
      {"   ", 0},
      {"-", 0},
      {"+", 0},
      {"+-1", 0},
      {"-+1", 0},
      {"1 ", 0},  // a trailing blank is not a digit
      {"1x", 0},
      {"- 1", 0},
      {"\t1", 0},  // only blanks lead
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(StrToIntOrZero(text), value) << text;
}

TEST(ParseDecimal, TakesOnlyAWholeNumberInItsRange) {
  const struct {
    const char* text;
    PlusSign plus;
    bool ok;
    int value;
  } cases[] = {
      {"7", PlusSign::kRefused, true, 7},
      {"0", PlusSign::kRefused, true, 0},
      {"007", PlusSign::kRefused, true, 7},  // leading zeros are the same number
      {"-3", PlusSign::kRefused, true, -3},
      {"-0", PlusSign::kRefused, true, 0},
      {"-5", PlusSign::kRefused, true, -5},  // the limits themselves
      {"999", PlusSign::kRefused, true, 999},
      {"-6", PlusSign::kRefused, false, 0},  // one past them
      {"1000", PlusSign::kRefused, false, 0},
      {"", PlusSign::kRefused, false, 0},
      {"-", PlusSign::kRefused, false, 0},
      {"+7", PlusSign::kRefused, false, 0},
      {"+7", PlusSign::kTaken, true, 7},
      {"+", PlusSign::kTaken, false, 0},
      {"+-3", PlusSign::kTaken, false, 0},
      {"-+3", PlusSign::kTaken, false, 0},
      {"++7", PlusSign::kTaken, false, 0},
      {" 7", PlusSign::kRefused, false, 0},
      {"7 ", PlusSign::kRefused, false, 0},
      {"7x", PlusSign::kRefused, false, 0},
      {"0x7", PlusSign::kRefused, false, 0},
      {"7.0", PlusSign::kRefused, false, 0},
      {"1e2", PlusSign::kRefused, false, 0},
      {"99999999999", PlusSign::kRefused, false, 0},  // past int, not only the range
      {"99999999999999999999999999", PlusSign::kRefused, false, 0},
  };
  for (const auto& c : cases) {
    // Starting from 0 in each round is what makes 0 the expected value of every refused text.
    int out = 0;
    EXPECT_EQ(ParseDecimal(std::string_view(c.text), -5, 999, &out, c.plus), c.ok) << c.text;
    EXPECT_EQ(out, c.value) << c.text;
  }
}

TEST(ParseDecimal, TheLimitsOfTheTypeAndNoSignForAnUnsignedOne) {
  int32_t i = 1;
  EXPECT_TRUE(ParseDecimal<int32_t>("-2147483648", INT32_MIN, INT32_MAX, &i));
  EXPECT_EQ(i, INT32_MIN);
  EXPECT_TRUE(ParseDecimal<int32_t>("2147483647", INT32_MIN, INT32_MAX, &i));
  EXPECT_EQ(i, INT32_MAX);
  EXPECT_FALSE(ParseDecimal<int32_t>("2147483648", INT32_MIN, INT32_MAX, &i));
  EXPECT_FALSE(ParseDecimal<int32_t>("-2147483649", INT32_MIN, INT32_MAX, &i));
  int64_t l = 1;
  // The type is spelled out because the literal 0 is an int and &l points to int64_t, so T could
  // not be deduced from both.
  EXPECT_TRUE(ParseDecimal<int64_t>("9223372036854775807", 0, INT64_MAX, &l));
  EXPECT_EQ(l, INT64_MAX);
  EXPECT_FALSE(ParseDecimal<int64_t>("9223372036854775808", 0, INT64_MAX, &l));
  uint16_t u = 42;
  EXPECT_TRUE(ParseDecimal<uint16_t>("65535", 0, 65535, &u));
  EXPECT_EQ(u, 65535);
  u = 42;
  // from_chars takes no minus for an unsigned type, so even "-0" is refused though its value lies
  // in range. kTaken removes a plus only and changes nothing here.
  for (const char* bad : {"65536", "-1", "-0"}) {
    EXPECT_FALSE(ParseDecimal<uint16_t>(bad, 0, 65535, &u)) << bad;
    EXPECT_FALSE(ParseDecimal<uint16_t>(bad, 0, 65535, &u, PlusSign::kTaken)) << bad;
  }
  // Still 42 after six refused calls, as the result is stored only once every check has passed.
  EXPECT_EQ(u, 42);
  EXPECT_FALSE(ParseDecimal<uint16_t>("+1", 0, 65535, &u));
  EXPECT_TRUE(ParseDecimal<uint16_t>("+1", 0, 65535, &u, PlusSign::kTaken));
  EXPECT_EQ(u, 1);
  unsigned untouched = 42;
  // Here 0u, 10u and &untouched all give unsigned, so T needs no spelling out.
  EXPECT_FALSE(ParseDecimal(std::string_view("-1"), 0u, 10u, &untouched));
  EXPECT_EQ(untouched, 42u) << "left as it was";
}

}  // namespace
}  // namespace platform
