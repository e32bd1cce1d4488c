// The console's wire protocol: hello and status lines both ways, hostile
// text in the fields, and frames however the bytes are split.
#include "door/attach/console_protocol.h"

#include <gtest/gtest.h>

namespace kit {
namespace {

TEST(ConsoleProtocol, HelloRoundTripsAndBadHellosSayWhy) {
  ConsoleHello h;
  h.request = ConsoleHello::Request::kWatch;
  h.charset = platform::Charset::kCp437;
  h.cols = 132;
  h.rows = 43;
  EXPECT_EQ(FormatHello(h), "KONVERSO-CONSOLE 1 watch cp437 132x43\n");
  std::string why;
  const auto back = ParseHello(FormatHello(h), &why);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->request, h.request);
  EXPECT_EQ(back->charset, h.charset);
  EXPECT_EQ(back->cols, 132);
  EXPECT_EQ(back->rows, 43);
  for (const auto request : {ConsoleHello::Request::kAttach, ConsoleHello::Request::kStatus,
                             ConsoleHello::Request::kSpy}) {
    h.request = request;
    EXPECT_EQ(ParseHello(FormatHello(h), &why)->request, request) << FormatHello(h);
  }
  // The web console names its paired browser; no other name is written.
  h.browser = "phone-1";
  EXPECT_EQ(FormatHello(h), "KONVERSO-CONSOLE 1 spy cp437 132x43 browser=phone-1\n");
  EXPECT_EQ(ParseHello(FormatHello(h), &why)->browser, "phone-1");
  h.browser = "two words";
  EXPECT_EQ(FormatHello(h), "KONVERSO-CONSOLE 1 spy cp437 132x43\n");

  const struct {
    const char* line;
    const char* why;
  } bad[] = {
      {"GET / HTTP/1.0\r\n", "use konverso --console"},
      {"KONVERSO-CONSOLE 2 attach utf8 80x25\n", "protocol 1"},
      {"KONVERSO-CONSOLE 1 steal utf8 80x25\n", "unknown request steal"},
      {"KONVERSO-CONSOLE 1 attach latin1 80x25\n", "unknown character set"},
      {"KONVERSO-CONSOLE 1 attach utf8 80x0\n", "bad terminal size"},
      {"KONVERSO-CONSOLE 1 attach utf8 80x25x3\n", "bad terminal size"},
      {"KONVERSO-CONSOLE 1 attach utf8\n", "protocol 1"},
      // A browser's name that could pass for anything else in the log.
      {"KONVERSO-CONSOLE 1 spy utf8 80x25 browser=\x1b[2J\n", "browser's name"},
      {"KONVERSO-CONSOLE 1 spy utf8 80x25 browser=\n", "browser's name"},
      {"KONVERSO-CONSOLE 1 spy utf8 80x25 user=root\n", "browser's name"},
      {"KONVERSO-CONSOLE 1 spy utf8 80x25 browser=a b\n", "protocol 1"},
  };
  for (const auto& c : bad) {
    why.clear();
    EXPECT_FALSE(ParseHello(c.line, &why)) << c.line;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.line << " -> " << why;
  }
}

TEST(ConsoleProtocol, StatusFieldsCarryAnyBytesAsPlainData) {
  ConsoleStatus s;
  s.node = 3;
  s.state = ConsoleStatus::State::kPaging;
  s.since = 1766586000;
  s.attached = true;
  s.caller = "Hans M\x81ller";
  // Blanks, a line end, an escape sequence and the escape character itself.
  s.reason = "$(touch /tmp/x); rm -rf ~ 100% \x1b[2J\r\nSTATUS node=9";
  s.typist = "anna (uid 1001) (browser \"phone\")";
  s.watchers = 2;
  const std::string line = FormatStatus(s);
  EXPECT_EQ(line.find_first_of("\x1b\r"), std::string::npos);
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(ParseStatus(line), s);
  EXPECT_TRUE(line.starts_with(
      "STATUS node=3 state=paging since=1766586000 console=attached caller=Hans%20M%81ller "
      "reason=$(touch%20/tmp/x);%20rm"))
      << line;

  // The longest caller, reason and typist still make one line a reader
  // takes; the typist's name gives way, never in the middle of an escape.
  s.caller = std::string(35, '\x81');
  s.reason = std::string(65, '\x84');
  s.typist = std::string(300, '\x99');
  const std::string longest = FormatStatus(s);
  EXPECT_LE(longest.size(), kMaxLine);
  const auto cut = ParseStatus(longest);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->reason, s.reason);
  EXPECT_GT(cut->typist.size(), 10u);
  EXPECT_EQ(cut->typist, std::string(cut->typist.size(), '\x99'));

