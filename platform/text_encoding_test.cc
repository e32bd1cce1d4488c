#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(TextEncodingTest, StripsOneLeadingByteOrderMark) {
  std::string text = "\xEF\xBB\xBF\xEF\xBB\xBFKEY";
  EXPECT_TRUE(StripUtf8Bom(text));
  EXPECT_EQ(text, "\xEF\xBB\xBFKEY");
  std::string_view view = "KEY\xEF\xBB\xBF";
  EXPECT_FALSE(SkipUtf8Bom(view));
  EXPECT_EQ(view, "KEY\xEF\xBB\xBF");
}

// UTF-8 text is told from CP437 text by its sequences; the sample is the
// word that shows it.
TEST(TextEncodingTest, Utf8SampleTellsUtf8FromCp437) {
  struct Case {
    const char* what;
    std::string text;
    std::string sample;
  };
  const Case cases[] = {
      {"German names in UTF-8", "SYSOPNAME     J\xC3\xB6rg M\xC3\xBCller\r\n", "J\xC3\xB6rg"},
      {"a euro sign, three bytes", "price 5\xE2\x82\xAC", "5\xE2\x82\xAC"},
      {"an emoji, four bytes", "hi \xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
      {"plain ASCII", "SYSOPNAME     Joerg\r\n", ""},
      {"the same names in CP437", "SYSOPNAME     J\x94rg M\x81ller\r\n", ""},
      {"a CP437 box line", "\xC4\xC4\xC4\xC4", ""},
      {"CP437 after UTF-8 spoils it", "J\xC3\xB6rg \x94", ""},
      {"an overlong form", "\xC0\xAF", ""},
      {"a surrogate", "\xED\xA0\x80", ""},
      {"cut at the end", "J\xC3", ""},
      {"past U+10FFFF", "\xF4\x90\x80\x80", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8Sample(c.text), c.sample) << c.what;
  // A long word is shown from at most 20 bytes before its first sequence,
  // and cut at 40 bytes, never inside a sequence.
  std::string oe;
  for (int i = 0; i < 15; ++i) oe += "\xC3\xB6";
  EXPECT_EQ(Utf8Sample(std::string(30, 'a') + "\xC3\xB6" + "bbbb"),
            std::string(20, 'a') + "\xC3\xB6" + "bbbb");
  EXPECT_EQ(Utf8Sample(std::string(11, 'a') + oe), std::string(11, 'a') + oe.substr(0, 28));
}

}  // namespace
}  // namespace platform
