// Bytes on the caller's line per typed character, for a fixed conversation
// typed on both sides, next to what it would cost to send every character
// with its own cursor move and colour sequence.
#include <cstdio>
#include <string>
#include <vector>

#include "door/chat/chat_test_rig.h"
#include "door/chat/text_engine.h"

namespace {

using testing_support::ChatRig;

struct Line {
  bool sysop;
  std::string text;  // shorter than the window, so nothing wraps
};

const std::vector<Line> kConversation = {
    {true, "Hallo, hier ist der Sysop!"},   {false, "hi, ich habe eine Frage"},
    {true, "Na klar, frag ruhig."},         {false, "wie lade ich Dateien hoch?"},
    {true, "Mit U im Dateimenue, Zmodem."}, {false, "danke 1000 mal :)"},
    {true, "Gern geschehen. Bis bald!"},    {false, "cu, 73 de Clara"},
};

// Runs the chat to its end before counting, so the keys must be given to the rig first.
size_t RemoteBytes(ChatRig& rig) {
  rig.Chat();
  return rig.door.remote_output().size();
}

// The leading 0 resets the attributes, so bold has to be set again for colours from 8 up:
// foreground 15 on background 1 gives ESC[0;1;37;41m, 12 bytes.
std::string Sgr(int fg, int bg) {
  std::string s = "\x1b[0;";
  if (fg >= 8) s += "1;";
  return s + "3" + std::to_string(fg & 7) + ";4" + std::to_string(bg) + "m";
}

}  // namespace

int main() {
  const door::TemplateEntry t = testing_support::TwoWindows();

  // A chat without any typed keys measures what the screen and the end of the chat cost; that
  // share is subtracted below.
  ChatRig idle(t);
  const size_t baseline = RemoteBytes(idle);

  ChatRig rig(t);
  size_t keys = 0;
  size_t naive = 0;
  // Each side keeps its own row, as the lines alternate between two windows.
  int sysop_row = t.SysopMinY, caller_row = t.UserMinY;
  for (const Line& line : kConversation) {
    const door::ColorSet& colors = line.sysop ? t.SysopColors : t.UserColors;
    int& row = line.sysop ? sysop_row : caller_row;
    int col = line.sysop ? t.SysopMinX : t.UserMinX;
    for (char c : line.text) {
      // At row 3, column 10 the cursor move takes 7 bytes; with a 12-byte colour sequence and the
      // character itself that makes 20.
      naive += ("\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H").size() +
               Sgr(door::ColorOf(colors, door::CharClassOf(c)), t.Background).size() + 1;
      ++col;
    }
    // One row per line holds only because no line wraps.
    ++row;
    if (line.sysop) {
      rig.Sysop(line.text + "\r");
    } else {
      rig.Caller(line.text + "\r");
    }
    // Enter counts as a key but adds nothing to `naive`: "cu, 73 de Clara" is 15 characters and 16
    // keys.
    keys += line.text.size() + 1;
  }
  const size_t bytes = RemoteBytes(rig) - baseline;

  std::printf("conversation: %zu lines, %zu typed keys (both sides, Enter included)\n",
              kConversation.size(), keys);
  std::printf("caller's line:          %6zu bytes  %5.2f bytes per typed key\n", bytes,
              static_cast<double>(bytes) / keys);
  std::printf("cursor+colour per char: %6zu bytes  %5.2f bytes per typed key\n", naive,
              static_cast<double>(naive) / keys);
  return 0;
}
