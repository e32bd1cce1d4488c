#include "door/chat/chat_screen.h"

namespace door {

void DrawChatScreen(DoorState&) {}
void RunChat(DoorState&) {}

}  // namespace door
