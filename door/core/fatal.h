// The door's stops at start-up: a required file that cannot be read, or a
// configuration the door cannot run on.
#pragma once

#include <string_view>

#include "door/core/door_state.h"

namespace door {

// The one report for a required start-up file that cannot be opened: two
// system-log lines, a cleared screen with one line, then the end of the
// program with exit code 0 (throws platform::ProgramEnd).
[[noreturn]] void FatalReadError(DoorState& state, std::string_view fileName);
// The same kind of stop for a start-up problem that is not a missing file:
// `log_text` goes to the system log behind the door's prefix, `screen_text`
// onto the cleared screen; exit code 0.
[[noreturn]] void StopAtStartup(DoorState& state, std::string_view log_text,
                                std::string_view screen_text);

}  // namespace door
