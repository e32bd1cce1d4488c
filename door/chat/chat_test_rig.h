// A door in a test: a door home (testing/door_home.h) whose state has one
// template with two windows, one above the other, and the chat log in the
// home. Tests type keys on either side, run the chat and look at the
// screen's cells, the cursors, the log bytes and the counters.
#pragma once

#include <string>

#include "door/chat/chat_screen.h"
#include "door/core/door_state.h"
#include "door/testing/door_home.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "testing/temp_dir.h"

namespace testing_support {

// Colours of the two sides differ on purpose, so a side that draws with the
// other side's set shows up.
inline constexpr door::ColorSet kSysopColors = {12, 10, 11, 13};  // Upper, Lower, Digits, Other
inline constexpr door::ColorSet kUserColors = {9, 15, 6, 5};
inline constexpr int kBackground = 1;

inline door::TemplateEntry TwoWindows() {
  door::TemplateEntry t;
  t.SysopMinX = 2, t.SysopMaxX = 40, t.SysopMinY = 3, t.SysopMaxY = 10;
  t.UserMinX = 2, t.UserMaxX = 40, t.UserMinY = 14, t.UserMaxY = 21;
  t.Background = kBackground;
  t.SysopNameX = 2, t.SysopNameY = 2, t.UserNameX = 2, t.UserNameY = 13;
  t.SysopColors = kSysopColors;
  t.UserColors = kUserColors;
  return t;
}

struct ChatRig {
  explicit ChatRig(const door::TemplateEntry& t = TwoWindows(),
                   platform::Charset caller_charset = platform::Charset::kCp437)
      : run(home, true, caller_charset) {
    state.config.LOGFILE = home.Path("chat.log");
    state.config.TEMPLPFAD = home.dir() + "/";
    state.config.SYSOPNAME = "Sysop Sam";
    state.TitleLine = std::string(22, ' ') + "Konverso";
    state.TemplateCount = door::kTemplateCount;
    state.CurrentTemplate = 1;
    state.TemplateTable[1] = t;
    state.counters.RunChats = 1;
    state.kit.DoorUser().name = "Clara Caller";
    Home();
  }

  // The cursors at their window starts, as the main sequence leaves them.
  void Home() {
    const door::TemplateEntry& t = state.TemplateTable[state.CurrentTemplate];
    state.window(door::SysopSide).CursorX = t.SysopMinX;
    state.window(door::SysopSide).CursorY = t.SysopMinY;
    state.window(door::UserSide).CursorX = t.UserMinX;
    state.window(door::UserSide).CursorY = t.UserMinY;
  }

  // The sysop's console speaks UTF-8: one chunk per character, so a
  // character of several bytes still arrives as one key.
  ChatRig& Sysop(std::string_view utf8) {
    for (size_t i = 0; i < utf8.size();) {
      size_t n = 1;
      while (i + n < utf8.size() && (static_cast<uint8_t>(utf8[i + n]) & 0xC0) == 0x80) ++n;
      door.script->Local(std::string(utf8.substr(i, n)));
      i += n;
    }
    return *this;
  }
  ChatRig& Caller(std::string_view keys) {
    door.script->RemoteKeys(keys);
    return *this;
  }
  ChatRig& SysopKey(uint8_t scan) {
    door.script->Local(platform::EncodeKeyForTerminal(platform::Key{0, scan}));
    return *this;
  }
  ChatRig& CallerKey(uint8_t scan) {
    door.script->Remote(platform::EncodeKeyForTerminal(platform::Key{0, scan}));
    return *this;
  }
  // Types the keys, then the sysop's Esc, and runs the chat to its end.
  void Chat() {
    Sysop("\x1b");
    door::RunChat(state);
  }

  const platform::Screen& screen() { return state.kit.screen(); }
  // The characters of row y from column x1 to x2.
  std::string Text(int y, int x1, int x2) {
    std::string s;
    for (int x = x1; x <= x2; ++x) s += static_cast<char>(screen().At(x, y).ch);
    return s;
  }
  uint8_t Attr(int x, int y) { return screen().At(x, y).attr; }
  std::string Log() { return ReadFileBytes(state.config.LOGFILE); }
  door::ChatWindow& sysop() { return state.window(door::SysopSide); }
  door::ChatWindow& caller() { return state.window(door::UserSide); }

  DoorHome home;
  DoorUnderTest run;
  kit::TestDoor& door = run.door;
  door::DoorState& state = run.state;
};

inline std::string Blanks(int n) { return std::string(n, ' '); }

}  // namespace testing_support
