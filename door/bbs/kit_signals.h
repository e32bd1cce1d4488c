// Signals as events of the kit's loop: the handlers only write the signal's
// number into a pipe that the loop polls (the self-pipe), so that SIGTERM,
// SIGHUP and SIGINT end the door through its ordinary closing path and
// SIGWINCH repaints the console.
#pragma once

#include <string>

namespace kit {

// Installs the handlers; returns the pipe's read end (-1 on failure).
// SIGPIPE is ignored: a caller gone shows up as a write error instead.
int InstallSignalPipe();
// Ignores SIGPIPE until RemoveSignalPipe (InstallSignalPipe does it too),
// for writes to a line before the pipe is installed.
void IgnoreBrokenPipe();
// Puts the previous handlers back and closes the pipe.
void RemoveSignalPipe();
// The next signal that arrived, 0 when none.
int TakeSignal(int fd);
std::string SignalName(int sig);

}  // namespace kit
