// Opening and closing the real lines: the caller's (stdio, an inherited
// socket, one caller accepted on a port, a connection to the BBS, or none) and the sysop's console
// (the controlling terminal, when there is one).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "door/attach/endpoint.h"
#include "door/bbs/drop_file.h"
#include "door/bbs/kit_options.h"
#include "door/bbs/kit_settings.h"
#include "platform/texts.h"
#include "platform/unique_fd.h"

namespace kit {

// The caller's line when the command line names none: DOOR32.SYS says it
// (comm type 0 local, type 2 its socket, with the handle -1 stdio); a local
// logon (COM0 in DOOR.SYS or DORINFOn.DEF) on the door's own terminal and,
// without a drop file, a door started from a terminal are local; else stdio.
// Sets *socket_fd for kSocket.
KitOptions::Line ChooseLine(const KitOptions& options, const DropFile& drop, bool stdin_is_console,
                            int* socket_fd);

// Both sides as OpenLine opens them; either may be null (no such side).
struct OpenedLine {
  std::unique_ptr<Endpoint> console;
  std::unique_ptr<Endpoint> caller;
};

// Chooses and opens both sides from the options, the settings and the drop
// file. Nothing, with a message, when the caller's line cannot be opened or
// there would be neither side. `texts`: what the terminal is told while it
// waits for a caller.
std::optional<OpenedLine> OpenLine(const KitOptions& options, const KitSettings& settings,
                                   const DropFile& drop, std::string* error,
                                   const platform::Texts& texts = platform::BuiltinTexts());
// How long the door's end waits for a line that takes no bytes before it
// gives up on sending it the rest.
inline constexpr int kLineStallMs = 2000;

// Listens on [HOST:]PORT (127.0.0.1 without a host) and accepts one caller;
// none with a message on failure. `bound_port` is told the port (for tests
// that ask for port 0).
platform::UniqueFd AcceptOneCaller(const std::string& where, std::string* error,
                                   int* bound_port = nullptr);

// How long the door tries to reach a BBS that said it waits for it.
inline constexpr int kConnectMs = 10 * 1000;

// Connects to [HOST:]PORT (this machine's ::1 or 127.0.0.1 without a
// host), where the BBS waits
// for the door to connect back (ENiGMA's io: socket doors); none with a
// message when the address is bad, the BBS refuses, or nothing answers
// within `timeout_ms`.
platform::UniqueFd ConnectToBbs(const std::string& where, int timeout_ms, std::string* error);

}  // namespace kit
