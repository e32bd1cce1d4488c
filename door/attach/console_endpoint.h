// The sysop's console attached over the node's socket (`konverso --console`):
// an endpoint like the controlling terminal, in the client terminal's
// charset and size, carried in the frames of console_protocol.h.
//
// Output never blocks the door. What the socket does not take waits in an
// OutputQueue, one frame a piece; past kMaxPendingOutput the frames not yet
// begun are dropped (a frame that is half out is finished, so the stream
// stays whole) and the kit repaints.
#pragma once

#include <sys/types.h>

#include <string>

#include "door/attach/console_protocol.h"
#include "door/attach/endpoint.h"
#include "door/attach/output_queue.h"
#include "platform/unique_fd.h"

namespace kit {

class ConsoleEndpoint : public Endpoint {
 public:
  // Takes the connected socket, after the door answered OK to the hello.
  ConsoleEndpoint(platform::UniqueFd fd, const ConsoleHello& hello, uid_t peer_uid);

  int fd() const override { return fd_.get(); }
  // The keys; *closed once the client detached or went away.
  std::string Read(bool* closed) override;
  void Write(std::string_view bytes) override;
  platform::Charset charset() const override { return charset_; }
  size_t Pending() const override { return out_.size(); }
  int out_fd() const override { return fd_.get(); }
  void Drain() override;
  bool TakeDropped() override;
  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  // At the door's end: the client is told so.
  void Release(int ms) override { End("the door ended", ms); }

  // True once after the client's terminal changed its size.
  bool TakeResized();
  // The client left with its detach key (not by going away).
  bool detached() const { return detached_; }
  uid_t peer_uid() const { return peer_uid_; }
  // The web console's paired browser this console is, empty for others.
  const std::string& browser() const { return browser_; }
  // The hello asked to watch (spy), not to type.
  bool spy() const { return spy_; }
  // True once after the client asked to take the keyboard.
  bool TakeTakeRequest();
  // Tells the client whether its keys reach the door now.
  void Role(bool typist);
  // A tone of the page tune for the client to play; hz 0 is silence.
  void Tone(int hz, int ms);
  // An event of the chat as lines, for a client that asked for them. It
  // waits in the same queue as the screen's frames, in order with them;
  // when that queue drops what waits (the client fell far behind), the
  // events dropped with it and those that follow are lost for the client
  // until the owner sends the chat so far again (LinesDue::kAgain).
  void ChatLine(const ChatEvent& event);
  bool wants_lines() const { return wants_lines_; }
  // What the owner is to send of the chat so far, once: kFirst after the
  // client asked for the lines; kAgain after lines were lost, once the
  // client's line has room again (below kLinesAgainRoom waiting). The
  // owner then calls StartLines(), sends (for kAgain) a kAgain event and
  // what it holds of the chat so far; from then on ChatLine() passes
  // events on.
  enum class LinesDue { kNone, kFirst, kAgain };
  static constexpr size_t kLinesAgainRoom = kMaxPendingOutput / 4;
  LinesDue TakeLinesDue();
  void StartLines() {
    wants_lines_ = true;
    lines_lost_ = false;
  }
  // Tells the client why the session ends, gives the line up to `ms` to
  // take what is pending, and closes.
  void End(std::string_view why, int ms);

 private:
  void Queue(FrameType type, std::string_view payload);
  void Fail();

  platform::UniqueFd fd_;
  platform::Charset charset_;
  int cols_, rows_;
  uid_t peer_uid_;
  std::string browser_;
  FrameReader reader_;
  OutputQueue out_{OutputQueue::Call::kSend};
  bool resized_ = false;
  bool detached_ = false;
  bool wants_lines_ = false;
  bool lines_asked_ = false;
  bool lines_lost_ = false;  // events were dropped: none go out until sent again
  bool failed_ = false;
  bool spy_;
  bool take_ = false;
};

// The sysop's side of a door while no console is attached: what is drawn
// there goes nowhere and no key comes from it. The side keeps what it shows
// over the screen (a page's "Press C" line) for the console that attaches.
class NoConsoleEndpoint : public Endpoint {
 public:
  int fd() const override { return -1; }
  std::string Read(bool* closed) override {
    *closed = false;
    return {};
  }
  void Write(std::string_view) override {}
  platform::Charset charset() const override { return platform::Charset::kUtf8; }
};

}  // namespace kit
