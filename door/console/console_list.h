// What the console directory holds: each running door's node, caller and
// state, for `konverso --console` without a node and for the wait.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "door/attach/console_client.h"

namespace console {

using kit::DoorEntry;

// Asks every node's socket in `dir` (of `doors_user`'s doors) for its
// status; false with *error when the directory cannot be read.
bool ListDoors(const std::string& dir, uid_t doors_user, std::vector<DoorEntry>* doors,
               std::string* error);

// One line for the sysop, in `charset`; `now` in Unix seconds.
std::string DescribeDoor(const DoorEntry& door, platform::Charset charset, int64_t now);
// The same with the door's process, for the listing: which door holds the
// node when a second one started for it.
std::string DescribeListedDoor(const DoorEntry& door, platform::Charset charset, int64_t now);

}  // namespace console
