// The attached console's endpoint on a real socket pair: keys, size and
// detach from the client; output, tones and the end as whole frames, also
// when a client that does not read makes the door drop output.
#include "door/attach/console_endpoint.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace kit {
namespace {

struct Pair {
  int door = -1, client = -1;
  Pair() {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    door = sv[0];
    client = sv[1];
  }
  ~Pair() { ::close(client); }
  void Send(std::string_view b) const { (void)!::send(client, b.data(), b.size(), MSG_NOSIGNAL); }
  // Every frame the client gets until the door closes or `ms` of quiet.
  std::vector<std::pair<FrameType, std::string>> Frames(int ms = 200) const {
    FrameReader r;
    std::vector<std::pair<FrameType, std::string>> out;
    char buf[65536];
    pollfd p{client, POLLIN, 0};
    while (::poll(&p, 1, ms) > 0) {
      const ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) break;
      r.Feed(std::string_view(buf, static_cast<size_t>(n)));
      FrameType t;
      std::string payload;
      while (r.Next(&t, &payload)) out.emplace_back(t, payload);
    }
    return out;
  }
};

ConsoleHello Hello() {
  ConsoleHello h;
  h.charset = platform::Charset::kCp437;
  h.cols = 80;
  h.rows = 27;
  return h;
}

TEST(ConsoleEndpoint, KeysSizeAndDetachFromTheClient) {
  Pair p;
  ConsoleEndpoint ep(platform::UniqueFd(p.door), Hello(), 1000);
  EXPECT_EQ(ep.charset(), platform::Charset::kCp437);
  EXPECT_EQ(ep.rows(), 27);
  bool closed = true;
  // Key bytes of every value, the detach key's byte among them: only the
  // client decides what detaches, by its frame.
  const std::string all = std::string("\x1d\0\xff\x1b[A", 6);
  p.Send(Frame(FrameType::kKeys, all) + Frame(FrameType::kSize, "132x50") +
         Frame(FrameType::kSize, "bad") + Frame(static_cast<FrameType>('?'), "later"));
  EXPECT_EQ(ep.Read(&closed), all);
  EXPECT_FALSE(closed);
  EXPECT_EQ(ep.cols(), 132);
  EXPECT_EQ(ep.rows(), 50);
  EXPECT_TRUE(ep.TakeResized());
  EXPECT_FALSE(ep.TakeResized());
  p.Send(Frame(FrameType::kSize, "132x50"));  // the same size again is no change
  ep.Read(&closed);
  EXPECT_FALSE(ep.TakeResized());

  p.Send(Frame(FrameType::kKeys, "x") + Frame(FrameType::kDetach, "") +
         Frame(FrameType::kKeys, "after"));
  EXPECT_EQ(ep.Read(&closed), "x");
  EXPECT_TRUE(closed);
  EXPECT_TRUE(ep.detached());
}

TEST(ConsoleEndpoint, AClientThatGoesAwayIsClosedNotDetached) {
  Pair p;
  ConsoleEndpoint ep(platform::UniqueFd(p.door), Hello(), 1000);
  ::shutdown(p.client, SHUT_WR);
  bool closed = false;
  ep.Read(&closed);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(ep.detached());
}

TEST(ConsoleEndpoint, OutputTonesAndTheEndArriveAsFrames) {
  Pair p;
  ConsoleEndpoint ep(platform::UniqueFd(p.door), Hello(), 1000);
  ep.Write("\x1b[2Jhallo");
  ep.Tone(440, 200);
  ep.Write(std::string(40000, 'x'));
  ep.End("another console took over", 100);
  const auto frames = p.Frames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0], std::make_pair(FrameType::kOutput, std::string("\x1b[2Jhallo")));
  EXPECT_EQ(frames[1], std::make_pair(FrameType::kTone, std::string("440 200")));
  EXPECT_EQ(frames[2].second.size(), 40000u);
  EXPECT_EQ(frames[3], std::make_pair(FrameType::kEnd, std::string("another console took over")));
}

