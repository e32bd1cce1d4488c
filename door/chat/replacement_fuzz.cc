// Random bytes as MAKROS.CFG: every word and every text within its length,
// the table never past its end.
// Seeds: examples/MAKROS.CFG
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/chat/replacement.h"
#include "door/kit/test_endpoint.h"
#include "testing/tmux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing_support::TempDir dir;
  testing_support::WriteFileBytes(dir.File("MAKROS.CFG"),
                                  std::string(reinterpret_cast<const char*>(data), size));
  kit::KitOptions options;
  options.home = dir.path() + "/";
  kit::TestDoor door(options);
  door::DoorState state(*door.kit, door.clock);
  try {
    door::LoadReplacements(state);
  } catch (const platform::ProgramEnd&) {
  }
  if (state.ReplacementCount < 0 || state.ReplacementCount > door::kReplacementTableSize) abort();
  for (int i = 1; i <= state.ReplacementCount; ++i) {
    const door::ReplacementEntry& e = state.ReplacementTable[i];
    if (e.Word.size() > 10 || e.Replacement.size() > 40) abort();
  }
  std::remove(dir.File("SYSTEM.LOG").c_str());
  return 0;
}
