// What the browser tests of the web console share: a program directory
// with a door as a service and the web console (Bbs), headless Chromium on
// two pipes (Browser, tests/browser_agent.py), and the caller's screen as
// a terminal emulator holds it, to compare with the browser's terminal.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/service.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"
#include "testing/vterm_oracle.h"

namespace web_console_support {

using testing_support::ReadFileBytes;
using testing_support::Service;
using testing_support::TempDir;
using testing_support::TmuxSession;
using testing_support::WaitForFile;

inline const std::string kBin = KONVERSO_BINARY_DIR;

// The web console serves the page that the build made: without npm there is
// none (./run test says so).
#ifdef KONVERSO_WEB_PAGE_BUILT
#define SKIP_WITHOUT_THE_PAGE()
#else
#define SKIP_WITHOUT_THE_PAGE() GTEST_SKIP() << "the build has no web page (no npm)"
#endif
inline const std::string kSource = KONVERSO_SOURCE_DIR;
inline const std::vector<std::string> kUtf8 = {"LANG=C.UTF-8"};

// A program directory with a console directory, a door as a service for
// node 1 whose page alert writes down its KONVERSO_URL, and the web console.
struct Bbs {
  TempDir work;
  std::string home = work.File("chat"), node = work.File("node1"), console = work.File("console");
  std::string alert_out = work.File("alert.out");
  int port = testing_support::FreeLocalPort();
  std::unique_ptr<Service> door, web;
  std::string url;  // the web console's printed link, with its one-time code
  std::string web_log;
  int web_starts = 0;

