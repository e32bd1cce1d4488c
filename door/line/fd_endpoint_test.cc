// The caller's line on a real socket: telnet, CR folding, bounded output,
// hang-up, and hostile input through a whole kit.
#include "door/line/fd_endpoint.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "door/kit/kit_test_util.h"
#include "testing/vterm_oracle.h"

namespace kit {
namespace {

using platform::Charset;

struct SocketPair {
  int kit = -1, peer = -1;
  SocketPair() {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    kit = sv[0];
    peer = sv[1];
  }
  ~SocketPair() {
    if (peer >= 0) ::close(peer);
  }
  void Send(std::string_view bytes) const {
    while (!bytes.empty()) {
      ssize_t n = ::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  // What arrived within `ms`.
  std::string Receive(int ms = 100) const {
    std::string out;
    char buf[65536];
    pollfd p{peer, POLLIN, 0};
    while (::poll(&p, 1, ms) > 0) {
      ssize_t n = ::recv(peer, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
      ms = 20;
    }
    return out;
  }
};

// Reads what the endpoint delivers until `want` bytes came or the line closed.
std::string ReadAll(Endpoint& ep, size_t want, bool* closed) {
  std::string got;
  *closed = false;
  for (int i = 0; i < 200 && got.size() < want && !*closed; ++i) {
    pollfd p{ep.fd(), POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    got += ep.Read(closed);
  }
  return got;
}

TEST(TelnetEndpoint, OffersItsOptionsAndDoublesTheByte255) {
  SocketPair sp;
  auto ep = MakeTelnetEndpoint(platform::UniqueFd(sp.kit), Charset::kCp437);
  const std::string hello = sp.Receive();
  for (const char* opt :
       {"\xFF\xFB\x01", "\xFF\xFB\x03", "\xFF\xFD\x03", "\xFF\xFB\x00", "\xFF\xFD\x00"})
    EXPECT_NE(hello.find(std::string(opt, 3)), std::string::npos);
  ep->Write(
      "a\xFF"
      "b");
  EXPECT_EQ(sp.Receive(),
            "a\xFF\xFF"
            "b");
}

TEST(TelnetEndpoint, TakesCommandsOutOfTheInputAndReadsCrNulAndCrLfAsEnter) {
  using namespace std::string_literals;
  SocketPair sp;
  auto ep = MakeTelnetEndpoint(platform::UniqueFd(sp.kit), Charset::kCp437);
  sp.Receive();
  // A WILL, a doubled 255, a subnegotiation, a NOP, and line ends.
  sp.Send("x\xFF\xFB\x18y\xFF\xFFz\xFF\xFA\x18\x00vt100\xFF\xF0\xFF\xF1"s + "a\r\0b\r\nc\r"s);
  bool closed;
  EXPECT_EQ(ReadAll(*ep, 10, &closed), "xy\xFFza\rb\rc\r");
  // The LF of a CR LF split over two reads, and a command split likewise.
  sp.Send("\n\xFF");
  sp.Send("\xFD\x01q");
  EXPECT_EQ(ReadAll(*ep, 1, &closed), "q");
  // A subnegotiation broken off by a command: what follows is the caller's,
  // in this read and the next.
  sp.Send(
      "\xFF\xFAVTESM\xFF\x18"
      "AB\xFF\xFF");
  EXPECT_EQ(ReadAll(*ep, 3, &closed), "AB\xFF");
  sp.Send("CD");
  EXPECT_EQ(ReadAll(*ep, 2, &closed), "CD");
  EXPECT_FALSE(closed);
}

// The client's window size (NAWS), asked for at once; a 0x0 or a size no
// window has changes nothing.
TEST(TelnetEndpoint, AsksForTheWindowSizeAndTakesOnlyOneThatMakesSense) {
  using namespace std::string_literals;
  SocketPair sp;
  auto ep = MakeTelnetEndpoint(platform::UniqueFd(sp.kit), Charset::kCp437);
  EXPECT_NE(sp.Receive().find("\xFF\xFD\x1F"), std::string::npos);  // DO NAWS
  EXPECT_EQ(ep->cols(), 0);
  struct Case {
    std::string naws;
    int cols, rows;
  } cases[] = {
      {"\x00\x3C\x00\x14"s, 60, 20},
      {"\x00\x00\x00\x00"s, 60, 20},       // 0x0: the client does not know
      {"\x13\x88\x00\x19"s, 60, 20},       // 5000 columns
      {"\x00\x50\x00"s, 60, 20},           // too short
      {"\x00\x84\x00\x2B"s, 132, 43},      // 132x43
      {"\x00\xFF\xFF\x00\x19"s, 255, 25},  // 255 is doubled inside
  };
  for (const Case& c : cases) {
    sp.Send("\xFF\xFB\x1F\xFF\xFA\x1F"s + c.naws + "\xFF\xF0k"s);
    bool closed;
    EXPECT_EQ(ReadAll(*ep, 1, &closed), "k");
    EXPECT_EQ(ep->cols(), c.cols);
    EXPECT_EQ(ep->rows(), c.rows);
  }
}

// The client's terminal type: asked for once the client says it will tell,
// and the first name kept (a client names the next of its list on each
// question), cut to what a terminal's name can be.
TEST(TelnetEndpoint, AsksForTheTerminalTypeAndKeepsTheFirstName) {
  using namespace std::string_literals;
  struct Case {
    std::vector<std::string> names;  // what the client says, in turn
    std::string kept;
  } cases[] = {
      {{"SyncTERM"}, "SyncTERM"},
      {{"xterm-256color", "xterm", "vt100"}, "xterm-256color"},
      {{std::string(60, 'A')}, std::string(40, 'A')},
      {{""}, ""},
  };
  for (const Case& c : cases) {
    SocketPair sp;
    auto ep = MakeTelnetEndpoint(platform::UniqueFd(sp.kit), Charset::kCp437);
    EXPECT_NE(sp.Receive().find("\xFF\xFD\x18"), std::string::npos);  // DO TTYPE
    bool closed;
    sp.Send("\xFF\xFB\x18"s + "a");  // WILL TTYPE
    EXPECT_EQ(ReadAll(*ep, 1, &closed), "a");
    EXPECT_NE(sp.Receive().find("\xFF\xFA\x18\x01\xFF\xF0"s), std::string::npos);  // SEND
    EXPECT_EQ(ep->terminal_type(), "");
    for (const std::string& name : c.names) {
      sp.Send("\xFF\xFA\x18\x00"s + name + "\xFF\xF0k"s);  // IS name
      EXPECT_EQ(ReadAll(*ep, 1, &closed), "k");
    }
    EXPECT_EQ(ep->terminal_type(), c.kept) << c.names[0];
  }
}

// What the BBS hands over on stdio and whether the door speaks telnet there:
// by the setting, and with auto by whether stdin is a socket.
TEST(StdioEndpoint, SpeaksTelnetAsTheSettingSaysOrWhenStdinIsASocket) {
  struct Case {
    bool socket;
    LineTelnet setting;
    bool telnet;
  };
  const Case cases[] = {
      {true, LineTelnet::kAuto, true},
      {false, LineTelnet::kAuto, false},
      {true, LineTelnet::kNo, false},
      {false, LineTelnet::kYes, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.socket ? "socket pair" : "pipes") + " setting " +
                 std::to_string(static_cast<int>(c.setting)));
    // in[0]/out[1] are the door's stdin and stdout; the BBS holds the rest.
    int in[2], out[2];
    if (c.socket) {
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in), 0);
      out[0] = in[1];
      out[1] = in[0];
    } else {
      ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
      ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    }
    auto receive = [&] {
      std::string got;
      char buf[256];
      pollfd p{out[0], POLLIN, 0};
      while (::poll(&p, 1, 50) > 0) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
      return got;
    };
    {
      auto ep = MakeStdioEndpoint(in[0], out[1], Charset::kCp437, c.setting);
      const std::string hello = receive();
      EXPECT_EQ(hello.find("\xFF\xFB\x01") != std::string::npos, c.telnet) << hello.size();
      ep->Write("a\xFF");
      EXPECT_EQ(receive(), c.telnet ? "a\xFF\xFF" : "a\xFF");
      const std::string wire = "x\xFF\xF1y";  // a telnet NOP between two keys
      ASSERT_EQ(::write(in[1], wire.data(), wire.size()), 4);
      bool closed;
      EXPECT_EQ(ReadAll(*ep, c.telnet ? 2 : 4, &closed), c.telnet ? "xy" : wire);
    }
    if (c.socket) {
      ::close(in[0]);
      ::close(in[1]);
    } else {
      for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    }
  }
}

// A socket the door owns (a handle in DOOR32.SYS, --socket, --listen,
// --connect): telnet unless the setting says no, and then not one IAC.
TEST(SocketEndpoint, SpeaksTelnetUnlessTheSettingSaysNo) {
  for (const LineTelnet setting : {LineTelnet::kAuto, LineTelnet::kYes, LineTelnet::kNo}) {
    SCOPED_TRACE(static_cast<int>(setting));
    const bool telnet = setting != LineTelnet::kNo;
    SocketPair sp;
    auto ep = MakeSocketEndpoint(platform::UniqueFd(sp.kit), Charset::kCp437, setting);
    ep->Write("a\xFF");
    const std::string wire = "x\xFF\xF1y";
    ASSERT_EQ(::write(sp.peer, wire.data(), wire.size()), 4);
    bool closed;
    EXPECT_EQ(ReadAll(*ep, telnet ? 2 : 4, &closed), telnet ? "xy" : wire);
    ep.reset();
    std::string got;
    char buf[256];
    for (ssize_t n; (n = ::read(sp.peer, buf, sizeof buf)) > 0;) got.append(buf, n);
    EXPECT_EQ(got.find("\xFF\xFB\x01") != std::string::npos, telnet) << got.size();
    if (!telnet) {
      EXPECT_EQ(got, "a\xFF");
    }
  }
}

TEST(FdEndpoint, AReaderThatStopsGetsItsOutputDroppedAndAFlagForARepaint) {
  SocketPair sp;
  const int small = 4096;
  ::setsockopt(sp.kit, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  FdEndpoint ep(platform::UniqueFd(sp.kit), Charset::kCp437, false);
  const std::string frame(8000, 'x');
  for (int i = 0; i < 40 && !ep.TakeDropped(); ++i) ep.Write(frame);
  EXPECT_LE(ep.Pending(), kMaxPendingOutput);
  EXPECT_FALSE(ep.TakeDropped());  // told once
  sp.Receive(50);
  ep.Drain();
  ep.Write("end");
  EXPECT_NE(sp.Receive(200).find("end"), std::string::npos);
}

TEST(FdEndpoint, EndOfInputIsAClosedLine) {
  SocketPair sp;
  auto ep = MakeTelnetEndpoint(platform::UniqueFd(sp.kit), Charset::kCp437);
  ::close(sp.peer);
  sp.peer = -1;
  bool closed = false;
  ReadAll(*ep, 1, &closed);
  EXPECT_TRUE(closed);
}

// The sysop's hang-up reaches the caller whether the kit owns the socket
// (DOOR32.SYS, --listen) or shares it with the BBS (stdin), and even while
// the BBS keeps its own descriptor of it open.
TEST(FdEndpoint, HangingUpEndsTheCallersConnectionWhoeverHoldsTheSocket) {
  for (bool owns : {true, false}) {
    SCOPED_TRACE(owns);
    SocketPair sp;
    const int bbs_copy = ::dup(sp.kit);
    auto ep = owns ? MakeTelnetEndpoint(platform::UniqueFd(sp.kit), Charset::kCp437)
                   : MakeStdioEndpoint(sp.kit, sp.kit, Charset::kCp437, LineTelnet::kYes);
    sp.Receive();
    ep->Write("bye");
    ep->HangUp();
    EXPECT_EQ(sp.Receive(), "bye");
    char c;
    EXPECT_EQ(::recv(sp.peer, &c, 1, MSG_DONTWAIT), 0) << "the caller still has a line";
    bool closed = false;
    ep->Read(&closed);
    EXPECT_TRUE(closed);
    ep.reset();
    ::close(bbs_copy);
    if (!owns) ::close(sp.kit);
  }
}

// A connection that ends with the door: the caller's unread input would
// turn the close into a reset, so the door shuts its sending side and reads
// on until the caller closes, or gives up once the caller takes nothing.
TEST(FdEndpoint, AConnectionThatEndsWithTheDoorLingersUntilTheCallerHasItAll) {
  for (const bool caller_reads : {true, false}) {
    SCOPED_TRACE(caller_reads);
    SocketPair sp;
    auto ep = MakeTelnetEndpoint(platform::UniqueFd(sp.kit), Charset::kCp437);
    ep->LingerAtClose();
    sp.Send("typed ahead");
    ep->Write("last screen");
    std::string got;
    ssize_t end = -1;
    auto read_to_the_end = [&] {
      char buf[256];
      for (;;) {
        pollfd p{sp.peer, POLLIN, 0};
        if (::poll(&p, 1, 3000) <= 0) return;
        end = ::recv(sp.peer, buf, sizeof buf, 0);
        if (end <= 0) return;
        got.append(buf, static_cast<size_t>(end));
      }
    };
    std::thread caller;
    if (caller_reads)
      caller = std::thread([&] {
        read_to_the_end();
        ::close(sp.peer);
        sp.peer = -1;
      });
    const auto start = std::chrono::steady_clock::now();
    ep->Release(caller_reads ? 5000 : 300);
    const auto took = std::chrono::steady_clock::now() - start;
    if (caller_reads) {
      caller.join();
      EXPECT_LT(took, std::chrono::milliseconds(2000));  // done when the caller closed
    } else {
      EXPECT_GE(took, std::chrono::milliseconds(250));  // it waited for the caller
      EXPECT_LT(took, std::chrono::milliseconds(2000));
      read_to_the_end();
    }
    EXPECT_EQ(end, 0) << "the line ended with " << std::strerror(errno);
    EXPECT_EQ(got.substr(got.size() - 11), "last screen");
  }
}

// A BBS that runs the door on a pseudo terminal lends it as stdin and
// stdout: the caller's keys come one at a time, unechoed, and the terminal
// gets its modes back (still open) when the kit lets go of it.
TEST(FdEndpoint, ACallersTerminalLineIsRawWhileTheKitHasIt) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios cooked{};
  ::tcgetattr(slave, &cooked);
  auto ep = MakeStdioEndpoint(slave, slave, Charset::kCp437);
  termios now{};
  ::tcgetattr(slave, &now);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), 0u);
  ASSERT_EQ(::write(master, "a\x03", 2), 2);
  bool closed = false;
  EXPECT_EQ(ReadAll(*ep, 2, &closed), "a\x03");  // no Enter needed, Ctrl-C a key
  ep.reset();
  ::tcgetattr(slave, &now);
  EXPECT_EQ(now.c_lflag, cooked.c_lflag);
  EXPECT_EQ(::fcntl(slave, F_GETFL) & O_NONBLOCK, 0);
  pollfd p{master, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 50), 0) << "the line discipline echoed the keys";
  ::close(slave);
  ::close(master);
}

