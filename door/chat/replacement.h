#pragma once
#include "door/core/door_state.h"
namespace door {
void LoadReplacements(DoorState& state);
void AddBuiltinWords(DoorState& state);
void EndWord(DoorState& state, ChatSide side);
void AddWordHotKey(DoorState& state);
}  // namespace door
