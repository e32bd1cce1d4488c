#include "door/paging/leave_message.h"

#include <algorithm>
#include <bitset>
#include <string>
#include <vector>

#include "door/bbs/page_message.h"
#include "platform/screen.h"
#include "platform/texts.h"

namespace door {
namespace {

constexpr char kEnter = 13;
constexpr char kEsc = 27;
// The longest the door waits for the alert that carries the message.
constexpr int kAlertWaitMs = 10000;
// Long enough to read the last line before the BBS takes the screen back.
constexpr int kReadMs = 2000;

// Every byte a key gives but those that end a line or the message and the
// Backspace the field takes itself: what a caller types is data, shown and
// kept as the look-alike of its byte, never acted on.
std::bitset<256> MessageCharacters() {
  std::bitset<256> set;
  for (int c = 1; c < 256; ++c) set.set(c);
  set.reset(8).reset(kEnter).reset(kEsc);
  return set;
}

std::bitset<256> MessageExitKeys() {
  std::bitset<256> set;
  set.set(kEnter).set(kEsc);
  return set;
}

// A long translation ends before the row does.
void Say(kit::DoorKit& kit, int x, int y, std::string_view whole) {
  const std::string text = platform::FitText(whole, platform::kScreenCols - x);
  kit.DoorGotoXY(x, y);
  kit.DoorWrite(text);
  kit.CallerLine(text);
}

}  // namespace

void LeaveMessage(DoorState& state, std::string_view page_reason, bool aborted) {
  kit::DoorKit& kit = state.kit;
  kit.DoorClearScreen();
  kit.DoorTextColor(15);
  using platform::Text;
  const platform::Texts& texts = kit.DoorTexts();
  Say(kit, 5, 7, texts[Text::kPageUnavailable]);
  Say(kit, 5, 8, texts[Text::kMessageOffer]);
  Say(kit, 5, 9, texts[Text::kMessageHow]);

  std::vector<std::string> lines;
  bool skipped = false;
  for (int i = 0; i < kMessageLines; ++i) {
    std::string line;
    kit.DoorGotoXY(8, 11 + i);
    const uint8_t key =
        kit.DoorInputField(line, kMessageWidth, MessageCharacters(), MessageExitKeys(), ' ');
    if (key == kEsc) {
      skipped = true;
      break;
    }
    if (line.empty()) break;
    lines.push_back(line);
  }
  if (skipped || lines.empty()) {
    Say(kit, 5, 16, texts[Text::kMessageNone]);
    kit.DoorSystemLog("Page: the caller left no message.");
    kit.DoorDelay(kReadMs);
    return;
  }

  kit::PageMessage m;
  m.when = state.clock.Now();
  m.node = kit.DoorNode();
  m.aborted = aborted;
  m.caller = kit.DoorUser().name;
  m.reason = std::string(page_reason);
  m.lines = lines;
  kit::AppendPageMessage(kit.DoorSettings().messages_file, m);
  Say(kit, 5, 16, texts[Text::kMessageSaved]);
  kit.DoorSystemLog("Page: the caller left a message of " + std::to_string(lines.size()) +
                    (lines.size() == 1 ? " line" : " lines") + " for the sysop.");

  std::string text = "Nachricht:";
  for (const std::string& line : lines) text += " " + line;
  const int64_t start = kit.clock().MonotonicMs();
  kit.DoorAlertAndWait(text,
                       std::min(kAlertWaitMs, kit.DoorSettings().alert_timeout * 1000 + 1000));
  const int64_t waited = kit.clock().MonotonicMs() - start;
  if (waited < kReadMs) kit.DoorDelay(static_cast<int>(kReadMs - waited));
}

}  // namespace door
