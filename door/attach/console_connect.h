// A client's first steps toward a door's console socket, for the terminal
// console and the web console alike: the program directory, the console
// directory it names (with the checks that keep a false door out), who may
// wait there, and the one connect, which checks the socket's other end
// before a byte goes to it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace kit {

// The program directory `home`, or the executable's when it is empty, with
// its trailing '/'.
std::string ProgramDir(const std::string& home);

// The console directory as the door sees it: RADU.INI [console] dir in the
// program directory `home` (empty: the executable's), else the default for
// this user; what is wrong with RADU.INI goes to *warnings. *doors_user
// gets the user whose doors the consoles talk to there: the owner of
// `home`, else this user (the default console directory is this user's
// own). False with *error when `home` is no directory, or when the
// directory can be written by others than its owner or is the default but
// another user's: either could hold a false door.
bool FindConsoleDir(const std::string& home, std::string* dir, uid_t* doors_user,
                    std::string* error, std::vector<std::string>* warnings);

// The same for konverso's commands: the warnings and the error go to
// stderr as konverso's, each on its line.
bool FindConsoleDirOrSay(const std::string& home, std::string* dir, uid_t* doors_user);

// Whether this user may wait for the pages of the doors in `dir` (found
// for `home` as above): the doors' user and root may, and those whom the
// RADU.INI of `home` allows. False with *error that says who and why:
// waiting would only wait in vain, or behind a directory it cannot read.
bool MayWaitThere(const std::string& home, const std::string& dir, std::string* error);

// A connected Unix socket to `path` whose other end is held by
// `doors_user` (as FindConsoleDir found it) or root, or none with *error
// saying why in the sysop's words (nothing answers, no permission, no door
// there, someone else's). *door_pid, when asked for, gets the pid of the
// socket's other end.
platform::UniqueFd ConnectConsoleSocket(const std::string& path, uid_t doors_user,
                                        std::string* error, pid_t* door_pid = nullptr);

}  // namespace kit
