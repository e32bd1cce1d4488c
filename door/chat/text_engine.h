// The text engine of one chat window: a typed character into the window,
// the word being typed, the row ends and the chat log's rows.
#pragma once

#include "door/core/door_state.h"

namespace door {

// One typed character of the side: coloured by its class, put at the
// side's cursor, ending a word or a row where it does.
void PutChar(DoorState& state, ChatSide side, char ch);
// Blanks the part of the side's window that lies on the screen, in the
// window's background; the side's cursor stays where it is.
void ClearChatWindow(DoorState& state, ChatSide side);
// Sets the text colour the side's colour set gives the character's class.
void SetClassColor(DoorState& state, ChatSide side, char ch);
// Blanks the word being typed, left of the side's cursor.
void EraseWord(DoorState& state, ChatSide side);
// Puts the side's cursor at MinX of the next row; on the bottom row the
// window is cleared and the next row is the top one. There is no scrolling.
void StartNextRow(DoorState& state, ChatSide side);
// Upper A-Z, Lower a-z, Digits 0-9, Other everything else (umlauts too).
CharClass CharClassOf(char ch);

}  // namespace door
