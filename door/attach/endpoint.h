// Endpoint: one side's terminal as the kit sees it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/render.h"

namespace kit {

// What an endpoint keeps for a line that does not take its output, at most;
// past it output is dropped and the side repainted.
inline constexpr size_t kMaxPendingOutput = 64 * 1024;

// One side's terminal: the caller's line or the sysop's console. The kit
// polls both in one event loop. Implementations: stdio, socket (telnet),
// listening socket, the controlling terminal, and the scripted test pair.
class Endpoint {
 public:
  virtual ~Endpoint() = default;
  // A descriptor to wait on for input, or -1 (none: a scripted endpoint).
  virtual int fd() const = 0;
  // Reads what is there without waiting; returns the bytes (already free of
  // telnet commands). Sets *closed on EOF, hang-up or reset.
  virtual std::string Read(bool* closed) = 0;
  // The same appended to `out`, with at most `max` bytes taken off the line
  // (before telnet's commands come out); the rest stays where it waits (in
  // the kernel), so a line that sends faster than the kit reads is slowed
  // down by its own flow control. `max` 0: the line's input is held back
  // and the line said it ended; what it still holds is dropped and the end
  // reported. An endpoint that cannot hold input back gives all it has.
  // Returns the bytes taken off the line.
  virtual size_t ReadInto(std::string& out, size_t max, bool* closed) {
    (void)max;
    const size_t before = out.size();
    out += Read(closed);
    return out.size() - before;
  }
  // Sends bytes (CP437 or UTF-8 as rendered); may keep what the line does not
  // take now, up to a bound.
  virtual void Write(std::string_view bytes) = 0;
  virtual platform::Charset charset() const = 0;

  // Output the line has not taken yet, and the descriptor to wait on until
  // it does; Drain() sends what it can without waiting.
  virtual size_t Pending() const { return 0; }
  virtual int out_fd() const { return -1; }
  virtual void Drain() {}
  // True once after output was dropped because the line fell too far
  // behind: the kit then repaints that side from scratch.
  virtual bool TakeDropped() { return false; }
  // The terminal's name as its client says it (telnet TERMINAL-TYPE), or
  // empty.
  virtual std::string terminal_type() const { return {}; }
  // The terminal's size; 0 when not known.
  virtual int rows() const { return 0; }
  virtual int cols() const { return 0; }
  // The terminal says its size changed (SIGWINCH): rows() and cols() ask
  // it again.
  virtual void SizeChanged() {}
  // Hangs up (the sysop's hang-up key); the next Read reports it closed.
  virtual void HangUp() {}
  // Sends what is pending, waiting while the line takes bytes; gives up
  // once it has taken none for `stall_ms`.
  virtual void Settle(int stall_ms) { (void)stall_ms; }
  // At the door's end: sends what is pending as Settle() does and puts the
  // line back as the door found it.
  virtual void Release(int stall_ms) { (void)stall_ms; }
};

}  // namespace kit
