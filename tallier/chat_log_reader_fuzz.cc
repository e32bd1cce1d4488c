// Random bytes as the door's chat log: the count of chats is the count of
// header lines, Ctrl-Z bytes included, and every chat goes to a caller.
// Seeds: testing/fuzz_seeds/CHAT.LOG
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tallier/chat_log_reader.h"
#include "testing/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing_support::TempDir dir;
  const std::string path = dir.File("CHAT.LOG");
  const std::string text(reinterpret_cast<const char*>(data), size);
  testing_support::WriteFileBytes(path, text);
  tallier::ChatLogReader reader;
  int err = 0;
  if (!reader.OpenShared(path, err)) abort();
  tallier::UserChatTable table;
  uint64_t last_done = 0;
  const uint64_t headers = reader.CountInto(table, [&](uint64_t done, uint64_t total) {
    if (done < last_done || total != size) abort();
    last_done = done;
  });
  if (last_done != size) abort();
  if (static_cast<uint64_t>(table.ChatTotal()) > headers) abort();
  // No more headers than line starts that could hold one.
  uint64_t starts = text.compare(0, 1, "\xB3") == 0;
  for (size_t at = 0; (at = text.find("\n\xB3", at)) != std::string::npos; ++at) ++starts;
  for (size_t at = 0; (at = text.find("\x1A\xB3", at)) != std::string::npos; ++at) ++starts;
  if (headers > starts) abort();
  return 0;
}
