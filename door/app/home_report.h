// konverso --check: what a sysop runs before the first caller. It reads
// every file the door would read (and says which look like UTF-8), checks
// every place the door and tallier write, the console's users and group,
// the web console's certificate and key and the alert command, and says
// what charset the sysop's terminal gets, one line per finding ("ok: ",
// "warning: " or "error: ", with the fix), in the view of the door's user
// (home_view.h). It writes nothing.
#pragma once

#include <string>

namespace door {

// Prints the findings for the program directory (with its trailing
// separator; `home_given` false: the program's own directory) on stdout.
// Returns 0 when no finding is an error, else 1.
int RunHomeCheck(const std::string& program_dir, bool home_given);

}  // namespace door
