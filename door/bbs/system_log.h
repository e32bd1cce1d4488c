// The BBS system log: one line per entry, "HH:MM:SS [node] text" and CR LF,
// appended in one write under the file's lock, so that the lines of several
// nodes never mix.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace kit {

std::string SystemLogLine(const platform::LocalTime& t, int node, std::string_view text);

// Appends the line; throws platform::IoError when the log cannot be written.
void AppendSystemLog(const std::string& path, const platform::LocalTime& t, int node,
                     std::string_view text);

}  // namespace kit
