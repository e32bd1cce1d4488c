// The page limits as the caller meets them (page_limits.h counts).
#pragma once

#include "door/core/door_state.h"

namespace door {

// Whether RADU.INI's limits refuse this caller a page now. `count`: the
// page is about to be made and is counted when allowed. A refusal is told
// to the caller in the door's words and in the system log with its cause;
// the screen is cleared after it. No limit applies to a caller without a
// name; a limits file that cannot be read or written limits nothing (the
// system log says why).
bool PageRefused(DoorState& state, bool count);

}  // namespace door
