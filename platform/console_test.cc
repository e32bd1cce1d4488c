/*
 * Tests the console at two levels. Line editing and scripted keys run against MemoryConsole, with
 * no terminal at all. The terminal console runs on a pseudo terminal: it gets the slave end, while
 * PtyPeer holds the master, collects output on a thread and types keys. Bytes arrive in pieces, so
 * tests wait with WaitOutput before judging them, and several feed them to a terminal emulator to
 * compare its picture with the Screen. A PtyPeer must be declared before its console, so that the
 * terminal outlives it.
 */
#include "platform/console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/memory_console.h"
#include "testing/vterm_oracle.h"

namespace platform {
namespace {

// Reads the characters of row y from column `from` to column `to`, both included; Screen
// coordinates start at 1.
std::string Row(const Screen& s, int y, int from, int to) {
  std::string out;
  for (int x = from; x <= to; ++x) out += static_cast<char>(s.At(x, y).ch);
  return out;
}

TEST(ConsoleReadLineTest, EchoesEditsAndEndsOnEnter) {
  // The fourth case types 15 characters with room for 12: the last three are ignored and the
  // cursor ends at 20 + 12 = 32, though only the first eight characters lie in the columns
  // compared. In the third case the last BS before the c again meets an empty line.
  struct Case {
    std::string keys;
    size_t max;
    std::string line;
    std::string shown;  // columns 20-27 of row 5
    int cursor_x;
  } cases[] = {
      {"12\r", 255, "12", "12      ", 22},
      {"12\b3\r", 255, "13", "13      ", 22},
      {"\b\bab\b\b\bc\r", 255, "c", "c       ", 21},  // BS on an empty line does nothing
      {"ANSI1234567890X\r", 12, "ANSI12345678", "ANSI1234", 32},
      {std::string("a\0H\0Pb\x1B\tc\r", 11), 255, "abc", "abc     ",
       23},  // extended keys, controls
      {"\r", 255, "", "        ", 20},
      {"\xFF\x84\r", 255, "\xFF\x84", "\xFF\x84      ", 22},
  };
  for (const Case& c : cases) {
    MemoryConsole console;
    console.screen().SetAttr(MakeAttr(14, 1));
    console.screen().GotoXY(20, 5);
    console.PushKeys(c.keys);
    EXPECT_EQ(console.ReadLine(c.max), c.line) << testing::PrintToString(c.keys);
    const Screen& s = console.screen();
    EXPECT_EQ(Row(s, 5, 20, 27), c.shown) << testing::PrintToString(c.keys);
    EXPECT_EQ(s.CursorX(), c.cursor_x);
    EXPECT_EQ(s.CursorY(), 5);
    // With only Enter typed nothing is put on the screen, so there is no echoed cell to check.
    if (!c.line.empty()) {
      EXPECT_EQ(s.At(20, 5).attr, MakeAttr(14, 1));
    }
    EXPECT_GT(console.flushes(), 0);  // each key waited with the screen shown
  }
}

TEST(ConsoleReadLineTest, BackspaceReturnsOverTheRowEnd) {
  MemoryConsole console;
  console.screen().GotoXY(79, 3);
  // The a lands in column 79, the b in column 80, and the c wraps to column 1 of row 4. The first
  // BS blanks the c there; the second finds the cursor in column 1 and goes back to column 80 of
  // row 3 to blank the b.
  console.PushKeys("abc\b\b\r");
  EXPECT_EQ(console.ReadLine(), "a");
  const Screen& s = console.screen();
  EXPECT_EQ(Row(s, 3, 79, 80), "a ");
  EXPECT_EQ(s.At(1, 4).ch, ' ');
  EXPECT_EQ(s.CursorX(), 80);
  EXPECT_EQ(s.CursorY(), 3);
}

TEST(MemoryConsoleTest, ScriptedKeysThenEndOfInput) {
  MemoryConsole console;
  // The length is given because the string holds a NUL, the prefix of an extended key: 0 and H
  // (72) make one Key.
  console.PushKeys(std::string("x\0H", 3));
  console.PushKey(Key{0, 80});
  EXPECT_EQ(console.ReadKey(), (Key{'x', 0}));
  EXPECT_EQ(console.ReadKey(), (Key{0, 72}));
  EXPECT_EQ(console.ReadKey(), (Key{0, 80}));
  try {
    console.ReadKey();
    FAIL();
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code(), 1);
  }
  console.Tone(1000, 50);
  console.Tone(600, 300);
  EXPECT_EQ(console.tones(), (std::vector<std::pair<int, int>>{{1000, 50}, {600, 300}}));
}

// The terminal console on a real pseudo terminal: what the program shows is
// checked through a terminal emulator fed with the bytes it sent.

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The other end of a pseudo terminal: collects what the program writes and
// types keys.
class PtyPeer {
 public:
  explicit PtyPeer(int cols = 80, int rows = 25) {
    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    // Saved before a console can switch the terminal to raw mode; Cooked compares against these
    // flags.
    tcgetattr(slave_, &cooked_);
    // Started in the body and not in an initializer, because Collect uses members declared after
    // reader_, which must be constructed first.
    reader_ = std::thread([this] { Collect(); });
  }
  ~PtyPeer() {
    // The reader must be joined before the members it uses are destroyed; a thread still joinable
    // then would end the process.
    Hangup();
    close(slave_);
  }

