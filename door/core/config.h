// KONVERSO.CFG, the door's main configuration in the column format, and the
// checks on it that run before the door writes anything.
#pragma once

#include <string>
#include <string_view>

#include "door/core/door_state.h"

namespace door {

// Reads KONVERSO.CFG from the program directory into state.config. A file
// that cannot be opened is a fatal read error.
void ReadMainConfig(DoorState& state);
// The same reading of a KONVERSO.CFG into *config; false when the file
// cannot be opened.
bool ReadConfigFile(const std::string& path, DoorConfig* config);
// Stops the run at start-up, before anything is written, when LOGFILE or
// STATFILE names no file (absent, empty or only blanks), or when both name
// the same file.
void RequireLogAndStatFiles(DoorState& state);
// The POSIX path for a directory value joined directly with a file name,
// as the door's directory settings are prefixes ("C:\CHAT\" or "chat/").
std::string DoorFilePath(std::string_view directory, std::string_view file_name);

}  // namespace door
