// konverso --console --json: every node's status for a program to read, as
// one JSON array on one line, in the order of the nodes. Its entries are the
// doors' node<N>.json files (node_status.h) as they are: the same objects a
// status command gets, for every door of the program directory, those with
// a console of their own too. A door that ended normally says "ended"; one
// that was killed leaves its last state.
#pragma once

#include <string>

namespace console {

// Prints the array on stdout; 1 with a message on stderr when the status
// directory cannot be read (then nothing is printed), 0 otherwise. A file
// that is no status (not JSON, another program's) is left out and named on
// stderr.
int PrintNodeStatuses(const std::string& home);

}  // namespace console
