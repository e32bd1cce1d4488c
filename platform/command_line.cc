/*
 * Handles the command lines of programs that take no arguments, and supplies the error paths of
 * the option walker. The two report differently: NoArgumentCommandLine prints and returns an exit
 * code, or nullopt to go on, while OptionReader throws ProgramEnd from Bad, where Value and Number
 * also end up when they fail.
 */
#include "platform/command_line.h"

#include <string>

#include "platform/cp437.h"
#include "platform/decimal.h"
#include "platform/program_end.h"

namespace platform {

std::optional<int> NoArgumentCommandLine(int argc, const char* const* argv, const ProgramInfo& info,
                                         std::FILE* out, std::FILE* err) {
  // Below this line argv[1] exists; an argc of 0 ends here too.
  if (argc <= 1) return std::nullopt;
  const std::string_view a = argv[1];
  auto print = [](std::FILE* f, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
  };
  const bool help = a == "--help" || a == "-h";
  if (argc == 2 && help) {
    print(out, std::string(info.usage) + "\n" + std::string(info.help));
    return 0;
  }
  if (argc == 2 && a == "--version") {
    print(out, std::string(info.name) + " " + std::string(info.version) +
                   " (konverso package " KONVERSO_PACKAGE_VERSION ")\n");
    return 0;
  }
  // The first argument that has no place: after --help or --version, the next.
  const std::string_view bad = (help || a == "--version") ? std::string_view(argv[2]) : a;
  // argv[2] was there to read above, since --help, -h or --version alone has already returned. A
  // lone "-" is too short for an option and is reported as a plain argument.
  const bool option = bad.size() > 1 && bad[0] == '-';
  const std::string why = option ? "unknown option " + std::string(bad)
                                 : "takes no arguments, not \"" + std::string(bad) + "\"";
  print(err, std::string(info.name) + ": " + why + "\n" + std::string(info.usage) + "\n");
  return 2;
}

std::string OptionReader::Value(std::string_view option) {
  if (!More()) Bad(std::string(option) + " wants a value");
  return Next();
}

int OptionReader::Number(std::string_view option, std::string_view text, int lo, int hi) const {
  int value = 0;
  if (!ParseDecimal(text, lo, hi, &value))
    Bad(std::string(option) + " wants a number from " + std::to_string(lo) + " to " +
        std::to_string(hi) + ", not \"" + std::string(text) + "\"");
  return value;
}

void OptionReader::Bad(std::string_view why) const {
  // Only the reason is masked: the newline before the usage line is added afterwards and so
  // survives.
  throw ProgramEnd(kBadCommandLine, MaskControls(std::string(why)) + "\n" + usage_);
}

bool HasArgument(int argc, const char* const* argv, std::string_view name) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] == name) return true;
  return false;
}

}  // namespace platform
