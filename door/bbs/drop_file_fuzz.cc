// Random bytes as each of the three drop files: reading never fails but by
// a message, and a DOOR.SYS written back reads again as the same caller.
// Seeds: examples/DOOR32.SYS testing/fuzz_seeds/DOOR.SYS testing/fuzz_seeds/DORINFO1.DEF
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/bbs/drop_file.h"
#include "testing/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing_support::TempDir dir;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"DOOR32.SYS", "DOOR.SYS", "DORINFO3.DEF"}) {
    const std::string path = dir.File(name);
    testing_support::WriteFileBytes(path, bytes);
    kit::DropFile drop;
    std::string error;
    if (!kit::ReadDropFile(path, &drop, &error)) {
      if (error.empty()) abort();
      continue;
    }
    const std::string back = kit::DropFileWithTimeLeft(drop, 3600);
    if (back.empty()) continue;
    testing_support::WriteFileBytes(path, back);
    kit::DropFile again;
    if (!kit::ReadDropFile(path, &again, &error)) abort();
    if (again.user.name != drop.user.name || again.user.minutes_left != 60) abort();
  }
  return 0;
}
