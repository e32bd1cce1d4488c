// The geometry of one side's chat window. It is read from the current
// template at every use, never kept: a hot key may switch the template
// between any two screen operations, even in the middle of a word.
#pragma once

#include "door/core/door_state.h"

namespace door {

struct WindowBounds {
  int MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
  int Background = 0;
  const ColorSet* colors = nullptr;
  // Characters a word may collect; typed characters go to MinX..MaxX-1.
  int WordLimit() const { return MaxX - MinX; }
};

// The current template's entry; a number outside 1..250 reads the all-zero
// entry 0 instead of memory beyond the table.
const TemplateEntry& CurrentEntry(const DoorState& state);
WindowBounds BoundsOf(const DoorState& state, ChatSide side);

// Moves the cursor of both screens to (x, y). A cell off the 80x25 screen
// (a template's bounds are used as stored and a long replacement runs past
// the window) is not drawn at all rather than somewhere else: returns false
// and moves nothing.
bool GotoCell(DoorState& state, int x, int y);

// Wrapping 32-bit increment: the counters never overflow into undefined
// behaviour, they wrap as the stored signed 32-bit values do.
inline int32_t Wrapped(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace door
