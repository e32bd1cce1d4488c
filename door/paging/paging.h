// Paging the sysop before the chat.
#pragma once
#include "door/core/door_state.h"
namespace door {
// The caller types a reason and the page tune plays until the sysop answers,
// the caller gives up or the page time runs out. Sets state.ChatNow when the
// sysop accepts; returns without it when no page was made or the caller
// gave up; throws platform::ProgramEnd(0) when the sysop is not reachable.
// From here on the kit's arrow-key functions sit on Ctrl-PgUp / Ctrl-PgDn.
void PageSysop(DoorState& state);
}  // namespace door
