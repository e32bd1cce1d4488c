#include "door/core/fatal.h"

#include <string>

#include "door/core/log_lines.h"
#include "platform/program_end.h"

namespace door {

void StopAtStartup(DoorState& state, std::string_view log_text, std::string_view screen_text) {
  state.kit.DoorSystemLog(std::string(kLogPrefix) + std::string(log_text));
  state.kit.DoorSystemLog(kRunAbortLine);
  state.kit.DoorClearScreen();
  state.kit.DoorWriteLine(screen_text);
  throw platform::ProgramEnd(0, std::string(screen_text));
}

void FatalReadError(DoorState& state, std::string_view fileName) {
  const std::string name(fileName);
  StopAtStartup(state, "Lesefehler bei Datei " + name + " !!!",
                "Fehler beim lesen der Datei " + name + " aufgetreten !!!");
}

}  // namespace door
