// Random DOS names against a small tree of files in mixed letter case: the
// answer is always a POSIX name (no '\', no drive), a name that exists as
// given resolves to itself, and nothing outside the tree is looked at
// beyond what the name itself reaches.
// Seeds: examples/KONVERSO.CFG
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/dosfs.h"
#include "testing/temp_dir.h"

namespace {

const testing_support::TempDir& Tree() {
  static testing_support::TempDir dir;
  static bool made = false;
  if (!made) {
    made = true;
    mkdir(dir.File("Chat").c_str(), 0777);
    mkdir(dir.File("chat").c_str(), 0777);
    mkdir(dir.File("Chat/ANSI").c_str(), 0777);
    testing_support::WriteFileBytes(dir.File("Chat/ANSI/Hallo.ans"), "x");
    testing_support::WriteFileBytes(dir.File("chat/template.ctl"), "x");
    testing_support::WriteFileBytes(dir.File("KONVERSO.CFG"), "x");
  }
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const testing_support::TempDir& dir = Tree();
  const std::string name(reinterpret_cast<const char*>(data), size);
  if (name.find('\0') != std::string::npos) return 0;
  for (const std::string& full : {dir.path() + "\\" + name, dir.path() + "/" + name}) {
    const std::string path = platform::ResolveDosPath(full);
    if (path.find('\\') != std::string::npos) abort();
    if (path.size() > full.size()) abort();
    struct stat st;
    if (full.find('\\') == std::string::npos && full.find(':') == std::string::npos &&
        lstat(full.c_str(), &st) == 0 && path != full) {
      abort();
    }
  }
  return 0;
}
