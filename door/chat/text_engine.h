#pragma once
#include "door/core/door_state.h"
namespace door {
void PutChar(DoorState& state, ChatSide side, char ch);
void ClearChatWindow(DoorState& state, ChatSide side);
void SetClassColor(DoorState& state, ChatSide side, char ch);
void EraseWord(DoorState& state, ChatSide side);
// Puts the side's cursor at MinX of the next row; on the bottom row the
// window is cleared and the next row is the top one. There is no scrolling.
void StartNextRow(DoorState& state, ChatSide side);
// Upper A-Z, Lower a-z, Digits 0-9, Other everything else (umlauts too).
CharClass CharClassOf(char ch);
}  // namespace door
