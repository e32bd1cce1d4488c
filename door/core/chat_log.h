#pragma once
#include "door/core/door_state.h"
namespace door {
inline constexpr const char* WeekdayNames[7] = {"Sonntag",  "Montag",  "Dienstag", "Mittwoch",
                                                "Donnerstag", "Freitag", "Samstag"};
void WriteChatLogHeader(DoorState& state);
// Writes the side's ChatLogBuffer less its last character as one log line and
// empties the buffer.
void WriteChatLogLine(DoorState& state, ChatSide side);
}  // namespace door
