#include "platform/charset.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <string>

namespace platform {
namespace {

// Sets LC_ALL for one test and puts the old value back.
class LocaleEnv {
 public:
  explicit LocaleEnv(const char* value) {
    const char* old = getenv("LC_ALL");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("LC_ALL", value, 1);
  }
  ~LocaleEnv() {
    if (had_) {
      setenv("LC_ALL", old_.c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(CharsetOfLocale, NamesUtf8AndNothingForTheCLocale) {
  {
    LocaleEnv env("C.UTF-8");
    EXPECT_EQ(CharsetOfLocale(), Charset::kUtf8);
  }
  {
    LocaleEnv env("C");
    EXPECT_EQ(CharsetOfLocale(), std::nullopt);
  }
}

TEST(CharsetOfLocale, LeavesTheProgramsLocaleAsItWas) {
  LocaleEnv env("C.UTF-8");
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  CharsetOfLocale();
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);
}

}  // namespace
}  // namespace platform
