// The PC console of layouter and tallier: a Screen shown on the controlling
// terminal, keys, line input with echo and a tone.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/keys.h"
#include "platform/program_end.h"
#include "platform/screen.h"

namespace platform {

class Console {
 public:
  virtual ~Console() = default;

  Screen& screen() { return screen_; }

  // Brings the terminal up to date with the screen.
  virtual void Flush() = 0;
  // Waits for the next key (flushes first). Ctrl-C, a hang-up or the end of
  // input throw ProgramEnd with a clear reason; the terminal is restored.
  virtual Key ReadKey() = 0;
  // A tone of `hz` for `ms` milliseconds.
  virtual void Tone(int hz, int ms) = 0;

  // Reads a line typed at the cursor, echoed in the current attribute; BS
  // takes back a character; Enter ends it. At most `max_chars` are taken
  // (further keys are ignored). Extended keys are ignored.
  std::string ReadLine(size_t max_chars = 255);

 protected:
  Screen screen_;
};

// The controlling terminal: raw mode (restored on every exit), the screen in
// its top-left corner, UTF-8 or CP437 output by the locale. Throws
// ProgramEnd when there is no terminal or it is smaller than 80x25.
std::unique_ptr<Console> OpenTerminalConsole();

// A console in memory for tests: keys are scripted, tones recorded.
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
