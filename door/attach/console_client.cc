/*
 * Turns bytes from a door into events or a node's entry, and typed keys into frames. In
 * ConsoleClient, Feed collects the answer line and passes the rest to the frame reader, while Next
 * moves the phase from answer to session to ended as it hands out events. A caller therefore
 * drains Next after a Feed, also because role frames take effect only there and decide what Keys
 * sends. Once detaching_ is set, the methods that make frames return nothing. StatusWatch cuts its
 * input into lines and lets each one update a single entry.
 */
#include "door/attach/console_client.h"

#include <algorithm>

#include "platform/cp437.h"

namespace kit {
namespace {

constexpr std::string_view kOk = "OK";

// Takes off one CR, so "OK\r\n" and "OK\n" give the same answer line.
std::string_view Chomp(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// What an answer that is not the one asked for tells the sysop.
std::string WhyNot(std::string_view line) {
  if (const std::optional<std::string> why = ParseRefusal(line)) return "refused: " + *why;
  return "the door's answer is not understood";
}

}  // namespace

ConsoleClient::ConsoleClient(const ConsoleHello& hello, bool lines) {
  ConsoleHello attach = hello;
  if (attach.request != ConsoleHello::Request::kSpy)
    attach.request = ConsoleHello::Request::kAttach;
  hello_ = FormatHello(attach);
  // Frames behind the hello belong to the session; a door that does not
  // know this one skips it.
  if (lines) hello_ += Frame(FrameType::kWantLines, {});
}

void ConsoleClient::Feed(std::string_view bytes) {
  if (phase_ == Phase::kEnded) return;
  if (phase_ == Phase::kAnswer && !have_line_) {
    const size_t eol = bytes.find('\n');
    const std::string_view part = bytes.substr(0, eol);
    // One byte past the longest line is enough to know it is too long.
    line_.append(part.substr(0, kMaxLine + 1 - std::min(line_.size(), kMaxLine + 1)));
    if (eol == std::string_view::npos) return;
    have_line_ = true;
    bytes.remove_prefix(eol + 1);
  }
  // Frames may arrive in the same read as the answer. They go to the reader at once, though Next
  // hands none out until it has accepted the answer.
  frames_.Feed(bytes);
}

bool ConsoleClient::Next(ConsoleEvent* event) {
  *event = ConsoleEvent{};
  if (phase_ == Phase::kAnswer) {
    // Without a line end this waits only while the line can still fit. At kMaxLine + 1 bytes the
    // answer is refused, so a peer that sends no newline cannot keep the client waiting.
    if (!have_line_ && line_.size() <= kMaxLine) return false;
    const std::string_view line = Chomp(line_);
    if (have_line_ && line.size() <= kMaxLine && line == kOk) {
      phase_ = Phase::kSession;
      event->kind = ConsoleEvent::Kind::kAnswered;
      return true;
    }
    phase_ = Phase::kEnded;
    event->kind = ConsoleEvent::Kind::kRefused;
    event->text = have_line_ ? WhyNot(line) : "the door's answer is not understood";
    return true;
  }
  if (phase_ == Phase::kEnded) return false;
  FrameType type;
  std::string payload;
  // A break below leaves only the switch, so a frame that is passed over leads on to the next one.
  // False is returned only when the reader has no whole frame left.
  while (frames_.Next(&type, &payload)) {
    switch (type) {
      case FrameType::kOutput:
        if (detaching_) break;  // the sysop has gone
        event->kind = ConsoleEvent::Kind::kOutput;
        event->text = std::move(payload);
        return true;
      case FrameType::kTone:
        if (!ParseTone(payload, &event->hz, &event->ms)) break;
        event->kind = ConsoleEvent::Kind::kTone;
        return true;
      case FrameType::kChatLine: {
        std::optional<ChatEvent> line = ParseChatEvent(payload);
        if (!line) break;
        event->kind = ConsoleEvent::Kind::kChatLine;
        event->line = std::move(*line);
        return true;
      }
      case FrameType::kRole:
        if (payload != kRoleTypist && payload != kRoleWatcher) break;
        // Changes here and not in Feed: until the caller has drained this event, Keys still goes
        // by the old role.
        watching_ = payload == kRoleWatcher;
        event->kind = ConsoleEvent::Kind::kRole;
        event->text = std::move(payload);
        return true;
      case FrameType::kEnd:
        phase_ = Phase::kEnded;
        event->kind = ConsoleEvent::Kind::kEnd;
        event->text = std::move(payload);
        return true;
      default:
        break;  // a later version's frame, or one for the door
    }
  }
  return false;
}

std::string ConsoleClient::Keys(std::string_view typed) {
  if (detaching_ || phase_ == Phase::kEnded) return "";
  // For "ab", the detach key, "cd": at is 2, keys is "ab", and "cd" is dropped. Without the key,
  // at is npos and keys is all of typed.
  const size_t at = typed.find(kDetachKey);
  std::string_view keys = typed.substr(0, at);
  std::string out;
  if (watching_) {
    // A watcher's keys would be dropped by the door: only the take goes.
    if (keys.find(kTakeKey) != std::string_view::npos) out += Take();
  } else {
    while (!keys.empty()) {
      const std::string_view part = keys.substr(0, kMaxFramePayload);
      out += Frame(FrameType::kKeys, part);
      keys.remove_prefix(part.size());
    }
  }
  // Must come last: Detach sets detaching_, after which Take would return nothing.
  if (at != std::string_view::npos) out += Detach();
  return out;
}

std::string ConsoleClient::Take() {
  if (!watching_ || detaching_ || phase_ == Phase::kEnded) return "";
  return Frame(FrameType::kTake, "");
}

std::string ConsoleClient::Detach() {
  if (detaching_ || phase_ == Phase::kEnded) return "";
  detaching_ = true;
  return Frame(FrameType::kDetach, "");
}

std::string ConsoleClient::Resize(int cols, int rows) {
  if (detaching_ || phase_ == Phase::kEnded) return "";
  return Frame(FrameType::kSize, std::to_string(std::clamp(cols, 1, 999)) + "x" +
                                     std::to_string(std::clamp(rows, 1, 999)));
}

StatusWatch::StatusWatch(int node, ConsoleHello::Request request) {
  ConsoleHello hello;
  hello.request = request;
  hello_ = FormatHello(hello);
  entry_.node = node;
}

bool StatusWatch::Feed(std::string_view bytes) {
  bool changed = false;
  for (char c : bytes) {
    if (c != '\n') {
      // A line longer than any the door writes is no status: it is dropped
      // whole (one byte past the longest marks it).
      if (line_.size() <= kMaxLine) line_ += c;
      continue;
    }
    // |= does not short-circuit, so Line still runs for later lines when an earlier one has
    // already changed the entry.
    if (line_.size() <= kMaxLine) changed |= Line(Chomp(line_));
    line_.clear();
  }
  return changed;
}

bool StatusWatch::Line(std::string_view line) {
  const DoorEntry before = entry_;
  // A status updates the entry whenever it comes. Another line counts only as the very first one;
  // later it leaves the last status standing.
  if (const std::optional<ConsoleStatus> status = ParseStatus(line)) {
    entry_.answered = true;
    entry_.refused = false;
    entry_.problem.clear();
    entry_.status = *status;
  } else if (!told_) {
    entry_.answered = false;
    entry_.refused = ParseRefusal(line).has_value();
    entry_.problem = WhyNot(line);
  }
  told_ = true;
  return !(entry_ == before);
}

void StatusWatch::Lost(std::string why) {
  // Only these two fields change: the last status stays in the entry, and a later status line
  // clears the problem again.
  entry_.answered = false;
  entry_.problem = std::move(why);
}

std::string ShownText(std::string_view cp437, platform::Charset charset) {
  // Masking comes before either conversion, while each character is still one CP437 byte.
  std::string text = platform::MaskControls(std::string(cp437));
  if (charset == platform::Charset::kUtf8) return platform::Cp437ToUtf8(text);
  // The cast to uint8_t keeps bytes from 0x80 up from going in as negative numbers where char is
  // signed.
  for (char& c : text) c = static_cast<char>(platform::Cp437NoC1Byte(static_cast<uint8_t>(c)));
  return text;
}

}  // namespace kit
