// A side on its own: bringing a terminal up to date, forgetting what it
// shows, overlays, the Esc timer and a console too small for the door.
#include "door/kit/side.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "door/kit/scripted_endpoint.h"
#include "testing/vterm_oracle.h"

namespace kit {
namespace {

using platform::Charset;

// A scripted line that can report dropped output once.
class Line : public ScriptedEndpoint {
 public:
  explicit Line(std::shared_ptr<std::string> out, int rows = 0)
      : ScriptedEndpoint(std::move(out), Charset::kUtf8) {
    SetRows(rows);
  }
  bool TakeDropped() override { return std::exchange(dropped, false); }
  bool dropped = false;
};

struct SideRig {
  explicit SideRig(bool local = false, int rows = 0, StatusLine* status = nullptr) {
    auto ep = std::make_unique<Line>(out, rows);
    line = ep.get();
    side = std::make_unique<Side>(std::move(ep), local, status);
  }
  // What the last flushes sent, taken.
  std::string Sent() { return std::exchange(*out, {}); }
  std::shared_ptr<std::string> out = std::make_shared<std::string>();
  Line* line;
  std::unique_ptr<Side> side;
  platform::Screen screen;
};

TEST(Side, FlushSendsWhatChangedAndAfterInvalidateTheWholeScreen) {
  SideRig r;
  r.screen.Write("hello");
  r.side->Flush(r.screen, nullptr);
  EXPECT_NE(r.Sent(), "");
  r.side->Flush(r.screen, nullptr);
  EXPECT_EQ(r.Sent(), "");
  r.side->Invalidate();
  r.side->Flush(r.screen, nullptr);
  // A terminal in an unknown state shows the screen from these bytes alone.
  testing_support::VTermOracle term(Charset::kUtf8);
  term.Feed("garbage\x1b[31m");
  term.Feed(r.Sent());
  EXPECT_EQ(term.Diff(r.screen), "");
}

TEST(Side, DroppedOutputIsARepaint) {
  SideRig r;
  r.screen.Write("abc");
  r.side->Flush(r.screen, nullptr);
  r.Sent();
  r.line->dropped = true;
  r.side->Flush(r.screen, nullptr);
  testing_support::VTermOracle term(Charset::kUtf8);
  term.Feed(r.Sent());
  EXPECT_EQ(term.Diff(r.screen), "");
}

TEST(Side, AnOverlayLastsUntilItsCellsChangeOrItsTimeRunsOut) {
  SideRig r;
  r.side->AddOverlay(r.screen, 79, 3, "xyz", 0x4F, 5000);  // 'z' is off the screen
  r.side->AddOverlay(r.screen, 1, 26, "no", 0x07, -1);     // no such row
  EXPECT_EQ(r.side->NextOverlayExpiry(), 5000);
  testing_support::VTermOracle term(Charset::kUtf8);
  r.side->Flush(r.screen, nullptr);
  term.Feed(r.Sent());
  EXPECT_EQ(term.CellAt(79, 3).ch, 'x');
  EXPECT_EQ(term.CellAt(80, 3).ch, 'y');
  EXPECT_EQ(term.CellAt(80, 3).attr, 0x4F);

  r.screen.GotoXY(79, 3);
  r.screen.Write("A");  // the door writes there: its cell wins
  r.side->Flush(r.screen, nullptr);
  term.Feed(r.Sent());
  EXPECT_EQ(term.CellAt(79, 3).ch, 'A');
  EXPECT_EQ(term.CellAt(80, 3).ch, 'y');

  r.side->ExpireOverlays(4999);
  EXPECT_EQ(r.side->NextOverlayExpiry(), 5000);
  r.side->ExpireOverlays(5000);
  EXPECT_EQ(r.side->NextOverlayExpiry(), -1);
  r.side->Flush(r.screen, nullptr);
  term.Feed(r.Sent());
  EXPECT_EQ(term.Diff(r.screen, false), "");
}

TEST(Side, ALoneEscWaitsForItsTimerWhichIsLongerOnTheCallersLine) {
  for (const bool local : {true, false}) {
    SideRig r(local);
    std::vector<platform::Key> keys;
    r.line->Deliver("a\x1b");
    EXPECT_TRUE(r.side->Read(1000, keys));
    ASSERT_EQ(keys.size(), 1u);
    const int64_t deadline = 1000 + (local ? kEscTimeoutLocalMs : kEscTimeoutRemoteMs);
    EXPECT_EQ(r.side->esc_deadline(), deadline);
    r.side->ExpireEsc(deadline - 1, keys);
    EXPECT_EQ(keys.size(), 1u);
    r.side->ExpireEsc(deadline, keys);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1].ch, 27);
    EXPECT_EQ(r.side->esc_deadline(), -1);
  }
}

TEST(Side, AHungUpLineStaysClosedAndGetsNoMoreOutput) {
  SideRig r;
  std::vector<platform::Key> keys;
  r.line->HangUp();
  EXPECT_FALSE(r.side->Read(0, keys));
  EXPECT_TRUE(r.side->closed());
  EXPECT_FALSE(r.side->Read(0, keys));
  r.screen.Write("late");
  r.side->Flush(r.screen, nullptr);
  EXPECT_EQ(r.Sent(), "");
}

TEST(Side, ATooSmallConsoleGetsItsMessageOnceAndAgainAfterInvalidate) {
  SideRig r(/*local=*/true, /*rows=*/24);
  r.side->Flush(r.screen, nullptr);
  EXPECT_NE(r.Sent().find("This console is 80x24; the door needs 80x25."), std::string::npos);
  r.screen.Write("more");
  r.side->Flush(r.screen, nullptr);
  EXPECT_EQ(r.Sent(), "");
  r.side->Invalidate();
  r.side->Flush(r.screen, nullptr);
  EXPECT_NE(r.Sent().find("This console is 80x24"), std::string::npos);
  // In the door's language, in the console's charset.
  platform::Texts texts;
  texts.Set(platform::Text::kKitTooSmall, "Zu klein f\x81r die T\x81r: {cols}x{rows}");
  r.side->set_texts(texts);
  r.side->Invalidate();
  r.side->Flush(r.screen, nullptr);
  EXPECT_NE(r.Sent().find("Zu klein f\xC3\xBCr die T\xC3\xBCr: 80x24\r\n"), std::string::npos)
      << r.Sent();
}

TEST(Side, TheConsolesStatusLineIsDrawnAgainAfterAWholeScreenClear) {
  StatusLine status;
  SideRig r(/*local=*/true, /*rows=*/27, &status);
  DoorUserInfo user;
  KitSettings settings;
  const StatusFacts facts{user,
                          1,
                          60000,
                          false,
                          settings,
                          nullptr,
                          [] { return " keys"; },
                          nullptr,
                          platform::BuiltinTexts()};
  r.screen.RepeatChar('#', 80 * 25 - 1);
  r.side->Flush(r.screen, &facts);
  EXPECT_NE(r.Sent().find("\x1b[26;1H"), std::string::npos);
  r.side->Flush(r.screen, &facts);
  EXPECT_EQ(r.Sent(), "");
  // Clearing a full screen is cheapest with a clear of the whole terminal,
  // which takes the rows under the door's screen with it.
  r.screen.Clear();
  r.side->Flush(r.screen, &facts);
  const std::string sent = r.Sent();
  EXPECT_NE(sent.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[26;1H"), std::string::npos);
}

}  // namespace
}  // namespace kit
