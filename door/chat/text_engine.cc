#include "door/chat/text_engine.h"

namespace door {

void PutChar(DoorState&, ChatSide, char) {}
void ClearChatWindow(DoorState&, ChatSide) {}
void SetClassColor(DoorState&, ChatSide, char) {}
void EraseWord(DoorState&, ChatSide) {}

}  // namespace door
