// Random command lines (one argument a line): the kit takes its options,
// answers --help or --version, or ends with a usage message, never anything
// else.
// Seeds: testing/fuzz_seeds/kit_options_*.txt
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/bbs/kit_options.h"
#include "platform/program_end.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = {"konverso"};
  std::string arg;
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\n') {
      args.push_back(arg);
      arg.clear();
    } else if (c != '\0') {
      arg += c;
    }
  }
  args.push_back(arg);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> door_args;
  try {
    const kit::KitOptions o =
        kit::ParseKitOptions(static_cast<int>(args.size()), argv.data(), &door_args);
    if (o.node < 0) abort();
    if (door_args.size() >= args.size()) abort();
  } catch (const platform::ProgramEnd& e) {
    // A usage message, or the answer to --help or --version (on stdout).
    const bool answered = e.exit_code() == 0 && std::string(e.what()).empty();
    if (!answered && e.exit_code() != kit::kBadCommandLine) abort();
  }
  return 0;
}
