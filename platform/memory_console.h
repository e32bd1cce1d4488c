// A console in memory for tests: keys are scripted, tones recorded.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console.h"

namespace platform {

class MemoryConsole : public Console {
 public:
  void PushKeys(std::string_view bytes);  // each byte one key; 0 + scan is an extended key
  void PushKey(Key key) { keys_.push_back(key); }
  void Flush() override { ++flushes_; }
  Key ReadKey() override;  // no keys left: throws ProgramEnd(1, "end of input")
  void Tone(int hz, int ms) override { tones_.emplace_back(hz, ms); }

  const std::vector<std::pair<int, int>>& tones() const { return tones_; }
  int flushes() const { return flushes_; }

 private:
  std::vector<Key> keys_;
  size_t next_ = 0;
  std::vector<std::pair<int, int>> tones_;
  int flushes_ = 0;
};

}  // namespace platform
