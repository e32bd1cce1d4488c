// Key-to-echo time for the sysop, two ways: straight on the door's console
// socket (the console protocol's frames, as konverso --console speaks it),
// and through the web console (a WebSocket client over loopback, the web
// console relaying to the same socket). The door draws every key it reads,
// as the chat does. Prints the medians and 99th percentiles over 1,000 keys
// and how the web console compares; and through the web console, the time
// to a key's chat event (the chat view) beside the time to its screen bytes
// (the screen view).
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

// Both values are in microseconds.
struct Figures {
  double median = 0, p99 = 0;
};

// Sends each key with `send` and waits until `echoed` says the door's
// output holds it; `echoed` reads the socket itself.
bool Measure(const std::function<bool(char)>& send, const std::function<bool(char)>& echoed,
             Figures* f) {
  std::vector<double> us;
  // One key is under way at a time: the next is sent only after the last one's echo, so no key
  // waits behind another.
  for (int i = 0; i < kKeys; ++i) {
    // Neighbouring keys differ as the letters go round, so a late echo of the last key is not
    // taken for this one.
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
  // With 1,000 times this is index 500, and the next line takes index 1000 * 99 / 100 = 990.
  f->median = us[us.size() / 2];
  f->p99 = us[us.size() * 99 / 100];
  return true;
}

// Waits out the first screen: the socket stays quiet for a moment.
void Drain(int fd, std::string* buffered) {
  // Each arrival starts the 300 ms afresh, so the loop ends only after a full 300 ms without data.
  for (pollfd p{fd, POLLIN, 0}; ::poll(&p, 1, 300) > 0;) {
    char buf[65536];
    if (::recv(fd, buf, sizeof buf, 0) <= 0) return;
  }
  // What the client read ahead belongs to the first screen too. Left in place, its letters could
  // pass for an echo.
  buffered->clear();
}

bool Direct(const std::string& dir, Figures* f) {
  std::string error;
  kit::ConsoleHello hello;
  hello.cols = 80;
  hello.rows = 27;
  kit::ConsoleClient client(hello);
  const platform::UniqueFd conn =
      kit::ConnectConsoleSocket(kit::ConsoleSocketPath(dir, 1), ::getuid(), &error);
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

// Through the web console, each key timed twice on the page's WebSocket:
// until the screen's bytes hold it (what the screen view draws) and until
// its event of the chat as lines came (what the chat view draws).
bool ThroughWeb(int port, Figures* screen, Figures* chat) {
  web::WsClient ws;
  if (!ws.Open(port, "/ws/node/1", g_credential)) {
    std::fprintf(stderr, "no WebSocket to the web console\n");
    return false;
  }
  Drain(ws.fd(), &ws.buffered());
  std::vector<double> to_screen, to_chat;
  for (int i = 0; i < kKeys; ++i) {
    const char key = kLetters[static_cast<size_t>(i) % kLetters.size()];
    const std::string event = std::string("\"text\":\"") + key + "\"";
    const auto t0 = std::chrono::steady_clock::now();
    if (!ws.Send(true, {&key, 1})) return false;
    double screen_us = -1, chat_us = -1;
    while (screen_us < 0 || chat_us < 0) {
      std::string m;
      if (!ws.Next(&m)) {
        std::fprintf(stderr, "no echo for key %d\n", i);
        return false;
      }
      const double us =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
      const bool text = m.starts_with("{");
      if (!text && screen_us < 0 && m.find(key) != std::string::npos) screen_us = us;
      if (text && chat_us < 0 && m.find(event) != std::string::npos) chat_us = us;
    }
    to_screen.push_back(screen_us);
    to_chat.push_back(chat_us);
  }
  for (auto [us, f] : {std::pair{&to_screen, screen}, std::pair{&to_chat, chat}}) {
    std::sort(us->begin(), us->end());
    f->median = (*us)[us->size() / 2];
    f->p99 = (*us)[us->size() * 99 / 100];
  }
  ws.Send(false, "detach");
  return true;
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
  std::thread door([&] { testing_support::RunEchoDoor(k, /*chat_lines=*/true); });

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
  for (const char* f : {"index.html", "konverso.js", "konverso.css", "messages.js", "chat_view.js",
                        "key_bar.js", "xterm.js", "xterm.css"})
    std::ofstream(config.asset_dir + "/" + f) << f;
  config.system_log = home + "/SYSTEM.LOG";
  web::Server server;
  if (!server.Start(config, &error)) {
    std::fprintf(stderr, "web console: %s\n", error.c_str());
    return 1;
  }
  volatile std::sig_atomic_t stop = 0;
  std::thread serving([&] { server.Run(&stop); });

  Figures direct, through_web, chat_view;
  const bool ok = Direct(dir, &direct) && ThroughWeb(server.port(), &through_web, &chat_view);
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
  std::printf("key-to-display through the web console, the chat view beside the screen view:\n");
  std::printf("  screen view (the screen's bytes): median %.0f us, 99th percentile %.0f us\n",
              through_web.median, through_web.p99);
  std::printf("  chat view (the key's chat event): median %.0f us, 99th percentile %.0f us\n",
              chat_view.median, chat_view.p99);
  std::printf("  chat / screen: median %.2f, 99th percentile %.2f (at most 1.20)\n",
              chat_view.median / through_web.median, chat_view.p99 / through_web.p99);
  return 0;
}
