// DoorState: everything one run of the door holds, zero at start and passed
// explicitly, so a test can run many doors in one process.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "door/kit/door_kit.h"
#include "platform/clock.h"

namespace door {

enum ChatSide { SysopSide = 1, UserSide = 2 };
enum class Direction { Forward, Reverse };

// The values of KONVERSO.CFG, fixed for the run.
struct DoorConfig {
  std::string TEMPLPFAD;  // 60, directory (a prefix)
  std::string SOUNDPFAD;  // 60, directory
  std::string SYSOPNAME;  // 30
  std::string ANSIPFAD;   // 60, directory
  std::string PAGESONG;   // 12
  std::string LOGFILE;    // 60
  std::string STATFILE;   // 60
  int16_t TEMPLATE = 0;
  std::string CHATSTAT;  // 60
  std::string HELPANSI;  // 60
};

// Colours by character class, in this order.
enum class CharClass { Upper = 0, Lower = 1, Digits = 2, Other = 3 };
using ColorSet = std::array<int16_t, 4>;
inline int16_t ColorOf(const ColorSet& colors, CharClass c) {
  return colors[static_cast<size_t>(c)];
}

struct TemplateEntry {
  int16_t SysopMinX = 0, SysopMaxX = 0, SysopMinY = 0, SysopMaxY = 0;
  int16_t UserMinX = 0, UserMaxX = 0, UserMinY = 0, UserMaxY = 0;
  int16_t Background = 0;
  int16_t SysopNameX = 0, SysopNameY = 0, UserNameX = 0, UserNameY = 0;
  std::string AnsiFile;  // 12
  ColorSet SysopColors{};
  ColorSet UserColors{};
};

inline constexpr int kTemplateCount = 250;

// The longest texts a chat window and the replacement table store.
inline constexpr size_t kChatWordMax = 76;
inline constexpr size_t kChatLogBufferMax = 255;
inline constexpr size_t kReplacementWordMax = 10;
inline constexpr size_t kReplacementMax = 40;

struct ChatWindow {
  int16_t CursorX = 0, CursorY = 0;
  std::string Word;           // kChatWordMax
  std::string ChatLogBuffer;  // kChatLogBufferMax
  bool EnterPressed = false;
  bool FunFont = false;
};

struct ReplacementEntry {
  std::string Word;         // kReplacementWordMax
  std::string Replacement;  // kReplacementMax
};
inline constexpr int kReplacementTableSize = 500;
inline constexpr int kBuiltinWordCount = 20;

struct ChatCounters {
  int32_t TotalLines = 0, TotalChars = 0, TotalChats = 0;
  int32_t RunLines = 0, RunChars = 0, RunChats = 0;
};

inline constexpr int kPictureCount = 30;

struct DoorState {
  DoorState(kit::DoorKit& k, platform::Clock& c) : kit(k), clock(c) {}

  kit::DoorKit& kit;
  platform::Clock& clock;

  // start-up and main sequence
  bool DirectChat = false;
  bool ChatNow = false;
  bool EndChat = false;
  platform::LocalTime RunStart;
  std::string TitleLine;

  DoorConfig config;

  // templates; entry 0 is unused so numbers index directly
  std::array<TemplateEntry, kTemplateCount + 1> TemplateTable{};
  int16_t TemplateCount = 0;
  int16_t CurrentTemplate = 0;

  // the two windows by ChatSide; index 0 is unused
  std::array<ChatWindow, 3> windows{};
  Direction direction = Direction::Forward;

  // word replacement; entries 1..ReplacementCount in use, index 0 unused
  std::vector<ReplacementEntry> ReplacementTable =
      std::vector<ReplacementEntry>(kReplacementTableSize + 1);
  int16_t ReplacementCount = 0;

  // pictures 1..30, index 0 unused
  std::array<std::string, kPictureCount + 1> PictureList{};

  ChatCounters counters;

  // the fun font's generator, seeded at start-up; tests seed it themselves
  std::mt19937 rng{0};

  ChatWindow& window(ChatSide side) { return windows[side]; }
};

// Stores a text cut to its maximum length: the one place the limits apply.
inline std::string Cut(std::string_view text, size_t max) {
  return std::string(text.substr(0, std::min(text.size(), max)));
}

}  // namespace door
