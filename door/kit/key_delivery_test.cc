// Keys from both sides, extended keys, hot keys and the kit's own keys.
#include <gtest/gtest.h>

#include "door/kit/input_budget.h"
#include "door/kit/key_queue.h"
#include "door/kit/kit_test_util.h"

namespace kit {
namespace {

namespace sc = platform::scan;
using platform::ProgramEnd;

class KeyDelivery : public ::testing::Test, public KitFixture {};

TEST_F(KeyDelivery, KeysArriveInOrderWithTheirSideAndExtendedKeysInTwoHalves) {
  TestDoor d(Options());
  d.script->LocalKeys("a").RemoteKeys("b").Remote(Ext(sc::kUp)).Local(Ext(sc::kCtrlF1 + 2));
  d.script->RemoteKeys("\x03\x12");
  EXPECT_EQ(ReadKeys(*d.kit, 8), std::string("LaRbR\0RHL\0L`R\x03R\x12", 16));
}

TEST_F(KeyDelivery, ALocalHotKeyRunsItsHookAndTheCallersSameBytesDoNot) {
  TestDoor d(Options());
  int runs = 0;
  std::string read_in_hook;
  d.kit->SetHotKey(sc::AltLetter('t'), [&] {
    ++runs;
    // The same key again while the hook runs arrives as a plain key.
    read_in_hook = ReadKeys(*d.kit, 2);
  });
  d.script->Local(AltKey('t')).Local(AltKey('t')).Remote(AltKey('t')).LocalKeys("z");
  EXPECT_EQ(ReadKeys(*d.kit, 3), std::string("R\0R\x14Lz", 6));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(read_in_hook, std::string("L\0L\x14", 4));
}

TEST_F(KeyDelivery, AHookReadsTheKeysBehindItsKeyAndTheDoorKeepsTheKeysBefore) {
  TestDoor d(Options());
  std::string digits;
  d.kit->SetHotKey(sc::AltLetter('t'), [&] {
    for (int i = 0; i < 3; ++i) digits += d.kit->DoorReadKey();
  });
  d.script->Local("a" + AltKey('t') + "12").LocalKeys("3x");
  EXPECT_EQ(ReadKeys(*d.kit, 2), "LaLx");
  EXPECT_EQ(digits, "123");
}

TEST_F(KeyDelivery, AFlushDropsWhatArrivedWhileTheKeyWasHandledNotWhatCameWithIt) {
  TestDoor d(Options());
  d.kit->SetHotKey(sc::AltLetter('c'), [&] { d.kit->DoorWrite("x"); });
  // An extended key and two letters in one read, then, while the door
  // handles the key, a hot key and two more letters.
  d.script->Remote(Ext(sc::kDown) + "qr").Local(AltKey('c'), 50).Remote("zz", 50);
  d.script->Remote("w", 1000);
  EXPECT_EQ(d.kit->DoorReadKey(), 0);
  d.kit->DoorDelay(200);
  d.kit->DoorFlushInput();
  EXPECT_EQ(d.kit->DoorReadKey(), sc::kDown);  // the key's second half outlives both
  EXPECT_FALSE(d.kit->DoorLastKeyLocal());
  EXPECT_EQ(ReadKeys(*d.kit, 3), "RqRrRw");
  EXPECT_EQ(d.kit->screen().At(1, 1).ch, 'x');
}

// A lone Esc is whole only when its timer runs out, but it came with the
// key before it: a flush after that key keeps it.
TEST_F(KeyDelivery, ALoneEscThatCameWithAKeyOutlivesTheFlushAfterIt) {
  TestDoor d(Options());
  d.script->Local("a\x1b").Local("z", 100).Local("e", 1000);
  EXPECT_EQ(ReadKeys(*d.kit, 1), "La");
  d.kit->DoorDelay(200);
  d.kit->DoorFlushInput();
  EXPECT_EQ(ReadKeys(*d.kit, 2), "L\x1bLe");
}

TEST_F(KeyDelivery, HotKeysRunDuringDelaysAndFlushesAndKeysStayQueued) {
  TestDoor d(Options());
  int runs = 0;
  d.kit->SetHotKey(sc::AltLetter('c'), [&] { ++runs; });
  d.script->Local(AltKey('c'), 100).RemoteKeys("k");
  const int64_t t0 = d.clock.MonotonicMs();
  d.kit->DoorDelay(400);
  EXPECT_EQ(d.clock.MonotonicMs() - t0, 400);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ReadKeys(*d.kit, 1), "Rk");  // typed during the delay, still there
  d.script->Local("j" + AltKey('c'));
  EXPECT_EQ(ReadKeys(*d.kit, 1), "Lj");
  EXPECT_EQ(runs, 2);
}

TEST_F(KeyDelivery, AHotKeyPressedWhileAHookRunsRunsAfterItAndNeverReachesTheDoor) {
  TestDoor d(Options());
  std::string order;
  // A hook that lets time pass without reading keys, as a picture that
  // stands a moment does.
  d.kit->SetHotKey(sc::kCtrlF1, [&] {
    order += '1';
    if (order == "1") d.kit->DoorDelay(3000);
  });
  d.kit->SetHotKey(sc::kCtrlF1 + 1, [&] { order += '2'; });
  d.script->Local(Ext(sc::kCtrlF1)).LocalKeys("a").Local(Ext(sc::kCtrlF1 + 1), 1000);
  d.script->Local(Ext(sc::kCtrlF1), 1000).LocalKeys("b").Local("c", 2000);
  // The letters typed while the hook ran are gone with it.
  EXPECT_EQ(ReadKeys(*d.kit, 1), "Lc");
  EXPECT_EQ(order, "121");
}

TEST_F(KeyDelivery, TheStatusKeysStayTheKitsWhateverTheDoorPutsInTheirSlots) {
  TestDoor d(Options());
  bool ran = false;
  for (uint8_t s : {uint8_t(sc::kF1), uint8_t(sc::kF1 + 6), uint8_t(sc::kF1 + 9)})
    d.kit->SetHotKey(s, [&] { ran = true; });
  d.script->Local(Ext(sc::kF1)).Local(Ext(sc::kF1 + 6)).Local(Ext(sc::kF1 + 9)).LocalKeys("e");
  EXPECT_EQ(ReadKeys(*d.kit, 1), "Le");
  EXPECT_FALSE(ran);
}

TEST_F(KeyDelivery, UpAndDownGiveAndTakeMinutesUntilTheDoorMovesThem) {
  TestDoor d(Options());
  d.kit->DoorOpen();
  EXPECT_EQ(d.kit->DoorMinutesLeft(), 60);
  d.script->Local(Ext(sc::kUp)).Local(Ext(sc::kUp)).Local(Ext(sc::kDown)).LocalKeys("e");
  EXPECT_EQ(ReadKeys(*d.kit, 1), "Le");
  EXPECT_EQ(d.kit->DoorMinutesLeft(), 61);
  // As paging does: the procedures move to Ctrl-PgUp, the arrows arrive.
  const kit::HotKeyTable& slots = d.kit->DoorHotKeys();
  d.kit->SetHotKey(sc::kCtrlPgUp, slots[sc::kUp]);
  d.kit->SetHotKey(sc::kUp, nullptr);
  d.script->Local(Ext(sc::kCtrlPgUp)).Local(Ext(sc::kUp));
  EXPECT_EQ(ReadKeys(*d.kit, 2), std::string("L\0LH", 4));
  EXPECT_EQ(d.kit->DoorMinutesLeft(), 62);
}

TEST_F(KeyDelivery, AltSTakesANewSecurityLevelFromTheSysopOnly) {
  TestDoor d(Options());
  d.kit->DoorUser().security_level = 20;
  d.script->Local(AltKey('s')).RemoteKeys("9").LocalKeys("1x5").Local("\x08").LocalKeys("7\r");
  d.script->LocalKeys("e");
  EXPECT_EQ(ReadKeys(*d.kit, 2), "R9Le");  // the caller's key waited, unseen by the prompt
  EXPECT_EQ(d.kit->DoorUser().security_level, 17);
}

struct KitEnd {
  std::string keys;
  std::string log_line;
};

class KitEnds : public ::testing::TestWithParam<KitEnd>, public KitFixture {};

TEST_P(KitEnds, EndTheDoorWithExitCodeZeroAndALogLine) {
  TestDoor d(Options());
  d.kit->DoorOpen();
  d.script->Local(GetParam().keys);
  try {
    for (;;) d.kit->DoorReadKey();
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.exit_code(), 0);
    d.kit->DoorClose(e.exit_code(), e.what());
  }
  EXPECT_EQ(Log().substr(13), GetParam().log_line + "\r\n");
  EXPECT_TRUE(d.script->Done());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KitEnds,
    ::testing::Values(KitEnd{AltKey('q'), "Sysop ended the door (Alt-Q): back to the BBS."},
                      KitEnd{AltKey('h'), "Sysop hung up on the caller (Alt-H)."},
                      KitEnd{"", "Carrier lost."}));

