// Output on both screens, the console-only text and the status line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "door/kit/kit_test_util.h"
#include "testing/avatar_terminal.h"
#include "testing/vterm_oracle.h"

namespace kit {
namespace {

using platform::Charset;
using testing_support::VTermOracle;

class KitOutput : public ::testing::Test, public KitFixture {};

// What a terminal shows after the bytes one side was sent.
std::string ShownDiff(const std::string& bytes, Charset cs, const platform::Screen& screen,
                      int rows = 25) {
  VTermOracle term(cs, 80, rows);
  term.Feed(bytes);
  return term.Diff(screen);
}

// The screen as a console without C1 controls shows it.
platform::Screen NoC1View(platform::Screen screen) {
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) {
      platform::Cell c = screen.At(x, y);
      if (c.ch >= 0x80 && c.ch <= 0x9F) c.ch = platform::Cp437NoC1Byte(c.ch);
      screen.SetCell(x, y, c);
    }
  return screen;
}

TEST_F(KitOutput, BothTerminalsShowTheScreenInTheirCharsets) {
  TestDoor d(Options());
  DoorKit& k = *d.kit;
  k.DoorTextBackground(1);
  k.DoorClearScreen();
  k.DoorTextColor(14);
  k.DoorGotoXY(10, 5);
  k.DoorWrite(
      "Gr\x81\xE1"
      "e \xB3\xC9\xCD\xFE");                   // umlaut, sharp s, box glyphs
  k.DoorTextColor(4 + 16);                     // blinking red
  k.DoorRepeatChar('\xFF', 5);                 // the caller's blank
  k.DoorWriteLine("\x1b[2J\x07\x1b]0;x\x07");  // never interpreted
  k.DoorGotoXY(80, 25);
  k.DoorWrite("!");
  d.script->LocalKeys("q");
  k.DoorReadKey();  // flushes
  EXPECT_EQ(k.screen().At(10, 5).attr, platform::MakeAttr(14, 1));
  EXPECT_EQ(k.screen().At(20, 5).attr, platform::MakeAttr(4, 1, true));
  EXPECT_EQ(ShownDiff(d.local_output(), Charset::kUtf8, k.screen()), "");
  EXPECT_EQ(ShownDiff(d.remote_output(), Charset::kCp437, k.screen()), "");
}

// DOOR32.SYS says AVATAR with a 2 in its tenth line; RADU.INI can say
// otherwise. The console is ANSI whatever the caller has.
TEST_F(KitOutput, TheCallersEmulationChoosesAnsiOrAvatarCodes) {
  struct Case {
    const char* door32_emulation;
    const char* radu;
    bool avatar;
  } cases[] = {
      {"2", "", true},
      {"1", "", false},
      {"2", "[caller]\nemulation = ansi\n", false},
      {"1", "[caller]\nemulation = avatar\n", true},
      {"2", "[caller]\nemulation = auto\n", true},
  };
  for (const Case& c : cases) {
    KitFixture f;
    PutFile(f.home.File("DOOR32.SYS"),
            std::string("2\r\n-1\r\n38400\r\nRA\r\n1\r\nErika\r\nE\r\n10\r\n30\r\n") +
                c.door32_emulation + "\r\n1\r\n");
    PutFile(f.home.File("RADU.INI"), c.radu);
    KitOptions o = f.Options();
    o.dropfile = f.home.File("DOOR32.SYS");
    TestDoor d(o);
    DoorKit& k = *d.kit;
    k.DoorOpen();
    k.DoorTextBackground(1);
    k.DoorClearScreen();
    k.DoorTextColor(14 + 16);
    k.DoorGotoXY(10, 5);
    k.DoorWrite(
        "Gr\x81\xE1"
        "e");
    k.DoorRepeatChar('\xC4', 30);
    k.DoorGotoXY(80, 25);
    k.DoorWrite("\x16\x19!");  // drawn, never taken as codes
    d.script->LocalKeys("q");
    k.DoorReadKey();
    const std::string& sent = d.remote_output();
    EXPECT_EQ(sent.find('\x1b') == std::string::npos, c.avatar) << c.radu;
    EXPECT_EQ(ShownDiff(d.local_output(), Charset::kUtf8, k.screen()), "");
    if (c.avatar) {
      testing_support::AvatarTerminal t;
      t.Feed(sent);
      EXPECT_EQ(t.Diff(k.screen()), "");
      EXPECT_EQ(t.StrayControls(), 0);
    } else {
      EXPECT_EQ(ShownDiff(sent, Charset::kCp437, k.screen()), "");
    }
  }
}

// A caller in plain text gets none of the screen: only the lines the door
// and the kit say to it, and what is typed into a field.
TEST_F(KitOutput, APlainCallerGetsLinesAndNeverACode) {
  PutFile(home.File("DOOR32.SYS"),
          "2\r\n-1\r\n38400\r\nRA\r\n1\r\nErika\r\nE\r\n10\r\n2\r\n0\r\n1\r\n");
  KitOptions o = Options();
  o.dropfile = home.File("DOOR32.SYS");
  TestDoor d(o);
  DoorKit& k = *d.kit;
  k.DoorOpen();
  EXPECT_TRUE(k.CallerPlain());
  EXPECT_EQ(k.DoorUser().emulation, Emulation::kAscii);
  k.DoorTextColor(14);
  k.DoorGotoXY(10, 5);
  k.DoorWrite("Bild \x1b[2J");
  k.DoorDisplayFile(home.File("RADU.INI"));
  k.DoorRepaintRemote();
  k.CallerLine("Worum geht es?\x1b");
  std::string reason;
  d.script->RemoteKeys(
      "ab\b"
      "c\r");
  k.DoorInputField(reason, 20, std::bitset<256>().set(), std::bitset<256>().set(13), ' ');
  EXPECT_EQ(reason, "ac");
  d.script->Remote("x", 70 * 1000);  // a minute before the end: the warning
  k.DoorReadKey();
  EXPECT_EQ(d.remote_output(),
            "\r\n"
            "Worum geht es?<\r\n"  // Esc is shown as its look-alike
            "ab\b \bc\r\n"
            "One minute left in the door.\r\n");
}

// A caller's window smaller than the screen gets a notice on its top row
// for ten seconds; the chat goes on, and the sysop's screen has none.
TEST_F(KitOutput, ASmallCallerWindowGetsANoticeAndTheDoorGoesOn) {
  TestDoor d(Options());
  DoorKit& k = *d.kit;
  k.DoorOpen();
  d.SetCallerSize(60, 20);
  d.script->RemoteKeys("a");
  d.script->Remote("b", 11 * 1000);
  EXPECT_EQ(k.DoorReadKey(), 'a');
  k.DoorDelay(1000);
  const std::string notice = "Your window is 60x20: the chat needs 80x25.";
  VTermOracle caller(Charset::kCp437);
  caller.Feed(d.remote_output());
  EXPECT_NE(caller.Row(1).find(notice), std::string::npos) << caller.Row(1);
  EXPECT_EQ(d.local_output().find(notice), std::string::npos);
  EXPECT_EQ(k.DoorReadKey(), 'b');
  VTermOracle later(Charset::kCp437);
  later.Feed(d.remote_output());
  EXPECT_EQ(later.Diff(k.screen()), "");
}

TEST_F(KitOutput, TextColorAndBackgroundWorkAsOnThePc) {
  TestDoor d(Options());
  platform::Screen& s = d.kit->screen();
  d.kit->DoorTextBackground(2);
  d.kit->DoorTextColor(31);  // 15 + blink
  EXPECT_EQ(s.Attr(), platform::MakeAttr(15, 2, true));
  d.kit->DoorTextColor(7);  // clears blink, keeps the background
  EXPECT_EQ(s.Attr(), platform::MakeAttr(7, 2));
  d.kit->DoorTextBackground(12);  // only 0-7 exist: 12 is 4
  EXPECT_EQ(s.Attr(), platform::MakeAttr(7, 4));
}

TEST_F(KitOutput, LocalWriteShowsOnTheConsoleOnlyUntilTheScreenChangesThere) {
  TestDoor d(Options());
  DoorKit& k = *d.kit;
  k.DoorGotoXY(28, 19);
  k.DoorLocalWrite(" Press C to Chat / A to Abort");
  k.DoorGotoXY(22, 20);
  k.DoorWrite("Ich rufe den Sysop");
  k.DoorDelay(0);
  VTermOracle console(Charset::kUtf8), caller(Charset::kCp437);
  console.Feed(d.local_output());
  caller.Feed(d.remote_output());
  EXPECT_EQ(console.Row(19).substr(27, 29), " Press C to Chat / A to Abort");
  EXPECT_EQ(caller.Row(19).find("Press"), std::string::npos);
  EXPECT_EQ(k.screen().At(29, 19).ch, ' ');  // the shared screen has none of it
  EXPECT_EQ(caller.Diff(k.screen()), "");
  // Writing over part of it in the shared screen shows the shared cells.
  k.DoorGotoXY(29, 19);
  k.DoorWrite("XY");
  k.DoorDelay(0);
  VTermOracle again(Charset::kUtf8);
  again.Feed(d.local_output());
  EXPECT_EQ(again.Row(19).substr(27, 6), " XYess");
  k.DoorClearScreen();
  k.DoorDelay(0);
  VTermOracle cleared(Charset::kUtf8);
  cleared.Feed(d.local_output());
  EXPECT_EQ(cleared.Diff(k.screen()), "");
}

TEST_F(KitOutput, DisplayFileStopsAtCtrlZAndFindsDosNames) {
  ::mkdir(home.File("ansi").c_str(), 0755);
  PutFile(home.File("ansi/pic.ans"),
          "\x1b[2J\x1b[1;33mHallo\x1b[5;10HWelt\x1a"
          "SAUCE00 junk");
  TestDoor d(Options());
  EXPECT_EQ(d.kit->DoorDisplayFile(home.path() + "/ANSI\\PIC.ANS"), 0);
  const platform::Screen& s = d.kit->screen();
  EXPECT_EQ(s.At(1, 1).ch, 'H');
  EXPECT_EQ(s.At(1, 1).attr, platform::MakeAttr(14, 0));
  EXPECT_EQ(s.At(10, 5).ch, 'W');
  EXPECT_EQ(s.At(13, 5).ch, 't');
  EXPECT_EQ(s.At(14, 5).ch, ' ');  // nothing of the SAUCE record
  // Shown on both sides at once, without waiting for a key.
  EXPECT_EQ(ShownDiff(d.remote_output(), Charset::kCp437, s), "");
  const platform::Screen before = s;
  EXPECT_EQ(d.kit->DoorDisplayFile(home.path() + "/MISSING.ANS"), 0);
  EXPECT_EQ(d.kit->DoorDisplayFile(""), 0);
  EXPECT_EQ(s, before);
}

TEST_F(KitOutput, DisplayFileStopsOnAStopKey) {
  std::string big;
  for (int i = 0; i < 2000; ++i) big += "line " + std::to_string(i) + "\r\n";
  PutFile(home.File("BIG.ANS"), big);
  TestDoor d(Options());
  d.script->RemoteKeys("s");
  d.kit->DoorDelay(1);  // the key is waiting when the file starts
  EXPECT_EQ(d.kit->DoorDisplayFile(home.File("BIG.ANS"), "sS"), 's');
  EXPECT_FALSE(d.kit->DoorLastKeyLocal());
  std::string row24;
  for (int x = 1; x <= 9; ++x) row24 += static_cast<char>(d.kit->screen().At(x, 24).ch);
  EXPECT_NE(row24, "line 1999");  // stopped long before the end
}

TEST_F(KitOutput, DisplayFileEndsAtItsCapAndTakesOnlyRegularFiles) {
  // What stands past the first MiB is never shown.
  PutFile(home.File("HUGE.ANS"), std::string(1 << 20, 'a') + "\x1b[2J\x1b[HMORE");
  ::mkfifo(home.File("FIFO.ANS").c_str(), 0666);
  ::mkdir(home.File("DIR.ANS").c_str(), 0755);
  TestDoor d(Options());
  EXPECT_EQ(d.kit->DoorDisplayFile(home.File("HUGE.ANS")), 0);
  EXPECT_EQ(d.kit->screen().At(1, 1).ch, 'a');
  const platform::Screen before = d.kit->screen();
  // A FIFO without a writer would block the open; neither is a picture.
  EXPECT_EQ(d.kit->DoorDisplayFile(home.File("FIFO.ANS")), 0);
  EXPECT_EQ(d.kit->DoorDisplayFile(home.File("DIR.ANS")), 0);
  EXPECT_EQ(d.kit->screen(), before);
}

TEST_F(KitOutput, RepaintRemoteSendsTheWholeScreenToTheCallerOnly) {
  TestDoor d(Options());
  d.kit->DoorWrite("abc");
  d.kit->DoorDelay(0);
  const size_t local = d.local_output().size(), remote = d.remote_output().size();
  d.kit->DoorRepaintRemote();
  EXPECT_EQ(d.local_output().size(), local);
  const std::string repaint = d.remote_output().substr(remote);
  EXPECT_NE(repaint.find("abc"), std::string::npos);
  EXPECT_EQ(ShownDiff(repaint, Charset::kCp437, d.kit->screen()), "");
}

TEST_F(KitOutput, TheStatusLineIsOnTheConsoleOnlyAndNeverOverTheDoorsRows) {
  for (int rows : {27, 25}) {
    SCOPED_TRACE(rows);
    TestDoor d(Options());
    d.SetConsoleRows(rows);
    d.kit->DoorOpen();
    d.kit->DoorUser().name = "Erika\x1b[2J";
    for (int y = 1; y <= 25; ++y) {
      d.kit->DoorGotoXY(1, y);
      d.kit->DoorRepeatChar('#', 80);
    }
    d.kit->DoorDelay(0);
    VTermOracle console(Charset::kUtf8, 80, rows);
    console.Feed(d.local_output());
    const int status_row = rows == 27 ? 26 : 24;
    EXPECT_NE(console.Row(status_row).find("Erika?[2J"), std::string::npos)
        << console.Row(status_row);
    EXPECT_NE(console.Row(status_row).find("Node 1"), std::string::npos);
    EXPECT_NE(console.Row(status_row).find("60 min left"), std::string::npos);
    for (int y = 1; y <= 23; ++y) EXPECT_EQ(console.Row(y), std::string(80, '#')) << y;
    EXPECT_EQ(d.remote_output().find("Node"), std::string::npos);
    EXPECT_EQ(ShownDiff(d.remote_output(), Charset::kCp437, d.kit->screen()), "");
    // F10 hides it; the door's rows come back on a short console.
    d.script->Local(Ext(platform::scan::kF1 + 9));
    d.kit->DoorDelay(10);
    VTermOracle hidden(Charset::kUtf8, 80, rows);
    hidden.Feed(d.local_output());
    if (rows == 25) {
      EXPECT_EQ(hidden.Diff(d.kit->screen()), "");
    }
  }
}

// The status line changes while the renderer takes the cursor on trips
// between the two windows and back: the console must still show the screen
// with the cursor where the door left it.
TEST_F(KitOutput, StatusUpdatesBetweenWindowTripsKeepTheConsoleExact) {
  TestDoor d(Options());
  d.SetConsoleRows(27);
  d.kit->DoorOpen();
  constexpr int kRounds = 100;
  for (int i = 0; i < kRounds; ++i) d.script->Remote(std::string(1, 'a' + i % 26), 30000);
  // The sysop's writing position goes forward and back (typing, BS) and the
  // colours change, so where the renderer saved the cursor and where the
  // status line saves it come apart.
  std::mt19937 rng(7);
  for (int i = 0; i < kRounds; ++i) {
    const int sysop_x = 10 + static_cast<int>(rng() % 3);
    d.kit->DoorGotoXY(sysop_x, 5);
    char key = d.kit->DoorReadKey();
    d.kit->DoorTextColor(10 + static_cast<int>(rng() % 2));
    d.kit->DoorGotoXY(3 + i % 70, 18);
    d.kit->DoorWrite(std::string(1, key));
    d.kit->DoorGotoXY(sysop_x, 5);
    if (rng() % 2) d.kit->DoorWrite("s");
    d.kit->DoorDelay(0);
  }
  VTermOracle console(Charset::kUtf8, 80, 27);
  console.Feed(d.local_output());
  EXPECT_NE(console.Row(26).find("10 min left"), std::string::npos) << console.Row(26);
  EXPECT_EQ(console.Diff(d.kit->screen()), "");
}

// The caller's terminal keeps the cursor saved where the sysop writes from
// one key of the caller to the next, and neither terminal is ever taken
// back to a saved cursor that a clear, a picture (with saves of its own)
// or a status line draw has made stale: after every flush both show the
// screen exactly, the cursor included.
TEST_F(KitOutput, TheSavedCursorLastsAcrossFlushesAndOnlyWhileItHolds) {
  PutFile(home.File("PIC.ANS"), "\x1b[s\x1b[12;30H\x1b[1;33mBild\x1b[u\x1b[7;7HX\x1b[s");
  TestDoor d(Options());
  d.SetConsoleRows(27);
  DoorKit& k = *d.kit;
  k.DoorOpen();
  VTermOracle console(Charset::kUtf8, 80, 27), caller(Charset::kCp437);
  size_t console_at = 0, caller_at = 0;
  int caller_x = 3;
  std::string caller_bytes;  // of the caller's keys
  auto flush = [&](const char* what) {
    k.DoorDelay(0);
    console.Feed(d.local_output().substr(console_at));
    caller.Feed(d.remote_output().substr(caller_at));
    console_at = d.local_output().size();
    caller_at = d.remote_output().size();
    EXPECT_EQ(console.Diff(k.screen()), "") << what;
    EXPECT_EQ(caller.Diff(k.screen()), "") << what;
  };
  // Keys of the caller in its window while the sysop's cursor rests at
  // (15, 5); small letters in one colour, now and then a capital.
  auto caller_keys = [&](const char* what) {
    for (const char c : std::string("hallo Welt")) {
      k.DoorTextColor(c == 'W' ? 9 : 11);
      k.DoorGotoXY(caller_x++, 18);
      k.DoorWrite(std::string(1, c));
      k.DoorTextColor(14);
      k.DoorGotoXY(15, 5);
      const size_t before = d.remote_output().size();
      flush(what);
      caller_bytes += d.remote_output().substr(before);
    }
  };
  k.DoorTextColor(14);
  k.DoorGotoXY(10, 5);
  k.DoorWrite("Hallo");
  flush("the sysop writes");
  caller_keys("caller's keys");
  k.DoorClearScreen();
  k.DoorGotoXY(15, 5);
  flush("a clear");
  caller_keys("caller's keys after a clear");
  k.DoorDisplayFile(home.File("PIC.ANS"));
  k.DoorGotoXY(15, 5);
  flush("a picture");
  caller_keys("caller's keys after a picture");
  // The sysop types on, the status line draws anew (a minute less left)
  // and saves the cursor there, the sysop takes the key back.
  k.DoorGotoXY(15, 5);
  k.DoorWrite("s");
  flush("the sysop types");
  k.DoorDelay(61000);
  flush("a status line draw");
  k.DoorGotoXY(15, 5);
  k.DoorWrite(" ");
  k.DoorGotoXY(15, 5);
  flush("the sysop's backspace");
  caller_keys("caller's keys after a status line draw");
  // The way back was mostly a restore of a cursor saved in an earlier flush.
  size_t saves = 0, restores = 0;
  for (size_t at = 0; (at = caller_bytes.find("\x1b[s", at)) != std::string::npos; ++at) ++saves;
  for (size_t at = 0; (at = caller_bytes.find("\x1b[u", at)) != std::string::npos; ++at) ++restores;
  EXPECT_GE(restores, 30u) << caller_bytes;
  EXPECT_LE(saves, 10u) << caller_bytes;
}

// The key help names the kit's keys only where they still are: the door's
// own hot keys replace Alt-H and Alt-S, and paging moves the time keys.
TEST_F(KitOutput, TheStatusLineKeyHelpFollowsTheHotKeyTable) {
  TestDoor d(Options());
  d.SetConsoleRows(27);
  d.kit->DoorOpen();
  const HotKeyTable& slots = d.kit->DoorHotKeys();
  auto help = [&d] {
    d.kit->DoorGotoXY(1, 1);
    d.kit->DoorWrite(" ");  // something to flush
    d.kit->DoorDelay(0);
    VTermOracle console(Charset::kUtf8, 80, 27);
    console.Feed(d.local_output());
    return console.Row(27);
  };
  std::string before = help();
  EXPECT_NE(before.find("Up/Dn time"), std::string::npos) << before;
  EXPECT_NE(before.find("Alt-H hang up"), std::string::npos) << before;
  d.kit->SetHotKey(35, [] {});
  d.kit->SetHotKey(31, [] {});
  d.kit->SetHotKey(132, slots[72]);
  d.kit->SetHotKey(118, slots[80]);
  d.kit->SetHotKey(72, nullptr);
  d.kit->SetHotKey(80, nullptr);
  d.kit->DoorUser().security_level = 7;  // a change of the top row redraws the status line
  std::string after = help();
  EXPECT_NE(after.find("^PgUp/^PgDn time"), std::string::npos) << after;
  EXPECT_NE(after.find("Alt-Q quit"), std::string::npos) << after;
  EXPECT_EQ(after.find("Alt-H"), std::string::npos) << after;
  EXPECT_EQ(after.find("Alt-S"), std::string::npos) << after;
}

// The kit's keys in a long translation: each key's text is cut in its own
// columns, a key that no longer fits whole is left out, and Alt-S's prompt
// leaves room for the digits typed behind it.
TEST_F(KitOutput, ALongTranslationOfTheKitsKeysAndPromptStaysInItsRow) {
  PutFile(home.File("RADU.INI"), "[texts]\nfile = TEXTS.LNG\n");
  PutFile(home.File("TEXTS.LNG"),
          "charset = UTF-8\n"
          "kit.keys.pages = \"F1-7 Seiten F10 weg\"\n"
          "kit.keys.tones = \"" +
              std::string(40, 'T') +
              "\"\n"
              "kit.keys.time = \"Auf/Ab Zeit\"\n"
              "kit.keys.quit = \"Alt-Q Ende\"\n"
              "kit.keys.hang_up = \"Alt-H auflegen\"\n"
              "kit.keys.level = \"Alt-S Stufe\"\n"
              "kit.prompt.level = \"{level}: " +
              std::string(90, 'P') + "\"\n");
  TestDoor d(Options());
  d.SetConsoleRows(27);
  d.kit->DoorUser().security_level = 20;
  d.kit->DoorOpen();
  d.kit->DoorWrite(" ");
  d.kit->DoorDelay(0);
  VTermOracle console(Charset::kUtf8, 80, 27);
  console.Feed(d.local_output());
  EXPECT_EQ(console.Row(27).substr(0, 80 + 1),  // the cut's mark is two bytes in UTF-8
            " F1-7 Seiten F10 weg " + std::string(15, 'T') +
                "\xC2\xBB Auf/Ab Zeit  Alt-Q Ende  Alt-H auflegen" + std::string(3, ' '));
  EXPECT_EQ(console.Row(27).find("Stufe"), std::string::npos) << console.Row(27);

  // The second row as it was drawn while the prompt was open (Enter closes
  // it): the prompt in 69 columns and the level it keeps, the five digits
  // behind.
  d.script->Local(AltKey('s')).LocalKeys("12345\r");
  d.kit->DoorDelay(10);
  EXPECT_NE(d.local_output().find(" 20: " + std::string(66, 'P') + "\xC2\xBB" + "12345   \x1b"),
            std::string::npos)
      << d.local_output();
  EXPECT_EQ(d.kit->DoorUser().security_level, 12345);
}

TEST_F(KitOutput, ASmallConsoleGetsAMessageInsteadOfAMangledScreen) {
  TestDoor d(Options());
  d.SetConsoleRows(20);
  d.kit->DoorWrite("door text");
  d.kit->DoorDelay(0);
  EXPECT_NE(d.local_output().find("needs 80x25"), std::string::npos);
  EXPECT_EQ(d.local_output().find("door text"), std::string::npos);
  EXPECT_NE(d.remote_output().find("door text"), std::string::npos);
}

TEST_F(KitOutput, AUtf8CallerGetsGlyphsAndTypesInUtf8) {
  TestDoor d(Options(), true, {1996, 2, 7, 3, 9, 5, 3}, Charset::kCp437, Charset::kUtf8);
  d.kit->DoorWrite("\xB3\x81\x01");
  d.script->Remote("\xC3\xBC");  // ü
  EXPECT_EQ(static_cast<uint8_t>(d.kit->DoorReadKey()), 0x81);
  EXPECT_NE(d.remote_output().find("\xE2\x94\x82\xC3\xBC\xE2\x98\xBA"), std::string::npos);
  EXPECT_EQ(ShownDiff(d.remote_output(), Charset::kUtf8, d.kit->screen()), "");
  EXPECT_EQ(ShownDiff(d.local_output(), Charset::kCp437, NoC1View(d.kit->screen())), "");
}

// A sysop's console in a locale without UTF-8 gets CP437, but it is an
// xterm or the Linux console: whatever the caller types or the drop file
// says, no byte of 0x80-0x9F may reach it, alone (0x9B is CSI there) or
// after a 0xC2 (U+009B in UTF-8).
TEST_F(KitOutput, ACp437ConsoleNeverGetsAC1Control) {
  TestDoor d(Options(), true, {1996, 2, 7, 3, 9, 5, 3}, Charset::kCp437, Charset::kCp437);
  d.SetConsoleRows(27);
  d.kit->DoorOpen();
  d.kit->DoorUser().name =
      "\x9B"
      "2J\xC2\x9B"
      "2J";
  d.script->Remote(
      "\x9B"
      "2J\xC2\x9B"
      "2J\x9D"
      "0;x\x9C\x90q\x9C");
  d.script->Local(Ext(platform::scan::kF1 + 1));  // the page with the handle
  d.kit->DoorUser().handle = "\x9B?1049h";
  for (int i = 0; i < 15; ++i) {
    const char c = d.kit->DoorReadKey();
    d.kit->DoorWrite(std::string_view(&c, 1));
  }
  d.kit->DoorDelay(10);
  // The caller's BBS terminal still gets the bytes as they are.
  EXPECT_NE(d.remote_output().find("\xC2\x9B"), std::string::npos);
  for (char c : d.local_output()) {
    const auto b = static_cast<uint8_t>(c);
    ASSERT_FALSE(b >= 0x80 && b <= 0x9F) << int(b);
  }
  VTermOracle console(Charset::kCp437, 80, 27);
  console.Feed(d.local_output());
  EXPECT_EQ(console.Diff(NoC1View(d.kit->screen())), "");
  EXPECT_NE(console.Row(26).find("c2J"), std::string::npos) << console.Row(26);
  EXPECT_NE(console.Row(27).find("c?1049h"), std::string::npos) << console.Row(27);
}

}  // namespace
}  // namespace kit
