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