TEST_F(KeyDelivery, ReadingOnAfterTheCarrierWasLostEndsAgainAndLogsOnce) {
  TestDoor d(Options());
  d.kit->DoorOpen();
  EXPECT_THROW(d.kit->DoorReadKey(), ProgramEnd);
  d.script->LocalKeys("a");
  EXPECT_THROW(d.kit->DoorReadKey(), ProgramEnd);
  EXPECT_THROW(d.kit->DoorDelay(100), ProgramEnd);
  EXPECT_EQ(Log().substr(13), "Carrier lost.\r\n");
}

TEST_F(KeyDelivery, WithoutACallerTheEndOfTheScriptClosesTheConsole) {
  TestDoor d(Options(), /*remote=*/false);
  d.kit->DoorOpen();
  d.script->LocalKeys("a");
  EXPECT_EQ(ReadKeys(*d.kit, 1), "La");
  EXPECT_THROW(d.kit->DoorReadKey(), ProgramEnd);
  EXPECT_NE(Log().find("Local console closed."), std::string::npos);
}

TEST_F(KeyDelivery, ALoneEscArrivesWhenItsTimerRunsOut) {
  TestDoor d(Options());
  d.script->LocalKeys("\x1b").LocalKeys("[");
  d.script->Local("\x1b[D");
  EXPECT_EQ(ReadKeys(*d.kit, 4), std::string("L\x1bL[L\0LK", 8));
}

