// Random bytes as the counters file: three totals read, whatever the file
// holds, and nothing else happens.
// Seeds: testing/fuzz_seeds/CHAT.STA
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/core/counters.h"
#include "door/testing/door_home.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing_support::RunOnDoorFile("CHAT.STA", data, size,
                                 [](door::DoorState& state, const std::string& path) {
                                   state.config.STATFILE = path;
                                   door::ReadCounters(state);
                                 });
  return 0;
}
