#include "door/line/charset_probe.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "door/line/fd_endpoint.h"
#include "testing/vterm_oracle.h"

namespace kit {
namespace {

using platform::Charset;

// What is known of a terminal the probe could not tell.
TEST(CharsetProbe, TheCharsetOfATerminalThatDidNotTell) {
  struct Case {
    const char* type;
    Emulation emulation;
    std::optional<Charset> charset;
  } cases[] = {
      {"ANSI", Emulation::kAnsi, Charset::kCp437},
      {"syncterm", Emulation::kAnsi, Charset::kCp437},
      {"NetRunner", Emulation::kAnsi, Charset::kCp437},
      {"ANSI-BBS", Emulation::kAvatar, Charset::kCp437},
      {"foo-UTF-8", Emulation::kAnsi, Charset::kUtf8},
      {"xterm-256color", Emulation::kAnsi, Charset::kUtf8},  // a guess
      {"XTERM", Emulation::kAnsi, Charset::kUtf8},
      {"tmux-256color", Emulation::kAnsi, Charset::kUtf8},
      {"rxvt-unicode-256color", Emulation::kAnsi, Charset::kUtf8},
      {"xterm-256color", Emulation::kAvatar, Charset::kCp437},  // the drop file says more
      {"vt100", Emulation::kAvatar, Charset::kCp437},
      {"", Emulation::kAvatar, Charset::kCp437},
      {"ansi-mono", Emulation::kAnsi, std::nullopt},  // no prefix match for ANSI
      {"vt100", Emulation::kAnsi, std::nullopt},
      {"linux", Emulation::kAnsi, std::nullopt},
      {"", Emulation::kAnsi, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CharsetOfTerminal(c.type, c.emulation), c.charset)
        << c.type << " " << static_cast<int>(c.emulation);
  }
}

TEST(CharsetProbe, TheColumnOfACursorReport) {
  struct Case {
    std::string input;
    std::optional<int> column;
  } cases[] = {
      {"\x1b[1;2R", 2},           {"\x1b[24;3R", 3},
      {"ab\x1b[A\x1b[5;2Rzz", 2},  // a key before it, a sequence that is no report
      {"\x1b[1;2", std::nullopt},  // not whole yet
      {"\x1b[;2R", std::nullopt}, {"\x1b[1;99999999R", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CursorReportColumn(c.input), c.column) << c.input;
}

// A telnet peer on the other end of a socket: it waits for the request and
// answers with `answer` (in two writes, as a slow line may bring it), or
// never. What it received, its telnet commands taken out, is kept.
struct Peer {
  explicit Peer(std::string answer, std::string ttype = {})
      : answer_(std::move(answer)), ttype_(std::move(ttype)) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    door_fd = fds[0];
    peer_fd_ = fds[1];
    thread_ = std::thread([this] { Run(); });
  }
  ~Peer() {
    Finish();
    ::close(peer_fd_);
  }
  // What the peer's terminal was sent, once the door closed its end.
  const std::string& Finish() {
    if (thread_.joinable()) thread_.join();
    return shown;
  }
  void Run() {
    std::string raw;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    bool answered = false;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{peer_fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[512];
      const ssize_t n = ::read(peer_fd_, buf, sizeof buf);
      if (n <= 0) break;
      raw.append(buf, static_cast<size_t>(n));
      if (!ttype_.empty() && raw.find("\xFF\xFD\x18") != std::string::npos &&
          raw.find("\xFF\xFA\x18\x01\xFF\xF0") == std::string::npos) {
        Send("\xFF\xFB\x18");
      }
      if (!ttype_.empty() && raw.find("\xFF\xFA\x18\x01\xFF\xF0") != std::string::npos) {
        const std::string is = std::string("\xFF\xFA\x18\x00", 4) + ttype_ + "\xFF\xF0";
        Send(is);
        ttype_.clear();
      }
      if (!answered && !answer_.empty() && raw.find("\x1b[6n") != std::string::npos) {
        answered = true;
        const size_t half = answer_.size() / 2;
        Send(std::string_view(answer_).substr(0, half));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        Send(std::string_view(answer_).substr(half));
      }
      if (raw.find(kCharsetProbeErase) != std::string::npos) break;
    }
    // Telnet commands are the client's, never shown: IAC and an option
    // command, IAC SB ... IAC SE.
    for (size_t i = 0; i < raw.size(); ++i) {
      const auto at = [&](size_t k) { return k < raw.size() ? static_cast<uint8_t>(raw[k]) : 0; };
      if (at(i) == 0xFF && at(i + 1) >= 0xFB) {
        i += 2;
      } else if (at(i) == 0xFF && at(i + 1) == 0xFA) {
        const size_t se = raw.find("\xFF\xF0", i);
        i = se == std::string::npos ? raw.size() : se + 1;
      } else {
        shown += raw[i];
      }
    }
  }
  // The door may have hung up by the time the peer answers (it writes its
  // terminal type after the probe is over): that is no fault of the peer's.
  void Send(std::string_view bytes) const {
    (void)!::send(peer_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  int door_fd = -1;
  std::string shown;

 private:
  std::string answer_;
  std::string ttype_;  // the terminal type it tells when asked; empty: it will not
  int peer_fd_ = -1;
  std::thread thread_;
};

TEST(CharsetProbe, ATelnetPeerIsAskedAndNothingOfTheQuestionStays) {
  struct Case {
    const char* what;
    std::string answer;
    std::optional<Charset> found;
    std::string ttype = {};
  } cases[] = {
      {"a UTF-8 terminal", "\x1b[1;2R", Charset::kUtf8},
      {"a CP437 terminal", "\x1b[1;3R", Charset::kCp437},
      {"a key typed before the answer", "x\x1b[12;3R", Charset::kCp437},
      {"a terminal that moved elsewhere", "\x1b[1;9R", std::nullopt},
      {"no answer", "", std::nullopt},
      {"no answer, a client that tells its type", "", std::nullopt, "ANSI-BBS"},
      {"an answer, a client that tells its type", "\x1b[1;2R", Charset::kUtf8, "SyncTERM"},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    Peer peer(c.answer, c.ttype);
    auto line = MakeTelnetEndpoint(platform::UniqueFd(peer.door_fd), Charset::kCp437);
    const std::optional<Charset> found = ProbeCharset(*line, 1000);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    // The type comes while the probe waits; an answer may come before it.
    if (c.answer.empty()) {
      EXPECT_EQ(line->terminal_type(), c.ttype) << c.what;
    }
    line->Settle(1000);
    line.reset();
    EXPECT_EQ(found, c.found) << c.what;
    EXPECT_LT(ms, 1500) << c.what;
    if (c.answer.empty()) {
      EXPECT_GE(ms, 900) << c.what;
    }
    // Whichever charset the terminal shows, the probe's letter is gone.
    for (const Charset shows : {Charset::kUtf8, Charset::kCp437}) {
      testing_support::VTermOracle term(shows);
      term.Feed(peer.Finish());
      for (int y = 1; y <= 25; ++y) {
        EXPECT_EQ(term.Row(y).find_first_not_of(' '), std::string::npos)
            << c.what << ", row " << y << ": " << term.Row(y);
      }
    }
  }
}

}  // namespace
}  // namespace kit