// A megabyte from the caller at once: the door takes in a second's worth
// of it (a paste) and then no more than the input rate; the rest waits on
// the line, none of it dropped, and the sysop's hot key and the key behind
// it run without waiting for the flood.
TEST_F(KeyDelivery, AFloodIsReadAtTheInputRateAndHotKeysBehindItStillRun) {
  TestDoor d(Options());
  int runs = 0;
  d.kit->SetHotKey(sc::AltLetter('c'), [&] { ++runs; });
  d.script->Remote(std::string(1 << 20, 'x')).Local(AltKey('c')).LocalKeys("e").Local("z", 1000);
  auto count_until = [&](char end) {
    size_t n = 0;
    char c;
    while ((c = d.kit->DoorReadKey()) == 'x') ++n;
    EXPECT_EQ(c, end);
    EXPECT_TRUE(d.kit->DoorLastKeyLocal());
    return n;
  };
  EXPECT_EQ(count_until('e'), static_cast<size_t>(kCallerInputRate));
  EXPECT_EQ(runs, 1);
  // The next second brings the next second's worth, no more and no less.
  const int64_t before = d.clock.MonotonicMs();
  const size_t next = count_until('z');
  EXPECT_EQ(d.clock.MonotonicMs() - before, 1000);
  EXPECT_NEAR(static_cast<double>(next), kCallerInputRate, 40);
}

TEST(InputBudget, ASecondsWorthAtOnceThenASteadyRate) {
  InputBudget b(100);  // a hundred at once, then one each 10 ms
  EXPECT_EQ(b.Available(0), 100u);
  EXPECT_EQ(b.ReadyAt(0), -1);
  b.Spend(100);
  EXPECT_EQ(b.Available(0), 0u);
  EXPECT_EQ(b.ReadyAt(0), 320);  // woken for 32 bytes, not for each
  EXPECT_EQ(b.Available(9), 0u);
  EXPECT_EQ(b.Available(10), 1u);
  b.Spend(1);
  size_t taken = 0;
  for (int64_t t = 11; t <= 1010; ++t) {
    taken += b.Available(t);
    b.Spend(b.Available(t));
  }
  EXPECT_EQ(taken, 100u);
  EXPECT_EQ(b.Available(100000), 100u);  // a long pause fills it, no more
}

}  // namespace
}  // namespace kit
