#pragma once
#include "door/core/door_state.h"
namespace door {
void DrawChatScreen(DoorState& state);
void RunChat(DoorState& state);
}  // namespace door
