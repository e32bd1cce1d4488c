#pragma once
#include "door/core/door_state.h"
namespace door {
// Reads KONVERSO.CFG from the program directory into state.config.
void ReadMainConfig(DoorState& state);
}  // namespace door
