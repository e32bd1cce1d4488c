// The gate's parts that need no connection: the log of wrong credentials on
// the fake clock, and the paths, secrets and origins it reads.
#include "door/web/http_gate.h"

#include <gtest/gtest.h>

#include "platform/fake_clock.h"

namespace web {
namespace {

// The first refusal is written at once, and the times below count from it. A refusal less than
// kQuietMs after the last written line only adds to a count.
TEST(WrongTokenLog, OneLineAMinuteWithTheCountOfThoseBetween) {
  platform::FakeClock clock{{2024, 5, 1, 3, 12, 0, 0}};
  std::vector<std::string> lines;
  WrongTokenLog log(clock, [&](const std::string& line) { lines.push_back(line); });
  log.Refused("10.0.0.1");
  // These 40 come 1 to 40 seconds after the first line, inside the quiet minute.
  for (int i = 0; i < 40; ++i) {
    clock.Advance(1000);
    log.Refused("10.0.0." + std::to_string(i));
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Web console: a wrong credential or code from 10.0.0.1, refused.");
  // 60000 - 40000 - 1 = 19999 ms more puts the clock at 59999 ms, one short of the minute, so this
  // refusal is held back too, as the 41st.
  clock.Advance(WrongTokenLog::kQuietMs - 40 * 1000 - 1);
  log.Refused("10.0.0.2");
  EXPECT_EQ(lines.size(), 1u);
  // At exactly 60000 ms a line is due again. It names the newest peer, and its 41 leaves out the
  // refusal it reports itself.
  clock.Advance(1);
  log.Refused("10.0.0.3");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(
      lines[1],
      "Web console: a wrong credential or code from 10.0.0.3, refused. 41 more since the last such "
      "line.");
  // The quiet time now runs from the second line. Nothing was held back since and the count began
  // again at zero, so this line has no tail.
  clock.Advance(WrongTokenLog::kQuietMs);
  log.Refused("10.0.0.4");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "Web console: a wrong credential or code from 10.0.0.4, refused.");
}

TEST(HttpGate, PathsOriginsAndEncodings) {
  // Node numbers run from 1 to 9999: 0 and 10000 give -1, as do a sign, a trailing slash and a
  // missing number.
  const struct {
    const char* path;
    int target;
    bool watch = false;
  } paths[] = {{"/ws/list", 0},
               {"/ws/node/1", 1},
               {"/ws/node/9999", 9999},
               {"/ws/node/0", -1},
               {"/ws/node/10000", -1},
               {"/ws/node/", -1},
               {"/ws/node/1/", -1},
               {"/ws/node/+1", -1},
               {"/ws/watch/7", 7, true},
               {"/ws/watch/0", -1},
               {"/ws/watch/", -1},
               {"/ws/watchnode/7", -1},
               {"/ws/list/", -1},
               {"/ws/pair", kPairing},
               {"/ws/pair/", -1},
               {"/", -1},
               {"", -1}};
  for (const auto& p : paths) {
    // Starts as the opposite of what is expected, so a path that leaves *watch unwritten fails
    // here, even one that gives -1.
    bool watch = !p.watch;
    EXPECT_EQ(WebSocketPath(p.path, &watch), p.target) << p.path;
    EXPECT_EQ(watch, p.watch) << p.path;
  }
  // Blanks around the commas do not count. The prefix must match from the entry's start, dot
  // included, so konverso-authc3 and xkonverso-auth.4 offer nothing.
  const struct {
    const char* offered;
    const char* credential;
  } offers[] = {{"konverso", ""},
                {"konverso, konverso-auth.c1", "c1"},
                {"konverso,konverso-x.1 , konverso-auth.c2", "c2"},
                {"konverso-authc3, xkonverso-auth.4", ""},
                {"", ""}};
  for (const auto& o : offers) EXPECT_EQ(OfferedCredential(o.offered), o.credential) << o.offered;
  EXPECT_EQ(OriginOf("https://bbs.example:8443/chat/"), "https://bbs.example:8443");
  EXPECT_EQ(OriginOf("https://bbs.example"), "https://bbs.example");
  EXPECT_EQ(OriginOf("bbs.example/chat/"), "");
  // A weight of zero refuses gzip whether written 0 or 0.0, while 0.5 takes it. The name must
  // match whole: x-gzip and gzipped do not count.
  const struct {
    const char* accept;
    bool gzip;
  } encodings[] = {
      {"gzip, deflate, br", true}, {"br,gzip", true}, {"gzip;q=0.5", true}, {"gzip;q=0", false},
      {"gzip; q=0.0 ", false},     {"x-gzip", false}, {"gzipped", false},   {"", false},
      {"identity", false}};
  for (const auto& e : encodings) EXPECT_EQ(TakesGzip(e.accept), e.gzip) << e.accept;
}

TEST(HttpGate, ARefusedOriginIsExplainedWithTheFix) {
  // No advice is due when the page's origin fits the host it reached or the public url. Otherwise
  // the text proposes the page's whole address, path included, as the new url.
  const struct {
    const char* page;
    const char* host;
    const char* url;
    const char* says;  // empty: not refused
  } cases[] = {
      {"http://127.0.0.1:8023/", "127.0.0.1:8023", "", ""},
      {"https://bbs.example/sysop/", "bbs.example", "", ""},
      {"https://bbs.example/sysop/", "127.0.0.1:8023", "https://bbs.example/sysop/", ""},
      {"https://bbs.example:8443/sysop/", "127.0.0.1:8023", "",
       "The web console refuses this page's connections: the page comes from "
       "https://bbs.example:8443, but the web console was reached as 127.0.0.1:8023 and RADU.INI "
       "[web] url is not set (a proxy in between?). Set [web] url = "
       "https://bbs.example:8443/sysop/ in RADU.INI and restart konverso --web."},
      {"https://new.example/", "127.0.0.1:8023", "https://old.example/",
       "The web console refuses this page's connections: the page comes from "
       "https://new.example, but the web console was reached as 127.0.0.1:8023 and RADU.INI "
       "[web] url is https://old.example/. Set [web] url = https://new.example/ in RADU.INI and "
       "restart konverso --web."},
      {"not an address", "127.0.0.1:8023", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RefusedOriginAdvice(c.page, c.host, c.url), c.says) << c.page;
}

}  // namespace
}  // namespace web
