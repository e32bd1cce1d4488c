#include "door/kit/plain_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kit {
namespace {

struct Step {
  int speaker;  // 0: a line of its own
  std::string keys;
};

std::string Say(const std::vector<Step>& steps, platform::Charset cs = platform::Charset::kCp437) {
  PlainLine line(cs);
  std::string out;
  for (const Step& s : steps) {
    if (s.speaker == 0) {
      out += line.Line(s.keys);
      continue;
    }
    const char* name = s.speaker == 1 ? "Sysop" : s.speaker == 2 ? "Erika" : "";
    for (const char k : s.keys) out += line.Key(s.speaker, name, static_cast<uint8_t>(k));
  }
  return out;
}

TEST(PlainLine, TheChatAsLines) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string want;
  } cases[] = {
      {"a speaker's first key names the speaker", {{1, "Hi"}}, "Sysop: Hi"},
      {"a new speaker starts a new line",
       {{1, "Hi"}, {2, "Hallo"}, {1, "!"}},
       "Sysop: Hi\r\nErika: Hallo\r\nSysop: !"},
      {"Enter ends the line; the same speaker goes on without the name",
       {{2, "a\rb"}},
       "Erika: a\r\nb"},
      {"an Enter on no line is an empty line", {{2, "a\r\r"}}, "Erika: a\r\n\r\n"},
      {"the other side's Enter leaves the line open",
       {{2, "ab"}, {1, "\r"}, {2, "c"}},
       "Erika: abc"},
      {"Backspace takes back what was typed", {{2, "ab\b\bc"}}, "Erika: ab\b \b\b \bc"},
      {"never the name or the other speaker's text",
       {{2, "a\b\b"}, {1, "x"}, {2, "\b"}, {1, "\b\b"}},
       "Erika: a\b \b\r\nSysop: x\b \b"},
      {"controls and Esc never reach the line",
       {{2, std::string("a\x1b[2J\x07\x01\x7F", 7)}},
       "Erika: a[2J"},
      {"the caller's blank is a space",
       {{2,
         "a\xFF"
         "b"}},
       "Erika: a b"},
      {"a message is a line of its own and the next key names its speaker again",
       {{2, "ab"}, {0, "One minute left"}, {2, "c"}},
       "Erika: ab\r\nOne minute left\r\nErika: c"},
      {"a field has no name", {{-1, "Grund\r"}, {2, "x"}}, "Grund\r\nErika: x"},
  };
  for (const Case& c : cases) EXPECT_EQ(Say(c.steps), c.want) << c.what;
}

TEST(PlainLine, ALongLineBreaksBeforeColumn80AndBackspaceStopsThere) {
  const std::string out = Say({{2, std::string(80, 'x') + "\b\b"}});
  const std::string first = "Erika: " + std::string(72, 'x');
  EXPECT_EQ(out, first + "\r\n" + std::string(8, 'x') + "\b \b\b \b");
}

TEST(PlainLine, GlyphsInTheCallersCharset) {
  // A control byte in a message is its look-alike, never the control.
  EXPECT_EQ(Say({{2, "\x84"}, {0, "\x10"}}, platform::Charset::kCp437), "Erika: \x84\r\n>\r\n");
  EXPECT_EQ(Say({{2, "\x84"}, {0, "\x10"}}, platform::Charset::kUtf8),
            "Erika: \xC3\xA4\r\n\xE2\x96\xBA\r\n");
}

TEST(PlainLine, TheTextOfAScreenRow) {
  struct Case {
    std::string row, want;
  } cases[] = {
      {"   Worum geht es? Bitte gib den Grund f\x81r Deinen Ruf ein:   ",
       "Worum geht es? Bitte gib den Grund f\x81r Deinen Ruf ein:"},
      {"\xBA  \xDB\xDB\xDB \xB1\xB1  \xBA", ""},
      {"\xB3 ab \xB3", "ab"},
      {"  1  2  ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PlainLine::TextOfRow(c.row), c.want) << c.row;
}

}  // namespace
}  // namespace kit
