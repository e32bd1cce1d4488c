// The command line of a program that takes no arguments (layouter,
// tallier): only --help and --version, as every Unix tool has them.
#pragma once

#include <cstdio>
#include <optional>
#include <string_view>

namespace platform {

struct ProgramInfo {
  std::string_view name;     // "tallier"
  std::string_view version;  // "0.1"
  std::string_view usage;    // "usage: tallier", the one line shown with every error
  std::string_view help;     // what follows the usage line for --help
};

// No arguments: nullopt, the program runs. --help or -h: the usage line and
// the help on `out`, 0. --version: the name and the version on `out`, 0.
// Anything else: one line naming the argument and the usage line on `err`,
// 2. The program ends with the code returned.
std::optional<int> NoArgumentCommandLine(int argc, const char* const* argv, const ProgramInfo& info,
                                         std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace platform
