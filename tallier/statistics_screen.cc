/*
 * Builds the whole screen as one CP437 string and hands it to platform::ReplaceFile.
 * StatisticsScreen copies the fixed lines, then adds a row per table entry from the two colour
 * sequences, the masked name and the count. Widths are counted in bytes, as one CP437 byte fills
 * one column.
 */
#include "tallier/statistics_screen.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/files.h"

namespace tallier {

namespace {

#define ESC "\x1B"
#define BLUE ESC "[1;34;40m"
#define GREY ESC "[0;37;40m"

// The cursor moves (ESC "[nC") write nothing, so the gaps in the letters are blank only because
// the first line has cleared the screen.
constexpr std::string_view kFixedLines[] = {
    ESC "[0m" ESC "[2J",
    ESC "[14C" BLUE "\xDF\xDF\xDF\xDF\xDB" GREY " " BLUE "\xDB\xDB" ESC
        "[2C"
        "\xDB" GREY " " BLUE "\xDF\xDF\xDF\xDF\xDB" GREY " " BLUE "\xDB\xDF\xDF\xDF\xDF\xDB" GREY
        " " BLUE "\xDF\xDF\xDF\xDF\xDB" GREY " " BLUE "\xDB\xDF\xDF\xDF\xDF\xDB" GREY " " BLUE
        "\xDF\xDF\xDF\xDF\xDB" GREY " " BLUE "\xDB\xDF\xDF\xDF\xDF\xDB",
    ESC
    "[14C"
    "\xDB\xDB" ESC
    "[4C"
    "\xDB\xDB" ESC
    "[2C"
    "\xDB" GREY " " BLUE "\xDB\xDB" ESC
    "[2C"
    "\xDB" ESC
    "[3C"
    "\xDB\xDB" ESC
    "[3C"
    "\xDB\xDB" ESC
    "[6C"
    "\xDB\xDB" ESC
    "[3C"
    "\xDB\xDB" ESC
    "[2C"
    "\xDB" ESC
    "[3C"
    "\xDB\xDB",
    ESC
    "[14C"
    "\xDB\xDB" ESC
    "[4C"
    "\xDB\xDB\xDF\xDF\xDB" GREY " " BLUE "\xDB\xDB" GREY " " BLUE "\xDF\xDB" ESC
    "[3C"
    "\xDB\xDB" ESC
    "[3C"
    "\xDF\xDF\xDF\xDF\xDB" ESC
    "[3C"
    "\xDB\xDB" ESC
    "[3C"
    "\xDB\xDB" GREY " " BLUE "\xDF\xDB" ESC
    "[3C"
    "\xDB\xDB",
    ESC
    "[14C"
    "\xDB\xDB\xDC\xDC\xDB" GREY " " BLUE "\xDB\xDB" ESC
    "[2C"
    "\xDB" GREY " " BLUE "\xDB\xDB" ESC
    "[2C"
    "\xDB" ESC
    "[3C"
    "\xDB\xDB" ESC
    "[3C"
    "\xDB\xDC\xDC\xDC\xDB" ESC
    "[3C"
    "\xDB\xDB" ESC
    "[3C"
    "\xDB\xDB" ESC
    "[2C"
    "\xDB" ESC
    "[3C"
    "\xDB\xDB",
    "",
    GREY " " ESC
         "[1;32;40m"
         "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
         "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
         "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
         "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4" ESC "[0m",
};

#undef GREY
#undef BLUE
#undef ESC

// The count starts at column 56 (15 + 40 + 1) unless a longer name pushes it right.
constexpr size_t kNameIndent = 15;
constexpr size_t kNameWidth = 40;
constexpr size_t kRowColumns = 79;

// A caller's name is shown as it was written, except for control bytes: in
// a file the door plays through an ANSI interpreter, an ESC, a Ctrl-Z or a
// line end from a name would act instead of being shown.
void AppendShownName(std::string& out, const std::string& name) {
  // StatisticsScreen pads by the length of the unmasked name, so the columns line up only if
  // masking gives one byte for each byte.
  out += platform::MaskControls(name);
}

}  // namespace

std::string SgrForColor(int pc_color) {
  // PC colour order (blue before red) to ANSI order (red before blue).
  static constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // Checked before the mask below, which would otherwise turn 16 into bright black.
  if (pc_color < 0 || pc_color > 15) pc_color = 7;
  // Bit 3 is the intensity and the low three bits the hue: 14 gives 1 and kAnsiOf[6] = 3, so
  // "1;33;40".
  return "\x1B[" + std::to_string(pc_color >= 8 ? 1 : 0) + ";" +
         std::to_string(30 + kAnsiOf[pc_color & 7]) + ";40m";
}

std::string StatisticsScreen(const UserChatTable& table, int name_color, int call_color,
                             const platform::Texts& texts) {
  const std::string& chats = texts[platform::Text::kTallierChats];
  std::string out;
  for (std::string_view line : kFixedLines) {
    out += line;
    out += "\r\n";
  }
  const std::string name_sgr = SgrForColor(name_color);
  const std::string call_sgr = SgrForColor(call_color);
  for (const UserChatEntry& e : table.entries()) {
    out += name_sgr;
    out.append(kNameIndent, ' ');
    AppendShownName(out, e.Name);
    // The test keeps the unsigned subtraction from wrapping; a name over 40 bytes is neither cut
    // nor padded.
    if (e.Name.size() < kNameWidth) out.append(kNameWidth - e.Name.size(), ' ');
    out += call_sgr;
    const std::string count = std::to_string(e.Chats);
    out += count;
    // A 45-byte name with the count 3 uses 15 + 45 + 1 = 61 columns and leaves 18 for the word.
    // Once 79 are used, the word is dropped.
    const size_t used = kNameIndent + std::max(e.Name.size(), kNameWidth) + count.size();
    if (used < kRowColumns) out += platform::FitText(chats, kRowColumns - used);
    out += "\r\n";
  }
  return out;
}

void WriteStatisticsScreen(const std::string& path, const UserChatTable& table, int name_color,
                           int call_color, const platform::Texts& texts) {
  platform::ReplaceFile(path, StatisticsScreen(table, name_color, call_color, texts));
}

}  // namespace tallier
