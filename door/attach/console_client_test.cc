// The client engines fed as a socket would feed them: each stream whole, cut
// at every position and byte by byte must give the same events.
#include "door/attach/console_client.h"

#include <gtest/gtest.h>

#include <vector>

namespace kit {
namespace {

using Kind = ConsoleEvent::Kind;

// Gives the event an empty chat line. Events are compared field by field, so a stray text or tone
// left in an event fails the case.
ConsoleEvent Ev(Kind kind, std::string text = "", int hz = 0, int ms = 0) {
  return ConsoleEvent{kind, std::move(text), hz, ms, {}};
}

// The parameters put text before cells, the ChatEvent initializer puts cells before text. Only the
// replace case below needs cells, so it comes last here with a default.
ConsoleEvent Line(ChatEvent::Kind kind, ChatEvent::Speaker speaker, std::string text = "",
                  int cells = 0) {
  return ConsoleEvent{Kind::kChatLine, "", 0, 0, {kind, speaker, cells, std::move(text)}};
}

// Drains the client as a caller does after a Feed. Reusing e is fine because Next resets it at the
// start of each call.
std::vector<ConsoleEvent> Take(ConsoleClient& c) {
  std::vector<ConsoleEvent> got;
  ConsoleEvent e;
  while (c.Next(&e)) got.push_back(e);
  return got;
}

// Every way to cut `stream` in two, and one byte at a time.
std::vector<std::vector<std::string_view>> Cuts(std::string_view stream) {
  // The pieces are views into stream, so the string behind it must outlive the result. It must
  // also hold at least one byte: an empty stream would make the last cut a list without pieces,
  // and the tests call front() on it.
  std::vector<std::vector<std::string_view>> cuts;
  // at runs up to and including the size, so the first and last cut have an empty piece, which
  // must change nothing. "abc" gives four cuts in two and one of three single bytes.
  for (size_t at = 0; at <= stream.size(); ++at)
    cuts.push_back({stream.substr(0, at), stream.substr(at)});
  std::vector<std::string_view> bytes;
  for (size_t i = 0; i < stream.size(); ++i) bytes.push_back(stream.substr(i, 1));
  cuts.push_back(bytes);
  return cuts;
}

// Runs each stream through each cut and expects the same list of events. This covers the points
// where state has to survive between two Feeds: inside the answer line, between CR and LF, and
// inside a frame.
TEST(ConsoleClient, EventsDoNotDependOnHowTheBytesAreCut) {
  // One byte over the limit and no newline: the shortest input that must be refused without
  // waiting for the line end.
  const std::string too_long(kMaxLine + 1, 'x');
  // want is the complete list, so an event too many fails as well as a missing one. The two-byte
  // output is built with its length because its first byte is a NUL, which would end a plain
  // literal. In the chat case "RC2 Gute Nacht" is a replace by the caller with cells 2 and the
  // text "Gute Nacht", while "ZC?" and "BC" must yield nothing.
  const struct {
    const char* what;
    std::string stream;
    std::vector<ConsoleEvent> want;
  } cases[] = {
      {"a session",
       "OK\n" + Frame(FrameType::kOutput, "\x1b[2Jhallo") + Frame(FrameType::kTone, "440 200") +
           Frame(FrameType::kOutput, std::string("\0\n", 2)) + Frame(FrameType::kTone, "0 0") +
           Frame(FrameType::kEnd, "another console took over") +
           Frame(FrameType::kOutput, "after the end"),
       {Ev(Kind::kAnswered), Ev(Kind::kOutput, "\x1b[2Jhallo"), Ev(Kind::kTone, "", 440, 200),
        Ev(Kind::kOutput, std::string("\0\n", 2)), Ev(Kind::kTone, "", 0, 0),
        Ev(Kind::kEnd, "another console took over")}},
      {"a refusal, and what follows it is nothing",
       "REFUSED you may not attach\n" + Frame(FrameType::kOutput, "x"),
       {Ev(Kind::kRefused, "refused: you may not attach")}},
      {"a line end with CR",
       "OK\r\n" + Frame(FrameType::kEnd, "bye"),
       {Ev(Kind::kAnswered), Ev(Kind::kEnd, "bye")}},
      {"another program's answer",
       "HTTP/1.1 400 Bad Request\r\n\r\n",
       {Ev(Kind::kRefused, "the door's answer is not understood")}},
      {"an answer longer than any line",
       too_long,
       {Ev(Kind::kRefused, "the door's answer is not understood")}},
      {"frames of a later version and a bad tone are passed over",
       "OK\n" + Frame(static_cast<FrameType>('?'), "later") + Frame(FrameType::kTone, "loud") +
           Frame(FrameType::kKeys, "for the door") + Frame(FrameType::kOutput, "a"),
       {Ev(Kind::kAnswered), Ev(Kind::kOutput, "a")}},
      {"the chat as lines, and a chat frame this version does not know passed over",
       "OK\n" + Frame(FrameType::kChatLine, "WCErika") + Frame(FrameType::kChatLine, "KCa") +
           Frame(FrameType::kChatLine, "ZC?") + Frame(FrameType::kChatLine, "RC2 Gute Nacht") +
           Frame(FrameType::kChatLine, "BC") + Frame(FrameType::kChatLine, "E-"),
       {Ev(Kind::kAnswered), Line(ChatEvent::Kind::kName, ChatEvent::Speaker::kCaller, "Erika"),
        Line(ChatEvent::Kind::kKeys, ChatEvent::Speaker::kCaller, "a"),
        Line(ChatEvent::Kind::kReplace, ChatEvent::Speaker::kCaller, "Gute Nacht", 2),
        Line(ChatEvent::Kind::kEnd, ChatEvent::Speaker::kNobody)}},
      {"roles as the door tells them; a role of no known name is passed over",
       "OK\n" + Frame(FrameType::kRole, "watcher") + Frame(FrameType::kRole, "boss") +
           Frame(FrameType::kRole, "typist"),
       {Ev(Kind::kAnswered), Ev(Kind::kRole, "watcher"), Ev(Kind::kRole, "typist")}},
      {"a frame not yet whole waits",
       "OK\n" + Frame(FrameType::kOutput, "abc").substr(0, 4),
       {Ev(Kind::kAnswered)}},
  };
  for (const auto& c : cases) {
    for (const auto& cut : Cuts(c.stream)) {
      // A new client for each cut, since the phase and the half-read line stay in the object.
      ConsoleClient client(ConsoleHello{});
      std::vector<ConsoleEvent> got;
      for (std::string_view part : cut) {
        client.Feed(part);
        // Draining after each piece, not once at the end, also runs Next while a line or frame is
        // incomplete, where it must return false and lose nothing.
        for (ConsoleEvent& e : Take(client)) got.push_back(std::move(e));
      }
      // For a cut in two, the size of the first piece is the position of the cut. ASSERT ends the
      // test at the first mismatch, so one fault does not repeat for the remaining cuts.
      ASSERT_EQ(got, c.want) << c.what << ", cut in " << cut.size() << " at " << cut.front().size();
    }
  }
}

// What the door reads of the client's bytes: the keys, and whether a detach
// came (and nothing after it).
struct AtDoor {
  std::string keys;
  int detaches = 0;
  // Set by a frame of whatever type behind a detach, so a second detach sets it too.
  bool after_detach = false;
  // Comes last so that cases about the detach alone can give three values and leave this at 0.
  int takes = 0;
  bool operator==(const AtDoor&) const = default;
};

// Reads frames as the door would. Payloads of key frames are joined, so the result does not depend
// on how many frames carried the keys. The hello must not be in bytes, as it is a line and not a
// frame.
AtDoor Read(std::string_view bytes) {
  AtDoor d;
  FrameReader r;
  r.Feed(bytes);
  FrameType type;
  std::string payload;
  while (r.Next(&type, &payload)) {
    // Stands before the count below, so the first detach does not mark itself as coming after one.
    if (d.detaches > 0) d.after_detach = true;
    if (type == FrameType::kKeys) d.keys += payload;
    if (type == FrameType::kDetach) ++d.detaches;
    if (type == FrameType::kTake) ++d.takes;
  }
  return d;
}

// One client gets all pieces of a cut, so the detach has to be remembered across calls: after "ab"
// with the detach key in one call, "cd" in the next must return nothing.
TEST(ConsoleClient, TheDetachKeyEndsTheKeysWhereverTheReadsCutThem) {
  // The literals are split after \x1D because a hex escape takes in all hex digits that follow:
  // the c and d of "cd" and the a and f of "after" would become part of the number.
  const struct {
    std::string typed;
    AtDoor want;
  } cases[] = {
      {"abc", {"abc", 0, false}},
      {"ab\x1D"
       "cd",
       {"ab", 1, false}},
      {"\x1D"
       "after",
       {"", 1, false}},
      {"\x1b[A\x1D\x1D", {"\x1b[A", 1, false}},
  };
  for (const auto& c : cases) {
    for (const auto& cut : Cuts(c.typed)) {
      ConsoleClient client(ConsoleHello{});
      std::string sent;
      for (std::string_view part : cut) sent += client.Keys(part);
      ASSERT_EQ(Read(sent), c.want) << c.typed.size() << " cut at " << cut.front().size();
      EXPECT_EQ(client.detaching(), c.want.detaches == 1);
    }
  }
  // More keys than one frame holds go in several.
  const std::string big(kMaxFramePayload + 10, 'k');
  // kMaxFramePayload + 10 keys go as one full frame and one of 10, then the detach. Read joins the
  // two, so big must come back whole.
  ConsoleClient client(ConsoleHello{});
  EXPECT_EQ(Read(client.Keys(big + "\x1D")), (AtDoor{big, 1, false}));
}

// Only a client made with `lines` asks for them; the door reads the ask as
// the session's first frame, and any other client's hello is today's line.
TEST(ConsoleClient, AClientAsksForTheChatAsLinesOnlyWhenMadeSo) {
  EXPECT_EQ(ConsoleClient(ConsoleHello{}).Hello(), FormatHello(ConsoleHello{}));
  const std::string asks = ConsoleClient(ConsoleHello{}, true).Hello();
  const std::string hello = FormatHello(ConsoleHello{});
  ASSERT_TRUE(asks.starts_with(hello));
  FrameReader r;
  // The hello line is cut off first, because FrameReader takes frames only.
  r.Feed(asks.substr(hello.size()));
  FrameType type;
  std::string payload;
  ASSERT_TRUE(r.Next(&type, &payload));
  EXPECT_EQ(type, FrameType::kWantLines);
  EXPECT_EQ(payload, "");
  EXPECT_FALSE(r.Next(&type, &payload));
}

// While the door says the console watches, its keys stay home but for the
// take and the detach; once it types, the take key is a key like any.
TEST(ConsoleClient, AWatchersKeysAreTheTakeAndTheDetach) {
  // Keys looks only for whether the take key is there, so two of them in one call ask once. In
  // "a\x1D\x14" the take stands behind the detach key and is dropped with the rest. After
  // "watcher", "typist" the last role counts, and \x14 goes through as an ordinary key.
  const struct {
    std::vector<std::string> roles;  // the door's role frames, in order
    std::string typed;
    AtDoor want;
  } cases[] = {
      {{"watcher"}, "abc", {"", 0, false, 0}},
      {{"watcher"}, "ab\x14", {"", 0, false, 1}},
      {{"watcher"}, "\x14\x14x", {"", 0, false, 1}},
      {{"watcher"}, "a\x1D\x14", {"", 1, false, 0}},
      {{"watcher", "typist"}, "a\x14", {"a\x14", 0, false, 0}},
      {{}, "a\x14", {"a\x14", 0, false, 0}},  // an older door: all keys go
  };
  for (const auto& c : cases) {
    ConsoleClient client(ConsoleHello{});
    client.Feed("OK\n");
    for (const std::string& role : c.roles) client.Feed(Frame(FrameType::kRole, role));
    // The drain is what applies the roles. Without it watching() would still be false, and a
    // watcher's keys would go out as key frames.
    Take(client);
    EXPECT_EQ(client.watching(), !c.roles.empty() && c.roles.back() == "watcher");
    EXPECT_EQ(Read(client.Keys(c.typed)), c.want) << c.roles.size() << " " << c.typed;
  }
  ConsoleClient typist(ConsoleHello{});
  EXPECT_EQ(typist.Take(), "") << "only a watcher asks";
}

// A detach does not end the client: it must still be fed and drained until kEnd arrives. Output is
// swallowed in between, but tones are not, so the "0 0" that silences the tune gets through.
TEST(ConsoleClient, AfterTheDetachTheDoorsOutputIsNoLongerShownButItsEndIs) {
  ConsoleClient client(ConsoleHello{});
  client.Feed("OK\n" + Frame(FrameType::kOutput, "before"));
  EXPECT_EQ(Take(client), (std::vector{Ev(Kind::kAnswered), Ev(Kind::kOutput, "before")}));
  EXPECT_EQ(Read(client.Detach()).detaches, 1);
  EXPECT_EQ(client.Detach(), "");  // once
  // A resize of the terminal during the detach must not put a frame behind it.
  EXPECT_EQ(client.Resize(100, 30), "");
  client.Feed(Frame(FrameType::kOutput, "repaint") + Frame(FrameType::kTone, "0 0") +
              Frame(FrameType::kEnd, "detached"));
  // Ev(Kind::kTone) has hz and ms 0, which is the silence fed above.
  EXPECT_EQ(Take(client), (std::vector{Ev(Kind::kTone), Ev(Kind::kEnd, "detached")}));
  EXPECT_TRUE(client.ended());
}

// Starts from a watch request to show that the constructor turns it into an attach, while a spy
// request is kept.
TEST(ConsoleClient, HelloAsksForAnAttachAndSizesAreClipped) {
  ConsoleHello hello;
  hello.request = ConsoleHello::Request::kWatch;
  hello.charset = platform::Charset::kCp437;
  hello.cols = 132;
  hello.rows = 50;
  ConsoleClient client(hello);
  // Written out as literal text and not built with FormatHello, so a change to the line on the
  // wire fails here.
  EXPECT_EQ(client.Hello(), "KONVERSO-CONSOLE 1 attach cp437 132x50\n");
  hello.request = ConsoleHello::Request::kSpy;
  EXPECT_EQ(ConsoleClient(hello).Hello(), "KONVERSO-CONSOLE 1 spy cp437 132x50\n");
  FrameReader r;
  // 5000 columns are clipped to 999 and 0 rows are raised to 1.
  r.Feed(client.Resize(5000, 0));
  FrameType type;
  std::string payload;
  ASSERT_TRUE(r.Next(&type, &payload));
  EXPECT_EQ(type, FrameType::kSize);
  EXPECT_EQ(payload, "999x1");
}

// The entry must come out the same for each cut, and told() must turn true only once a whole first
// line is in. What Feed returns is ignored here, since it depends on the cut.
TEST(StatusWatch, LinesBecomeTheNodesEntryHoweverTheyAreCut) {
  ConsoleStatus paging;
  paging.node = 2;
  paging.state = ConsoleStatus::State::kPaging;
  paging.since = 1700000000;
  paging.caller = "J\x94rg";
  paging.reason = "help me";
  // Differs from paging in state and attached only, so the cases show which of the two lines was
  // the last to count.
  ConsoleStatus chat = paging;
  chat.state = ConsoleStatus::State::kChat;
  chat.attached = true;
  const auto Status = [](const ConsoleStatus& s) {
    DoorEntry e;
    e.node = 2;
    e.answered = true;
    e.status = s;
    return e;
  };
  // Leaves answered false and the status at its defaults, as after a first line that is no status.
  const auto Problem = [](bool refused, std::string why) {
    DoorEntry e;
    e.node = 2;
    e.refused = refused;
    e.problem = std::move(why);
    return e;
  };
  // In the second case the 25 bytes up to the x's push the line past kMaxLine, so it is dropped
  // and the paging status stays. In the third the chat line has no newline yet and must not count.
  // "STAT" alone leaves both the entry and told() untouched.
  const struct {
    const char* what;
    std::string stream;
    DoorEntry want;
    bool told;
  } cases[] = {
      {"each new line counts", FormatStatus(paging) + FormatStatus(chat), Status(chat), true},
      {"a line too long is dropped whole",
       FormatStatus(paging) + "STATUS node=2 state=chat " + std::string(kMaxLine, 'x') + "\n",
       Status(paging), true},
      {"a line not yet ended waits", FormatStatus(paging) + "STATUS node=2 state=chat",
       Status(paging), true},
      {"a refusal", "REFUSED not you\n", Problem(true, "refused: not you"), true},
      {"another program", "SSH-2.0-OpenSSH\r\n",
       Problem(false, "the door's answer is not understood"), true},
      {"nothing yet", "STAT", Problem(false, ""), false},
  };
  for (const auto& c : cases) {
    for (const auto& cut : Cuts(c.stream)) {
      StatusWatch watch(2, ConsoleHello::Request::kWatch);
      for (std::string_view part : cut) watch.Feed(part);
      ASSERT_EQ(watch.entry(), c.want) << c.what << " cut at " << cut.front().size();
      EXPECT_EQ(watch.told(), c.told) << c.what;
    }
  }
}

// The order of the feeds matters: the first status changes the entry, the same line again does
// not, and the refusal is ignored because a first line has already been taken.
TEST(StatusWatch, FeedSaysWhenTheEntryChangedAndALossIsAProblem) {
  StatusWatch watch(1, ConsoleHello::Request::kStatus);
  // Only the request is set by StatusWatch; the charset and size in this line are the defaults of
  // ConsoleHello.
  EXPECT_EQ(watch.Hello(), "KONVERSO-CONSOLE 1 status utf8 80x25\n");
  ConsoleStatus s;
  s.node = 1;
  EXPECT_TRUE(watch.Feed(FormatStatus(s)));
  EXPECT_FALSE(watch.Feed(FormatStatus(s)));  // the same again
  EXPECT_FALSE(watch.Feed("REFUSED later lines are no answer\n"));
  watch.Lost("the door closed the connection");
  EXPECT_FALSE(watch.entry().answered);
  EXPECT_EQ(watch.entry().problem, "the door closed the connection");
}

TEST(ShownText, ControlsAreMaskedAndCp437ShownInTheTerminalsCharset) {
  const std::string text = "J\x94rg \x1b[2J\x07";
  EXPECT_EQ(ShownText(text, platform::Charset::kUtf8).find('\x1b'), std::string::npos);
  // Byte 0x94 is o with umlaut in CP437, which is C3 B6 in UTF-8.
  EXPECT_NE(ShownText(text, platform::Charset::kUtf8).find("J\xC3\xB6rg"), std::string::npos);
  const std::string cp437 = ShownText(text, platform::Charset::kCp437);
  // 0x94 lies in 0x80 to 0x9F, which a terminal may take as control codes, so even the CP437 form
  // shows a plain o.
  EXPECT_EQ(cp437.substr(0, 4), "Jorg");  // no C1 byte: a look-alike
  // The cast is needed where char is signed: a byte from 0x80 up would be negative and fail the
  // comparison. int(c) prints the failing byte as a number.
  for (char c : cp437) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << int(c);
}

}  // namespace
}  // namespace kit
