// Key-to-echo time for the sysop, two ways: straight on the door's console
// socket (the console protocol's frames, as konverso --console speaks it),
// and through the web console (a WebSocket client over loopback, the web
// console relaying to the same socket). The door draws every key it reads,
// as the chat does. Prints the medians and 99th percentiles over 1,000 keys
// and how the web console compares.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "door/attach/console_client.h"
#include "door/attach/console_connect.h"
#include "door/attach/console_dir.h"
#include "door/attach/console_protocol.h"
#include "door/kit/door_kit.h"
#include "door/kit/echo_door.h"
#include "door/line/fd_endpoint.h"
#include "door/web/paired_browsers.h"
#include "door/web/web_server.h"
#include "door/web/web_token.h"
#include "door/web/ws_client.h"

namespace {

using web::ReadSome;
using web::SendAll;

constexpr int kKeys = 1000;
constexpr std::string_view kLetters = testing_support::kEchoLetters;
const std::string kToken(web::kTokenLength, '7');
std::string g_credential;  // of the browser the bench pairs

struct Figures {
  double median = 0, p99 = 0;
};

// Sends each key with `send` and waits until `echoed` says the door's
// output holds it; `echoed` reads the socket itself.
bool Measure(const std::function<bool(char)>& send, const std::function<bool(char)>& echoed,
             Figures* f) {
  std::vector<double> us;
  for (int i = 0; i < kKeys; ++i) {
    const char key = kLetters[static_cast<size_t>(i) % kLetters.size()];
    const auto t0 = std::chrono::steady_clock::now();
    if (!send(key) || !echoed(key)) {
      std::fprintf(stderr, "no echo for key %d\n", i);
      return false;
    }
    us.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  f->median = us[us.size() / 2];
  f->p99 = us[us.size() * 99 / 100];
  return true;
}

// Waits out the first screen: the socket stays quiet for a moment.
void Drain(int fd, std::string* buffered) {
  for (pollfd p{fd, POLLIN, 0}; ::poll(&p, 1, 300) > 0;) {
    char buf[65536];
    if (::recv(fd, buf, sizeof buf, 0) <= 0) return;
  }
  buffered->clear();
}

bool Direct(const std::string& dir, Figures* f) {
  std::string error;
  kit::ConsoleHello hello;
  hello.cols = 80;
  hello.rows = 27;
  kit::ConsoleClient client(hello);
  const platform::UniqueFd conn = kit::ConnectConsoleSocket(kit::ConsoleSocketPath(dir, 1), &error);
  const int sock = conn.get();
  kit::ConsoleEvent e;
  bool answered = conn.valid() && SendAll(sock, client.Hello());
  while (answered && !client.answered()) {
    std::string got;
    answered = ReadSome(sock, &got);
    client.Feed(got);
    if (client.Next(&e)) break;
  }
  if (!answered || e.kind != kit::ConsoleEvent::Kind::kAnswered) {
    std::fprintf(stderr, "no console: %s %s\n", error.c_str(), e.text.c_str());
    return false;
  }
  std::string in;
  Drain(sock, &in);
  const bool ok = Measure(
      [&](char key) {
        return SendAll(sock, client.Keys({&key, 1}));
      },
      [&](char key) {
        for (;;) {
          std::string got;
          if (!ReadSome(sock, &got)) return false;
          client.Feed(got);
          while (client.Next(&e))
            if (e.kind == kit::ConsoleEvent::Kind::kOutput && e.text.find(key) != std::string::npos)
              return true;
        }
      },
      f);
  SendAll(sock, client.Detach());
  return ok;
}

bool ThroughWeb(const std::string& dir, int port, Figures* f) {
  web::WsClient ws;
  if (!ws.Open(port, "/ws/node/1", g_credential)) {
    std::fprintf(stderr, "no WebSocket to the web console\n");
    return false;
  }
  Drain(ws.fd(), &ws.buffered());
  (void)dir;
  const bool ok = Measure(
      [&](char key) {
        return ws.Send(true, {&key, 1});
      },
      [&](char key) {
        for (std::string m;;) {
          if (!ws.Next(&m)) return false;
          if (m.find(key) != std::string::npos) return true;
        }
      },
      f);
  ws.Send(false, "detach");
  return ok;
}

}  // namespace

int main() {
  ::signal(SIGPIPE, SIG_IGN);
  char home_template[] = "/tmp/konverso-bench-XXXXXX";
  const std::string home = ::mkdtemp(home_template);
  const std::string dir = home + "/console";
  std::ofstream(home + "/RADU.INI") << "[console]\ndir = " << dir << "\n"
                                    << "[bbs]\nsystem_log = " << home << "/SYSTEM.LOG\n";
  testing_support::EchoCaller caller;
  kit::KitOptions o;
  o.home = home;
  kit::DoorKit k(o, nullptr, caller.Endpoint(), platform::SystemClock());
  k.DoorOpen();
  std::thread door([&] { testing_support::RunEchoDoor(k); });

  web::ServerConfig config;
  config.console_dir = dir;
  config.token = kToken;
  config.browsers_file = home + "/web.browsers";
  std::string error;
  if (std::string name;
      !web::PairBrowser(config.browsers_file, kToken, "bench", 0, &name, &g_credential, &error)) {
    std::fprintf(stderr, "web console: %s\n", error.c_str());
    return 1;
  }
  // The page's files as stand-ins: the measure goes through the WebSocket
  // alone, and a build without the page measures too.
  config.asset_dir = home + "/assets";
  std::filesystem::create_directory(config.asset_dir);
  for (const char* f :
       {"index.html", "konverso.js", "konverso.css", "key_bar.js", "xterm.js", "xterm.css"})
    std::ofstream(config.asset_dir + "/" + f) << f;
  config.system_log = home + "/SYSTEM.LOG";
  web::Server server;
  if (!server.Start(config, &error)) {
    std::fprintf(stderr, "web console: %s\n", error.c_str());
    return 1;
  }
  volatile std::sig_atomic_t stop = 0;
  std::thread serving([&] { server.Run(&stop); });

  Figures direct, through_web;
  const bool ok = Direct(dir, &direct) && ThroughWeb(dir, server.port(), &through_web);
  stop = 1;
  server.Wake();
  serving.join();
  caller.HangUp();
  door.join();
  k.DoorClose();
  std::filesystem::remove_all(home);
  if (!ok) return 1;
  std::printf("key-to-echo for the sysop's console, %d keys, 80x27:\n", kKeys);
  std::printf("  on the console socket:     median %.0f us, 99th percentile %.0f us\n",
              direct.median, direct.p99);
  std::printf("  through the web console:   median %.0f us, 99th percentile %.0f us\n",
              through_web.median, through_web.p99);
  std::printf("  web / socket: median %.2f, 99th percentile %.2f\n",
              through_web.median / direct.median, through_web.p99 / direct.p99);
  return 0;
}
