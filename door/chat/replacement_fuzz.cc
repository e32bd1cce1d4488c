// Random bytes as MAKROS.CFG: every word and every text within its length,
// the table never past its end.
// Seeds: examples/MAKROS.CFG
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/chat/replacement.h"
#include "door/testing/door_home.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing_support::RunOnDoorFile(
      "MAKROS.CFG", data, size, [](door::DoorState& state, const std::string&) {
        door::LoadReplacements(state);
        if (state.ReplacementCount < 0 || state.ReplacementCount > door::kReplacementTableSize)
          abort();
        for (int i = 1; i <= state.ReplacementCount; ++i) {
          const door::ReplacementEntry& e = state.ReplacementTable[i];
          if (e.Word.size() > 10 || e.Replacement.size() > 40) abort();
        }
      });
  return 0;
}
