#include "platform/command_line.h"

#include <string>

namespace platform {

std::optional<int> NoArgumentCommandLine(int argc, const char* const* argv, const ProgramInfo& info,
                                         std::FILE* out, std::FILE* err) {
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
  const bool option = bad.size() > 1 && bad[0] == '-';
  const std::string why = option ? "unknown option " + std::string(bad)
                                 : "takes no arguments, not \"" + std::string(bad) + "\"";
  print(err, std::string(info.name) + ": " + why + "\n" + std::string(info.usage) + "\n");
  return 2;
}

}  // namespace platform
