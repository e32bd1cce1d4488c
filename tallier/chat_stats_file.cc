/*
 * Moves the chat counts between a UserChatTable and a file of fixed-size binary records. Loading
 * reads the file whole, up to a limit, and adds each usable record to whatever the table holds;
 * saving builds all records in memory before the file is replaced. The two are not mirror images:
 * loading takes names of any length above zero, while saving writes only those longer than
 * kShortName.
 */
#include "tallier/chat_stats_file.h"

#include <algorithm>
#include <cerrno>

#include "platform/dosfs.h"
#include "platform/files.h"
#include "platform/read_file.h"

namespace tallier {

namespace {

constexpr size_t kNameBytes = 255;
constexpr size_t kCountOffset = 256;

// More callers than any board has had. A larger file is refused rather than
// cut: the records past the cut would be lost at the next save.
constexpr size_t kMaxRecords = 65536;

// Returns the bytes used up by whole records. `at` never passes the size, so the unsigned
// subtraction in the loop cannot wrap.
size_t ParseRecords(std::string_view bytes, UserChatTable& table, ChatStatsLoad& load) {
  size_t at = 0;
  for (; bytes.size() - at >= kChatStatRecordSize; at += kChatStatRecordSize) {
    const auto* r = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    ++load.records;
    size_t length = r[0];
    // Low byte first and signed: 0x2C 0x01 is 300, while 0xFF 0xFF is -1 and is skipped below.
    auto count = static_cast<int16_t>(r[kCountOffset] | (r[kCountOffset + 1] << 8));
    if (length == 0 || count <= 0) continue;
    table.Add(std::string(bytes.substr(at + 1, length)), count);
    ++load.loaded;
  }
  return at;
}

}  // namespace

ChatStatsLoad LoadChatStats(const std::string& path, UserChatTable& table) {
  ChatStatsLoad load;
  const platform::SmallFile file = platform::ReadSmallFile(path, kMaxRecords * kChatStatRecordSize);
  if (!file.ok) {
    // No file yet simply means no counts; other errors throw, so that they are not mistaken for an
    // empty file.
    if (file.error == ENOENT) return load;
    platform::ThrowIoError(path, file.error);
  }
  if (file.truncated) {
    throw platform::IoError(platform::kDosReadFault, path,
                            "more than " + std::to_string(kMaxRecords) +
                                " records, not a chat statistics file; left as it is");
  }
  load.trailing_bytes = file.bytes.size() - ParseRecords(file.bytes, table, load);
  return load;
}

std::string EncodeChatStats(const UserChatTable& table) {
  std::string out;
  for (const UserChatEntry& e : table.entries()) {
    if (e.Name.size() <= kShortName || e.Chats <= 0) continue;
    // Zero-filled, so the bytes behind a short name are defined.
    std::string record(kChatStatRecordSize, '\0');
    size_t length = std::min(e.Name.size(), kNameBytes);
    record[0] = static_cast<char>(length);
    record.replace(1, length, e.Name, 0, length);
    int count = std::min(e.Chats, kMaxChats);
    record[kCountOffset] = static_cast<char>(count & 0xFF);
    record[kCountOffset + 1] = static_cast<char>((count >> 8) & 0xFF);
    out += record;
  }
  return out;
}

void SaveChatStats(const std::string& path, const UserChatTable& table) {
  platform::ReplaceFile(path, EncodeChatStats(table), platform::kPrivateFileMode);
}

}  // namespace tallier
