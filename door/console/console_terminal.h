// The terminal console's side of connecting: the terminal's character set
// and size in the hello, and the connects that wait for the door's answer
// (the client engines of door/attach speak the protocol; these only carry
// their bytes).
#pragma once

#include <sys/types.h>

#include <string>

#include "door/attach/console_client.h"
#include "door/attach/console_protocol.h"
#include "platform/render.h"
#include "platform/unique_fd.h"

namespace console {

// The character set of this terminal: the one --charset gave, else by the
// locale.
platform::Charset TerminalCharset();
void SetTerminalCharset(platform::Charset charset);

// A hello for the terminal on `tty_fd` (80x25 when it has no size).
kit::ConsoleHello HelloFor(kit::ConsoleHello::Request request, int tty_fd);

// Connects to the socket at `path` (a door of `doors_user`, or root's: see
// kit::ConnectConsoleSocket), says the client's hello and waits up to
// `timeout_ms` for the door's answer: the socket with *answer (kAnswered or
// kRefused), or none with *error. What the door sent after its answer waits
// in the client.
platform::UniqueFd ConnectClient(const std::string& path, uid_t doors_user,
                                 kit::ConsoleClient* client, kit::ConsoleEvent* answer,
                                 std::string* error, int timeout_ms = 3000);

// The same for a status watch, up to its first line; on failure the
// watch's entry has the problem too. *door_pid (when given) is the process
// that listens there.
platform::UniqueFd ConnectWatch(const std::string& path, uid_t doors_user, kit::StatusWatch* watch,
                                std::string* error, int timeout_ms, pid_t* door_pid = nullptr);

}  // namespace console
