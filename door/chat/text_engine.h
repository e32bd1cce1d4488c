#pragma once
#include "door/core/door_state.h"
namespace door {
void PutChar(DoorState& state, ChatSide side, char ch);
void ClearChatWindow(DoorState& state, ChatSide side);
void SetClassColor(DoorState& state, ChatSide side, char ch);
void EraseWord(DoorState& state, ChatSide side);
}  // namespace door
