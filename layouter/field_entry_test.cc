#include "layouter/field_entry.h"

#include <gtest/gtest.h>

#include "layouter/field_table.h"
#include "platform/console.h"
#include "platform/memory_console.h"

namespace layouter {
namespace {

const uint8_t kTyping = platform::MakeAttr(kYellow, kBlue);

std::string Cells(const platform::Screen& screen, int x, int y, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += static_cast<char>(screen.At(x + i, y).ch);
  return out;
}

TEST(ParseWholeNumber, AcceptsSigned16BitWholeNumbersOnly) {
  struct Case {
    const char* text;
    std::optional<int16_t> want;
  } cases[] = {
      {"0", 0},       {"42", 42},          {"  42", 42},     {"42  ", 42},       {"-1", -1},
      {"+7", 7},      {"007", 7},          {"32767", 32767}, {"-32768", -32768}, {"32768", {}},
      {"-32769", {}}, {"99999999999", {}}, {"", {}},         {"   ", {}},        {"-", {}},
      {"1 2", {}},    {"12a", {}},         {"1.5", {}},      {"--1", {}},        {"0x10", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseWholeNumber(c.text), c.want) << '"' << c.text << '"';
}

// Each entry ends with the keys shown; the result is the first whole number.
TEST(ReadNumberEntry, SkipsBlanksAndEmptyLinesAndAsksAgainForBadEntries) {
  struct Case {
    std::string keys;
    int16_t want;
  } cases[] = {
      {"42\r", 42},
      {"   42\r", 42},              // blanks before the number are passed over
      {"\r\r  \r7\r", 7},           // empty and blank lines do not end the entry
      {"abc\r12\r", 12},            // not a number: asked again
      {"32768\r-32768\r", -32768},  // beyond signed 16 bits: asked again
      {"1 2\r5\r", 5},
      {"19\b\b3\r", 3},  // BS takes characters back
      // Keys beyond six characters are not taken: 123456 is too big and asked again.
      {"1234567\r-9\r", -9},
  };
  for (const Case& c : cases) {
    platform::MemoryConsole console;
    console.screen().SetAttr(kTyping);
    console.PushKeys(c.keys);
    EXPECT_EQ(ReadNumberEntry(console, kValueColumn, 5), c.want) << c.keys;
  }
}

TEST(ReadNumberEntry, EchoesWhereTypedOverTheBlankedOldValue) {
  platform::MemoryConsole console;
  platform::Screen& screen = console.screen();
  screen.SetAttr(kTyping);
  screen.GotoXY(kValueColumn, 5);
  screen.Write("250");
  screen.SetAttr(kTyping);
  console.PushKeys("7\r");
  EXPECT_EQ(ReadNumberEntry(console, kValueColumn, 5), 7);
  EXPECT_EQ(Cells(screen, kValueColumn, 5, 5), "7    ");
  EXPECT_EQ(screen.At(kValueColumn, 5).attr, kTyping);
  // No digit of the old value is left, and the blanked cells are black.
  EXPECT_EQ(screen.At(kValueColumn + 1, 5).attr, kBlackAttr);
}

TEST(ReadNumberEntry, BlanksARejectedEntryAndReturnsToTheColumn) {
  platform::MemoryConsole console;
  platform::Screen& screen = console.screen();
  screen.SetAttr(kTyping);
  console.PushKeys("12x\r");
  EXPECT_THROW(ReadNumberEntry(console, kValueColumn, 8), platform::ProgramEnd);  // keys ran out
  EXPECT_EQ(Cells(screen, kValueColumn, 8, 6), "      ");
  EXPECT_EQ(screen.CursorX(), kValueColumn);
  EXPECT_EQ(screen.CursorY(), 8);
}

TEST(ReadNameEntry, KeepsTwelveCharactersAndNoControlBytes) {
  struct Case {
    std::string keys;
    std::string want;
  } cases[] = {
      {"\r", ""},
      {"HINTER.ANS\r", "HINTER.ANS"},
      {"ABCDEFGHIJKLMNO\r", "ABCDEFGHIJKL"},  // 15 typed, the first 12 kept
      {"B\x81HNE.ANS\r", "B\x81HNE.ANS"},     // CP437 letters are text
      {"A\x1b[2J\tB\r", "A[2JB"},             // Esc and Tab never enter a name
      {"ABX\bC\r", "ABC"},
  };
  for (const Case& c : cases) {
    platform::MemoryConsole console;
    console.screen().SetAttr(kTyping);
    console.PushKeys(c.keys);
    EXPECT_EQ(ReadNameEntry(console, kValueColumn, 16, 12), c.want) << c.keys;
    // The screen shows what was kept, nothing more.
    std::string shown = Cells(console.screen(), kValueColumn, 16, 13);
    EXPECT_EQ(shown, c.want + std::string(13 - c.want.size(), ' ')) << c.keys;
  }
}

}  // namespace
}  // namespace layouter
