// What the chat as lines costs per key: a conversation of both sides typed
// at once into the stream, read by a plain-text caller's line and written
// as a console's frames, beside its floor, the same keys straight into
// the caller's line as a plain caller's chat went before there was a
// stream. In-process, no I/O: the figure is the stream's own work.
#include <chrono>
#include <cstdio>
#include <string>

#include "door/attach/console_protocol.h"
#include "door/kit/chat_stream.h"
#include "door/kit/plain_line.h"

namespace {

using Speaker = kit::ChatEvent::Speaker;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 2000;
const std::string kSysop = "moin erika kannst du es zuruecksetzen oder soll ich das machen\r";
const std::string kCaller = "hallo sysop mein upload haengt seit gestern bei neunzig prozent\r";

// ns per key of `type`, which types the conversation once.
template <typename F>
double PerKey(F type) {
  const auto start = Clock::now();
  for (int r = 0; r < kRounds; ++r) type(r);
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  return ns / (static_cast<double>(kRounds) * static_cast<double>(kSysop.size() + kCaller.size()));
}

}  // namespace

int main() {
  size_t sink = 0;
  kit::PlainLine floor_line(platform::Charset::kUtf8);
  const double floor = PerKey([&](int) {
    for (size_t i = 0; i < kSysop.size(); ++i) {
      sink += floor_line.Key(1, "Sysop", static_cast<uint8_t>(kSysop[i])).size();
      sink += floor_line.Key(2, "Erika", static_cast<uint8_t>(kCaller[i])).size();
    }
  });

  kit::PlainLine line(platform::Charset::kUtf8);
  kit::ChatStream stream([&](const kit::ChatEvent& e) {
    sink += line.Read(e).size();
    sink += kit::Frame(kit::FrameType::kChatLine, kit::FormatChatEvent(e, platform::Charset::kUtf8))
                .size();
  });
  const double with_stream = PerKey([&](int r) {
    const int64_t t = int64_t{r} * 10000;
    for (size_t i = 0; i < kSysop.size(); ++i) {
      stream.Key(t + static_cast<int64_t>(i), Speaker::kSysop, "Sysop",
                 static_cast<uint8_t>(kSysop[i]));
      stream.Key(t + static_cast<int64_t>(i), Speaker::kCaller, "Erika",
                 static_cast<uint8_t>(kCaller[i]));
    }
    stream.Expire(t + 5000);
  });
  std::printf(
      "the chat as lines, both sides typing at once, per key: %.0f ns (the plain caller's "
      "line and a console's frame)\n  floor %.0f ns (the keys straight into the caller's line, "
      "words split), %.2f times\n",
      with_stream, floor, with_stream / floor);
  return sink == 0 ? 1 : 0;
}
