// The client's session on a real pseudo terminal and a real socket, with the
// door's endpoint on the other end: both ways, tones, detach, the door's end
// and a signal, and the terminal given back each time.
#include "door/console/console_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "door/attach/console_endpoint.h"
#include "door/kit/test_endpoint.h"

namespace console {
namespace {

// Plays both neighbours of a session: the pty master is the sysop's keyboard and screen, the
// endpoint is the door. RunSession sits between them on its own thread and uses client, tones and
// the slave, so a test collects session.get() before the rig goes away.
struct Rig {
  int master = -1, slave = -1;
  int door_fd = -1, client_fd = -1;
  std::unique_ptr<kit::ConsoleEndpoint> door;
  kit::ConsoleClient client{kit::ConsoleHello{}};
  kit::RecordingToneSink tones;
  std::future<SessionEnd> session;

  Rig() {
    winsize ws{};
    ws.ws_col = 100;
    ws.ws_row = 30;
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    door_fd = sv[0];
    client_fd = sv[1];
    kit::ConsoleHello hello;
    door = std::make_unique<kit::ConsoleEndpoint>(platform::UniqueFd(door_fd), hello, 0);
    // The door's OK came.
    client.Feed("OK\n");
    kit::ConsoleEvent answer;
    EXPECT_TRUE(client.Next(&answer));
    session = std::async(std::launch::async,
                         [this] { return RunSession(client_fd, client, slave, slave, &tones); });
  }
  // door_fd is not closed here because the endpoint owns it through its UniqueFd; a second close
  // could hit a descriptor opened since.
  ~Rig() {
    ::close(client_fd);
    ::close(master);
    ::close(slave);
  }
  // What the terminal shows until `want` is in it.
  std::string TerminalUntil(std::string_view want) {
    // Gives up after 400 polls of 5 ms, about two seconds on a silent terminal, and returns what
    // came, so a missing text fails an expectation instead of hanging the test. What is read is
    // used up: the next call starts after it.
    std::string got;
    char buf[4096];
    for (int i = 0; i < 400 && got.find(want) == std::string::npos; ++i) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 5) > 0) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
      }
    }
    return got;
  }
  std::string KeysAtDoor(size_t want, bool* closed) {
    std::string got;
    *closed = false;
    // Stops at the door's view of a closed session too, so a caller may ask for more bytes than
    // will come in order to read up to the close.
    for (int i = 0; i < 400 && got.size() < want && !*closed; ++i) {
      pollfd p{door_fd, POLLIN, 0};
      if (::poll(&p, 1, 5) > 0) got += door->Read(closed);
    }
    return got;
  }
  void Type(std::string_view keys) { (void)!::write(master, keys.data(), keys.size()); }
  bool TerminalIsCooked() {
    termios t{};
    ::tcgetattr(slave, &t);
    return (t.c_lflag & ECHO) && (t.c_lflag & ICANON);
  }
};

TEST(ConsoleSession, ScreenKeysTonesAndTheDetachKey) {
  Rig r;
  r.door->Write("\x1b[2JHallo Sysop");
  const std::string first = r.TerminalUntil("Hallo Sysop");
  // Position 0 matters: the Alt modes must be saved before they are changed, or the restore at the
  // end would bring back the session's own setting.
  EXPECT_EQ(first.find("\x1b[?1036;1039s\x1b[?1036;1039h\x1b[?1049h"), 0u)
      << "Alt as Esc and the key, and the alternate screen, first";
  EXPECT_FALSE(r.TerminalIsCooked());

  bool closed = false;
  // Bytes that a cooked terminal would have taken as signals or edits.
  r.Type(std::string("a\x03\x1a\x7f\x1b[A", 7));
  // The seven bytes are a, Ctrl-C, Ctrl-Z, DEL and the three of a cursor-up sequence; the explicit
  // length in both strings matches them.
  EXPECT_EQ(r.KeysAtDoor(7, &closed), std::string("a\x03\x1a\x7f\x1b[A", 7));
  r.door->Tone(440, 200);
  r.door->Tone(0, 0);
  for (int i = 0; i < 200 && r.tones.played().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(r.tones.played(), (std::vector<kit::RecordingToneSink::Played>{{440, 200}}));

  r.Type("xy\x1dz");
  // x and y were typed before the detach key and still arrive, z after it does not. Asking for
  // three keeps the loop reading until the close is seen.
  EXPECT_EQ(r.KeysAtDoor(3, &closed), "xy");
  EXPECT_TRUE(closed);
  EXPECT_TRUE(r.door->detached());
  r.door->End("detached", 100);
  const SessionEnd end = r.session.get();
  EXPECT_TRUE(end.detached);
  EXPECT_EQ(end.why, "detached; the door goes on");
  // Reading ends once the mode restore shows up, so the switch back from the alternate screen has
  // to come before it or in the same read.
  const std::string last = r.TerminalUntil("\x1b[?1036;1039r");
  EXPECT_NE(last.find("\x1b[?1049l"), std::string::npos);
  EXPECT_NE(last.find("\x1b[?1036;1039r"), std::string::npos) << "the terminal's own Alt modes";
  EXPECT_TRUE(r.TerminalIsCooked());
}

TEST(ConsoleSession, TheDoorSaysWhyItEnds) {
  Rig r;
  r.door->Write("screen");
  r.TerminalUntil("screen");
  r.door->End("another console took over node 1", 100);
  const SessionEnd end = r.session.get();
  EXPECT_FALSE(end.detached);
  EXPECT_EQ(end.why, "another console took over node 1");
  EXPECT_TRUE(r.TerminalIsCooked());
}

TEST(ConsoleSession, ASignalDetachesAndAResizeIsSent) {
  Rig r;
  r.door->Write("screen");
  // Waiting for the text shows that the session is running before signals are raised: SIGTERM's
  // default action would end the whole test process.
  r.TerminalUntil("screen");
  // This pty is not the test's controlling terminal, so the new size brings no SIGWINCH by itself
  // and the test raises one.
  winsize ws{};
  ws.ws_col = 120;
  ws.ws_row = 40;
  ::ioctl(r.master, TIOCSWINSZ, &ws);
  ::raise(SIGWINCH);
  bool closed = false;
  for (int i = 0; i < 400 && r.door->cols() != 120; ++i) {
    pollfd p{r.door_fd, POLLIN, 0};
    if (::poll(&p, 1, 5) > 0) r.door->Read(&closed);
  }
  EXPECT_EQ(r.door->cols(), 120);
  EXPECT_EQ(r.door->rows(), 40);
  EXPECT_TRUE(r.door->TakeResized());

  ::raise(SIGTERM);
  const SessionEnd end = r.session.get();
  EXPECT_TRUE(end.detached);
  EXPECT_EQ(end.why, "ended by SIGTERM; the door goes on");
  // No key is expected; the call reads on until the close, after which detached() can be checked.
  r.KeysAtDoor(1, &closed);
  EXPECT_TRUE(r.door->detached());
  EXPECT_TRUE(r.TerminalIsCooked());
}

}  // namespace
}  // namespace console
