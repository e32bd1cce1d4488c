// DoorPlayPageTune and DoorInPagingHours through the kit.
#include <gtest/gtest.h>

#include "door/kit/kit_test_util.h"

namespace kit {
namespace {

namespace sc = platform::scan;
using Played = RecordingToneSink::Played;

class PageTune : public ::testing::Test, public KitFixture {
 protected:
  // Tests call this before they build the TestDoor, so the file is there whenever the kit reads
  // its settings.
  void Ini(const std::string& text) { PutFile(home.File("RADU.INI"), text); }
};

TEST_F(PageTune, TheBuiltInSignalPlaysUntilThePageTime) {
  Ini("[paging]\npage_time = 2\n");
  TestDoor d(Options());
  d.kit->DoorOpen();
  const int64_t t0 = d.clock.MonotonicMs();
  EXPECT_EQ(d.kit->DoorPlayPageTune("Cc", " ", "NOWHERE.TUN"), 0);
  // 7 tones of 30 hundredths reach 2 s (210 >= 200).
  EXPECT_EQ(
      d.tones->played(),
      (std::vector<Played>{
          {600, 300}, {800, 300}, {1000, 300}, {600, 300}, {800, 300}, {1000, 300}, {600, 300}}));
  // The limit is checked only between steps: after six tones 180 is below 200, so the seventh
  // starts and plays in full, 100 ms past the page time.
  EXPECT_EQ(d.clock.MonotonicMs() - t0, 2100);
}

TEST_F(PageTune, APageTimeOfZeroEndsBeforeTheFirstLine) {
  Ini("[paging]\npage_time = 0\n");
  TestDoor d(Options());
  d.kit->DoorOpen();
  d.script->LocalKeys("c");
  // With a limit of 0 the loop returns before it looks at any key, so the waiting c gives 0 and
  // not 'c'.
  EXPECT_EQ(d.kit->DoorPlayPageTune("Cc", " ", ""), 0);
  EXPECT_TRUE(d.tones->played().empty());
}

TEST_F(PageTune, OnlyTheSysopsKeysFromTheConsoleAndTheCallersFromTheLineCount) {
  PutFile(home.File("SONG.TUN"), "TONE 500 100\r\nWAIT 100\r\n");
  TestDoor d(Options());
  d.kit->DoorOpen();
  // During the first tone: the caller's c, the sysop's space and an arrow
  // are dropped; the sysop's c during the pause answers when it ends.
  d.script->RemoteKeys("c").LocalKeys(" ").Local(Ext(sc::kLeft)).Local("c", 1200);
  EXPECT_EQ(d.kit->DoorPlayPageTune("AaCc\x1b", " ", "SONG.TUN"), 'c');
  EXPECT_TRUE(d.kit->DoorLastKeyLocal());
  EXPECT_EQ(d.tones->played(), (std::vector<Played>{{500, 1000}}));
  // The c came at 1200, but a key never cuts a step short: the pause runs on to 2000 before the
  // queue is looked at.
  EXPECT_EQ(d.clock.MonotonicMs(), 2000);

  // The same space that was dropped from the console counts here, because the key's side chooses
  // which set it is compared with.
  d.script->RemoteKeys(" ");
  EXPECT_EQ(d.kit->DoorPlayPageTune("AaCc\x1b", " ", "SONG.TUN"), ' ');
  EXPECT_FALSE(d.kit->DoorLastKeyLocal());
}

TEST_F(PageTune, AKeyAnswersAfterTheFirstLineEvenWhenThatLineTookNoTime) {
  PutFile(home.File("SONG.TUN"), "TONE 440 0\r\nTONE 880 100\r\n");
  TestDoor d(Options());
  d.kit->DoorOpen();
  // The sysop's c waits when the tune begins.
  d.script->LocalKeys("c");
  d.kit->DoorDelay(10);
  // No key is looked at before the first step, yet the waiting c is not dropped either. The step
  // of 0 ms still ends that first round, so the c answers before the 880 tone.
  EXPECT_EQ(d.kit->DoorPlayPageTune("Cc", " ", "SONG.TUN"), 'c');
  EXPECT_EQ(d.tones->played(), (std::vector<Played>{{440, 0}}));
}

TEST_F(PageTune, MutedTonesAreSilentButTheirTimePassesAndHotKeysRun) {
  Ini("[paging]\npage_time = 1\n");
  PutFile(home.File("SONG.TUN"), "tone 700 50\r\n");
  TestDoor d(Options());
  d.kit->DoorOpen();
  int runs = 0;
  d.kit->SetHotKey(sc::AltLetter('c'), [&] { ++runs; });
  d.script->Local(AltKey('c'), 100).Local(Ext(sc::kF1 + 8), 100);  // F9 mutes
  EXPECT_EQ(d.kit->DoorPlayPageTune("Cc", " ", "SONG.TUN"), 0);
  EXPECT_TRUE(d.kit->ToneMuted());
  EXPECT_EQ(runs, 1);
  // The first tone sounded, the second came after the mute.
  EXPECT_EQ(d.tones->played(), (std::vector<Played>{{700, 500}}));
  EXPECT_EQ(d.clock.MonotonicMs(), 1000);
}

TEST_F(PageTune, APageLongerThanTheInactivityLimitRunsItsTime) {
  // The caller waits for the sysop while the tune plays: that is no idleness.
  Ini("[paging]\npage_time = 120\n[caller]\ninactivity = 60\n");
  TestDoor d(Options());
  d.kit->DoorOpen();
  // Each step moves the quiet time to its own end before waiting. Without that the 60-second limit
  // would end the door halfway through the page.
  EXPECT_EQ(d.kit->DoorPlayPageTune("Cc", " ", ""), 0);
  EXPECT_GE(d.clock.MonotonicMs(), 120000);
  // After the tune the limit counts again.
  EXPECT_THROW(d.kit->DoorDelay(61000), platform::ProgramEnd);
}

TEST_F(PageTune, PageRaInTheSystemDirectoryStandsInForAMissingTune) {
  testing_support::TempDir sys;
  Ini("[bbs]\nsystem_dir = " + sys.path() + "\n[paging]\npage_time = 1\n");
  PutFile(sys.File("PAGE.RA"), "TONE 1234 100\r\n");
  TestDoor d(Options());
  d.kit->DoorOpen();
  EXPECT_EQ(d.kit->DoorPlayPageTune("Cc", " ", "C:\\SOUND\\MISSING.TUN"), 0);
  // 1234 Hz is no tone of the built-in signal, so it proves that PAGE.RA was played. Its single
  // step of 100 hundredths fills the page time, hence one entry.
  EXPECT_EQ(d.tones->played(), (std::vector<Played>{{1234, 1000}}));
}

TEST_F(PageTune, ATuneWithoutTonesWaitsAQuarterSecondPerPass) {
  Ini("[paging]\npage_time = 1\n");
  PutFile(home.File("QUIET.TUN"), "; nothing\r\n");
  TestDoor d(Options());
  d.kit->DoorOpen();
  EXPECT_EQ(d.kit->DoorPlayPageTune("Cc", " ", "QUIET.TUN"), 0);
  EXPECT_TRUE(d.tones->played().empty());
  // Four passes of 25 hundredths reach the limit of 100. The silent step matters: the loop takes
  // its index modulo the number of steps and ends only when played time grows.
  EXPECT_EQ(d.clock.MonotonicMs(), 1000);
}

TEST_F(PageTune, PagingHoursComeFromTheSettingsAndTheClock) {
  Ini("[paging]\nmode = hours\nwednesday = 09:00-10:00\n");
  TestDoor d(Options());  // Wednesday 09:05
  d.kit->DoorOpen();
  EXPECT_TRUE(d.kit->DoorInPagingHours());
  // 10:00 is the end of the window and already outside. The same door answers differently now, so
  // the clock is read at each call.
  d.clock.Set({1996, 2, 7, 3, 10, 0, 0});
  EXPECT_FALSE(d.kit->DoorInPagingHours());
}

}  // namespace
}  // namespace kit
