#include "tallier/chat_stats_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dosfs.h"
#include "platform/files.h"
#include "platform/read_file.h"

namespace tallier {

namespace {

constexpr size_t kNameBytes = 255;
constexpr size_t kCountOffset = 256;

// Reads in whole multiples of the record size so a chunk never splits one.
constexpr size_t kChunk = kChatStatRecordSize * 256;
// More callers than any board has had (a multiple of the chunk, so the cut
// falls between records); the rest of a larger file is not read.
constexpr uint64_t kMaxChatStatsBytes = uint64_t{kChunk} * 1024;

size_t ParseRecords(std::string_view bytes, UserChatTable& table, ChatStatsLoad& load) {
  size_t at = 0;
  for (; bytes.size() - at >= kChatStatRecordSize; at += kChatStatRecordSize) {
    const auto* r = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    ++load.records;
    size_t length = r[0];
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
  const int fd = platform::OpenRegularFile(path);
  if (fd < 0) {
    if (errno == ENOENT) return load;
    platform::ThrowIoError(path, errno);
  }
  std::string buf(kChunk, '\0');
  size_t filled = 0;
  for (uint64_t taken = 0; taken < kMaxChatStatsBytes;) {
    ssize_t n = read(fd, buf.data() + filled,
                     std::min<uint64_t>(buf.size() - filled, kMaxChatStatsBytes - taken));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      platform::ThrowIoError(path, err);
    }
    filled += static_cast<size_t>(n);
    taken += static_cast<uint64_t>(n);
    if (n == 0) break;
    if (filled == buf.size()) {
      // The buffer holds whole records only, so nothing is left over.
      ParseRecords(buf, table, load);
      filled = 0;
    }
  }
  close(fd);
  load.trailing_bytes = filled - ParseRecords(std::string_view(buf.data(), filled), table, load);
  return load;
}

std::string EncodeChatStats(const UserChatTable& table) {
  std::string out;
  for (const UserChatEntry& e : table.entries()) {
    if (e.Name.size() <= kShortName || e.Chats <= 0) continue;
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
  platform::ReplaceFile(path, EncodeChatStats(table));
}

}  // namespace tallier
