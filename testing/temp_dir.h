// Files for tests: a temporary directory of a test's own, and a file's
// bytes read or written whole.
#pragma once

#include <string>

namespace testing_support {

// A fresh temporary directory, removed with everything in it by the
// destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The file's bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Creates or truncates the file and writes `bytes`.
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace testing_support
