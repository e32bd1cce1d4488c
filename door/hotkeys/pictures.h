// The picture list: which ANSI file each of the 30 picture keys shows.
#pragma once
#include "door/core/door_state.h"
namespace door {
// Reads PICTURES.CFG from the program directory into state.PictureList; a
// file that cannot be opened is a fatal read error.
void LoadPictureList(DoorState& state);
}  // namespace door
