// The client's first steps on a door's console socket: where the sockets
// are, connecting, the hello and the door's one-line answer; and how the
// door's CP437 texts are shown in the sysop's terminal.
#pragma once

#include <string>

#include "door/kit/console_protocol.h"
#include "platform/render.h"

namespace console {

// The console directory as the door sees it: RADU.INI [console] dir in the
// program directory `home` (empty: the executable's), else the default for
// this user. False with *error when the directory can be written by others
// than its owner, who could put a false door there.
bool FindConsoleDir(const std::string& home, std::string* dir, std::string* error);

// The character set of this terminal, by the locale.
platform::Charset TerminalCharset();

// A hello for the terminal on `tty_fd` (80x25 when it has no size).
kit::ConsoleHello HelloFor(kit::ConsoleHello::Request request, int tty_fd);

// Connects and says hello; returns the socket with the door's answer line
// (without its line end) in *reply, or -1 with *error.
int ConnectConsole(const std::string& path, const kit::ConsoleHello& hello, std::string* reply,
                   std::string* error, int timeout_ms = 3000);

// Reads one line (up to LF, which is left out) within `timeout_ms`; false on
// timeout or end.
bool ReadLine(int fd, std::string* line, int timeout_ms);

// CP437 text from the door as this terminal shows it; control bytes never
// reach the terminal as controls.
std::string Shown(const std::string& cp437, platform::Charset charset);

}  // namespace console
