// Word replacement: typed words shown as other texts, from MAKROS.CFG, the
// built-in words and the pairs the sysop adds during a chat.
#pragma once

#include "door/core/door_state.h"

namespace door {

// Reads the word pairs of MAKROS.CFG from the program directory into the
// table. A file that cannot be opened is a fatal read error.
void LoadReplacements(DoorState& state);
// Appends the built-in words (@NAME, @CHATS, @FUNFONT, ...) to the table.
void AddBuiltinWords(DoorState& state);
// The word the side just finished: when the table knows it, the word on the
// screen is replaced by its text.
void EndWord(DoorState& state, ChatSide side);
// The sysop's hot key screen that adds one pair to the table.
void AddWordHotKey(DoorState& state);

}  // namespace door
