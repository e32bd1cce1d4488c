#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

std::string Row(const Screen& s, int y, int from, int to) {
  std::string out;
  for (int x = from; x <= to; ++x) out += static_cast<char>(s.At(x, y).ch);
  return out;
}

TEST(ConsoleReadLineTest, EchoesEditsAndEndsOnEnter) {
  struct Case {
    std::string keys;
    size_t max;
    std::string line;
    std::string shown;  // columns 20-27 of row 5
    int cursor_x;
  } cases[] = {
      {"12\r", 255, "12", "12      ", 22},
      {"12\b3\r", 255, "13", "13      ", 22},
      {"\b\bab\b\b\bc\r", 255, "c", "c       ", 21},  // BS on an empty line does nothing
      {"ANSI1234567890X\r", 12, "ANSI12345678", "ANSI1234", 32},
      {std::string("a\0H\0Pb\x1B\tc\r", 11), 255, "abc", "abc     ",
       23},  // extended keys, controls
      {"\r", 255, "", "        ", 20},
      {"\xFF\x84\r", 255, "\xFF\x84", "\xFF\x84      ", 22},
  };
  for (const Case& c : cases) {
    MemoryConsole console;
    console.screen().SetAttr(MakeAttr(14, 1));
    console.screen().GotoXY(20, 5);
    console.PushKeys(c.keys);
    EXPECT_EQ(console.ReadLine(c.max), c.line) << testing::PrintToString(c.keys);
    const Screen& s = console.screen();
    EXPECT_EQ(Row(s, 5, 20, 27), c.shown) << testing::PrintToString(c.keys);
    EXPECT_EQ(s.CursorX(), c.cursor_x);
    EXPECT_EQ(s.CursorY(), 5);
    if (!c.line.empty()) {
      EXPECT_EQ(s.At(20, 5).attr, MakeAttr(14, 1));
    }
    EXPECT_GT(console.flushes(), 0);  // each key waited with the screen shown
  }
}

TEST(ConsoleReadLineTest, BackspaceReturnsOverTheRowEnd) {
  MemoryConsole console;
  console.screen().GotoXY(79, 3);
  console.PushKeys("abc\b\b\r");
  EXPECT_EQ(console.ReadLine(), "a");
  const Screen& s = console.screen();
  EXPECT_EQ(Row(s, 3, 79, 80), "a ");
  EXPECT_EQ(s.At(1, 4).ch, ' ');
  EXPECT_EQ(s.CursorX(), 80);
  EXPECT_EQ(s.CursorY(), 3);
}

TEST(MemoryConsoleTest, ScriptedKeysThenEndOfInput) {
  MemoryConsole console;
  console.PushKeys(std::string("x\0H", 3));
  console.PushKey(Key{0, 80});
  EXPECT_EQ(console.ReadKey(), (Key{'x', 0}));
  EXPECT_EQ(console.ReadKey(), (Key{0, 72}));
  EXPECT_EQ(console.ReadKey(), (Key{0, 80}));
  try {
    console.ReadKey();
    FAIL();
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code(), 1);
  }
  console.Tone(1000, 50);
  console.Tone(600, 300);
  EXPECT_EQ(console.tones(), (std::vector<std::pair<int, int>>{{1000, 50}, {600, 300}}));
}

}  // namespace
}  // namespace platform
