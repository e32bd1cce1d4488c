#include "platform/decimal.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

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
      {"99999999999999999999", 0},
      {"", 0},
      {"   ", 0},
      {"-", 0},
      {"1 ", 0},  // a trailing blank is not a digit
      {"1x", 0},
      {"- 1", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(StrToIntOrZero(text), value) << text;
}

}  // namespace
}  // namespace platform

TEST(ParseDecimal, TakesOnlyAWholeNumberInItsRange) {
  const struct {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"7", true, 7},   {"999", true, 999},        {"-3", true, -3}, {"1000", false, 0},
      {"", false, 0},   {" 7", false, 0},          {"7 ", false, 0}, {"+7", false, 0},
      {"7x", false, 0}, {"99999999999", false, 0},
  };
  for (const auto& c : cases) {
    int out = 0;
    EXPECT_EQ(platform::ParseDecimal(std::string_view(c.text), -5, 999, &out), c.ok) << c.text;
    EXPECT_EQ(out, c.value) << c.text;
  }
  unsigned u = 42;
  EXPECT_FALSE(platform::ParseDecimal(std::string_view("-1"), 0u, 10u, &u));
  EXPECT_EQ(u, 42u) << "left as it was";
}
