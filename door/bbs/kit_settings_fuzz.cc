// Random bytes as RADU.INI: every value ends up in its range or at its
// default, with warnings instead of failures.
// Seeds: examples/RADU.INI
// Dictionary: testing/fuzz_dicts/radu_ini.dict
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/bbs/kit_settings.h"
#include "testing/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing_support::TempDir dir;
  testing_support::WriteFileBytes(dir.File("RADU.INI"),
                                  std::string(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> warnings;
  const kit::KitSettings s = kit::ReadSettings(dir.path() + "/", &warnings);
  if (s.page_time < 0 || s.inactivity < 0) abort();
  for (const kit::PagingWindow& w : s.hours) {
    if (w.set && (w.start < 0 || w.start >= 24 * 60 || w.end < 0 || w.end >= 24 * 60)) abort();
  }
  return 0;
}
