// PICTURES.CFG (door/bbs/picture_list.h) into the door's picture keys.
#include "door/hotkeys/pictures.h"

#include "door/bbs/picture_list.h"
#include "door/core/fatal.h"

namespace door {

static_assert(kit::kPictureKeys == kPictureCount);

void LoadPictureList(DoorState& state) {
  const std::string path = state.kit.DoorProgramDir() + "PICTURES.CFG";
  if (!kit::ReadPictureList(path, &state.PictureList)) FatalReadError(state, "PICTURES.CFG", path);
}

}  // namespace door
