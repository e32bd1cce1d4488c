// How the caller's line ends: the built door listening on a port, the caller
// a telnet peer of the test's own that answers the door's negotiation, can
// read slowly through a small receive window and can keep typing. Whatever
// the door wrote last reaches the caller, and the line ends with the door's
// close, never with a reset (which makes the caller's side throw away what
// it has not read yet).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "door/testing/door_home.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"
#include "testing/vterm_oracle.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testing_support::CfgLine;
using testing_support::DoorHome;
using testing_support::TmuxSession;

const std::string kDoor = std::string(KONVERSO_BINARY_DIR) + "/konverso";

// The door in a session of its own (no terminal: no sysop's console), its
// output to /dev/null.
pid_t StartDoor(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>(kDoor.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(kDoor.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

int WaitExit(pid_t pid) { return testing_support::WaitChild(pid, std::chrono::seconds(10)); }

// How the line ended for the caller.
enum class End { kClosed, kReset, kTimeout };

std::string Name(End end) {
  return end == End::kClosed ? "closed" : end == End::kReset ? "reset" : "timeout";
}

struct Call {
  std::string data;  // what the door sent, telnet commands taken out
  End end = End::kTimeout;
};

struct Caller {
  int receive_window = 0;     // SO_RCVBUF before connecting; 0: the system's
  size_t bytes_per_tick = 0;  // read at most this much each 100 ms; 0: all
  int type_every_ms = 0;      // a key this often until the line ends; 0: none
};

// A telnet caller: connects (trying until the door listens), says yes to
// every option the door offers or asks for, and reads until the line ends.
class TelnetPeer {
 public:
  TelnetPeer(int port, const Caller& how) : how_(how) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
      fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (how.receive_window > 0) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &how.receive_window, sizeof how.receive_window);
        // Segments a quarter of the window, as on a real slow line. With
        // loopback's (64 KB, more than the whole window) TCP itself can stall:
        // the door's kernel sizes segments to half the largest window seen,
        // this side's kernel may go on offering a few bytes less than that,
        // and the probe that would find out is put off again by every key
        // this side sends.
        const int segment = how.receive_window / 4;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
      }
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return;
      ::close(fd_);
      fd_ = -1;
      std::this_thread::sleep_for(milliseconds(20));
    }
  }
  ~TelnetPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }

  // Until the door closes the line (then this side closes too), a reset, or
  // `timeout`.
  Call Run(milliseconds timeout) {
    Call call;
    const auto end = Clock::now() + timeout;
    auto next_read = Clock::now(), next_key = Clock::now();
    while (Clock::now() < end) {
      const auto now = Clock::now();
      if (how_.type_every_ms > 0 && now >= next_key) {
        if (::send(fd_, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == ECONNRESET) {
          call.end = End::kReset;
          return call;
        }
        next_key = now + milliseconds(how_.type_every_ms);
      }
      auto wake = end;
      if (how_.type_every_ms > 0) wake = std::min(wake, next_key);
      if (how_.bytes_per_tick > 0 && now < next_read) wake = std::min(wake, next_read);
      const bool may_read = how_.bytes_per_tick == 0 || now >= next_read;
      pollfd p{fd_, static_cast<short>(may_read ? POLLIN : 0), 0};
      const auto wait = std::chrono::duration_cast<milliseconds>(wake - now).count();
      if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(wait, 0))) <= 0 || !may_read) continue;
      char buf[65536];
      const size_t want = how_.bytes_per_tick > 0 ? how_.bytes_per_tick : sizeof buf;
      const ssize_t n = ::recv(fd_, buf, want, 0);
      if (n == 0) {
        // A reset that came after the last bytes reads as an end too: only
        // the connection's state tells a close (the door's FIN) from it.
        tcp_info info{};
        socklen_t len = sizeof info;
        const bool fin = ::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 &&
                         info.tcpi_state == TCP_CLOSE_WAIT;
        // As a telnet client does when the door ends the line.
        ::close(fd_);
        fd_ = -1;
        call.end = fin ? End::kClosed : End::kReset;
        return call;
      }
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        call.end = errno == ECONNRESET ? End::kReset : End::kTimeout;
        return call;
      }
      Take(std::string_view(buf, static_cast<size_t>(n)), call.data);
      if (how_.bytes_per_tick > 0) next_read = Clock::now() + milliseconds(100);
    }
    return call;
  }

 private:
  // Data into `data`; each WILL is answered DO, each DO WILL, once.
  void Take(std::string_view bytes, std::string& data) {
    for (const char ch : bytes) {
      const auto b = static_cast<uint8_t>(ch);
      switch (state_) {
        case kData:
          if (b == 255)
            state_ = kIac;
          else
            data += ch;
          break;
        case kIac:
          state_ = kData;
          if (b == 255) data += ch;
          if (b >= 251) {
            command_ = b;
            state_ = kOption;
          }
          if (b == 250) state_ = kSub;
          break;
        case kOption:
          state_ = kData;
          if ((command_ == 251 || command_ == 253) && answered_.insert({command_, b}).second) {
            const char answer[] = {'\xFF', static_cast<char>(command_ == 251 ? 253 : 251),
                                   static_cast<char>(b)};
            ::send(fd_, answer, sizeof answer, MSG_NOSIGNAL);
          }
          break;
        case kSub:
          if (b == 255) state_ = kSubIac;
          break;
        case kSubIac:
          state_ = b == 240 ? kData : kSub;
          break;
      }
    }
  }

  Caller how_;
  int fd_ = -1;
  enum { kData, kIac, kOption, kSub, kSubIac } state_ = kData;
  uint8_t command_ = 0;
  std::set<std::pair<uint8_t, uint8_t>> answered_;
};

