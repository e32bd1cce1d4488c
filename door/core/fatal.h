#pragma once
#include <string_view>
#include "door/core/door_state.h"
namespace door {
// The one report for a required start-up file that cannot be opened: two
// system-log lines, a cleared screen with one line, then the end of the
// program with exit code 0 (throws platform::ProgramEnd).
[[noreturn]] void FatalReadError(DoorState& state, std::string_view fileName);
}  // namespace door
