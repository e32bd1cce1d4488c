// Random bytes from the other end of a node's console socket: a hello, a
// refusal or a status line parses to values in their ranges that read back
// the same when written again, an escaped field holds no blank or control byte and comes
// back whole, and frames come out alike however the bytes were split. The
// client engines, fed the same bytes, give the same events and entry
// however the bytes were split, the answer first and nothing after the end.
// An event of the chat as lines with any bytes as its text is written with
// no control byte in either charset and reads back as the same event.
// Seeds: testing/fuzz_seeds/console_*.bin
// Dictionary: testing/fuzz_dicts/console.dict
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/attach/console_client.h"
#include "door/attach/console_protocol.h"

namespace {

using Frames = std::vector<std::pair<kit::FrameType, std::string>>;

Frames ReadFrames(std::string_view bytes, size_t split) {
  kit::FrameReader reader;
  Frames frames;
  kit::FrameType type{};
  std::string payload;
  for (std::string_view part : {bytes.substr(0, split), bytes.substr(split)}) {
    reader.Feed(part);
    while (reader.Next(&type, &payload)) frames.emplace_back(type, payload);
  }
  return frames;
}

std::vector<kit::ConsoleEvent> ClientEvents(std::string_view bytes, size_t split) {
  kit::ConsoleClient client(kit::ConsoleHello{});
  std::vector<kit::ConsoleEvent> events;
  for (std::string_view part : {bytes.substr(0, split), bytes.substr(split)}) {
    client.Feed(part);
    kit::ConsoleEvent e;
    while (client.Next(&e)) events.push_back(e);
  }
  return events;
}

kit::DoorEntry WatchEntry(std::string_view bytes, size_t split) {
  kit::StatusWatch watch(1, kit::ConsoleHello::Request::kWatch);
  watch.Feed(bytes.substr(0, split));
  watch.Feed(bytes.substr(split));
  return watch.entry();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view line = bytes.substr(0, bytes.find('\n'));

  std::string why;
  if (const auto hello = kit::ParseHello(line, &why)) {
    if (hello->cols < 1 || hello->cols > 999 || hello->rows < 1 || hello->rows > 999) abort();
    const auto again = kit::ParseHello(kit::FormatHello(*hello), &why);
    if (!again || again->request != hello->request || again->charset != hello->charset ||
        again->cols != hello->cols || again->rows != hello->rows ||
        again->browser != hello->browser) {
      abort();
    }
  }
  // A refusal holds one line whatever its why, and reads back as it was
  // written (line ends but for the blanks they became).
  const std::string refusal = kit::FormatRefusal(line);
  if (refusal.find('\n') != refusal.size() - 1 || refusal.find('\r') != std::string::npos) abort();
  const auto told = kit::ParseRefusal(refusal);
  if (!told || told->size() != line.size() || told->find_first_of("\r\n") != std::string::npos)
    abort();
  if (const auto again = kit::ParseRefusal(line); again && again->find('\r') == std::string::npos) {
    if (kit::ParseRefusal(kit::FormatRefusal(*again)) != again) abort();
  }
  if (const auto status = kit::ParseStatus(line)) {
    if (kit::ParseStatus(kit::FormatStatus(*status)) != status) abort();
  }
  const std::string escaped = kit::EscapeField(bytes);
  for (char c : escaped) {
    if (c < '!' || c > '~') abort();
  }
  if (kit::UnescapeField(escaped) != bytes) abort();

  const Frames whole = ReadFrames(bytes, bytes.size());
  if (ReadFrames(bytes, data[0] % (bytes.size() + 1)) != whole) abort();
  size_t framed = 0;
  for (const auto& [type, payload] : whole) framed += 3 + payload.size();
  if (framed > bytes.size()) abort();

  using Kind = kit::ConsoleEvent::Kind;
  const size_t split = data[0] % (bytes.size() + 1);
  const std::vector<kit::ConsoleEvent> events = ClientEvents(bytes, bytes.size());
  if (ClientEvents(bytes, split) != events) abort();
  for (size_t i = 0; i < events.size(); ++i) {
    const bool answer = events[i].kind == Kind::kAnswered || events[i].kind == Kind::kRefused;
    if (answer != (i == 0)) abort();
    const bool last = events[i].kind == Kind::kRefused || events[i].kind == Kind::kEnd;
    if (last && i + 1 != events.size()) abort();
  }
  if (WatchEntry(bytes, split) != WatchEntry(bytes, bytes.size())) abort();

  kit::ChatEvent chat;
  const uint8_t pick = bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]);
  chat.kind = static_cast<kit::ChatEvent::Kind>("WKBNRMSEPOI"[pick % 11]);
  chat.speaker = static_cast<kit::ChatEvent::Speaker>("-SCF"[(pick / 11) % 4]);
  chat.cells = static_cast<int>(bytes.size());
  chat.text = bytes;
  for (const platform::Charset charset : {platform::Charset::kCp437, platform::Charset::kUtf8}) {
    const std::string payload = kit::FormatChatEvent(chat, charset);
    for (const char c : payload) {
      if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) abort();
    }
    const auto back = kit::ParseChatEvent(payload);
    if (!back || back->kind != chat.kind || back->speaker != chat.speaker) abort();
    using CK = kit::ChatEvent::Kind;
    const bool counts = chat.kind == CK::kBackspace || chat.kind == CK::kReplace;
    const bool bare = chat.kind == CK::kEnter || chat.kind == CK::kStart || chat.kind == CK::kEnd;
    if (back->cells != (counts ? chat.cells : 0)) abort();
    const std::string text =
        chat.kind == CK::kBackspace || bare ? std::string() : kit::ChatText(chat.text, charset);
    if (back->text != text) abort();
  }
  return 0;
}
