// Random bytes as CHATSTAT.CFG: every value within its length.
// Seeds: examples/CHATSTAT.CFG
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tallier/analyser_config.h"
#include "testing/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing_support::TempDir dir;
  testing_support::WriteFileBytes(dir.File("CHATSTAT.CFG"),
                                  std::string(reinterpret_cast<const char*>(data), size));
  const auto config = tallier::ReadAnalyserConfig(dir.File("CHATSTAT.CFG"));
  if (!config) abort();  // a regular file always reads
  if (config->LOGFILE.size() > 60 || config->ANSIFILE.size() > 60) abort();
  // Two columns: "-9" to "99" (the screen takes 0 to 15 and grey for the rest).
  if (config->NAMECOLOR < -9 || config->NAMECOLOR > 99) abort();
  if (config->CALLCOLOR < -9 || config->CALLCOLOR > 99) abort();
  return 0;
}
