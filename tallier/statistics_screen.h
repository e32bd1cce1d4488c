// The statistics screen the door shows on the sysop's statistics key: an
// ANSI text file of CR LF lines. Seven fixed lines (a clear, the word
// CHATSTAT in bright blue block letters four rows high, an empty line, a
// green rule), then one line per entry of the table in table order: the
// name in NAMECOLOR after 15 blanks and filled to 40 characters, then the
// count and " Chats" in CALLCOLOR. Nothing follows the last user line.
#pragma once

#include <string>

#include "platform/texts.h"
#include "tallier/user_chat_table.h"

namespace tallier {

// The SGR sequence for a PC text colour, in the form the fixed lines use:
// ESC "[" intensity ";" foreground ";40m". A value outside 0-15 is shown in
// the normal grey (7).
std::string SgrForColor(int pc_color);

// The word behind the count is the text kTallierChats, cut where the row
// would reach the last column (a full row wraps on an ANSI terminal and
// pushes the next one down).
std::string StatisticsScreen(const UserChatTable& table, int name_color, int call_color,
                             const platform::Texts& texts = platform::BuiltinTexts());

// Replaces the file at `path` (POSIX) atomically. Throws IoError.
void WriteStatisticsScreen(const std::string& path, const UserChatTable& table, int name_color,
                           int call_color, const platform::Texts& texts = platform::BuiltinTexts());

}  // namespace tallier
