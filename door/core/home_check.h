// What the door checks of its program directory before it opens the door,
// so that a mistake in the installation stops it before it takes a caller
// (who would only see the line close) and before it writes anything: the
// program directory itself, and every place the door writes (the system
// log, the chat log, the counters' directory, where the counters file is
// replaced through a new file, and the console directory when the door
// has no terminal of its own).
#pragma once

#include <string>
#include <vector>

#include "door/bbs/kit_settings.h"
#include "door/core/door_state.h"

namespace door {

struct HomeFinding {
  enum Level { kOk, kWarning, kError };
  Level level = kOk;
  std::string text;   // one line: what was found, and for a problem its fix
  int exit_code = 0;  // the DOS error number of an error
};

// The checks of the places the door writes, for a program directory (with
// its trailing separator), its RADU.INI settings and its KONVERSO.CFG
// (null when that cannot be read). `need_console_dir`: the door will wait
// for a console in the console directory.
std::vector<HomeFinding> CheckWritePlaces(const std::string& program_dir,
                                          const kit::KitSettings& settings,
                                          const DoorConfig* config, bool need_console_dir);

// The door's check before DoorOpen. Without --home, a directory of the
// program that holds no KONVERSO.CFG is no program directory (an installed
// door in /usr/bin): the run stops there. Otherwise the first error of
// CheckWritePlaces stops it. A stop is said on stderr and to syslog and
// throws platform::ProgramEnd with the error's DOS number.
void CheckHomeBeforeOpen(const std::string& program_dir, bool home_given, bool need_console_dir);

}  // namespace door
