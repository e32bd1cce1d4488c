// Random bytes as PICTURES.CFG: thirty entries at most, each within its
// twelve characters.
// Seeds: examples/PICTURES.CFG
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/hotkeys/pictures.h"
#include "door/testing/door_home.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing_support::RunOnDoorFile("PICTURES.CFG", data, size,
                                 [](door::DoorState& state, const std::string&) {
                                   door::LoadPictureList(state);
                                   for (const std::string& name : state.PictureList) {
                                     if (name.size() > 12) abort();
                                   }
                                 });
  return 0;
}
