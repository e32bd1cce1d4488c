// CHATSTAT.DAT: the chats per user kept from one run to the next.
//
// A sequence of 258-byte records, no header, no trailer:
//   offset 0    1 byte    n, the length of the name (0-255)
//   offset 1    255 bytes the name in its first n bytes; the rest is not
//                         significant (written as zeros)
//   offset 256  2 bytes   the chat count, signed 16-bit little-endian
// Records with an empty name or a count below 1 are not loaded; only names
// of more than three characters with a count of at least 1 are written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tallier/user_chat_table.h"

namespace tallier {

inline constexpr char kStatsFileName[] = "CHATSTAT.DAT";
inline constexpr size_t kChatStatRecordSize = 258;

struct ChatStatsLoad {
  size_t records = 0;         // whole records read
  size_t loaded = 0;          // of those, entries added to the table
  size_t trailing_bytes = 0;  // bytes at the end too few for a whole record
};

// Adds the usable records of the data file at `path` (POSIX) to the table.
// A missing file is no earlier data. Any other failure to open or read it
// throws IoError: treating an unreadable file as empty would overwrite the
// stored counts at the next save. So does a file of more records than any
// board has callers (65,536), which is left as it is.
ChatStatsLoad LoadChatStats(const std::string& path, UserChatTable& table);

std::string EncodeChatStats(const UserChatTable& table);

// Replaces the data file at `path` with the table, atomically. Throws
// IoError when it cannot be written; the old file then stays as it was.
void SaveChatStats(const std::string& path, const UserChatTable& table);

}  // namespace tallier
