// The text engine of one chat window. Both sides share these steps; where
// they differ (the word end at the width limit, the caller's space as 255,
// the colour set) the side argument decides.
#include "door/chat/text_engine.h"

#include <algorithm>

#include "door/chat/chat_chars.h"
#include "door/chat/replacement.h"
#include "door/chat/window_bounds.h"
#include "door/core/chat_log.h"
#include "platform/cp437.h"
#include "platform/screen.h"

namespace door {
namespace {

bool EndsWord(ChatSide side, uint8_t c, const std::string& word, int word_limit) {
  if (c == kSpace || c == kCr) return true;
  if (side == UserSide) return c == static_cast<uint8_t>(kCallerSpace);
  return !word.empty() && static_cast<int>(word.size()) >= word_limit;
}

bool Collects(ChatSide side, uint8_t c) {
  return c > kSpace && (side == SysopSide || c != static_cast<uint8_t>(kCallerSpace));
}

// The row is full or Enter was pressed: log the row and carry the word
// being typed to the start of the next row.
void EndRow(DoorState& state, ChatSide side) {
  ChatWindow& w = state.window(side);
  state.counters.RunLines = Wrapped(state.counters.RunLines, 1);
  WriteChatLogLine(state, side);
  EraseWord(state, side);
  StartNextRow(state, side);
  const std::string word = w.Word;  // a hot key run in between may not shift it under us
  for (char c : word) {
    SetClassColor(state, side, c);
    bool shown = GotoCell(state, w.CursorX, w.CursorY);
    if (static_cast<uint8_t>(c) > kSpace) {
      if (shown) state.kit.DoorWrite(std::string(1, c));
      ++w.CursorX;
    }
  }
}

}  // namespace

CharClass CharClassOf(char ch) {
  const auto c = static_cast<uint8_t>(ch);
  if (c >= 'A' && c <= 'Z') return CharClass::Upper;
  if (c >= 'a' && c <= 'z') return CharClass::Lower;
  if (c >= '0' && c <= '9') return CharClass::Digits;
  return CharClass::Other;
}

void SetClassColor(DoorState& state, ChatSide side, char ch) {
  const ColorSet& colors = *BoundsOf(state, side).colors;
  state.kit.DoorTextColor(ColorOf(colors, CharClassOf(ch)) & 0xFF);
}

void ClearChatWindow(DoorState& state, ChatSide side) {
  WindowBounds b = BoundsOf(state, side);
  state.kit.DoorTextBackground(b.Background & 0xFF);
  // Only the part of the window that lies on the screen is blanked, so a
  // row never spills over into the next one; MaxX below MinX blanks nothing.
  int left = std::max(b.MinX, 1);
  int right = std::min(b.MaxX, platform::kScreenCols);
  if (right < left) return;
  for (int y = b.MinY; y <= b.MaxY; ++y) {
    if (!GotoCell(state, left, y)) continue;
    state.kit.DoorRepeatChar(' ', right - left + 1);
  }
}

void EraseWord(DoorState& state, ChatSide side) {
  ChatWindow& w = state.window(side);
  const size_t len = w.Word.size();
  for (size_t k = 1; k <= len; ++k) {
    if (GotoCell(state, w.CursorX - static_cast<int>(k), w.CursorY)) state.kit.DoorWrite(" ");
  }
}

void PutChar(DoorState& state, ChatSide side, char ch) {
  ChatWindow& w = state.window(side);
  // The fun font takes the generator's lowest bit: 0 forces upper case.
  // mt19937's output is fixed by the standard, so a seeded run repeats
  // exactly on every platform.
  if (w.FunFont && (state.rng() & 1) == 0) ch = platform::UpCaseCP437(ch);
  const uint8_t c = static_cast<uint8_t>(ch);

  const bool logged = w.ChatLogBuffer.size() < kChatLogBufferMax;
  if (logged) w.ChatLogBuffer += ch;  // below its maximum by one at least

  const int word_limit = BoundsOf(state, side).WordLimit();
  if (EndsWord(side, c, w.Word, word_limit)) {
    EndWord(state, side);
    w.Word.clear();
  } else if (Collects(side, c) && static_cast<int>(w.Word.size()) < word_limit) {
    if (w.Word.size() < kChatWordMax) w.Word += ch;
  }

  if (w.CursorX < BoundsOf(state, side).MaxX && !w.EnterPressed) {
    SetClassColor(state, side, ch);
    if (GotoCell(state, w.CursorX, w.CursorY)) state.kit.DoorWrite(std::string(1, ch));
    ++w.CursorX;
    return;
  }
  // The key that ends a full row is logged in that row; on a full buffer it
  // was not stored, so it joins the row's log line here (one past the
  // buffer's size) rather than be lost. An Enter is dropped by the log.
  if (!logged) w.ChatLogBuffer += ch;
  EndRow(state, side);
}

void StartNextRow(DoorState& state, ChatSide side) {
  ChatWindow& w = state.window(side);
  const WindowBounds b = BoundsOf(state, side);
  w.CursorX = static_cast<int16_t>(b.MinX);
  if (w.CursorY < b.MaxY) {
    ++w.CursorY;
  } else {
    ClearChatWindow(state, side);
    w.CursorY = static_cast<int16_t>(BoundsOf(state, side).MinY);
  }
}

}  // namespace door
