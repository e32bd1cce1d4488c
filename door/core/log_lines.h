// The door's own lines in the BBS system log, in CP437. A run is framed by
// kRunStartLine at its start and kRunEndLine at its normal end; a run that
// stops at start-up closes with kRunAbortLine.
#pragma once

namespace door {

// "│ KONVERSO: "
inline constexpr const char* kLogPrefix = "\xB3 KONVERSO: ";
// "╔═" and eight "─", then "■"
inline constexpr const char* kRunStartLine = "\xC9\xCD\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xFE";
// "╚" and nine "─", then "■"
inline constexpr const char* kRunAbortLine = "\xC8\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xFE";
// "╚" and 34 "─", then "■"
inline constexpr const char* kRunEndLine =
    "\xC8\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xFE";

}  // namespace door
