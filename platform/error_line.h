// How a program tells the person who started it what went wrong: one line
// on stderr in the form every Unix tool uses, "<program>: <message>". The
// door, --console, --web, layouter and tallier all say it this way.
#pragma once

#include <string_view>

namespace platform {

// Writes "<program>: <message>\n" to stderr in one write, so output of
// another process on the same terminal never lands inside the line. A
// message of several lines (a reason and the usage) gets the name once.
void PrintErrorLine(std::string_view program, std::string_view message);

}  // namespace platform