// The caller's screen after the whole call (a CP437 BBS terminal).
std::vector<std::string> Screen(const std::string& data) {
  testing_support::VTermOracle oracle(platform::Charset::kCp437, 80, 25);
  oracle.Feed(data);
  std::vector<std::string> rows;
  for (int y = 1; y <= 25; ++y) {
    std::string row = oracle.Row(y);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

// A door that cannot start (no KONVERSO.CFG) writes its one line and ends
// at once, while the caller's answers to the negotiation are still unread.
TEST(LineEndToEnd, ADoorThatEndsRightAfterItsLastLineClosesTheLineCleanly) {
  DoorHome home;
  home.Remove("KONVERSO.CFG");
  for (int run = 0; run < 50; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const int port = testing_support::FreeLocalPort();
    const pid_t door =
        StartDoor({"D", "--home", home.dir(), "--listen", "127.0.0.1:" + std::to_string(port)});
    TelnetPeer caller(port, {.type_every_ms = 5});
    ASSERT_TRUE(caller.connected());
    const Call call = caller.Run(std::chrono::seconds(10));
    EXPECT_EQ(Name(call.end), "closed");
    EXPECT_EQ(Screen(call.data)[0], "Fehler beim lesen der Datei KONVERSO.CFG aufgetreten !!!");
    ASSERT_EQ(WaitExit(door), 2);
    if (HasFailure()) break;
  }
}

// A caller on a slow line (a small receive window, about 2.5 KB a second)
// who keeps typing while the sysop shows a picture and then ends the chat:
// the chat screen drawn again after the picture is what the caller's
// terminal shows last, as on the sysop's console.
TEST(LineEndToEnd, ASlowCallerWhoKeepsTypingGetsTheLastScreen) {
  DoorHome home;
  home.WriteConfig({CfgLine("ANSIPFAD", home.dir() + "/")});
  home.Write("PICTURES.CFG", "BILD.ANS\r\n");
  // A picture and a chat background of a few kilobytes each, in colour.
  std::string picture, background;
  for (int y = 1; y <= 24; ++y) {
    picture += "\x1b[" + std::to_string(y) + ";1H\x1b[1;3" + std::to_string(y % 8) + ";4" +
               std::to_string((y + 3) % 8) + "m" + std::string(60, static_cast<char>('A' + y));
    background += "\x1b[" + std::to_string(y) + ";1H\x1b[0;3" + std::to_string(y % 7 + 1) + "m" +
                  std::string(70, static_cast<char>('\xB0' + y % 3));
  }
  home.Write("BILD.ANS", picture + "\x1b[0m\x1b[12;30HBILD-ENDE");
  home.Write("CHAT.ANS", background);
  common::TemplateRecord chat = testing_support::SampleRecord(1);
  chat.AnsiFile = "CHAT.ANS";
  home.Write("TEMPLATE.CTL", common::EncodeTemplateRecords({chat}));
  home.Write("RADU.INI", "[paging]\nmode = always\n[caller]\ninactivity = 0\n");

  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const int port = testing_support::FreeLocalPort();
    TmuxSession sysop(
        kDoor + " D --home " + home.dir() + " --listen 127.0.0.1:" + std::to_string(port),
        home.dir(), 80, 27, {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
    ASSERT_TRUE(sysop.WaitFor("Waiting for a caller"));
    TelnetPeer peer(port, {.receive_window = 1024, .bytes_per_tick = 256, .type_every_ms = 40});
    ASSERT_TRUE(peer.connected());
    Call call;
    std::thread caller([&] { call = peer.Run(std::chrono::seconds(60)); });
    const bool drawn = sysop.WaitFor("Hans Sysop");
    if (drawn) {
      sysop.SendKey("C-F1");
      EXPECT_TRUE(sysop.WaitFor("BILD-ENDE"));
      EXPECT_TRUE(sysop.WaitFor("Hans Sysop"));
      sysop.SendKey("Escape");
    }
    const int status = sysop.WaitExit(0, std::chrono::seconds(60));
    caller.join();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Name(call.end), "closed");
    // The console keeps the door's last screen above the shell's prompt.
    const std::vector<std::string> console = sysop.Capture();
    const std::vector<std::string> shown = Screen(call.data);
    for (int y = 1; y <= 25; ++y) {
      EXPECT_EQ(shown[y - 1], y - 1 < static_cast<int>(console.size()) ? console[y - 1] : "")
          << "row " << y;
    }
    if (HasFailure()) break;
  }
}

}  // namespace