  EXPECT_FALSE(ParseStatus("OK\n"));
  EXPECT_FALSE(ParseStatus("STATUS state=chat\n"));  // no node
  // A later version's fields are skipped; a broken escape stays as it came.
  const auto later = ParseStatus("STATUS node=1 colour=blue state=chat reason=50%2");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->state, ConsoleStatus::State::kChat);
  EXPECT_EQ(later->reason, "50%2");
}

TEST(ConsoleProtocol, ARefusalIsOneLineAndOnlyARefusalReadsAsOne) {
  EXPECT_EQ(FormatRefusal("anna (uid 1002) may not use the console of node 1"),
            "REFUSED anna (uid 1002) may not use the console of node 1\n");
  // A why with line ends in it (a hello's word) cannot start a second line.
  EXPECT_EQ(FormatRefusal("unknown request a\r\nOK"), "REFUSED unknown request a  OK\n");
  for (const char* why : {"too many consoles watch this door", "", "50% \x1b[2J"})
    EXPECT_EQ(ParseRefusal(FormatRefusal(why)), std::optional<std::string>(why)) << why;

  const struct {
    const char* line;
    std::optional<std::string> why;
  } cases[] = {
      {"REFUSED the hello line is too long", "the hello line is too long"},
      {"REFUSED x\r\n", "x"},
      {"REFUSED ", ""},
      {"REFUSED", std::nullopt},
      {"REFUSEDx", std::nullopt},
      {"refused x", std::nullopt},
      {" REFUSED x", std::nullopt},
      {"OK", std::nullopt},
      {"STATUS node=1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseRefusal(c.line), c.why) << c.line;
}

TEST(ConsoleProtocol, AToneIsTwoWholeNumbersAndNothingElse) {
  // The -1 in failing rows is the value set before the call. ParseTone accepts nothing below 0, so
  // finding -1 afterwards shows that the outputs were not written, even where the first number was
  // good, as in "440 ".
  const struct {
    const char* text;
    bool ok;
    int hz, ms;
  } cases[] = {
      {"440 25", true, 440, 25},  {"0 0", true, 0, 0},  // silence
      {"440", false, -1, -1},     {"", false, -1, -1},         {"440 ", false, -1, -1},
      {" 440 25", false, -1, -1}, {"440  25", false, -1, -1},  {"-440 25", false, -1, -1},
      {"440x 25", false, -1, -1}, {"440 25\n", false, -1, -1}, {"99999999999 1", false, -1, -1},
  };
  for (const auto& c : cases) {
    // Set anew for each row, or an earlier success would hide a write made by a failing call.
    int hz = -1, ms = -1;
    EXPECT_EQ(ParseTone(c.text, &hz, &ms), c.ok) << c.text;
    EXPECT_EQ(hz, c.hz) << c.text;
    EXPECT_EQ(ms, c.ms) << c.text;
  }
  int hz = -1, ms = -1;
  EXPECT_TRUE(ParseTone(FormatTone(2093, 125), &hz, &ms));
  EXPECT_EQ(hz, 2093);
  EXPECT_EQ(ms, 125);
}

TEST(ConsoleProtocol, FramesComeOutWholeHoweverTheBytesAreSplit) {
  const std::string payload_big(70000, 'x');  // cut to the largest payload
  std::string stream = Frame(FrameType::kKeys, "abc") + Frame(FrameType::kDetach, "") +
                       Frame(FrameType::kOutput, std::string("\0\xFF", 2)) +
                       Frame(FrameType::kOutput, payload_big) + Frame(FrameType::kSize, "100x30");
  for (size_t step : {size_t{1}, size_t{2}, size_t{7}, stream.size()}) {
    FrameReader r;
    std::vector<std::pair<FrameType, std::string>> got;
    for (size_t i = 0; i < stream.size(); i += step) {
      r.Feed(std::string_view(stream).substr(i, step));
      FrameType type;
      std::string p;
      while (r.Next(&type, &p)) got.emplace_back(type, p);
    }
    ASSERT_EQ(got.size(), 5u) << step;
    EXPECT_EQ(got[0], std::make_pair(FrameType::kKeys, std::string("abc")));
    EXPECT_EQ(got[1], std::make_pair(FrameType::kDetach, std::string()));
    EXPECT_EQ(got[2], std::make_pair(FrameType::kOutput, std::string("\0\xFF", 2)));
    EXPECT_EQ(got[3].second.size(), kMaxFramePayload);
    EXPECT_EQ(got[4], std::make_pair(FrameType::kSize, std::string("100x30")));
  }
}

// The chat as lines on the wire: the payload of each kind, texts in the
// console's charset with no control byte left, and what is no event.
TEST(ConsoleProtocol, AChatEventIsAKindASpeakerAndCleanText) {
  using K = ChatEvent::Kind;
  using S = ChatEvent::Speaker;
  const struct {
    ChatEvent event;
    std::string cp437, utf8;
  } cases[] = {
      {{K::kName, S::kCaller, 0, "Erika \x84"}, "WCErika \x84", "WCErika \xC3\xA4"},
      {{K::kKeys, S::kSysop, 0, "\xFF"}, "KS ", "KS "},
      {{K::kBackspace, S::kField, 3, ""}, "BF3", "BF3"},
      {{K::kEnter, S::kSysop, 0, ""}, "NS", "NS"},
      {{K::kReplace, S::kCaller, 2, "Gute Nacht"}, "RC2 Gute Nacht", "RC2 Gute Nacht"},
      {{K::kReplace, S::kCaller, 3, ""}, "RC3 ", "RC3 "},
      // An escape, a line end and a bell in a text are their look-alikes.
      {{K::kMessage, S::kNobody, 0, "a\x1b[2J\r\n\x07<b>"},
       "M-a\x1b[2J\r\n\x07<b>",
       "M-a\xE2\x86\x90[2J\xE2\x99\xAA\xE2\x97\x99\xE2\x80\xA2<b>"},
      {{K::kStart, S::kNobody, 0, ""}, "S-", "S-"},
      {{K::kEnd, S::kNobody, 0, ""}, "E-", "E-"},
      {{K::kPage, S::kCaller, 0, "Hilfe"}, "PCHilfe", "PCHilfe"},
      {{K::kPageEnd, S::kNobody, 0, "answered"}, "O-answered", "O-answered"},
      {{K::kPicture, S::kSysop, 0, "LOGO.ANS"}, "ISLOGO.ANS", "ISLOGO.ANS"},
      {{K::kAgain, S::kNobody, 0, ""}, "A-", "A-"},
  };
  for (const auto& c : cases) {
    const std::string cp437 = FormatChatEvent(c.event, platform::Charset::kCp437);
    const std::string utf8 = FormatChatEvent(c.event, platform::Charset::kUtf8);
    // Only the control bytes of the CP437 case differ: a CP437 terminal
    // gets their safe visible substitutes.
    if (c.cp437.find_first_of("\x1b\r\n\x07") == std::string::npos) {
      EXPECT_EQ(cp437, c.cp437);
    }
    EXPECT_EQ(utf8, c.utf8) << c.cp437;
    for (const std::string& p : {cp437, utf8}) {
      for (const char ch : p) {
        EXPECT_GE(static_cast<uint8_t>(ch), 0x20) << c.cp437;
        EXPECT_NE(ch, 0x7F) << c.cp437;
      }
    }
    const std::optional<ChatEvent> back = ParseChatEvent(utf8);
    ASSERT_TRUE(back) << c.utf8;
    EXPECT_EQ(back->kind, c.event.kind);
    EXPECT_EQ(back->speaker, c.event.speaker);
    EXPECT_EQ(back->cells, c.event.cells);
  }
  for (const char* bad :
       {"", "K", "XC", "K?", "BC", "BCx", "BC-1", "RC2", "RCx y", "NSx", "E-x", "A-x"})
    EXPECT_FALSE(ParseChatEvent(bad)) << bad;
}

}  // namespace
}  // namespace kit
