/*
 * Queues scripted bytes as keys and hands them out in order, ending the program once the script is
 * used up.
 */
#include "platform/memory_console.h"

namespace platform {

void MemoryConsole::PushKeys(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto ch = static_cast<uint8_t>(bytes[i]);
    // A 0 as the last byte has no scan code after it and is queued as Key{0, 0}.
    if (ch == 0 && i + 1 < bytes.size()) {
      keys_.push_back(Key{0, static_cast<uint8_t>(bytes[++i])});
    } else {
      keys_.push_back(Key{ch, 0});
    }
  }
}

Key MemoryConsole::ReadKey() {
  Flush();
  if (next_ >= keys_.size()) throw ProgramEnd(1, "end of input");
  return keys_[next_++];
}

}  // namespace platform
