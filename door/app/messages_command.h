// konverso --messages: the messages callers left for the sysop when a page
// ended without him, printed on stdout for the sysop's terminal.
#pragma once

#include <string>

namespace door {

// Prints every message of the messages file that RADU.INI in the program
// directory (with its trailing separator) names, oldest first. Returns 0,
// or 1 (with the reason on stderr) when the file cannot be read.
int RunMessagesCommand(const std::string& program_dir);

}  // namespace door