  int slave() const { return slave_; }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string Output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }
  // Waits until the output so far makes `done` true.
  template <typename Pred>
  bool WaitOutput(Pred done, milliseconds timeout = milliseconds(5000)) {
    // `done` runs with the mutex held, so it must look only at the string it is given: calling
    // Output() from it would deadlock. Output collected before the call counts too, as the
    // predicate is tried before the first wait.
    std::unique_lock<std::mutex> lock(mutex_);
    return grew_.wait_for(lock, timeout, [&] { return done(output_); });
  }
  bool Cooked() const {
    struct termios t {};
    tcgetattr(slave_, &t);
    return t.c_lflag == cooked_.c_lflag && t.c_iflag == cooked_.c_iflag &&
           t.c_oflag == cooked_.c_oflag;
  }
  void Hangup() {
    if (master_ < 0) return;
    // The order matters: the reader is told to stop and joined, and only then is the master
    // closed, so that it never polls a descriptor that is gone. Setting master_ to -1 lets the
    // destructor call this again after a test already hung up.
    stop_ = true;
    reader_.join();
    close(master_);
    master_ = -1;
  }

 private:
  void Collect() {
    while (!stop_) {
      struct pollfd p = {master_, POLLIN, 0};
      // The 20 ms limit brings the loop back to stop_ even when the program writes nothing.
      if (poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return;
      std::lock_guard<std::mutex> lock(mutex_);
      output_.append(buf, static_cast<size_t>(n));
      grew_.notify_all();
    }
  }

  int master_ = -1, slave_ = -1;
  struct termios cooked_ {};
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable grew_;
  std::string output_;
};

ConsoleOptions Options(Charset charset) {
  ConsoleOptions o;
  o.charset = charset;
  // Tones then ring the bell, which shows up in the output and needs no sound hardware.
  o.sound_device = false;
  return o;
}

// True once the terminal emulator shows exactly the screen.
// A CP437 console is xterm or the Linux console outside UTF-8, which take
// 0x80-0x9F as C1 controls: it shows look-alikes for them.
bool Shows(Charset charset, const std::string& bytes, Screen screen) {
  testing_support::VTermOracle oracle(charset);
  oracle.UseBlackOnWhiteDefaults();
  oracle.Feed(bytes);
  if (charset == Charset::kCp437) {
    for (int y = 1; y <= kScreenRows; ++y) {
      for (int x = 1; x <= kScreenCols; ++x) {
        // The screen was passed by value, so putting in the look-alikes leaves the console's own
        // screen as it is.
        Cell c = screen.At(x, y);
        c.ch = Cp437NoC1Byte(c.ch);
        screen.SetCell(x, y, c);
      }
    }
  }
  return oracle.Diff(screen).empty();
}

class TerminalConsoleTest : public ::testing::TestWithParam<Charset> {};

TEST_P(TerminalConsoleTest, ShowsTheScreenReadsKeysAndEchoesLines) {
  PtyPeer pty;
  auto console = OpenTerminalConsoleOn(pty.slave(), pty.slave(), Options(GetParam()));
  EXPECT_FALSE(pty.Cooked());
  Screen& s = console->screen();
  s.SetAttr(MakeAttr(15, 1));
  s.GotoXY(3, 1);
  s.Write("TALLIER \x84\x94\x81 \xB3\xC4\xDB \x01\x1B[2J");  // glyphs, never controls
  s.SetAttr(MakeAttr(14, 1));
  s.GotoXY(20, 5);
  console->Flush();
  // Whenever output arrives, everything so far goes through a new emulator, so a screen sent only
  // in part fails the check and is tried again with more bytes.
  ASSERT_TRUE(pty.WaitOutput([&](const std::string& out) { return Shows(GetParam(), out, s); }));

  // The Up sequence comes back as the PC's extended key, character 0 with scan code 72.
  pty.Type("\x1B[A");
  EXPECT_EQ(console->ReadKey(), (Key{0, 72}));
  pty.Type("\x1B");  // a lone Esc, told by the timer
  EXPECT_EQ(console->ReadKey(), (Key{27, 0}));
  pty.Type("\x1BOP");
  EXPECT_EQ(console->ReadKey(), (Key{0, 59}));

  // A second thread types, so keys can arrive while ReadLine is already waiting. The DEL takes
  // back the 2, which leaves 47.
  std::thread typist([&] {
    for (const char* k : {"4", "2", "\x7F", "7", "\r"}) pty.Type(k);
  });
  EXPECT_EQ(console->ReadLine(), "47");
  typist.join();
  // ReadKey flushes only when its queue is empty. If the 7 and Enter were read together, the echo
  // of the 7 has not been sent yet.
  console->Flush();
  EXPECT_EQ(s.At(20, 5).ch, '4');
  EXPECT_EQ(s.At(21, 5).ch, '7');
  ASSERT_TRUE(pty.WaitOutput([&](const std::string& out) { return Shows(GetParam(), out, s); }));
}

INSTANTIATE_TEST_SUITE_P(Charsets, TerminalConsoleTest,
                         ::testing::Values(Charset::kUtf8, Charset::kCp437));

TEST(TerminalConsoleEndTest, LeavesTheLastScreenAndTheCursorBelowIt) {
  PtyPeer pty;
  Screen shown;
  {
    auto console = OpenTerminalConsoleOn(pty.slave(), pty.slave(), Options(Charset::kUtf8));
    console->screen().GotoXY(20, 10);
    console->screen().Write("Gesamtzahl aller Chats ... 12");
    // Copied while the console still exists; its destructor at the end of this block writes the
    // closing bytes and restores the terminal.
    shown = console->screen();
  }
  EXPECT_TRUE(pty.Cooked());
  // The line end is the last thing Close sends here: row 10 is the lowest in use and the terminal
  // has 25, so it moves to row 10 and then one line down, to row 11.
  ASSERT_TRUE(pty.WaitOutput([](const std::string& out) {
    return out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0;
  }));
  testing_support::VTermOracle oracle(Charset::kUtf8, 80, 26);
  oracle.Feed(pty.Output());
  EXPECT_EQ(oracle.Diff(shown, false), "");  // never cleared at the end
  EXPECT_EQ(oracle.CursorY(), 11);
  EXPECT_EQ(oracle.CursorX(), 1);
  EXPECT_EQ(oracle.CellAt(1, 11).attr, 0x07);  // the shell gets plain colours
}

// layouter's screen fills rows 1 and 25 of a terminal of 25 rows: a line
// end below row 25 would scroll the banner away. The cursor waits on the
// lowest empty row, where a message line still fits.
TEST(TerminalConsoleEndTest, OnATerminalOf25RowsTheLastScreenStaysWhole) {
  PtyPeer pty(80, 25);
  Screen shown;
  {
    auto console = OpenTerminalConsoleOn(pty.slave(), pty.slave(), Options(Charset::kUtf8));
    Screen& s = console->screen();
    s.SetAttr(MakeAttr(15, 1));
    s.GotoXY(1, 1);
    // Spaces on a coloured background count as used in Close, so rows 1 and 25 are taken although
    // they hold few or no letters. From row 25 it searches upwards and stops at row 24, the lowest
    // one free.
    s.Write(std::string(79, ' '));
    s.GotoXY(3, 1);
    s.Write("17 LAYOUTER");
    s.GotoXY(1, 25);
    s.Write(std::string(79, ' '));
    s.GotoXY(2, 23);
    s.Write("EXiT AND SAVE");
    shown = console->screen();
  }
  // Written straight to the slave end, as a program reports an error once its console is gone. It
  // fills row 24, and its newline moves to row 25 without scrolling.
  const char message[] = "layouter: TEMPLATE.CTL: file not found\n";
  ASSERT_EQ(write(pty.slave(), message, sizeof message - 1),
            static_cast<ssize_t>(sizeof message - 1));
  ASSERT_TRUE(pty.WaitOutput(
      [](const std::string& out) { return out.find("file not found") != std::string::npos; }));
  testing_support::VTermOracle oracle(Charset::kUtf8, 80, 25);
  oracle.Feed(pty.Output());
  EXPECT_EQ(oracle.ScrolledLines(), 0);
  // The emulator's row is a string counted from 0, so index 2 is column 3, where the title was
  // written.
  EXPECT_EQ(oracle.Row(1).substr(2, 11), "17 LAYOUTER");
  EXPECT_EQ(oracle.Row(24).substr(0, 22), "layouter: TEMPLATE.CTL");
  EXPECT_EQ(oracle.CursorY(), 25);
  EXPECT_EQ(oracle.CursorX(), 1);
}

TEST(TerminalConsoleEndTest, CtrlCHangUpAndEndOfInputEndTheProgram) {
  {
    PtyPeer pty;
    auto console = OpenTerminalConsoleOn(pty.slave(), pty.slave(), Options(Charset::kUtf8));
    // Both keys go out in one write; the a is queued ahead of Ctrl-C and must still be delivered
    // first.
    pty.Type("a\x03");
    EXPECT_EQ(console->ReadKey(), (Key{'a', 0}));
    try {
      console->ReadKey();
      FAIL();
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.exit_code(), 1);
      EXPECT_NE(std::string(end.what()).find("Ctrl-C"), std::string::npos) << end.what();
    }
    EXPECT_TRUE(pty.Cooked());  // restored before the caller hears of it
  }
  {
    PtyPeer pty;
    auto console = OpenTerminalConsoleOn(pty.slave(), pty.slave(), Options(Charset::kUtf8));
    console->Flush();
    // With the master closed, a read on the slave gives nothing or fails with EIO. ReadKey reports
    // both as a hang-up, because its input is a terminal.
    pty.Hangup();
    try {
      console->ReadKey();
      FAIL();
    } catch (const ProgramEnd& end) {
      EXPECT_NE(std::string(end.what()).find("hung up"), std::string::npos) << end.what();
    }
  }
  {
    PtyPeer pty;
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    auto console = OpenTerminalConsoleOn(keys[0], pty.slave(), Options(Charset::kUtf8));
    // The Esc could still begin a sequence when the pipe ends. ReadKey then expires it into a key
    // and serves its queue before it reports the end, so Esc comes first and the throw after it.
    ASSERT_EQ(write(keys[1], "x\x1B", 2), 2);
    close(keys[1]);
    EXPECT_EQ(console->ReadKey(), (Key{'x', 0}));
    EXPECT_EQ(console->ReadKey(), (Key{27, 0}));
    try {
      console->ReadKey();
      FAIL();
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(std::string(end.what()), "end of input");
    }
    // The console closed itself before it threw, so its destructor does not use the pipe any more.
    close(keys[0]);
  }
}

