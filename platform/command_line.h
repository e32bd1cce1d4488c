// The command lines of the programs: one that takes no arguments (layouter,
// tallier; only --help and --version, as every Unix tool has them), and the
// options of konverso's commands (the door, --console), read one by one with
// one wording for what is wrong.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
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

// Whether `name` is one of the arguments (a command such as --console picks
// the program's mode wherever it stands).
bool HasArgument(int argc, const char* const* argv, std::string_view name);

// The exit code of a command line that is wrong.
inline constexpr int kBadCommandLine = 2;

// Walks a command line's arguments for a parser that decides what each one
// is. What is wrong ends the program: ProgramEnd(kBadCommandLine) whose text
// is one line saying what (control bytes shown as '?') and the usage line;
// main puts the program's name in front. The wordings:
//   unknown option -x
//   --home wants a value
//   --node wants a number from 1 to 9999, not "x"
class OptionReader {
 public:
  OptionReader(int argc, const char* const* argv, std::string_view usage)
      : argc_(argc), argv_(argv), usage_(usage) {}

  bool More() const { return at_ + 1 < argc_; }
  // The next argument; More() must be true.
  std::string Next() { return argv_[++at_]; }
  // Whether an argument follows that is not an option: an optional value.
  bool ValueFollows() const { return More() && argv_[at_ + 1][0] != '-'; }
  // The value of the option just read: the next argument, whatever it is.
  std::string Value(std::string_view option);
  // `text` as a whole number in [lo, hi], for `option`.
  int Number(std::string_view option, std::string_view text, int lo, int hi) const;
  int NumberValue(std::string_view option, int lo, int hi) {
    const std::string text = Value(option);
    return Number(option, text, lo, hi);
  }

  [[noreturn]] void Bad(std::string_view why) const;
  [[noreturn]] void Unknown(std::string_view option) const {
    Bad("unknown option " + std::string(option));
  }

  // Where the walk is: the index of the argument read last (0, the
  // program's name, before the first).
  int at() const { return at_; }
  std::string_view Arg(int i) const { return argv_[i]; }

 private:
  int argc_;
  const char* const* argv_;
  std::string usage_;
  int at_ = 0;
};

}  // namespace platform
