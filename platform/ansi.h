// AnsiInterpreter: ANSI-BBS bytes (as ANSI.SYS and BBS terminals take them)
// applied to a Screen. It never writes to a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace platform {

class AnsiInterpreter {
 public:
  explicit AnsiInterpreter(Screen& screen) : screen_(screen) {}

  // Applies the bytes. Streaming: a sequence split anywhere between two
  // calls parses as if it came in one. Returns false once Ctrl-Z (0x1A) was
  // seen: the rest (a SAUCE record) is ignored, in this call and later ones.
  bool Feed(std::string_view bytes);

  // Forgets a partial sequence and the Ctrl-Z stop, for the next file.
  void Reset();

 private:
  void Normal(uint8_t b);
  void Escape(uint8_t b);
  void Sequence(uint8_t b);
  void Execute(char final);
  void SelectGraphicRendition(const int* params, int count);

  Screen& screen_;
  enum class State { kNormal, kEscape, kSequence } state_ = State::kNormal;
  std::string params_;   // parameter bytes of the sequence being read, capped
  bool broken_ = false;  // too long or with intermediate bytes: skipped at its end
  bool stopped_ = false;
  bool reverse_ = false;  // SGR 7 in effect: the screen attribute holds fg and bg swapped
  int saved_x_ = 1;
  int saved_y_ = 1;
};

// Applies a whole file's contents to the screen (up to Ctrl-Z).
void ApplyAnsi(Screen& screen, std::string_view bytes);

}  // namespace platform
