// The client's first steps on a door's console socket: where the sockets
// are, connecting, the hello and the door's one-line answer; and how the
// door's CP437 texts are shown in the sysop's terminal.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "door/attach/console_protocol.h"
#include "platform/render.h"
#include "platform/unique_fd.h"

namespace console {

// The console directory as the door sees it: RADU.INI [console] dir in the
// program directory `home` (empty: the executable's), else the default for
// this user; what is wrong with RADU.INI goes to *warnings. False with
// *error when `home` is no directory, or when the directory can be written
// by others than its owner or is the default but another user's: either
// could hold a false door.
bool FindConsoleDir(const std::string& home, std::string* dir, std::string* error,
                    std::vector<std::string>* warnings);

// The user whose doors the consoles talk to: the owner of the program
// directory that FindConsoleDir was given, else this user.
uid_t DoorsUser();

// The same for konverso's commands: the warnings and the error go to
// stderr as konverso's, each on its line.
bool FindConsoleDirOrSay(const std::string& home, std::string* dir);

// Whether this user may wait for the pages of the doors in `dir` (found
// for `home` as above): the doors' user and root may, and those whom the
// RADU.INI of `home` allows. False with *error that says who and why:
// waiting would only wait in vain, or behind a directory it cannot read.
bool MayWaitThere(const std::string& home, const std::string& dir, std::string* error);

// The character set of this terminal: the one --charset gave, else by the
// locale.
platform::Charset TerminalCharset();
void SetTerminalCharset(platform::Charset charset);

// A hello for the terminal on `tty_fd` (80x25 when it has no size).
kit::ConsoleHello HelloFor(kit::ConsoleHello::Request request, int tty_fd);

// The directory of the running program, with its trailing '/'.
std::string ExecutableDir();

// The program directory `home`, or the executable's when it is empty, with
// its trailing '/'.
std::string ProgramDir(const std::string& home);

// A connected Unix socket to `path` that kit::TrustConsoleSocket finds a
// door's of DoorsUser(), or none with *error saying why in the sysop's
// words (nothing answers, no permission, no door there, someone else's).
// *door_pid, when asked for, gets the pid of the socket's other end.
platform::UniqueFd ConnectSocket(const std::string& path, std::string* error,
                                 pid_t* door_pid = nullptr);

// Connects and says hello; returns the socket with the door's answer line
// (without its line end) in *reply, or none with *error. A socket held by
// anyone but root and the owner of its directory is no door's: it gets no
// byte.
// *door_pid (when given) is the process that listens there.
platform::UniqueFd ConnectConsole(const std::string& path, const kit::ConsoleHello& hello,
                                  std::string* reply, std::string* error, int timeout_ms = 3000,
                                  pid_t* door_pid = nullptr);

// Reads one line (up to LF, which is left out) within `timeout_ms`; false on
// timeout or end.
bool ReadLine(int fd, std::string* line, int timeout_ms);

// CP437 text from the door as this terminal shows it; control bytes never
// reach the terminal as controls.
std::string Shown(const std::string& cp437, platform::Charset charset);

}  // namespace console
