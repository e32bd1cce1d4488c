// Whether a descriptor is this process's controlling terminal, told by the
// device itself. /dev/tty cannot tell it: a descriptor opened through it has
// /dev/tty's own device number (5,0), whichever terminal it stands for.
#pragma once

namespace platform {

// True when fd is a terminal and it is the controlling terminal of this
// process: the session it belongs to is ours, or its device is the one the
// kernel names as our terminal.
bool IsControllingTerminal(int fd);

}  // namespace platform