// xterm sends Alt keys with the eighth bit set unless asked for an Esc in
// front; the console asks at the start and gives the modes back at the end.
TEST(FdEndpoint, TheSysopsTerminalAsksForEscBeforeAltKeysAndGivesTheModesBack) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  auto read_all = [master] {
    std::string out;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, 50) > 0) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  };
  auto ep = MakeTerminalEndpoint(platform::UniqueFd(::dup(slave)), Charset::kUtf8);
  EXPECT_EQ(read_all(), "\x1b[?1036;1039s\x1b[?1036;1039h");
  ep->Write("Hallo");
  ep.reset();
  const std::string end = read_all();
  const std::string restore = "\x1b[?1036;1039r";
  EXPECT_EQ(end.substr(0, 5), "Hallo");
  ASSERT_GT(end.size(), restore.size());
  EXPECT_EQ(end.substr(end.size() - restore.size()), restore) << end;
  ::close(slave);
  ::close(master);
}

TEST(FdEndpoint, TheSysopsTerminalSizeIsAskedAgainOnlyWhenItSaysItChanged) {
  // The kit looks at the size around every wait and flush; the terminal is
  // asked once, and again after a SIGWINCH (SizeChanged).
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 27;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  auto ep = MakeTerminalEndpoint(platform::UniqueFd(::dup(slave)), Charset::kUtf8);
  EXPECT_EQ(ep->rows(), 27);
  EXPECT_EQ(ep->cols(), 80);
  ws.ws_col = 100;
  ws.ws_row = 30;
  ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &ws), 0);
  EXPECT_EQ(ep->rows(), 27);
  ep->SizeChanged();
  EXPECT_EQ(ep->rows(), 30);
  EXPECT_EQ(ep->cols(), 100);
  // A socket is no terminal: no size, however often it is asked.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  auto line = MakeTelnetEndpoint(platform::UniqueFd(pair[0]), Charset::kCp437);
  EXPECT_EQ(line->rows(), 0);
  line->SizeChanged();
  EXPECT_EQ(line->cols(), 0);
  line.reset();
  ::close(pair[1]);
  ep.reset();
  ::close(slave);
  ::close(master);
}

