// The chat log: for every run a six-line header block, then one "S: " or
// "U: " line for every finished line of the sysop or the caller. A DOS text
// file in CP437 with CR LF line ends; the log analyser counts the header's
// "│ User  : " lines. Every line (and the header as a whole) reaches the file
// in one write under the file's lock, so a reader never sees part of one.
#pragma once
#include <string>
#include <string_view>

#include "door/core/door_state.h"
namespace door {
inline constexpr const char* WeekdayNames[7] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                                "Donnerstag", "Freitag", "Samstag"};
// The six header lines of this run (RunStart, the sysop's and the caller's
// names), each with its CR LF.
std::string ChatLogHeader(DoorState& state);
void WriteChatLogHeader(DoorState& state);
// Writes the side's ChatLogBuffer as one log line, less the CR of the Enter
// that ended it, and empties the buffer.
void WriteChatLogLine(DoorState& state, ChatSide side);
}  // namespace door
