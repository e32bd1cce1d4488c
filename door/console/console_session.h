// An attached console session, the client's side: the door's screen goes
// to the sysop's terminal as the door draws it, the terminal's keys go to
// the door as they are typed, the detach key (kit::kDetachKey) and the
// terminal's size changes go as frames. The terminal is raw and on its
// alternate screen while the session runs and is given back on every way
// out, signals included.
#pragma once

#include <string>

#include "door/bbs/tone_sink.h"

namespace console {

struct SessionEnd {
  std::string why;        // for the sysop, in the terminal's charset
  bool detached = false;  // by the detach key: the door goes on
};

// Runs the session on `sock` after the door's OK; `tones` plays the page
// tune the door sends (may be null).
SessionEnd RunSession(int sock, int tty_in, int tty_out, kit::ToneSink* tones);

}  // namespace console