// The sysop's console in memory: what the kit sent it.
class CaptureEndpoint : public Endpoint {
 public:
  explicit CaptureEndpoint(std::string* out) : out_(out) {}
  int fd() const override { return -1; }
  std::string Read(bool* closed) override {
    *closed = false;
    return {};
  }
  void Write(std::string_view bytes) override { out_->append(bytes); }
  platform::Charset charset() const override { return Charset::kUtf8; }

 private:
  std::string* out_;
};

// Every escape sequence in `bytes` is one a renderer writes: CSI with
// numbers and a cursor, erase, colour or mode letter, or save/restore.
std::string ForeignSequence(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x07) return "BEL at " + std::to_string(i);
    if (c != 0x1B) continue;
    if (i + 1 < bytes.size() && (bytes[i + 1] == '7' || bytes[i + 1] == '8')) continue;
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return "ESC " + bytes.substr(i + 1, 4);
    size_t j = i + 2;
    while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) ||
                                bytes[j] == ';' || bytes[j] == '?'))
      ++j;
    if (j >= bytes.size() ||
        std::string_view("HfABCDGdJKmsuhl").find(bytes[j]) == std::string_view::npos)
      return "CSI " + bytes.substr(i + 2, j - i - 1);
  }
  return {};
}

TEST(HostileCaller, GarbageNeverHangsTheKitNorReachesTheSysopAsAControl) {
  testing_support::TempDir home;
  // All of it read within a second or two: what is judged here is what the
  // kit makes of it, not the rate it takes it at.
  testing_support::WriteFileBytes(home.File("RADU.INI"), "[caller]\ninput_rate = 1000000\n");
  SocketPair sp;
  std::string console;
  KitOptions o;
  o.home = home.path();
  DoorKit kit(o, std::make_unique<CaptureEndpoint>(&console),
              MakeTelnetEndpoint(platform::UniqueFd(sp.kit), Charset::kCp437),
              platform::SystemClock());
  kit.DoorOpen();

  std::mt19937 rng(7);
  std::string random(64 * 1024, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  std::string iac;
  for (int i = 0; i < 4000; ++i)
    iac += "\xFF" + std::string(1, static_cast<char>(0xF0 + rng() % 16));
  iac += std::string("\xFF\xFA\x18") + std::string(20000, 'q');  // a subnegotiation that never ends
  iac += "\xFF\xF0";
  std::string paste;
  for (int i = 0; paste.size() < (1u << 20); ++i) paste += "Lorem ipsum dolor sit amet, \r\n";
  const std::string escapes =
      "\x1b]0;owned\x07\x1b[2J\x1b[6n\x1bP+q\x1b\\\x1b[?1049h\x9b"
      "2J\x1b[999;999H\x1b"
      "c";

  std::atomic<bool> sent{false};
  std::thread caller([&] {
    std::thread drain([&] { sp.Receive(3000); });  // the caller reads its screen
    for (const std::string& part : {random, escapes, iac, paste, escapes}) sp.Send(part);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    sp.Send("MARK");
    sent = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::shutdown(sp.peer, SHUT_RDWR);
    drain.join();
  });

  std::string last;
  bool carrier_lost = false;
  try {
    for (;;) {
      const char c = kit.DoorReadKey();
      last += c;
      if (last.size() > 4) last.erase(0, last.size() - 4);
      if (static_cast<uint8_t>(c) >= 32)
        kit.DoorWrite(std::string_view(&c, 1));
      else if (c == 13)
        kit.DoorWriteLine("");
    }
  } catch (const platform::ProgramEnd& e) {
    carrier_lost = std::string(e.what()) == "Carrier lost.";
  }
  caller.join();
  EXPECT_TRUE(carrier_lost);
  EXPECT_EQ(last, "MARK");  // input still works after all of it
  kit.DoorRepaintRemote();
  kit.DoorDelay(0);
  EXPECT_EQ(ForeignSequence(console), "");
  testing_support::VTermOracle term(Charset::kUtf8);
  term.Feed(console);
  EXPECT_EQ(term.Diff(kit.screen()), "");
}

// A sysop on descriptors the test lends the kit: a pipe for the keyboard
// (the test types into `typing`), /dev/null for the screen. It outlives the
// kit, which leaves lent descriptors open.
struct LentSysop {
  platform::UniqueFd keyboard, typing;
  platform::UniqueFd screen{::open("/dev/null", O_WRONLY | O_CLOEXEC)};
  LentSysop() {
    int keys[2];
    EXPECT_EQ(::pipe(keys), 0);
    keyboard.reset(keys[0]);
    typing.reset(keys[1]);
  }
  std::unique_ptr<FdEndpoint> Endpoint() const {
    return std::make_unique<FdEndpoint>(keyboard.get(), screen.get(), Charset::kUtf8, false);
  }
  void Type(std::string_view keys) const {
    ASSERT_EQ(::write(typing.get(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
};

TEST(RealLines, TheSysopsHotKeyRunsInsideAnOutputOperation) {
  testing_support::TempDir home;
  const LentSysop sysop;
  KitOptions o;
  o.home = home.path();
  DoorKit kit(o, sysop.Endpoint(), nullptr, platform::SystemClock());
  int runs = 0;
  kit.SetHotKey(platform::scan::AltLetter('t'), [&] { ++runs; });
  const std::string alt_t = AltKey('t');
  ASSERT_NO_FATAL_FAILURE(sysop.Type(alt_t));
  kit.DoorWrite("x");  // no wait for input anywhere
  EXPECT_EQ(runs, 1);
}

// Every output operation looks at the keyboards, however many come in a
// row: a key typed between two of them is taken by the second.
TEST(RealLines, EachOutputOperationTakesTheKeyTypedBeforeIt) {
  testing_support::TempDir home;
  const LentSysop sysop;
  SocketPair sp;
  KitOptions o;
  o.home = home.path();
  DoorKit kit(o, sysop.Endpoint(), MakeTelnetEndpoint(platform::UniqueFd(sp.kit), Charset::kCp437),
              platform::SystemClock());
  int runs = 0;
  kit.SetHotKey(platform::scan::AltLetter('t'), [&] { ++runs; });
  const std::string alt_t = AltKey('t');
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"DoorWrite", [&] { kit.DoorWrite("x"); }},
      {"DoorGotoXY", [&] { kit.DoorGotoXY(5, 5); }},
      {"DoorTextColor", [&] { kit.DoorTextColor(14); }},
      {"DoorTextBackground", [&] { kit.DoorTextBackground(1); }},
      {"DoorRepeatChar", [&] { kit.DoorRepeatChar('-', 3); }},
      {"DoorWriteLine", [&] { kit.DoorWriteLine("y"); }},
      {"DoorClearScreen", [&] { kit.DoorClearScreen(); }},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& [name, operation] : operations) {
      SCOPED_TRACE(name);
      const int before = runs;
      operation();  // nothing typed: the look finds nothing
      EXPECT_EQ(runs, before);
      ASSERT_NO_FATAL_FAILURE(sysop.Type(alt_t));
      operation();
      EXPECT_EQ(runs, before + 1);
    }
  }
}

TEST(RealLines, ACallerWhoStopsReadingNeverStallsTheDoorAndGetsARepaintLater) {
  testing_support::TempDir home;
  SocketPair sp;
  const int small = 4096;
  ::setsockopt(sp.kit, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  KitOptions o;
  o.home = home.path();
  DoorKit kit(o, nullptr, MakeTelnetEndpoint(platform::UniqueFd(sp.kit), Charset::kCp437),
              platform::SystemClock());
  const auto t0 = std::chrono::steady_clock::now();
  for (int frame = 0; frame < 300; ++frame) {
    kit.DoorTextColor(frame % 16);
    for (int y = 1; y <= 25; ++y) {
      kit.DoorGotoXY(1, y);
      kit.DoorRepeatChar(static_cast<char>('A' + (frame + y) % 26), 80);
    }
    kit.DoorDelay(0);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  // The caller reads again: after a few turns of the loop its terminal
  // shows the screen as it is now.
  testing_support::VTermOracle term(Charset::kCp437);
  std::string wire;
  for (int i = 0; i < 50; ++i) {
    wire += sp.Receive(10);
    kit.DoorDelay(10);
  }
  wire += sp.Receive(50);
  // The telnet negotiation is no screen output.
  std::string shown;
  for (size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] == '\xFF' && i + 2 < wire.size() && wire[i + 1] != '\xFF') {
      i += 2;
      continue;
    }
    shown += wire[i];
  }
  term.Feed(shown);
  EXPECT_EQ(term.Diff(kit.screen()), "");
}

}  // namespace
}  // namespace kit
