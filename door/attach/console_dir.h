// The console directory: where each door without a console of its own keeps
// its node's socket (nodeN.sock) and where `konverso --console` finds them.
//
// RADU.INI [console] dir names it; by default it is `console` in the program
// directory, which is the door's user's and outlives a reboot (settings
// made without a program directory fall back to the user's runtime
// directory, $XDG_RUNTIME_DIR/konverso, else /tmp/konverso-UID). The door
// makes it when it is missing and gives it then its mode for who may attach: 0700,
// 0750 with the allowed group, 0755 when other users are allowed. Those who
// may attach must be able to list the directory to find the doors; the
// names tell nothing that a searchable directory with nodeN.sock in it would
// not, and the sockets' modes and the door's peer check keep out the rest.
// An existing directory is used as it is (its mode and group are the
// sysop's), and only when it is a real directory (no symbolic link) of the
// door's user that no other user can write and that holds nothing of
// another user's: in a shared directory such as /tmp anyone could have put
// a node's socket for a console to talk to.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "door/attach/console_access.h"

namespace kit {

// The directory for `configured` (empty: the runtime directory of `uid`);
// `xdg_runtime_dir` is the environment's value or null.
std::string ConsoleDirPath(const std::string& configured, uid_t uid, const char* xdg_runtime_dir);

// Makes the directory (with its mode) or checks an existing one; false with
// *error when it cannot be used, and then it is left as it was. A usable
// directory whose mode keeps out the allowed users adds a line to
// *warnings.
bool PrepareConsoleDir(const std::string& dir, const ConsoleAccess& access, std::string* error,
                       std::vector<std::string>* warnings = nullptr);

// The mode the door makes the directory with.
mode_t ConsoleDirMode(const ConsoleAccess& access);

// The mode a node's socket gets, and whether it takes the allowed group.
mode_t ConsoleSocketMode(const ConsoleAccess& access);

std::string ConsoleSocketPath(const std::string& dir, int node);

// The nodes that have a socket in `dir`, in order; none when there is no
// such directory. False with *error (which names the directory and, when it
// is another's, its owner) when it cannot be read.
bool ConsoleNodes(const std::string& dir, std::vector<int>* nodes, std::string* error);

}  // namespace kit
