// An attached console session, the client's side: the door's screen goes
// to the sysop's terminal as the door draws it, the terminal's keys go to
// the door as they are typed, the detach key (kit::kDetachKey) and the
// terminal's size changes go as frames. The terminal is raw and on its
// alternate screen while the session runs and is given back on every way
// out, signals included.
#pragma once

#include <string>

#include "door/attach/console_client.h"
#include "door/bbs/tone_sink.h"

namespace console {

struct SessionEnd {
  std::string why;        // for the sysop, in the terminal's charset
  bool detached = false;  // by the detach key: the door goes on
};

// What becomes of the keys typed before the door's screen is shown.
enum class TypedAhead {
  kKept,     // they go to the door: the sysop typed them for it
  kDropped,  // thrown away: they were typed while waiting for a page
};

// Runs the session of `client` on `sock` after the door's OK (what the door
// sent with it waits in the client); `tones` plays the page tune the door
// sends (may be null).
SessionEnd RunSession(int sock, kit::ConsoleClient& client, int tty_in, int tty_out,
                      kit::ToneSink* tones, TypedAhead typed_ahead = TypedAhead::kKept);

}  // namespace console
