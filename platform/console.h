// The PC console of layouter and tallier: a Screen shown on the controlling
// terminal, keys, line input with echo and a tone.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/keys.h"
#include "platform/program_end.h"
#include "platform/render.h"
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

struct ConsoleOptions {
  // How long a lone Esc waits for the rest of a sequence.
  int esc_timeout_ms = 40;
  // UTF-8 or CP437; unset: by the locale (LC_CTYPE's codeset).
  std::optional<Charset> charset;
  // Tones on the sound device when it opens; false: the terminal bell only.
  bool sound_device = true;
};

// The controlling terminal (standard input and output when both are one,
// else /dev/tty): raw mode (restored on every exit; SIGINT, SIGTERM and
// SIGHUP restore it and end the program), the screen in its top-left
// corner, UTF-8 or CP437 output by the locale. The alternate screen is not
// used: what the program showed last stays visible after it ends, with the
// cursor on the row below it. Throws ProgramEnd when there is no terminal
// or it is smaller than 80x25.
//
// ReadKey throws ProgramEnd (exit code 1) on Ctrl-C, when the terminal
// hangs up and at the end of input, after the terminal was restored.
// Tone plays a square wave on the default sound device when that opens and
// rings the terminal bell otherwise; either way it lasts `ms`.
std::unique_ptr<Console> OpenTerminalConsole(const ConsoleOptions& options = {});

// The same on given descriptors (not owned), e.g. a pseudo terminal.
std::unique_ptr<Console> OpenTerminalConsoleOn(int in_fd, int out_fd,
                                               const ConsoleOptions& options = {});

}  // namespace platform
