#pragma once
#include "door/core/door_state.h"
namespace door {
void ReadCounters(DoorState& state);
void WriteCounters(DoorState& state);
}  // namespace door
