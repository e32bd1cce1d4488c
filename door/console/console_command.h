// `konverso --console`: the sysop's console for doors that run without one.
//
//   konverso --console [--home DIR]             lists the running doors
//   konverso --console NODE [--home DIR]        attaches to that node's door
//   konverso --console [NODE] --wait [--home DIR]
//                                               waits for a page, rings, attaches
//
// --home names the door's program directory, whose RADU.INI may name the
// console directory ([console] dir).
#pragma once

namespace console {

// True when the command line asks for the console.
bool IsConsoleCommand(int argc, char** argv);
// Runs it and returns the exit code: 0 when done as asked, 1 otherwise.
int RunConsoleCommand(int argc, char** argv);

}  // namespace console
