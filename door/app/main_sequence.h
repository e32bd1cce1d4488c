// The door's main sequence: start-up files, paging, the chat and the end of
// the run, tying the door's layers together. konverso's main is a thin
// wrapper around RunDoor.
#pragma once

#include <string>
#include <vector>

#include "door/core/door_state.h"

namespace door {

// The door's title, drawn in row 1 of the chat screen behind 22 blanks.
inline constexpr const char* kDoorTitle = "KONVERSO Sysop-Chat";
// The door's run from DoorOpen to its end. `args` are the door's own
// arguments (the kit's options already taken out). Returns the exit code;
// every end closes the door. The run's clock is the kit's.
int RunDoor(kit::DoorKit& kit, const std::vector<std::string>& args, uint32_t seed);

}  // namespace door
