// The ANSI pictures that come with the door (*.ANS anywhere below
// examples/), for the tests and benchmarks that draw them.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testing/temp_dir.h"

namespace testing_support {

// Each picture's path below examples/ and its bytes, in the order of the
// paths.
inline std::vector<std::pair<std::string, std::string>> SamplePictures() {
  namespace fs = std::filesystem;
  const fs::path examples = fs::path(KONVERSO_SOURCE_DIR) / "examples";
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(examples, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return std::toupper(c); });
    if (ext != ".ANS") continue;
    out.emplace_back(fs::relative(it->path(), examples).string(),
                     ReadFileBytes(it->path().string()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace testing_support
