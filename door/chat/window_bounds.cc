/*
 * Reads one side's window geometry and colours from the current template, and moves the cursor
 * only when the target cell is on the screen.
 */
#include "door/chat/window_bounds.h"

#include "platform/screen.h"

namespace door {

const TemplateEntry& CurrentEntry(const DoorState& state) {
  int n = state.CurrentTemplate;
  if (n < 1 || n > kTemplateCount) n = 0;
  return state.TemplateTable[n];
}

WindowBounds BoundsOf(const DoorState& state, ChatSide side) {
  const TemplateEntry& t = CurrentEntry(state);
  WindowBounds b;
  if (side == SysopSide) {
    // colors points into the state's TemplateTable, so the bounds must not outlive the state.
    b = {t.SysopMinX, t.SysopMaxX, t.SysopMinY, t.SysopMaxY, t.Background, &t.SysopColors};
  } else {
    b = {t.UserMinX, t.UserMaxX, t.UserMinY, t.UserMaxY, t.Background, &t.UserColors};
  }
  return b;
}

bool GotoCell(DoorState& state, int x, int y) {
  if (x < 1 || x > platform::kScreenCols || y < 1 || y > platform::kScreenRows) return false;
  state.kit.DoorGotoXY(x, y);
  return true;
}

}  // namespace door
