#pragma once
#include "door/core/door_state.h"
namespace door {
void LoadPictureList(DoorState& state);
}  // namespace door
