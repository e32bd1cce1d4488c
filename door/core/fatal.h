// The door's stops at start-up: a required file that cannot be read, or a
// configuration the door cannot run on.
#pragma once

#include <string>
#include <string_view>

#include "door/core/door_state.h"
#include "platform/program_end.h"

namespace door {

// The end of a run at start-up. `detail`, when not empty, is the line for
// stderr that names the file as the system saw it; it is printed once the
// sysop's terminal is restored.
class StartupStop : public platform::ProgramEnd {
 public:
  StartupStop(int exit_code, std::string screen_text, std::string detail)
      : ProgramEnd(exit_code, std::move(screen_text)), detail_(std::move(detail)) {}
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

// The one report for a required start-up file that cannot be opened: two
// system-log lines, a cleared screen with one line, then the end of the
// program (throws StartupStop) with the DOS number of the failure as exit
// code (2 for a missing file), so the BBS sees that the door did not run.
// `path` is the name that was tried; the stderr line gives it in full with
// the reason.
[[noreturn]] void FatalReadError(DoorState& state, std::string_view fileName,
                                 const std::string& path);
// The same kind of stop for a start-up problem that is not a missing file:
// `log_text` goes to the system log behind the door's prefix, `screen_text`
// onto the cleared screen; exit code 0 unless one is given.
[[noreturn]] void StopAtStartup(DoorState& state, std::string_view log_text,
                                std::string_view screen_text, std::string detail = {},
                                int exit_code = 0);

}  // namespace door