TEST(TerminalConsoleEndTest, RefusesATerminalSmallerThan80x25) {
  // Each size is one short in one direction, so both halves of the check are tried on their own.
  for (auto [cols, rows] : {std::pair{79, 25}, std::pair{80, 24}}) {
    PtyPeer pty(cols, rows);
    try {
      OpenTerminalConsoleOn(pty.slave(), pty.slave(), Options(Charset::kUtf8));
      FAIL();
    } catch (const ProgramEnd& end) {
      EXPECT_NE(std::string(end.what()).find("at least 80 columns and 25 rows"), std::string::npos);
    }
    // The size is checked before the console object is built, so the terminal was never made raw
    // and not a byte was sent.
    EXPECT_TRUE(pty.Cooked());
    EXPECT_EQ(pty.Output(), "");
  }
  PtyPeer big(132, 50);
  EXPECT_NE(OpenTerminalConsoleOn(big.slave(), big.slave(), Options(Charset::kUtf8)), nullptr);
}

TEST(TerminalConsoleEndTest, ToneWithoutASoundDeviceRingsAndLasts) {
  PtyPeer pty;
  auto console = OpenTerminalConsoleOn(pty.slave(), pty.slave(), Options(Charset::kUtf8));
  console->Flush();
  // Also makes sure there is output before the check below calls back(), which is undefined on an
  // empty string.
  ASSERT_TRUE(pty.WaitOutput([](const std::string& out) { return !out.empty(); }));
  auto start = steady_clock::now();
  console->Tone(1000, 50);
  // Without a frequency, Tone only sleeps. The two calls together take at least 50 + 30 = 80 ms
  // and ring a single bell.
  console->Tone(0, 30);  // a pause: silent
  EXPECT_GE(steady_clock::now() - start, milliseconds(80));
  ASSERT_TRUE(pty.WaitOutput([](const std::string& out) { return out.back() == '\a'; }));
  std::string out = pty.Output();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 1);
}

