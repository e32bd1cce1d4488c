/*
 * Checks which charset is derived from the locale environment, and that asking for it leaves the
 * process's own locale untouched. LocaleEnv overrides LC_ALL, which outranks LC_CTYPE and LANG, so
 * the settings of the machine running the tests do not matter. When an override goes out of scope,
 * the old value is back in place.
 */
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
    // Copied before setenv runs, because that call may invalidate the string getenv returned.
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
  // Keeps an unset variable apart from an empty one: the first is removed again, the second set
  // back to empty.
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

// Over SSH LANG often names a locale the machine does not have: its name
// still says what the terminal speaks.
TEST(CharsetOfLocale, ALocaleThatIsNotInstalledIsReadFromItsName) {
  {
    LocaleEnv env("xx_NOWHERE.UTF-8");
    const LocaleCharset got = DescribeLocaleCharset();
    EXPECT_FALSE(got.installed);
    EXPECT_EQ(got.charset, Charset::kUtf8);
    EXPECT_EQ(got.name, "LC_ALL=xx_NOWHERE.UTF-8");
  }
  {
    LocaleEnv env("xx_NOWHERE.ISO-8859-1");
    EXPECT_EQ(CharsetOfLocale(), std::nullopt);
  }
  const struct {
    const char* name;
    std::optional<Charset> charset;
  } names[] = {{"en_US.UTF-8", Charset::kUtf8},
               {"de_DE.utf8", Charset::kUtf8},
               {"de_DE.UTF-8@euro", Charset::kUtf8},
               {"C.utf_8", Charset::kUtf8},
               {"en_US.IBM437", Charset::kCp437},
               {"en_US", std::nullopt},
               {"POSIX", std::nullopt},
               {"de_DE.ISO-8859-15@euro", std::nullopt}};
  for (const auto& n : names) EXPECT_EQ(CharsetOfLocaleName(n.name), n.charset) << n.name;
}

TEST(CharsetOfLocale, LeavesTheProgramsLocaleAsItWas) {
  LocaleEnv env("C.UTF-8");
  // A null locale only queries. The string is copied because a later setlocale call may overwrite
  // it.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  CharsetOfLocale();
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);
}

}  // namespace
}  // namespace platform
