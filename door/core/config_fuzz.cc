// Random bytes as KONVERSO.CFG: each value is stored within its length (the
// start template within its three characters), and a file the door cannot
// use ends the start-up in the usual way.
// Seeds: examples/KONVERSO.CFG
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/core/config.h"
#include "door/testing/door_home.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing_support::RunOnDoorFile(
      "KONVERSO.CFG", data, size, [](door::DoorState& state, const std::string&) {
        door::ReadMainConfig(state);
        const door::DoorConfig& c = state.config;
        for (const std::string* v : {&c.TEMPLPFAD, &c.SOUNDPFAD, &c.ANSIPFAD, &c.LOGFILE,
                                     &c.STATFILE, &c.CHATSTAT, &c.HELPANSI}) {
          if (v->size() > 60) abort();
        }
        if (c.SYSOPNAME.size() > 30 || c.PAGESONG.size() > 12) abort();
        // At most three characters: the run clamps it into the table later.
        if (c.TEMPLATE < -99 || c.TEMPLATE > 999) abort();
      });
  return 0;
}
