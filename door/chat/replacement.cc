// Word replacement: the table of words shown as other texts, the word-end
// step that looks a finished word up and draws its replacement, and the
// sysop's Alt-M screen that adds a pair during the chat.
//
// The table holds, in this order: the pairs of MAKROS.CFG, the 20 built-in
// words, the pairs added with Alt-M. The first match wins. Its 500 entries
// are never overrun: the file's pairs stop 20 short of the end so the
// built-in words always fit, and Alt-M adds nothing to a full table.
#include "door/chat/replacement.h"

#include <algorithm>
#include <string>

#include "door/chat/chat_screen.h"
#include "door/chat/text_engine.h"
#include "door/chat/window_bounds.h"
#include "door/core/fatal.h"
#include "door/core/text_util.h"
#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "platform/texts.h"

namespace door {
namespace {

constexpr int kFilePairsMax = kReplacementTableSize - kBuiltinWordCount;

// CP437: \x8E is Ä, \x9A is Ü.
const std::string kForwardWord =
    "@VORW\x8E"
    "RTS";
const std::string kReverseWord =
    "@R\x9A"
    "CKW\x8E"
    "RTS";
const std::string kFunFontWord = "@FUNFONT";
const std::string kNormFontWord = "@NORMFONT";

void Append(DoorState& state, std::string_view word, std::string_view replacement) {
  if (state.ReplacementCount >= kReplacementTableSize) return;
  ReplacementEntry& e = state.ReplacementTable[++state.ReplacementCount];
  e.Word = Cut(word, kReplacementWordMax);
  e.Replacement = Cut(replacement, kReplacementMax);
}

// A file or Alt-M replacement: the text as written and one space behind it.
std::string WithSpace(std::string_view text) {
  return Cut(std::string(text) + " ", kReplacementMax);
}

// What the sysop's side shows in reverse direction: the text without its
// last character (the appended space), reversed, and a space again. An
// empty replacement (the direction words) stays empty, so those words
// vanish in either direction.
std::string Reversed(const std::string& replacement) {
  if (replacement.empty()) return replacement;
  std::string r(replacement.begin(), replacement.end() - 1);
  std::reverse(r.begin(), r.end());
  return r + " ";
}

const ReplacementEntry* Find(const DoorState& state, const std::string& upper_word) {
  const int count = std::min<int>(state.ReplacementCount, kReplacementTableSize);
  for (int i = 1; i <= count; ++i) {
    const ReplacementEntry& e = state.ReplacementTable[i];
    if (!e.Word.empty() && platform::UpperCP437(e.Word) == upper_word) return &e;
  }
  return nullptr;
}

}  // namespace

void LoadReplacements(DoorState& state) {
  state.ReplacementCount = 0;
  platform::LineReader in;
  const std::string path = state.kit.DoorProgramDir() + "MAKROS.CFG";
  if (!in.Open(path, nullptr, platform::kMaxConfigFileBytes))
    FatalReadError(state, "MAKROS.CFG", path);
  std::string line;
  while (in.ReadLine(line)) {
    if (!line.empty() && line[0] == ';') continue;
    // Once the file's share of the table is used up, every further line is
    // passed over like a comment.
    if (state.ReplacementCount >= kFilePairsMax) continue;
    std::string word = line;
    if (!in.ReadLine(line)) line.clear();
    Append(state, word, WithSpace(line));
  }
  in.Close();
}

void AddBuiltinWords(DoorState& state) {
  const kit::DoorUserInfo& u = state.kit.DoorUser();
  const ChatCounters& c = state.counters;
  auto text = [](std::string_view value, size_t max, std::string_view tail) {
    return Cut(value, max) + std::string(tail);
  };
  const platform::Texts& words = state.kit.DoorTexts();
  auto number = [&words](int32_t n, platform::Text tail) {
    return IntToStr(n) + platform::FitText(words[tail], platform::DefOf(tail).width);
  };
  Append(state, "@NAME", text(u.name, 35, " "));
  Append(state, "@HANDLE", text(u.handle, 35, " "));
  Append(state, "@VOICE", text(u.voice_phone, 15, " "));
  Append(state, "@DATA", text(u.data_phone, 15, " "));
  Append(state, "@LEVEL", IntToStr(u.security_level) + " ");
  Append(state, "@CALLS", number(u.calls, platform::Text::kWordCalls));
  Append(state, "@LOCATION", text(u.location, 25, " "));
  Append(state, "@BIRTH", text(u.birth_date, 8, " "));
  Append(state, "@LASTDATE", text(u.last_date, 8, " "));
  Append(state, "@CREDIT", number(u.credit, platform::Text::kWordCredits));
  Append(state, "@FIRSTCALL", text(u.first_call_date, 8, " "));
  Append(state, "@UPLOADS", number(u.uploads_kb, platform::Text::kWordKb));
  Append(state, "@DOWNLOADS", number(u.downloads_kb, platform::Text::kWordKb));
  Append(state, "@BAUD", number(u.baud, platform::Text::kWordBaud));
  Append(state, "@LCALLER", text(u.last_caller, 35, " "));
  Append(state, "@CHATS", number(Wrapped(c.TotalChats, c.RunChats), platform::Text::kWordChats));
  Append(state, "@LINES", number(Wrapped(c.TotalLines, c.RunLines), platform::Text::kWordLines));
  Append(state, "@CHARS", number(Wrapped(c.TotalChars, c.RunChars), platform::Text::kWordChars));
  Append(state, kForwardWord, "");
  Append(state, kReverseWord, "");
}

void EndWord(DoorState& state, ChatSide side) {
  ChatWindow& w = state.window(side);
  const std::string upper = platform::UpperCP437(w.Word);
  if (side == SysopSide) {
    if (upper == kForwardWord) state.direction = Direction::Forward;
    if (upper == kReverseWord) state.direction = Direction::Reverse;
  }
  if (upper == kFunFontWord) w.FunFont = true;
  if (upper == kNormFontWord) w.FunFont = false;

  const ReplacementEntry* e = Find(state, upper);
  if (e == nullptr) return;
  std::string shown = e->Replacement;
  if (side == SysopSide && state.direction == Direction::Reverse) shown = Reversed(shown);

  const int old_len = static_cast<int>(w.Word.size());
  EraseWord(state, side);
  w.Word = Cut(shown, kChatWordMax);

  WindowBounds b = BoundsOf(state, side);
  if (static_cast<int>(w.Word.size()) + w.CursorX > b.MaxX) {
    // It does not fit behind the typed word's start: it starts the next
    // row instead (the top row after a clear when this was the last one).
    StartNextRow(state, side);
    w.CursorX = static_cast<int16_t>(w.CursorX + old_len);
  }
  const std::string word = w.Word;
  for (char r : word) {
    SetClassColor(state, side, r);
    if (GotoCell(state, w.CursorX - old_len, w.CursorY)) state.kit.DoorWrite(std::string(1, r));
    ++w.CursorX;
  }
  // The cursor ends on the replacement's last character, normally its
  // trailing space, where the character that ended the word is drawn next.
  w.CursorX = static_cast<int16_t>(w.CursorX - old_len - 1);
  // The chat as lines shows the same: the replacement but its last
  // character, or for an empty one the cell before the word taken back too.
  state.kit.ChatReplace(LineSpeaker(side), SpeakerName(state, side),
                        old_len + (word.empty() ? 1 : 0),
                        std::string_view(word).substr(0, word.empty() ? 0 : word.size() - 1));
}

void AddWordHotKey(DoorState& state) {
  kit::DoorKit& k = state.kit;
  if (state.ReplacementCount >= kReplacementTableSize) {
    DrawChatScreen(state);
    return;
  }
  k.DoorTextBackground(1);
  k.DoorClearScreen();
  k.DoorTextColor(15);
  k.DoorDisplayFile(state.config.TEMPLPFAD + "EDITOR.ANS");
  k.DoorGotoXY(7, 15);
  // A translation keeps to its columns: the typing starts behind them.
  const auto prompt = [&k](platform::Text id) {
    return platform::FitText(k.DoorTexts()[id], platform::DefOf(id).width);
  };
  k.DoorWrite(prompt(platform::Text::kAddWordPrompt));
  k.DoorGotoXY(33, 15);
  std::string word = Cut(k.DoorReadLine(), kReplacementWordMax);
  k.DoorGotoXY(7, 15);
  k.DoorWrite(std::string(41, ' '));
  k.DoorGotoXY(7, 15);
  k.DoorWrite(prompt(platform::Text::kAddWordReplacementPrompt));
  k.DoorGotoXY(42, 15);
  std::string replacement = Cut(k.DoorReadLine(), kReplacementMax);
  k.DoorDelay(400);
  Append(state, word, WithSpace(replacement));
  DrawChatScreen(state);
}

}  // namespace door
