// PICTURES.CFG, one picture a line, in key order:
//   ; comment (";" in column 1)
//   NAME.ANS      <- the first 12 characters are the name, taken as written
//                 <- an empty line is a picture too (an empty entry)
// Lines after the 30th picture are ignored.
#include "door/hotkeys/pictures.h"

#include "door/core/fatal.h"
#include "platform/dosfs.h"

namespace door {
namespace {
constexpr size_t kPictureNameMax = 12;
}  // namespace

void LoadPictureList(DoorState& state) {
  platform::LineReader reader;
  const std::string path = state.kit.DoorProgramDir() + "PICTURES.CFG";
  if (!reader.Open(path, nullptr, platform::kMaxConfigFileBytes)) {
    FatalReadError(state, "PICTURES.CFG", path);
  }
  for (auto& entry : state.PictureList) entry.clear();
  int count = 0;
  std::string line;
  while (count < kPictureCount && reader.ReadLine(line, 255)) {
    if (!line.empty() && line[0] == ';') continue;
    state.PictureList[++count] = Cut(line, kPictureNameMax);
  }
  reader.Close();
}

}  // namespace door
