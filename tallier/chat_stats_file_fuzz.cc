// Random bytes as CHATSTAT.DAT: every whole record is looked at, and what
// is written back loads again as the same counts.
// Seeds: testing/fuzz_seeds/CHATSTAT.DAT
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tallier/chat_stats_file.h"
#include "testing/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing_support::TempDir dir;
  const std::string path = dir.File("CHATSTAT.DAT");
  testing_support::WriteFileBytes(path, std::string(reinterpret_cast<const char*>(data), size));
  tallier::UserChatTable table;
  const tallier::ChatStatsLoad load = tallier::LoadChatStats(path, table);
  if (load.records != size / tallier::kChatStatRecordSize) abort();
  if (load.trailing_bytes != size % tallier::kChatStatRecordSize) abort();
  const std::string encoded = tallier::EncodeChatStats(table);
  testing_support::WriteFileBytes(path, encoded);
  tallier::UserChatTable again;
  tallier::LoadChatStats(path, again);
  if (tallier::EncodeChatStats(again) != encoded) abort();
  return 0;
}
