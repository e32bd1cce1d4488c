// Where the running program lies: the programs find their page, their
// samples and, without --home, their program directory beside themselves.
#pragma once

#include <string>

namespace platform {

// The directory of the running program with its trailing '/'; "./" when the
// system does not say (no /proc).
std::string ExecutableDir();

}  // namespace platform
