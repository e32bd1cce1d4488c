#include "door/hotkeys/hotkeys.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "door/chat/chat_screen.h"
#include "door/chat/replacement.h"
#include "platform/dosfs.h"
#include "platform/keys.h"

namespace door {
namespace {

using platform::scan::AltLetter;

// The next digit typed on the sysop's keyboard, as its value. Everything
// else is read and dropped unseen: keys from the caller, other keys and
// extended keys (whose scan code, the second half, must not pass for a
// digit: Alt-M's 50 is the code of "2").
int ReadSysopDigit(DoorState& state) {
  for (;;) {
    char ch = state.kit.DoorReadKey();
    bool local = state.kit.DoorLastKeyLocal();
    if (ch == 0) {
      state.kit.DoorReadKey();
      continue;
    }
    if (local && ch >= '0' && ch <= '9') return ch - '0';
  }
}

// One key from either side, an extended key with its scan code.
void WaitForAnyKey(DoorState& state) {
  if (state.kit.DoorReadKey() == 0) state.kit.DoorReadKey();
}

void ShowScreenUntilKey(DoorState& state, const std::string& name) {
  state.kit.DoorClearScreen();
  if (!name.empty()) state.kit.DoorDisplayFile(name);
  WaitForAnyKey(state);
  DrawChatScreen(state);
}

}  // namespace

void SwitchTemplate(DoorState& state, int n) {
  if (n < 1 || n > kTemplateCount) return;
  state.CurrentTemplate = static_cast<int16_t>(n);
  DrawChatScreen(state);
}

void EnterTemplateNumber(DoorState& state) {
  int d1 = ReadSysopDigit(state);
  int d2 = ReadSysopDigit(state);
  int d3 = ReadSysopDigit(state);
  int n = 100 * d1 + 10 * d2 + d3;
  if (n >= 1 && n <= state.TemplateCount) SwitchTemplate(state, n);
}

void EnterTwoDigits(DoorState& state) {
  ReadSysopDigit(state);
  ReadSysopDigit(state);
}

void ShowPicture(DoorState& state, int k) {
  if (k < 1 || k > kPictureCount) return;
  state.kit.DoorClearScreen();
  // An empty entry would name the bare picture directory: nothing to show.
  const std::string& picture = state.PictureList[k];
  if (!picture.empty()) {
    const std::string name = state.config.ANSIPFAD + picture;
    state.kit.ChatSay(kit::ChatEvent::Kind::kPicture, picture);
    state.kit.DoorDisplayFile(name);
    // On a modem the picture stood while it was drawn, seconds; on today's
    // lines the redraw would follow within milliseconds and nobody would
    // see it. It stands for a moment, with the kit watching both sides;
    // a key of the sysop's ends the moment at once (the caller, who may
    // be typing all along, does not cut the sysop's picture short). Keys
    // typed meanwhile are dropped, as keys typed while the door draws are.
    std::error_code ec;
    if (std::filesystem::is_regular_file(platform::ResolveDosPath(name), ec)) {
      state.kit.DoorDelayUntilLocalKey(kPictureHoldMs);
    }
  }
  DrawChatScreen(state);
}

void ShowStatisticsScreen(DoorState& state) { ShowScreenUntilKey(state, state.config.CHATSTAT); }

void ShowHelpScreen(DoorState& state) { ShowScreenUntilKey(state, state.config.HELPANSI); }

void InstallHotKeys(DoorState& state) {
  DoorState* s = &state;

  // Alt-1 to Alt-0: templates 1 to 10, never beyond the table's count.
  for (int i = 0; i < 10; ++i) {
    int n = i + 1;
    state.kit.SetHotKey(platform::scan::kAlt1 + i, [s, n] {
      if (n == 1 || n <= s->TemplateCount) SwitchTemplate(*s, n);
    });
  }
  // No wrap-around: at either end the key does nothing, not even a redraw.
  state.kit.SetHotKey(platform::scan::kAltMinus, [s] {
    if (s->CurrentTemplate < s->TemplateCount) SwitchTemplate(*s, s->CurrentTemplate + 1);
  });
  state.kit.SetHotKey(platform::scan::kAltEquals, [s] {
    if (s->CurrentTemplate > 1) SwitchTemplate(*s, s->CurrentTemplate - 1);
  });

  state.kit.SetHotKey(AltLetter('T'), [s] { EnterTemplateNumber(*s); });
  state.kit.SetHotKey(AltLetter('A'), [s] { EnterTwoDigits(*s); });
  state.kit.SetHotKey(AltLetter('C'), [s] { DrawChatScreen(*s); });
  state.kit.SetHotKey(AltLetter('R'), [s] { s->kit.DoorRepaintRemote(); });
  state.kit.SetHotKey(AltLetter('M'), [s] { AddWordHotKey(*s); });
  state.kit.SetHotKey(AltLetter('S'), [s] { ShowStatisticsScreen(*s); });
  state.kit.SetHotKey(AltLetter('H'), [s] { ShowHelpScreen(*s); });

  // Ctrl-, Shift- and Alt-F1 to F10: pictures 1-10, 11-20 and 21-30.
  for (int i = 0; i < 10; ++i) {
    state.kit.SetHotKey(platform::scan::kCtrlF1 + i, [s, i] { ShowPicture(*s, 1 + i); });
    state.kit.SetHotKey(platform::scan::kShiftF1 + i, [s, i] { ShowPicture(*s, 11 + i); });
    state.kit.SetHotKey(platform::scan::kAltF1 + i, [s, i] { ShowPicture(*s, 21 + i); });
  }
}

}  // namespace door
