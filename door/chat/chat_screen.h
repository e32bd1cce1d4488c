// The chat screen (the template's picture, the title line, the two names)
// and the chat loop around the text engine.
#pragma once

#include <string>

#include "door/core/door_state.h"

namespace door {

// Clears the screen, draws the current template's background and puts both
// cursors at the start of their windows.
void DrawChatScreen(DoorState& state);
// Redraws the background, then takes one key at a time from either side,
// routed by the side it came from, until the sysop ends the chat (Esc).
void RunChat(DoorState& state);
// The name in front of a side's lines in the chat as lines.
std::string SpeakerName(DoorState& state, ChatSide side);
// The side as a speaker of the chat as lines.
kit::ChatEvent::Speaker LineSpeaker(ChatSide side);

}  // namespace door
