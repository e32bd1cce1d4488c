// Random bytes as the counters file: three totals read, whatever the file
// holds, and nothing else happens.
// Seeds: testing/fuzz_seeds/CHAT.STA
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/core/counters.h"
#include "door/kit/test_endpoint.h"
#include "testing/tmux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing_support::TempDir dir;
  testing_support::WriteFileBytes(dir.File("CHAT.STA"),
                                  std::string(reinterpret_cast<const char*>(data), size));
  kit::KitOptions options;
  options.home = dir.path() + "/";
  kit::TestDoor door(options);
  door::DoorState state(*door.kit, door.clock);
  state.config.STATFILE = dir.File("CHAT.STA");
  door::ReadCounters(state);
  std::remove(dir.File("SYSTEM.LOG").c_str());
  return 0;
}
