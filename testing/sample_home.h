// For the end-to-end tests: a copy of the sample configuration in a fresh
// temporary folder, as the door's program directory.
#pragma once

#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

namespace testing_support {

struct SampleHome {
  SampleHome() {
    std::filesystem::copy(std::string(KONVERSO_SOURCE_DIR) + "/examples", dir.path(),
                          std::filesystem::copy_options::recursive);
  }
  TempDir dir;
};

}  // namespace testing_support
