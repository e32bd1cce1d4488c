// Random bytes as PICTURES.CFG: thirty entries at most, each within its
// twelve characters.
// Seeds: examples/PICTURES.CFG
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/hotkeys/pictures.h"
#include "door/kit/test_endpoint.h"
#include "testing/tmux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing_support::TempDir dir;
  testing_support::WriteFileBytes(dir.File("PICTURES.CFG"),
                                  std::string(reinterpret_cast<const char*>(data), size));
  kit::KitOptions options;
  options.home = dir.path() + "/";
  kit::TestDoor door(options);
  door::DoorState state(*door.kit, door.clock);
  try {
    door::LoadPictureList(state);
  } catch (const platform::ProgramEnd&) {
  }
  for (const std::string& name : state.PictureList) {
    if (name.size() > 12) abort();
  }
  std::remove(dir.File("SYSTEM.LOG").c_str());
  return 0;
}
