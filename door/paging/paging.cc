#include "door/paging/paging.h"

#include <bitset>
#include <string>

#include "door/core/log_lines.h"
#include "door/paging/leave_message.h"
#include "door/paging/limit_pages.h"
#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/program_end.h"
#include "platform/screen.h"
#include "platform/texts.h"

namespace door {
namespace {

constexpr int kReasonWidth = 65;
constexpr int kEmergencyWidth = 20;

using platform::Text;

// The text, cut visibly where it would run past the row from column x.
std::string Fitted(kit::DoorKit& kit, Text id, int x) {
  return platform::FitText(kit.DoorTexts()[id], static_cast<size_t>(platform::kScreenCols - x));
}

// Every character from the blank up; control characters are never taken.
std::bitset<256> FieldCharacters() {
  std::bitset<256> set;
  for (int c = 32; c < 256; ++c) set.set(c);
  return set;
}

// Up and Down as the input field reports them, Enter and Esc.
std::bitset<256> FieldExitKeys() {
  std::bitset<256> set;
  set.set(1).set(2).set(13).set(27);
  return set;
}

// The kit's functions on the arrow keys go to Ctrl-PgUp and Ctrl-PgDn for
// the rest of the run, so the sysop's arrows reach the input field (where
// they end it) and later the door like any other extended key.
void MoveArrowKeySlots(kit::DoorKit& kit) {
  const kit::HotKeyTable& slots = kit.DoorHotKeys();
  kit.SetHotKey(platform::scan::kCtrlPgUp, slots[platform::scan::kUp]);
  kit.SetHotKey(platform::scan::kCtrlPgDn, slots[platform::scan::kDown]);
  kit.SetHotKey(platform::scan::kUp, nullptr);
  kit.SetHotKey(platform::scan::kDown, nullptr);
}

}  // namespace

void PageSysop(DoorState& state) {
  kit::DoorKit& kit = state.kit;
  kit.DoorClearScreen();
  const bool in_hours = kit.DoorInPagingHours();
  // A caller over a limit is told so before typing a reason.
  if (in_hours && PageRefused(state, /*count=*/false)) {
    MoveArrowKeySlots(kit);
    return;
  }
  if (in_hours) {
    kit.DoorDisplayFile(state.config.TEMPLPFAD + "PAGE.ANS");
    kit.CallerScreenText();  // the prompt, for a caller in plain text
    kit.DoorTextColor(15);
    kit.DoorGotoXY(8, 15);
  } else {
    kit.DoorClearScreen();
    kit.DoorTextColor(15);
    kit.DoorGotoXY(5, 10);
    kit.DoorWrite(Fitted(kit, Text::kPageOutsideHours, 5));
    kit.DoorGotoXY(5, 11);
    kit.DoorWrite(Fitted(kit, Text::kPageOutsideHours2, 5));
    kit.CallerScreenText();
  }

  MoveArrowKeySlots(kit);

  std::string page_reason;
  // Taken and then forgotten: there is no emergency password to compare.
  std::string emergency_text;
  kit.DoorGotoXY(8, 15);
  if (in_hours) {
    kit.DoorInputField(page_reason, kReasonWidth, FieldCharacters(), FieldExitKeys(), ' ');
  } else {
    kit.DoorInputField(emergency_text, kEmergencyWidth, FieldCharacters(), FieldExitKeys(), ' ');
  }

  // Counted as it is made; another node may have counted one meanwhile.
  if (!page_reason.empty() && PageRefused(state, /*count=*/true)) return;
  if (!page_reason.empty()) {
    kit.DoorGotoXY(28, 19);
    kit.DoorLocalWrite(Fitted(kit, Text::kPageSysopKeys, 28));
    kit.DoorGotoXY(22, 20);
    const std::string calling = Fitted(kit, Text::kPageCalling, 22);
    kit.DoorWrite(calling);
    kit.CallerLine(calling);
    kit.DoorSystemLog(std::string(kLogPrefix) + "Pagegrund : " + page_reason);

    const std::string tune = state.config.SOUNDPFAD + state.config.PAGESONG;
    kit.DoorPageReason(page_reason);
    kit.ChatSay(kit::ChatEvent::Kind::kPage, page_reason);
    const char answer = platform::UpCaseCP437(kit.DoorPlayPageTune("AaCc\x1B", " ", tune));
    // The reason alone does not tell the sysop reading the log what came
    // of the page: one line in the kit's words says it.
    kit.DoorSystemLog(answer == 'C'   ? "Page: answered by the sysop."
                      : answer == ' ' ? "Page: abandoned by the caller."
                      : answer == 0   ? "Page: not answered; the sysop was not reached."
                                      : "Page: aborted by the sysop.");
    kit.ChatSay(kit::ChatEvent::Kind::kPageEnd, answer == 'C'   ? "answered"
                                                : answer == ' ' ? "abandoned"
                                                : answer == 0   ? "unanswered"
                                                                : "aborted");
    if (answer == 'C') {
      kit.DoorSystemLog(std::string(kLogPrefix) + "Sysop wird gerufen !");
      state.ChatNow = true;
    } else if (answer == ' ') {
      const std::string aborted = Fitted(kit, Text::kPageAborted, kit.screen().CursorX());
      kit.DoorWriteLine(aborted);
      kit.CallerLine(aborted);
    } else {
      if (kit.DoorSettings().page_message) {
        LeaveMessage(state, page_reason, answer != 0);
      } else {
        kit.DoorGotoXY(17, 22);
        const std::string sorry = Fitted(kit, Text::kPageUnavailable, 17);
        kit.DoorWriteLine(sorry);
        kit.CallerLine(sorry);
      }
      throw platform::ProgramEnd(0, "the sysop could not be reached");
    }
  }
  kit.DoorClearScreen();
}

}  // namespace door