TEST(TerminalConsoleEndTest, RepaintsAfterTheTerminalWasResized) {
  PtyPeer pty;
  auto console = OpenTerminalConsoleOn(pty.slave(), pty.slave(), Options(Charset::kUtf8));
  console->screen().Write("LAYOUTER");
  console->Flush();
  ASSERT_TRUE(pty.WaitOutput([](const std::string& o) { return o.find("LAYOUTER") != o.npos; }));
  size_t before = pty.Output().size();
  // The signal is aimed at this thread, the one that will sit in ReadKey, because only a signal
  // handled there interrupts its poll.
  pthread_t waiting = pthread_self();
  std::thread resizer([&] {
    // The console waits for a key; the signal wakes it to repaint. Sent
    // again until it lands while the console waits.
    for (int i = 0; i < 25; ++i) {
      // A signal that lands between ReadKey's flush and its poll only sets the resize flag, and
      // the poll sleeps on. One that lands during the poll ends it with EINTR; the loop then
      // flushes again, finds the flag and repaints in full.
      pthread_kill(waiting, SIGWINCH);
      if (pty.WaitOutput([&](const std::string& o) { return o.size() > before; },
                         milliseconds(200))) {
        break;
      }
    }
    // Typed even when no repaint came, so that ReadKey returns and the test fails on its check
    // instead of hanging.
    pty.Type("k");
  });
  EXPECT_EQ(console->ReadKey(), (Key{'k', 0}));
  resizer.join();
  std::string repaint = pty.Output().substr(before);
  EXPECT_NE(repaint.find("LAYOUTER"), std::string::npos);
}

}  // namespace
}  // namespace platform
