// The built door with a caller on a raw TCP socket, for what a telnet client
// would never do: hang up the moment the line is up, or type a terminal
// control sequence one byte at a time.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/child_process.h"
#include "testing/sample_home.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::SampleHome;
using namespace std::chrono_literals;

const std::string kDoor = std::string(KONVERSO_BINARY_DIR) + "/konverso";

// The door on `line` (--listen HOST:PORT or --socket FD), started in its
// home as a BBS would, without a terminal (no sysop console). A descriptor
// `inherit` becomes the door's descriptor 3.
pid_t StartDoor(const SampleHome& home, const std::vector<std::string>& line,
                const std::vector<std::string>& first, int inherit = -1) {
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (chdir(home.dir.path().c_str()) != 0) _exit(120);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (inherit >= 0) dup2(inherit, 3);
    std::vector<std::string> argv = {kDoor};
    argv.insert(argv.end(), first.begin(), first.end());
    argv.push_back("--home");
    argv.push_back(home.dir.path() + "/");
    argv.insert(argv.end(), line.begin(), line.end());
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(121);
  }
  return pid;
}

std::vector<std::string> Listen(int port) {
  return {"--listen", "127.0.0.1:" + std::to_string(port)};
}

// Connects as soon as the door listens; -1 when it never does.
int Connect(int port) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    close(fd);
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

// The door's exit code, or -1 when it has not ended within ten seconds.
int WaitExit(pid_t pid) { return testing_support::WaitChild(pid, 10s); }

// What the door sends on `line` until `text` came (at most ten seconds);
// `on_bytes` sees all that arrived so far after each read.
std::string ReadUntil(int line, const std::string& text,
                      const std::function<void(const std::string&)>& on_bytes = {}) {
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{line, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(line, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    if (on_bytes) on_bytes(seen);
  }
  return seen;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

TEST(CallerLineEndToEnd, ACallerWhoHangsUpAtOnceIsACarrierLoss) {
  SampleHome home;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const int port = testing_support::FreeLocalPort();
    const pid_t door = StartDoor(home, Listen(port), {});
    const int line = Connect(port);
    ASSERT_GE(line, 0);
    // Every other round with a reset instead of an orderly close.
    if (round % 2 == 0) {
      linger hard{1, 0};
      setsockopt(line, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    close(line);
    EXPECT_EQ(WaitExit(door), 0);
    EXPECT_EQ(Count(ReadFileBytes(home.dir.File("SYSTEM.LOG")), "Carrier lost."), round + 1);
  }
}

// The BBS hands over a socket whose caller is already gone: the door's
// first write to it must not kill the door.
TEST(CallerLineEndToEnd, AnInheritedSocketWhoseCallerIsGoneIsACarrierLoss) {
  SampleHome home;
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    if (reset) {
      linger hard{1, 0};
      setsockopt(pair[1], SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    close(pair[1]);
    const pid_t door = StartDoor(home, {"--socket", "3"}, {}, pair[0]);
    close(pair[0]);
    EXPECT_EQ(WaitExit(door), 0);
  }
  EXPECT_EQ(Count(ReadFileBytes(home.dir.File("SYSTEM.LOG")), "Carrier lost."), 2);
}

TEST(CallerLineEndToEnd, ControlBytesTypedSlowlyNeverReachTheChatLog) {
  SampleHome home;
  const int port = testing_support::FreeLocalPort();
  const pid_t door = StartDoor(home, Listen(port), {"D"});
  const int line = Connect(port);
  ASSERT_GE(line, 0);
  // The chat screen first: keys typed before it belong to no chat.
  const std::string seen = ReadUntil(line, "Sysop-Chat");
  ASSERT_NE(seen.find("Sysop-Chat"), std::string::npos)
      << seen << ReadFileBytes(home.dir.File("SYSTEM.LOG"));
  // A title change, one byte at a time: slower than the wait that tells a
  // lone Esc from a sequence, so every byte arrives as a key of its own.
  for (char c : std::string("\x1b]2;ow\x07"
                            "ok\x1b[2J\r")) {
    ASSERT_EQ(write(line, &c, 1), 1);
    std::this_thread::sleep_for(250ms);
  }
  std::this_thread::sleep_for(300ms);
  close(line);
  EXPECT_EQ(WaitExit(door), 0);
  const std::string log = ReadFileBytes(home.dir.File("CHAT.LOG"));
  ASSERT_NE(log.find("U:  ]2;ow ok [2J\r\n"), std::string::npos) << log;
  for (size_t i = 0; i < log.size(); ++i) {
    const auto u = static_cast<uint8_t>(log[i]);
    const bool line_end = (u == '\r' && i + 1 < log.size() && log[i + 1] == '\n') ||
                          (u == '\n' && i > 0 && log[i - 1] == '\r');
    EXPECT_TRUE(line_end || (u >= 32 && u != 127)) << "byte " << int{u} << " at " << i;
  }
}

// charset = auto: the door asks the caller's terminal after the telnet
// negotiation. A peer that answers as a UTF-8 terminal gets the chat screen
// in UTF-8, one that answers as a BBS terminal gets CP437, one that says
// nothing the default; the screen comes within about a second either way.
TEST(CallerLineEndToEnd, TheCallersCharsetIsFoundByAskingItsTerminal) {
  struct Case {
    const char* what;
    std::string answer;
    bool utf8;
  } cases[] = {
      {"UTF-8 terminal", "\x1b[1;2R", true},
      {"CP437 terminal", "\x1b[1;3R", false},
      {"no answer, the default", "", false},
  };
  for (const Case& c : cases) {
    SampleHome home;
    testing_support::WriteFileBytes(
        home.dir.File("RADU.INI"),
        "[bbs]\nsystem_log = SYSTEM.LOG\n[caller]\ncharset = auto\ncharset_default = cp437\n");
    const int port = testing_support::FreeLocalPort();
    const pid_t door = StartDoor(home, Listen(port), {"D"});
    const int line = Connect(port);
    ASSERT_GE(line, 0);
    const auto start = std::chrono::steady_clock::now();
    bool answered = false;
    const std::string seen = ReadUntil(line, "Sysop-Chat", [&](const std::string& so_far) {
      if (answered || c.answer.empty() || so_far.find("\x1b[6n") == std::string::npos) return;
      answered = true;
      EXPECT_EQ(write(line, c.answer.data(), c.answer.size()),
                static_cast<ssize_t>(c.answer.size()));
    });
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    ASSERT_NE(seen.find("Sysop-Chat"), std::string::npos) << c.what << ": " << seen;
    EXPECT_LT(ms, 3000) << c.what;
    // The chat screen's frame: U+2550 in UTF-8, the byte 0xCD in CP437.
    const std::string screen = seen.substr(seen.find("\x1b[6n"));
    EXPECT_EQ(screen.find("\xE2\x95\x90") != std::string::npos, c.utf8) << c.what;
    EXPECT_EQ(screen.find('\xCD') != std::string::npos, !c.utf8) << c.what;
    close(line);
    EXPECT_EQ(WaitExit(door), 0);
  }
}

}  // namespace
