// The console directory: where each door without a console of its own keeps
// its node's socket (nodeN.sock) and where `konverso --console` finds them.
//
// RADU.INI [console] dir names it; by default it is $XDG_RUNTIME_DIR/konverso
// (the user's own runtime directory), else /tmp/konverso-UID. The door makes
// it when it is missing and uses it only when it is a real directory (no
// symbolic link) owned by the door's user; it then sets its mode for who may
// attach: 0700, 0750 with the allowed group, 0755 when other users are
// allowed. Those who may attach must be able to list the directory to find
// the doors; the names tell nothing that a searchable directory with
// nodeN.sock in it would not, and the sockets' modes and the door's peer
// check keep out the rest. No one but the door's user may ever write there.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "door/attach/console_access.h"

namespace kit {

// The directory for `configured` (empty: the default for `uid`);
// `xdg_runtime_dir` is the environment's value or null.
std::string ConsoleDirPath(const std::string& configured, uid_t uid, const char* xdg_runtime_dir);

// Makes or checks the directory and gives it its mode; false with *error
// when it cannot be used.
bool PrepareConsoleDir(const std::string& dir, const ConsoleAccess& access, std::string* error);

// The mode a node's socket gets, and whether it takes the allowed group.
mode_t ConsoleSocketMode(const ConsoleAccess& access);

std::string ConsoleSocketPath(const std::string& dir, int node);

// The nodes that have a socket in `dir`, in order; none when there is no
// such directory. False with *error (which names the directory and, when it
// is another's, its owner) when it cannot be read.
bool ConsoleNodes(const std::string& dir, std::vector<int>* nodes, std::string* error);

}  // namespace kit
