#include "door/core/chat_log.h"

#include "door/core/text_util.h"
#include "platform/dosfs.h"
#include "platform/files.h"

namespace door {
namespace {

constexpr const char* kLineEnd = "\r\n";

// "═" and 72 "─", then "■": the rest of the header's first and last lines.
std::string HeaderRule() { return "\xCD" + std::string(72, '\xC4') + "\xFE"; }

// A text as one log line. A line end inside it (a caller can type Ctrl-J)
// would split the line and could forge a header line for the analyser; a
// Ctrl-Z would end the file for DOS readers; an Esc or another C0 control
// or DEL would act on the terminal of whoever shows the log with cat or
// tail. They all become blanks. The bytes 0x80-0x9F stay: they are CP437
// letters (Ç, ü, é ...), and only a terminal that reads the file as raw
// 8-bit bytes would take them for C1 controls; the log is read through
// iconv -f cp437 (the sysop's guide says so), which makes them letters.
std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    const auto u = static_cast<uint8_t>(c);
    if (u < 32 || u == 127) c = ' ';
  }
  return line;
}

void Append(DoorState& state, std::string_view data) {
  platform::AppendLocked(platform::ResolveDosPath(state.config.LOGFILE), data,
                         platform::kPrivateFileMode);
}

}  // namespace

std::string ChatLogHeader(DoorState& state) {
  const platform::LocalTime& t = state.RunStart;
  const char* weekday = WeekdayNames[((t.weekday % 7) + 7) % 7];
  std::string header;
  header += "\xC9" + HeaderRule() + kLineEnd;
  header += "\xB3 Sysop : " + OneLine(state.config.SYSOPNAME) + kLineEnd;
  header += "\xB3 User  : " + OneLine(state.kit.DoorUser().name) + kLineEnd;
  header += "\xB3 Datum : " + std::string(weekday) + ", DEN " + TwoDigits(t.day) + "." +
            TwoDigits(t.month) + "." + std::to_string(t.year) + kLineEnd;
  header += "\xB3 Zeit  : " + TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" +
            TwoDigits(t.second) + " UHR" + kLineEnd;
  header += "\xC8" + HeaderRule() + kLineEnd;
  return header;
}

void WriteChatLogHeader(DoorState& state) { Append(state, ChatLogHeader(state)); }

void WriteChatLogLine(DoorState& state, ChatSide side) {
  ChatWindow& window = state.window(side);
  std::string_view text = window.ChatLogBuffer;
  // Enter is the only key that ends a line without being text: a character
  // that ended a full row was typed, and belongs in the record.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  Append(state, (side == SysopSide ? "S: " : "U: ") + OneLine(text) + kLineEnd);
  window.ChatLogBuffer.clear();
}

}  // namespace door
