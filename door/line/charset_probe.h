// Which charset the caller's terminal shows, found by asking it: a letter
// that is two bytes in UTF-8 and one cell wide there, then a cursor position
// request (ESC[6n). A UTF-8 terminal reports the cursor one column on; a
// CP437 terminal (a BBS terminal), which shows each byte as a glyph, two.
#pragma once

#include <optional>
#include <string_view>

#include "door/attach/endpoint.h"
#include "door/bbs/door_user_info.h"
#include "platform/charset.h"

namespace kit {

// What a probe writes: back to the line's start, the letter, the request.
inline constexpr std::string_view kCharsetProbe =
    "\r\xC3\xA4"
    "\x1b[6n";
// What the probe leaves behind is blanked at once: back, blanks, back.
inline constexpr std::string_view kCharsetProbeErase = "\r   \r";

// The column of the first whole cursor position report (ESC [ row ; col R)
// in `input`.
std::optional<int> CursorReportColumn(std::string_view input);

// Asks the terminal on `line` and waits at most `timeout_ms` for the answer:
// column 2 is UTF-8, 3 CP437. Nothing for another column or when it does
// not answer (a terminal without ANSI, a line that ended). What the caller
// types meanwhile is dropped.
std::optional<platform::Charset> ProbeCharset(Endpoint& line, int timeout_ms);

// The charset of a terminal that the probe could not tell, from what else
// is known of it: its telnet TERMINAL-TYPE and the emulation it gets. In
// this order: the name of a BBS terminal (ANSI, ANSI-BBS, SyncTERM,
// NetRunner, mTelnet, ...) is CP437 and a name with UTF-8 in it UTF-8;
// an AVATAR caller is CP437 (only BBS terminals speak AVATAR); the name of
// a Unix terminal (xterm and the like, screen, tmux) is a guess at UTF-8.
// Nothing where neither says (vt100, linux, no name).
std::optional<platform::Charset> CharsetOfTerminal(std::string_view terminal_type,
                                                   Emulation emulation);

}  // namespace kit
