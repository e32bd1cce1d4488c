// A message for the sysop when a page ended without him (RADU.INI
// [paging] message = on): the caller may type a few lines, or Esc for none.
#pragma once

#include <string_view>

#include "door/core/door_state.h"

namespace door {

inline constexpr int kMessageLines = 3;
inline constexpr int kMessageWidth = 65;

// Tells the caller that the sysop is not reachable and offers to leave a
// message; a message left goes to the messages file, the system log says so
// and the page alert runs once more with it. `aborted`: the sysop aborted
// the page (else nobody answered).
void LeaveMessage(DoorState& state, std::string_view page_reason, bool aborted);

}  // namespace door
