// `konverso --console --wait`: watches every door in the console directory
// (new ones too: the directory is looked at again every second) until one
// pages with no console attached.
#pragma once

#include <sys/types.h>

#include <string>

#include "door/attach/console_protocol.h"

namespace console {

// Returns the paging door's node with its status (`dir` as found for
// `doors_user`, whose doors it trusts); only `node` counts when
// it is above 0. Tells `out_fd` which doors it watches, and once why the
// directory cannot be read while it cannot (a door that starts there makes
// it and sets its mode); -1 with *error when waiting fails, or when `node`
// is above 0 and its door refuses this user.
int WaitForPage(const std::string& dir, uid_t doors_user, int node, int out_fd,
                kit::ConsoleStatus* status, std::string* error);

}  // namespace console
