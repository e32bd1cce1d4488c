#pragma once
#include "door/core/door_state.h"
namespace door {
void PageSysop(DoorState& state);
}  // namespace door