  Bbs() {
    EXPECT_EQ(std::system((kBin + "/konverso --init " + home + " >/dev/null").c_str()), 0);
    std::filesystem::create_directory(node);
    const std::string alert = work.File("alert.sh");
    testing_support::WriteFileBytes(alert, "#!/bin/sh\nprintf '%s\\n' \"$KONVERSO_URL\" > " +
                                               alert_out + ".tmp && mv " + alert_out + ".tmp " +
                                               alert_out + "\n");
    ::chmod(alert.c_str(), 0755);
    const std::string ini = ReadFileBytes(home + "/RADU.INI");
    testing_support::WriteFileBytes(
        home + "/RADU.INI",
        ini + "\n[console]\ndir = " + console + "\n[paging]\nalert_command = " + alert + "\n");
  }
  void AddSettings(const std::string& lines) const {
    const std::string ini = ReadFileBytes(home + "/RADU.INI");
    testing_support::WriteFileBytes(home + "/RADU.INI", ini + "\n" + lines);
  }
  // Each start its own log, so that none reads the last one's address.
  // `wrap` runs it (prlimit and its options, say).
  void StartWeb(const std::string& address = "127.0.0.1:0", const std::string& wrap = "") {
    web_log = work.File("web" + std::to_string(++web_starts) + ".log");
    const std::string& log = web_log;
    web = std::make_unique<Service>(wrap + kBin + "/konverso --web " + address + " --home " + home,
                                    log, work.path());
    EXPECT_TRUE(WaitForFile(log, "makes another\n"));
    std::istringstream lines(ReadFileBytes(log));
    for (std::string line; std::getline(lines, line);)
      if (line.find("?code=") != std::string::npos) url = line;
  }
  void StartDoor() {
    door = std::make_unique<Service>(kBin + "/bbs_launcher socket " + std::to_string(port) + " " +
                                         node + " -- " + kBin + "/konverso --home " + home +
                                         " --dropfile %f",
                                     work.File("launcher.log"), work.path());
    EXPECT_TRUE(WaitForFile(work.File("launcher.log"), "BBS: waiting for a caller"));
  }
  TmuxSession Caller() const {
    return TmuxSession("telnet 127.0.0.1 " + std::to_string(port), work.path(), 80, 25, kUtf8);
  }
  std::string Base() const { return url.substr(0, url.find('?')); }
  std::string Code() const { return url.substr(url.find("?code=") + 6); }
  int WebPort() const { return std::stoi(url.substr(url.rfind(':') + 1)); }
};

// tests/browser_agent.py on two pipes: one command a line, one answer a line.
class Browser {
 public:
  explicit Browser(const std::string& work) {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      const int err = ::open((work + "/browser.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(err, 2);
      const std::string agent = kSource + "/tests/browser_agent.py";
      ::execl("/usr/bin/python3", "python3", agent.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Browser() {
    Say("quit");
    ::close(to_);
    // The agent closes Chromium before it ends.
    if (testing_support::WaitChild(pid_, std::chrono::seconds(20)) < 0) ADD_FAILURE();
    ::close(from_);
  }
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // The answer line, without "ok " when it is one.
  std::string Do(const std::string& command) {
    Say(command);
    const std::string answer = Line();
    return answer;
  }
  ::testing::AssertionResult Ok(const std::string& command) {
    const std::string answer = Do(command);
    if (answer.starts_with("ok")) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << command << ": " << answer;
  }
  // The terminal's rows as text and as PC attributes.
  bool Cells(std::vector<std::string>* text, std::vector<std::string>* attrs) {
    const std::string head = Do("cells");
    if (!head.starts_with("ok ")) return false;
    const int rows = std::stoi(head.substr(3));
    for (int y = 0; y < rows; ++y) {
      const std::string row = Line();
      const size_t tab = row.rfind('\t');
      text->push_back(row.substr(0, tab));
      attrs->push_back(row.substr(tab + 1));
    }
    return true;
  }

 private:
  void Say(const std::string& line) {
    const std::string l = line + "\n";
    (void)!::write(to_, l.data(), l.size());
  }
  std::string Line() {
    std::string line;
    for (;;) {
      const size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, 90000) <= 0) return "error the browser does not answer";
      char buf[65536];
      const ssize_t n = ::read(from_, buf, sizeof buf);
      if (n <= 0) return "error the browser ended";
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buffer_;
};

// The caller's 25 rows as a terminal emulator holds them: the pane with its
// colours (each line goes on from the state the line before left).
inline void CallerScreen(TmuxSession& caller, testing_support::VTermOracle* oracle) {
  std::istringstream in(caller.CaptureWithColours());
  std::string line;
  for (int y = 1; y <= 25 && std::getline(in, line); ++y)
    oracle->Feed("\x1b[" + std::to_string(y) + ";1H" + line);
}

// The browser's terminal shows the caller's screen, cell by cell and colour
// by colour, once the door has drawn both.
inline ::testing::AssertionResult SameAsCaller(Browser& browser, TmuxSession& caller) {
  std::string diff;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < end;) {
    std::vector<std::string> text, attrs;
    if (!browser.Cells(&text, &attrs) || text.size() < 25)
      return ::testing::AssertionFailure() << "no terminal in the page";
    testing_support::VTermOracle oracle(platform::Charset::kUtf8, 80, 25);
    CallerScreen(caller, &oracle);
    diff.clear();
    for (int y = 1; y <= 25 && diff.empty(); ++y) {
      if (text[y - 1] != oracle.Row(y)) {
        diff = "row " + std::to_string(y) + ":\n  caller:  " + oracle.Row(y) +
               "\n  browser: " + text[y - 1];
        break;
      }
      for (int x = 1; x <= 80; ++x) {
        char want[3];
        std::snprintf(want, sizeof want, "%02x", oracle.CellAt(x, y).attr);
        if (attrs[y - 1].compare(2 * (x - 1), 2, want) != 0) {
          diff = "cell " + std::to_string(x) + "," + std::to_string(y) + ": caller attr " + want +
                 ", browser " + attrs[y - 1].substr(2 * (x - 1), 2);
          break;
        }
      }
    }
    if (diff.empty()) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << diff;
}

// A phone opens a node in the chat view: the screen view and its key bar
// are a tap away (and the browser keeps to them from then on).
inline ::testing::AssertionResult ShowScreenView(Browser& browser) {
  if (browser.Do("eval return document.getElementById('chat-view').hidden") == "ok True")
    return ::testing::AssertionSuccess();
  return browser.Ok("click #view-toggle");
}

// Typing into the chat view's input line as a person types: each key once
// the door has shown the one before in the speaker's line (the door drops
// keys that come while it handles one, which a machine typing at once
// would meet). Ends with Enter, and waits for the whole line in the log.
inline ::testing::AssertionResult TypeInChatView(Browser& browser, const std::string& speaker,
                                                 const std::string& text) {
  std::string typed;
  for (char c : text) {
    typed += c;
    if (auto r = browser.Ok("keys #chat-input " + std::string(1, c)); !r) return r;
    if (auto r = browser.Ok("wait_text #chat-typing " + speaker + ": " + typed); !r) return r;
  }
  if (auto r = browser.Ok("keys #chat-input \\r"); !r) return r;
  return browser.Ok("wait_text #chat-log " + speaker + ": " + text);
}

inline std::string NodesRow(const std::string& state) { return "wait_text #nodes " + state; }

}  // namespace web_console_support
