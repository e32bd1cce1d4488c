// The kit's options: how the door was started, from its command line.
#pragma once

#include <string>
#include <vector>

#include "platform/command_line.h"

namespace kit {

// How the door was started: the kit's options from the command line.
struct KitOptions {
  std::string home;      // --home DIR: program directory (default: the executable's)
  std::string dropfile;  // --dropfile FILE
  enum class Line { kAuto, kStdio, kSocket, kListen, kConnect, kLocal } line = Line::kAuto;
  int socket_fd = -1;   // --socket FD
  std::string listen;   // --listen [HOST:]PORT
  std::string connect;  // --connect [HOST:]PORT: the BBS waits there for the door
  int node = 0;         // --node N (0: from the drop file or RADU.INI)
  // --charset cp437|utf8: the caller's character set (default: RADU.INI)
  enum class CallerCharset { kDefault, kCp437, kUtf8 } charset = CallerCharset::kDefault;
  std::string init_dir;       // --init DIR: write a program directory from the samples, no door
  std::string init_user;      // --user NAME with --init: the directory becomes NAME's
  std::string init_language;  // --language de|en with --init: its texts as TEXTS.LNG
  bool check = false;         // --check: the program directory checked, no door run
  bool messages = false;      // --messages: the callers' messages printed, no door run
};

// Splits argv into the kit's options and the door's own arguments (in
// order); an argument that begins with "-" is an option. A bad or unknown
// option throws ProgramEnd(kBadCommandLine) with the usage line; --help (-h)
// and --version print to stdout and throw ProgramEnd(0) with no message.
inline constexpr int kBadCommandLine = platform::kBadCommandLine;
KitOptions ParseKitOptions(int argc, char** argv, std::vector<std::string>* door_args);

}  // namespace kit
