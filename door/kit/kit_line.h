// Opening and closing the real lines: the caller's (stdio, an inherited
// socket, one caller accepted on a port, or none) and the sysop's console
// (the controlling terminal, when there is one).
#pragma once

#include <string>

#include "door/kit/kit_impl.h"

namespace kit {

// The caller's line when the command line names none: DOOR32.SYS says it
// (comm type 0 local, type 2 its socket, with the handle -1 stdio); a local
// logon (COM0 in DOOR.SYS or DORINFOn.DEF) on the door's own terminal and,
// without a drop file, a door started from a terminal are local; else stdio.
// Sets *socket_fd for kSocket.
KitOptions::Line ChooseLine(const KitOptions& options, const DropFile& drop, bool stdin_is_console,
                            int* socket_fd);

// Chooses and opens both sides from the options and the drop file. False
// with a message when the caller's line cannot be opened.
bool OpenLine(DoorKit::Impl& kit, std::string* error);
// How long the door's end waits for a line that takes no bytes before it
// gives up on sending it the rest.
inline constexpr int kLineStallMs = 2000;

// Sends what is pending, puts the terminals and descriptors back, lets go
// of both sides.
void CloseLine(DoorKit::Impl& kit);

// Listens on [HOST:]PORT (127.0.0.1 without a host) and accepts one caller;
// -1 with a message on failure. `on_listening` is told the port (for tests
// that ask for port 0).
int AcceptOneCaller(const std::string& where, std::string* error, int* bound_port = nullptr);

}  // namespace kit