TEST(ConsoleEndpoint, AClientFarBehindLosesWholeFramesOnly) {
  Pair p;
  int small = 4096;
  ::setsockopt(p.door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ConsoleEndpoint ep(platform::UniqueFd(p.door), Hello(), 1000);
  // Odd sizes, so that the socket stops in the middle of a frame.
  bool dropped = false;
  for (int i = 0; i < 400 && !dropped; ++i) {
    ep.Write(std::string(1001 + i, static_cast<char>('a' + i % 26)));
    dropped = ep.TakeDropped();
  }
  ASSERT_TRUE(dropped);
  ep.Write("after the drop");
  // The client reads it all now: every frame is whole and of one letter,
  // and the stream goes on after the drop.
  std::vector<std::pair<FrameType, std::string>> frames;
  std::thread client([&] { frames = p.Frames(2000); });
  ep.End("the door ended", 2000);
  client.join();
  ASSERT_GE(frames.size(), 3u);
  for (size_t i = 0; i + 2 < frames.size(); ++i) {
    ASSERT_EQ(frames[i].first, FrameType::kOutput);
    EXPECT_EQ(frames[i].second.find_first_not_of(frames[i].second[0]), std::string::npos) << i;
  }
  EXPECT_EQ(frames[frames.size() - 2],
            std::make_pair(FrameType::kOutput, std::string("after the drop")));
  EXPECT_EQ(frames.back().first, FrameType::kEnd);
}

// The chat as lines reaches only a client that asked for it, once its owner
// has sent the chat so far (StartLines); one that did not ask gets the very
// bytes it got before there were lines.
TEST(ConsoleEndpoint, TheChatAsLinesOnlyForAClientThatAskedForIt) {
  ChatEvent letter{ChatEvent::Kind::kKeys, ChatEvent::Speaker::kCaller, 0, "\x84"};
  for (const bool asks : {false, true}) {
    Pair p;
    ConsoleEndpoint ep(platform::UniqueFd(p.door), Hello(), 1000);
    if (asks) p.Send(Frame(FrameType::kWantLines, ""));
    // A frame this version does not know is passed over.
    p.Send(Frame(static_cast<FrameType>('?'), "later") + Frame(FrameType::kKeys, "a"));
    bool closed = true, asked = false;
    for (int i = 0; i < 50 && asked != asks; ++i) {
      ep.Read(&closed);
      asked = ep.TakeLinesDue() == ConsoleEndpoint::LinesDue::kFirst;
      ::poll(nullptr, 0, 5);
    }
    EXPECT_EQ(asked, asks);
    EXPECT_EQ(ep.TakeLinesDue(), ConsoleEndpoint::LinesDue::kNone);  // once
    // Nothing passes before the owner starts the lines.
    ep.ChatLine(letter);
    if (asked) ep.StartLines();
    EXPECT_EQ(ep.wants_lines(), asks);
    ep.Write("screen");
    ep.ChatLine(letter);
    ep.Tone(440, 100);
    ep.ChatLine({ChatEvent::Kind::kEnd, ChatEvent::Speaker::kNobody, 0, ""});
    ep.End("the door ended", 200);
    std::string bytes;
    char buf[4096];
    for (ssize_t n; (n = ::recv(p.client, buf, sizeof buf, 0)) > 0;)
      bytes.append(buf, static_cast<size_t>(n));
    const std::string today = Frame(FrameType::kOutput, "screen") +
                              Frame(FrameType::kTone, "440 100") +
                              Frame(FrameType::kEnd, "the door ended");
    if (!asks) {
      EXPECT_EQ(bytes, today);
    } else {
      EXPECT_EQ(bytes, Frame(FrameType::kOutput, "screen") + Frame(FrameType::kChatLine, "KC\x84") +
                           Frame(FrameType::kTone, "440 100") + Frame(FrameType::kChatLine, "E-") +
                           Frame(FrameType::kEnd, "the door ended"));
    }
  }
}

// Chat events lost in a drop are not made up for one by one: from the drop
// on none goes out, and the owner is told, once, to send the chat so far
// anew (at once here: what waited went with the drop); then they flow.
TEST(ConsoleEndpoint, AClientThatLostChatLinesIsOwedTheChatAgain) {
  Pair p;
  int small = 4096;
  ::setsockopt(p.door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ConsoleEndpoint ep(platform::UniqueFd(p.door), Hello(), 1000);
  p.Send(Frame(FrameType::kWantLines, ""));
  bool closed = false;
  for (int i = 0; i < 50 && ep.TakeLinesDue() != ConsoleEndpoint::LinesDue::kFirst; ++i) {
    ep.Read(&closed);
    ::poll(nullptr, 0, 5);
  }
  ep.StartLines();
  const ChatEvent letter{ChatEvent::Kind::kKeys, ChatEvent::Speaker::kCaller, 0, "a"};
  bool dropped = false;
  for (int i = 0; i < 20000 && !dropped; ++i) {
    ep.ChatLine(letter);
    dropped = ep.TakeDropped();
  }
  ASSERT_TRUE(dropped);
  const size_t pending = ep.Pending();
  ep.ChatLine({ChatEvent::Kind::kKeys, ChatEvent::Speaker::kCaller, 0, "lost"});
  EXPECT_EQ(ep.Pending(), pending) << "nothing goes out until the chat comes again";
  EXPECT_EQ(ep.TakeLinesDue(), ConsoleEndpoint::LinesDue::kAgain);
  std::vector<std::pair<FrameType, std::string>> frames;
  ep.StartLines();
  EXPECT_EQ(ep.TakeLinesDue(), ConsoleEndpoint::LinesDue::kNone);
  ep.ChatLine({ChatEvent::Kind::kAgain, ChatEvent::Speaker::kNobody, 0, ""});
  ep.ChatLine({ChatEvent::Kind::kKeys, ChatEvent::Speaker::kCaller, 0, "next"});
  std::thread client([&] {
    const auto more = p.Frames(500);
    frames.insert(frames.end(), more.begin(), more.end());
  });
  ep.End("the door ended", 1000);
  client.join();
  ASSERT_GE(frames.size(), 3u);
  for (size_t i = 0; i + 3 < frames.size(); ++i)
    EXPECT_EQ(frames[i], std::make_pair(FrameType::kChatLine, std::string("KCa"))) << i;
  EXPECT_EQ(frames[frames.size() - 3], std::make_pair(FrameType::kChatLine, std::string("A-")));
  EXPECT_EQ(frames[frames.size() - 2], std::make_pair(FrameType::kChatLine, std::string("KCnext")));
  EXPECT_EQ(frames.back().first, FrameType::kEnd);
}

}  // namespace
}  // namespace kit
