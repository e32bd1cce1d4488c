/*
 * Carries a console session over one non-blocking socket. Read turns incoming frames into keys and
 * into flags, which the owner collects through the Take methods; everything outgoing passes
 * through Queue into out_, and Drain sends what the socket accepts. An error in sending is not
 * returned to the writer: Fail marks the endpoint, and the next Read reports it closed.
 */
#include "door/attach/console_endpoint.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kit {

ConsoleEndpoint::ConsoleEndpoint(platform::UniqueFd fd, const ConsoleHello& hello, uid_t peer_uid)
    : fd_(std::move(fd)),
      charset_(hello.charset),
      cols_(hello.cols),
      rows_(hello.rows),
      peer_uid_(peer_uid),
      browser_(hello.browser),
      spy_(hello.request == ConsoleHello::Request::kSpy) {
  // Uses fd_, since the parameter fd has been moved from. Without O_NONBLOCK the recv in Read
  // could stall the door.
  const int flags = ::fcntl(fd_.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK);
}

// The descriptor stays open here, so fd() keeps its value until End or destruction.
void ConsoleEndpoint::Fail() {
  failed_ = true;
  out_.Clear();
}

std::string ConsoleEndpoint::Read(bool* closed) {
  *closed = false;
  std::string keys;
  if (!fd_.valid() || failed_ || detached_) {
    *closed = true;
    return keys;
  }
  char buf[16384];
  ssize_t n;
  do {
    n = ::recv(fd_.get(), buf, sizeof buf, 0);
  } while (n < 0 && errno == EINTR);
  // Zero means that the client closed its end. EAGAIN only means that nothing has arrived, and is
  // no failure.
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
    Fail();
    *closed = true;
    return keys;
  }
  if (n > 0) reader_.Feed(std::string_view(buf, static_cast<size_t>(n)));
  FrameType type;
  std::string payload;
  while (!detached_ && reader_.Next(&type, &payload)) {
    switch (type) {
      case FrameType::kKeys:
        keys += payload;
        break;
      case FrameType::kSize:
        // Parsed into locals, so a malformed payload leaves the size alone. Going from 80x24 to
        // 80x25 sets resized_; a repeated 80x25 does not.
        if (int c, r; ParseSize(payload, &c, &r) && (c != cols_ || r != rows_)) {
          cols_ = c;
          rows_ = r;
          resized_ = true;
        }
        break;
      case FrameType::kDetach:
        detached_ = true;
        break;
      case FrameType::kWantLines:
        // Once the lines are flowing, a repeated request is ignored, or the whole chat would be
        // sent again.
        if (!wants_lines_) lines_asked_ = true;
        break;
      case FrameType::kTake:
        take_ = true;
        break;
      default:
        break;  // a later version's frame
    }
  }
  // Keys typed before the detach key still count.
  if (detached_) *closed = true;
  return keys;
}

void ConsoleEndpoint::Queue(FrameType type, std::string_view payload) {
  if (failed_ || !fd_.valid()) return;
  // The body runs at least once, so an empty payload still makes a frame, as End needs for an
  // empty reason. One byte over kMaxFramePayload makes two frames.
  do {
    const std::string_view part = payload.substr(0, kMaxFramePayload);
    payload.remove_prefix(part.size());
    // The client is far behind: what waits is stale, and so is the rest.
    // Chat events may have gone with it; they come again as a whole.
    if (!out_.Append(Frame(type, part))) {
      if (wants_lines_) lines_lost_ = true;
      return;
    }
  } while (!payload.empty());
  Drain();
}

void ConsoleEndpoint::Write(std::string_view bytes) {
  // Without this test, Queue would send an empty output frame.
  if (!bytes.empty()) Queue(FrameType::kOutput, bytes);
}

void ConsoleEndpoint::Drain() {
  if (!failed_ && !out_.Drain(fd_.get())) Fail();  // the next read reports it
}

bool ConsoleEndpoint::TakeDropped() { return out_.TakeDropped(); }

bool ConsoleEndpoint::TakeResized() {
  const bool r = resized_;
  resized_ = false;
  return r;
}

bool ConsoleEndpoint::TakeTakeRequest() {
  const bool t = take_;
  take_ = false;
  return t;
}

void ConsoleEndpoint::Role(bool typist) {
  // A take the typist sent meant nothing; it must not act once it watches.
  take_ = false;
  Queue(FrameType::kRole, typist ? kRoleTypist : kRoleWatcher);
}

void ConsoleEndpoint::Tone(int hz, int ms) { Queue(FrameType::kTone, FormatTone(hz, ms)); }

ConsoleEndpoint::LinesDue ConsoleEndpoint::TakeLinesDue() {
  if (lines_asked_) {
    lines_asked_ = false;
    return LinesDue::kFirst;
  }
  // Waiting for room keeps the resent chat from being dropped in its turn. lines_lost_ is not
  // cleared here, so kAgain comes back on later calls until StartLines().
  if (lines_lost_ && !failed_ && out_.size() <= kLinesAgainRoom) return LinesDue::kAgain;
  return LinesDue::kNone;
}

void ConsoleEndpoint::ChatLine(const ChatEvent& event) {
  // After a loss nothing is queued, as later events would follow a gap the client cannot see.
  if (wants_lines_ && !lines_lost_) Queue(FrameType::kChatLine, FormatChatEvent(event, charset_));
}

void ConsoleEndpoint::End(std::string_view why, int ms) {
  // A second End does nothing, because the first one resets fd_.
  if (!fd_.valid()) return;
  Queue(FrameType::kEnd, why);
  // Queue may already have failed while sending, and then there is nothing left to wait for.
  if (!failed_ && !out_.DrainFor(fd_.get(), ms, ms)) Fail();
  ::shutdown(fd_.get(), SHUT_RDWR);
  fd_.reset();
}

}  // namespace kit
