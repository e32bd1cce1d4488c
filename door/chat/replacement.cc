#include "door/chat/replacement.h"

namespace door {

void LoadReplacements(DoorState&) {}
void AddBuiltinWords(DoorState&) {}
void EndWord(DoorState&, ChatSide) {}
void AddWordHotKey(DoorState&) {}

}  // namespace door
