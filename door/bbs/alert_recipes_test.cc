// The alert commands that the README and the sysop's guide give, run as the
// door runs them, with a link that stands for the web console's: while each
// runs, no process on the machine shows the link in its command line, where
// every local user could read it (ps, /proc). The recipes are read from the
// documents themselves, so what the sysop copies is what is tested. A push
// service on loopback stands in for ntfy and must get the link in its
// request; a notification and a mail are stand-ins that take their time.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "door/bbs/page_alert.h"
#include "platform/unique_fd.h"
#include "testing/temp_dir.h"

namespace kit {
namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Every `alert_command = ...` line in the documents' examples.
std::vector<std::string> Recipes() {
  std::vector<std::string> out;
  for (const char* doc : {"/README.md", "/docs/sysop-guide.md"}) {
    std::istringstream in(ReadFileBytes(std::string(KONVERSO_SOURCE_DIR) + doc));
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("alert_command = ")) out.push_back(line.substr(16));
  }
  return out;
}

// The command lines of every process, as any user reads them.
std::vector<std::string> CommandLines() {
  std::vector<std::string> out;
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return out;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string cmdline = ReadFileBytes(std::string("/proc/") + e->d_name + "/cmdline");
    for (char& c : cmdline)
      if (c == '\0') c = ' ';
    if (!cmdline.empty()) out.push_back(cmdline);
  }
  ::closedir(d);
  return out;
}

// One HTTP request at a time on loopback, each answered after a while (so
// that its client is there to be seen); the requests as they came.
class SlowPushService {
 public:
  SlowPushService() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_.get(), 4), 0);
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~SlowPushService() {
    stop_ = true;
    thread_.join();
  }
  int port() const { return port_; }
  std::string Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      const platform::UniqueFd c(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      std::string request;
      char buf[4096];
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
      while (std::chrono::steady_clock::now() < end) {
        pollfd q{c.get(), POLLIN, 0};
        if (::poll(&q, 1, 20) == 1) {
          const ssize_t n = ::recv(c.get(), buf, sizeof buf, 0);
          if (n <= 0) break;
          request.append(buf, static_cast<size_t>(n));
        }
      }
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)!::send(c.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
      std::lock_guard<std::mutex> lock(mutex_);
      requests_ += request + "\n";
    }
  }
  platform::UniqueFd fd_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string requests_;
  std::thread thread_;
};

TEST(AlertRecipes, NoRecipeShowsTheLinkInAnyCommandLine) {
  if (::access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "the push recipe needs curl";
  const std::vector<std::string> recipes = Recipes();
  ASSERT_GE(recipes.size(), 3u) << "the documents' alert lines were not found";
  SlowPushService push;
  // Stand-ins for what a test machine has no business sending.
  TempDir bin;
  for (const char* name : {"notify-send", "mail"}) {
    WriteFileBytes(bin.File(name), "#!/bin/sh\ncat >/dev/null\nsleep 0.3\n");
    ::chmod(bin.File(name).c_str(), 0755);
  }
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (bin.path() + ":" + path).c_str(), 1);
  const std::string secret = "c0de-" + std::to_string(::getpid()) + "-only-for-the-sysop";
  const std::string link = "https://bbs.example.org/?code=" + secret + "#node=1";

  for (const std::string& recipe : recipes) {
    SCOPED_TRACE(recipe);
    // The push service's address, up to the end of its word.
    std::string command = recipe;
    if (const size_t at = command.find("https://ntfy.example.org/"); at != std::string::npos)
      command.replace(at, command.find_first_of("' ", at) - at,
                      "http://127.0.0.1:" + std::to_string(push.port()) + "/bbs-pages");
    std::atomic<bool> done{false};
    std::set<std::string> shown;
    size_t seen = 0;  // processes of the recipe that the watch saw
    std::thread watch([&] {
      while (!done) {
        for (const std::string& cmdline : CommandLines()) {
          if (cmdline.find(secret) != std::string::npos) shown.insert(cmdline);
          if (cmdline.find("curl") != std::string::npos ||
              cmdline.find(bin.path()) != std::string::npos)
            ++seen;
        }
      }
    });
    PageAlert alert;
    std::string error;
    const bool started = alert.Start(command, 1, "Erika Muster", "Hilfe", &error, link);
    for (int i = 0; i < 500 && alert.running() > 0; ++i) {
      alert.Reap();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    done = true;
    watch.join();
    EXPECT_TRUE(started) << error;
    EXPECT_EQ(alert.running(), 0u);
    EXPECT_GT(seen, 0u) << "the watch never saw the recipe's program";
    for (const std::string& s : shown) ADD_FAILURE() << "the link in a command line: " << s;
  }
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_NE(push.Requests().find("Click: " + link), std::string::npos)
      << "the push service did not get the link:\n"
      << push.Requests();
}

}  // namespace
}  // namespace kit
