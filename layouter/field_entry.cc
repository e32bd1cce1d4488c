#include "layouter/field_entry.h"

#include <cstdint>

#include "layouter/field_table.h"
#include "platform/decimal.h"

namespace layouter {
namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kEnter = 13;

// Blanks `count` cells from (x, y) in `attr`, leaving the cursor at (x, y)
// and the current attribute as it was.
void Blank(platform::Screen& screen, int x, int y, size_t count, uint8_t attr) {
  uint8_t typing = screen.Attr();
  screen.SetAttr(attr);
  screen.GotoXY(x, y);
  screen.RepeatChar(' ', static_cast<int>(count));
  screen.GotoXY(x, y);
  screen.SetAttr(typing);
}

// A typed character worth keeping: no control byte ever enters a value.
bool Typable(uint8_t ch) { return ch >= 32 && ch != 127; }

// One line typed at (x, y), ended with Enter; a character taken back with BS
// is blanked in `blank_attr`. With `skip_leading_blanks` blanks typed before
// anything else are not taken.
std::string ReadTyped(platform::Console& console, int x, int y, size_t max_chars,
                      bool skip_leading_blanks, uint8_t blank_attr) {
  platform::Screen& screen = console.screen();
  std::string text;
  screen.GotoXY(x, y);
  for (;;) {
    platform::Key key = console.ReadKey();
    if (key.extended()) continue;
    if (key.ch == kEnter) return text;
    if (key.ch == kBackspace) {
      if (text.empty()) continue;
      text.pop_back();
      Blank(screen, x + static_cast<int>(text.size()), y, 1, blank_attr);
      continue;
    }
    if (!Typable(key.ch) || text.size() >= max_chars) continue;
    if (skip_leading_blanks && text.empty() && key.ch == ' ') continue;
    text.push_back(static_cast<char>(key.ch));
    screen.Put(key.ch);
  }
}

}  // namespace

std::optional<int16_t> ParseWholeNumber(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  int16_t value = 0;
  if (!platform::ParseDecimal<int16_t>(text, INT16_MIN, INT16_MAX, &value,
                                       platform::PlusSign::kTaken))
    return std::nullopt;
  return value;
}

int16_t ReadNumberEntry(platform::Console& console, int x, int y) {
  platform::Screen& screen = console.screen();
  // The old value goes first, so no digit of it is left beside a shorter entry.
  Blank(screen, x, y, kNumberColumns, kBlackAttr);
  for (;;) {
    std::string text = ReadTyped(console, x, y, kNumberEntryMax, true, kBlackAttr);
    if (text.empty()) continue;
    if (std::optional<int16_t> value = ParseWholeNumber(text)) return *value;
    Blank(screen, x, y, text.size(), kBlackAttr);
  }
}

std::string ReadNameEntry(platform::Console& console, int x, int y, size_t max_chars) {
  platform::Screen& screen = console.screen();
  Blank(screen, x, y, max_chars, screen.Attr());
  return ReadTyped(console, x, y, max_chars, false, screen.Attr());
}

}  // namespace layouter
