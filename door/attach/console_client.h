// The client's side of the console protocol (console_protocol.h) as engines
// that do no I/O: bytes from the door go in and come out as events; keys,
// the detach and size changes go in and come out as bytes for the door. The
// caller owns the socket, the terminal or the page, and the clock.
//
// ConsoleClient speaks an attach: the answer line, then the session's
// frames. It owns the answer state, the frame reader and the detach key's
// split, so that every console behaves alike:
//   - nothing but the answer comes before it (kAnswered or kRefused);
//   - the detach key (kDetachKey) among typed keys sends the keys before it
//     and a detach; nothing typed after it goes, and the door's output
//     that still comes is no longer the sysop's;
//   - the end (kEnd) is the last event; bytes after it are ignored;
//   - the chat as lines (kChatLine) comes only to a client made with
//     `lines`, which asks for it right behind the hello.
//   - while the door says the console watches (kRole), the take key
//     (kTakeKey) among typed keys asks for the keyboard instead of going as
//     a key (the door drops a watcher's keys anyway).
// StatusWatch speaks a status or watch request and turns its lines into a
// node's entry.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "door/attach/console_protocol.h"
#include "platform/render.h"

namespace kit {

struct ConsoleEvent {
  enum class Kind {
    kAnswered,  // the door took the attach: the session begins
    kRefused,   // text: why, for the sysop ("refused: ..."); nothing follows
    kOutput,    // text: bytes for the terminal, in the hello's charset
    kTone,      // hz, ms of the page tune; 0 is silence
    kChatLine,  // line: an event of the chat as lines, texts in the hello's charset
    kEnd,       // text: the door's one line why; nothing follows
    kRole,      // text: kRoleTypist or kRoleWatcher, what the console is now
  } kind = Kind::kEnd;
  std::string text;
  int hz = 0, ms = 0;
  ChatEvent line;
  bool operator==(const ConsoleEvent&) const = default;
};

class ConsoleClient {
 public:
  // `hello` asks for an attach whatever its request says, but a spy stays
  // a spy (it attaches as a watcher); `lines` asks for the chat as lines as
  // well.
  explicit ConsoleClient(const ConsoleHello& hello, bool lines = false);

  // The bytes that open the connection.
  const std::string& Hello() const { return hello_; }

  // Bytes as they came from the door, split anywhere.
  void Feed(std::string_view bytes);
  // The next event of what was fed, false when it holds none (yet).
  bool Next(ConsoleEvent* event);

  // Bytes for the door: the typed keys up to the detach key, and the detach
  // when it is among them.
  std::string Keys(std::string_view typed);
  // The detach for the door (once; empty after the first).
  std::string Detach();
  // A size frame for a new terminal size (clipped to 1..999).
  std::string Resize(int cols, int rows);
  // Asks the door for the keyboard (empty unless the console watches).
  std::string Take();

  bool answered() const { return phase_ != Phase::kAnswer; }
  bool detaching() const { return detaching_; }
  bool ended() const { return phase_ == Phase::kEnded; }
  // The door said this console watches (its keys reach nobody).
  bool watching() const { return watching_; }

 private:
  enum class Phase { kAnswer, kSession, kEnded };
  std::string hello_;
  Phase phase_ = Phase::kAnswer;
  std::string line_;  // the answer line so far, without its end
  bool have_line_ = false;
  FrameReader frames_;
  bool detaching_ = false;
  bool watching_ = false;
};

// What a node's socket said of its door.
struct DoorEntry {
  int node = 0;
  bool answered = false;  // status holds the door's answer
  bool refused = false;   // the door does not let this user in
  std::string problem;    // else why not, for the sysop (CP437)
  ConsoleStatus status;
  pid_t pid = 0;  // the door's process, 0 when unknown
  bool operator==(const DoorEntry&) const = default;
};

class StatusWatch {
 public:
  // `request` is kStatus (one answer) or kWatch (a line at every change).
  StatusWatch(int node, ConsoleHello::Request request);

  const std::string& Hello() const { return hello_; }
  // Bytes from the door; true when the entry changed.
  bool Feed(std::string_view bytes);
  // The connection could not be made or was lost: why, for the sysop.
  void Lost(std::string why);
  // The door gave its first line (a status or a refusal).
  bool told() const { return told_; }
  const DoorEntry& entry() const { return entry_; }
  DoorEntry& entry() { return entry_; }

 private:
  bool Line(std::string_view line);
  std::string hello_;
  DoorEntry entry_;
  std::string line_;
  bool told_ = false;
};

// The door's CP437 text as a client's terminal shows it in `charset`;
// control bytes never reach the terminal as controls.
std::string ShownText(std::string_view cp437, platform::Charset charset);

}  // namespace kit
