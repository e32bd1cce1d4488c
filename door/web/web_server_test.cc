// The web console between a door that draws without pause and a page that
// does not take the screen: what waits for the page stays bounded (the door
// is no longer read, so it is the door that sees a slow console), and the
// screen flows again once the page reads.
#include "door/web/web_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "door/attach/console_dir.h"
#include "door/attach/console_protocol.h"
#include "door/attach/web_link.h"
#include "door/bbs/page_message.h"
#include "door/kit/door_kit.h"
#include "door/kit/echo_door.h"
#include "door/web/connection_guard.h"
#include "door/web/paired_browsers.h"
#include "door/web/web_token.h"
#include "door/web/ws_client.h"
#include "platform/fake_clock.h"
#include "testing/temp_dir.h"

namespace web {
namespace {

using testing_support::TempDir;

constexpr size_t kFlood = 64u << 20;
const std::string kLinkKey(64, '9');

// A door on node 1's socket: answers the watch with one status line and
// the attach with OK, then writes screen frames as fast as the socket
// takes them.
class FloodingDoor {
 public:
  explicit FloodingDoor(const std::string& dir) {
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = kit::ConsoleSocketPath(dir, 1);
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listen_, 8), 0);
    thread_ = std::thread([this] { Run(); });
  }
  ~FloodingDoor() {
    stop_ = true;
    thread_.join();
    for (int fd : open_) ::close(fd);
    ::close(listen_);
  }
  size_t written() const { return written_; }
  // No byte taken for a second.
  bool stalled() const { return stalled_; }

 private:
  void Run() {
    const std::string frame = kit::Frame(kit::FrameType::kOutput, std::string(60000, 'x'));
    int attached = -1;
    std::string pending;
    size_t offset = 0;
    auto last = std::chrono::steady_clock::now();
    while (!stop_) {
      pollfd p[2] = {{listen_, POLLIN, 0}, {attached, POLLOUT, 0}};
      ::poll(p, 2, 50);
      if (p[0].revents & POLLIN) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        std::string hello;
        for (char c; hello.find('\n') == std::string::npos && ::read(fd, &c, 1) == 1;) hello += c;
        open_.push_back(fd);
        if (hello.find(" attach ") != std::string::npos) {
          (void)!::write(fd, "OK\n", 3);
          ::fcntl(fd, F_SETFL, O_NONBLOCK);
          attached = fd;
        } else {
          const std::string status =
              "STATUS node=1 state=chat since=1 console=free caller=Erika reason=\n";
          (void)!::write(fd, status.data(), status.size());
        }
      }
      if (attached >= 0 && (offset < pending.size() || written_ < kFlood)) {
        if (offset == pending.size()) {
          pending = frame;
          offset = 0;
        }
        const ssize_t n =
            ::send(attached, pending.data() + offset, pending.size() - offset, MSG_NOSIGNAL);
        if (n > 0) {
          offset += static_cast<size_t>(n);
          written_ += static_cast<size_t>(n);
          last = std::chrono::steady_clock::now();
          stalled_ = false;
        } else if (std::chrono::steady_clock::now() - last > std::chrono::seconds(1)) {
          stalled_ = true;
        }
      }
    }
  }

  int listen_ = -1;
  std::vector<int> open_;
  std::thread thread_;
  std::atomic<bool> stop_{false}, stalled_{false};
  std::atomic<size_t> written_{0};
};

// The page's files, as small stand-ins: the server's work does not depend
// on what they hold, and tests run without the built page.
std::string Assets(const TempDir& dir) {
  const std::string assets = dir.File("assets");
  std::filesystem::create_directory(assets);
  for (const char* f : {"index.html", "konverso.js", "konverso.css", "messages.js", "chat_view.js",
                        "key_bar.js", "xterm.css"})
    testing_support::WriteFileBytes(assets + "/" + f, std::string("the file ") + f);
  testing_support::WriteFileBytes(assets + "/xterm.js", std::string(5000, 'j'));
  testing_support::WriteFileBytes(assets + "/xterm.js.gz", "as if gzip'ed");
  return assets;
}

// A door kit on `home` (its RADU.INI written first) running the echo door
// on a thread of its own; at the end its caller hangs up and the door ends.
struct EchoDoor {
  explicit EchoDoor(const std::string& home)
      : k(Options(home), nullptr, caller.Endpoint(), platform::SystemClock()) {
    k.DoorOpen();
    thread = std::thread([this] { testing_support::RunEchoDoor(k); });
  }
  ~EchoDoor() {
    caller.HangUp();
    thread.join();
    k.DoorClose();
  }
  static kit::KitOptions Options(const std::string& home) {
    kit::KitOptions o;
    o.home = home;
    return o;
  }
  testing_support::EchoCaller caller;
  kit::DoorKit k;
  std::thread thread;
};

// A server on `console_dir` with stand-ins for the page, serving on a
// thread of its own until it goes.
class Running {
 public:
  Running(const TempDir& dir, const std::string& console_dir, platform::Clock* clock = nullptr,
          const std::string& messages_file = "", const std::string& spent_file = "") {
    config_.console_dir = console_dir;
    config_.messages_file = messages_file;
    config_.clock = clock;
    config_.link_key = kLinkKey;
    config_.spent_file = spent_file;
    config_.token = std::string(kTokenLength, '5');
    config_.browsers_file = dir.File("web.browsers");
    std::string name, error;
    const int64_t now = clock != nullptr ? platform::UnixSeconds(clock->Now()) : ::time(nullptr);
    EXPECT_TRUE(
        PairBrowser(config_.browsers_file, config_.token, "test", now, &name, &credential_, &error))
        << error;
    config_.asset_dir = Assets(dir);
    config_.system_log = dir.File("SYSTEM.LOG");
    EXPECT_TRUE(server_.Start(config_, &error)) << error;
    serving_ = std::thread([this] { server_.Run(&stop_); });
  }
  ~Running() {
    stop_ = 1;
    server_.Wake();
    serving_.join();
  }
  int port() const { return server_.port(); }
  std::string credential() const { return credential_; }

 private:
  ServerConfig config_;
  std::string credential_;
  Server server_;
  volatile std::sig_atomic_t stop_ = 0;
  std::thread serving_;
};

// What ws/pair answers a code and a credential with.
std::string Pairing(int port, const std::string& code, const std::string& credential = "") {
  WsClient ws;
  std::string answer;
  if (!ws.Open(port, "/ws/pair", "") ||
      !ws.Send(false, "{\"code\":\"" + code + "\",\"credential\":\"" + credential + "\"}") ||
      !ws.Next(&answer))
    return "no answer";
  return answer;
}

TEST(WebServer, ACodeOpensOnceAndOnlyBeforeItExpires) {
  TempDir dir;
  platform::FakeClock clock{{2024, 5, 1, 3, 12, 0, 0}};
  Running server(dir, dir.File("console"), &clock);
  const int64_t now = platform::UnixSeconds(clock.Now());
  const std::string fresh = kit::MakeLinkCode(kLinkKey, now, "phone");
  const std::string late = kit::MakeLinkCode(kLinkKey, now, "");
  const std::string early = kit::MakeLinkCode(kLinkKey, now + 60, "");
  const std::string paired = Pairing(server.port(), fresh);
  EXPECT_TRUE(paired.starts_with("{\"browser\":\"phone\",\"credential\":\"")) << paired;
  EXPECT_EQ(Pairing(server.port(), fresh), "{\"refused\":\"used or expired\"}");
  // A code from the future is no code of this web console's either.
  EXPECT_EQ(Pairing(server.port(), early), "{\"refused\":\"used or expired\"}");
  clock.Advance(kit::kLinkCodeSeconds * 1000);
  EXPECT_EQ(Pairing(server.port(), late), "{\"refused\":\"used or expired\"}");
  // A paired browser's own credential holds, whatever code it brings.
  EXPECT_EQ(Pairing(server.port(), late, server.credential()), "{\"browser\":\"test\"}");
  EXPECT_EQ(Pairing(server.port(), ""), "{\"refused\":\"not paired\"}");
  EXPECT_EQ(Pairing(server.port(), "x", std::string(5000, 'a')), "{\"refused\":\"not paired\"}");
}

std::string CredentialOf(const std::string& answer) {
  const std::string key = "\"credential\":\"";
  const size_t at = answer.find(key);
  return at == std::string::npos ? "" : answer.substr(at + key.size(), 64);
}

// The web console started again (the same key, token and files): a code
// made before the restart opens within its minutes, one used before stays
// used; and a paired browser stays paired for login_days after its last
// visit, then is told that its pairing expired, until a new code pairs it
// again under its name.
TEST(WebServer, CodesOutlastARestartAndAPairingItsDays) {
  TempDir dir;
  platform::FakeClock clock{{2024, 5, 1, 3, 12, 0, 0}};
  const std::string spent = dir.File("web.spent");
  const int64_t start = platform::UnixSeconds(clock.Now());
  const std::string used = kit::MakeLinkCode(kLinkKey, start, "phone");
  const std::string kept = kit::MakeLinkCode(kLinkKey, start, "desk");
  std::string phone;
  {
    Running first(dir, dir.File("console"), &clock, "", spent);
    phone = CredentialOf(Pairing(first.port(), used));
    ASSERT_EQ(phone.size(), 64u);
  }
  clock.Advance(60 * 1000);
  Running again(dir, dir.File("console"), &clock, "", spent);
  EXPECT_EQ(Pairing(again.port(), used), "{\"refused\":\"used or expired\"}");
  const std::string desk = Pairing(again.port(), kept);
  EXPECT_TRUE(desk.starts_with("{\"browser\":\"desk\",\"credential\":\"")) << desk;
  struct stat st;
  ASSERT_EQ(::stat(spent.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  clock.Set(platform::AddSeconds(clock.Now(), 29 * 86400));
  EXPECT_EQ(Pairing(again.port(), "", phone), "{\"browser\":\"phone\"}");
  EXPECT_TRUE(WsClient().Open(again.port(), "/ws/list", phone));
  clock.Set(platform::AddSeconds(clock.Now(), 30 * 86400 - 60));
  EXPECT_TRUE(WsClient().Open(again.port(), "/ws/list", phone)) << "seen 29 days ago";
  clock.Set(platform::AddSeconds(clock.Now(), 30 * 86400));
  EXPECT_FALSE(WsClient().Open(again.port(), "/ws/list", phone));
  EXPECT_EQ(Pairing(again.port(), "", phone), "{\"days\":30,\"refused\":\"expired\"}");
  const std::string log = testing_support::ReadFileBytes(dir.File("SYSTEM.LOG"));
  EXPECT_NE(log.find("the browser \"phone\" from 127.0.0.1 was not seen for 30 days"),
            std::string::npos)
      << log;
  // An alert's link (no name of its own) pairs it again as itself.
  const std::string alert = kit::MakeLinkCode(kLinkKey, platform::UnixSeconds(clock.Now()), "");
  const std::string repaired = Pairing(again.port(), alert, phone);
  EXPECT_TRUE(repaired.starts_with("{\"browser\":\"phone\",\"credential\":\"")) << repaired;
  EXPECT_TRUE(WsClient().Open(again.port(), "/ws/list", CredentialOf(repaired)));
}

// A page left open for weeks (a tab on the desktop) is a browser seen: its
// pairing does not run out under it.
TEST(WebServer, AnOpenPageKeepsItsBrowserSeen) {
  TempDir dir;
  platform::FakeClock clock{{2024, 5, 1, 3, 12, 0, 0}};
  Running server(dir, dir.File("console"), &clock);
  WsClient tab;
  ASSERT_TRUE(tab.Open(server.port(), "/ws/list", server.credential()));
  auto seen = [&] {
    std::vector<PairedBrowser> list;
    std::string error;
    EXPECT_TRUE(ListBrowsers(dir.File("web.browsers"), &list, &error)) << error;
    return list.empty() ? int64_t{0} : list[0].seen;
  };
  for (int month = 0; month < 2; ++month) {
    clock.Set(platform::AddSeconds(clock.Now(), 25 * 86400));
    const int64_t now = platform::UnixSeconds(clock.Now());
    // Marked within a second or two of the server's loop.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         seen() != now && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(seen(), now) << "after " << 25 * (month + 1) << " days";
  }
  EXPECT_EQ(Pairing(server.port(), "", server.credential()), "{\"browser\":\"test\"}");
}

template <typename F>
bool Within(std::chrono::seconds limit, F done) {
  for (const auto end = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(WebServer, APageThatDoesNotReadHoldsTheDoorBackInsteadOfFillingMemory) {
  TempDir dir;
  FloodingDoor door(dir.path());
  Running server(dir, dir.path());

  {
    WsClient page;
    ASSERT_TRUE(page.Open(server.port(), "/ws/node/1", server.credential()));
    ASSERT_TRUE(Within(std::chrono::seconds(60),
                       [&] { return door.stalled() || door.written() >= kFlood; }));
    // What the page did not take waits in the kernel's buffers and the
    // web console's bounded queue, not in memory without end.
    EXPECT_LT(door.written(), size_t{32} << 20);
    const size_t before = door.written();
    std::string message;
    for (size_t taken = 0; taken < before && page.Next(&message);) taken += message.size();
    EXPECT_TRUE(Within(std::chrono::seconds(10), [&] { return door.written() > before; }));
  }
}

struct Reply {
  std::string head;  // status line and headers, lower case
  std::string body;
};

// One HTTP request on a connection of its own.
Reply Get(int port, const std::string& path, const std::string& headers) {
  Reply r;
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return r;
  if (!SendAll(fd.get(), "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\n" + headers + "\r\n"))
    return r;
  std::string in;
  size_t end;
  while ((end = in.find("\r\n\r\n")) == std::string::npos)
    if (!ReadSome(fd.get(), &in)) return r;
  r.head = in.substr(0, end);
  for (char& c : r.head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t at = r.head.find("content-length: ");
  const size_t length = at == std::string::npos ? 0 : std::stoul(r.head.substr(at + 16));
  while (in.size() < end + 4 + length)
    if (!ReadSome(fd.get(), &in)) break;
  r.body = in.substr(end + 4);
  return r;
}

std::string HeaderOf(const Reply& r, const std::string& name) {
  const size_t at = r.head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const size_t from = at + 4 + name.size();
  return r.head.substr(from, r.head.find("\r\n", from) - from);
}

TEST(WebServer, AssetsGoGzipedToThoseWhoTakeItAndAreKeptByTheirTag) {
  TempDir dir;
  Running server(dir, dir.File("console"));
  // The page is no secret: anyone gets it (what it shows needs a paired
  // browser's WebSocket), and a browser's cookies change nothing.
  const std::string cookie = "Cookie: other=1\r\n";

  const Reply gz = Get(server.port(), "/xterm.js", cookie + "Accept-Encoding: gzip, br\r\n");
  EXPECT_TRUE(gz.head.starts_with("http/1.1 200")) << gz.head;
  EXPECT_EQ(HeaderOf(gz, "content-encoding"), "gzip");
  EXPECT_EQ(gz.body, "as if gzip'ed");
  EXPECT_EQ(HeaderOf(gz, "cache-control"), "no-cache");
  EXPECT_EQ(HeaderOf(gz, "vary"), "accept-encoding");
  const std::string tag = HeaderOf(gz, "etag");
  EXPECT_EQ(tag.size(), 34u) << tag;

  const Reply plain = Get(server.port(), "/xterm.js", cookie);
  EXPECT_EQ(HeaderOf(plain, "content-encoding"), "");
  EXPECT_EQ(plain.body, std::string(5000, 'j'));
  EXPECT_EQ(HeaderOf(plain, "etag"), tag);
  // Kept by the browser: asked again with its tag, nothing but headers.
  const Reply kept = Get(server.port(), "/xterm.js", cookie + "If-None-Match: " + tag + "\r\n");
  EXPECT_TRUE(kept.head.starts_with("http/1.1 304")) << kept.head;
  EXPECT_EQ(kept.body, "");
  const Reply changed = Get(server.port(), "/xterm.js", cookie + "If-None-Match: \"0123\"\r\n");
  EXPECT_EQ(changed.body, std::string(5000, 'j'));
  // A file without a gzip'ed copy goes as it is.
  EXPECT_EQ(Get(server.port(), "/konverso.js", cookie + "Accept-Encoding: gzip\r\n").body,
            "the file konverso.js");
  // What is no asset is not found, and nothing of it kept.
  const Reply refused = Get(server.port(), "/web.token", "Accept-Encoding: gzip\r\n");
  EXPECT_TRUE(refused.head.starts_with("http/1.1 404")) << refused.head;
  EXPECT_EQ(HeaderOf(refused, "cache-control"), "no-store");
  EXPECT_EQ(HeaderOf(refused, "etag"), "");
}

// The next message of `ws` that holds `want`, within a few seconds.
// A connection from 127.0.0.`host` that has sent `request`.
platform::UniqueFd OpenFrom(int host, int port, const std::string& request) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + static_cast<uint32_t>(host));
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      !SendAll(fd.get(), request))
    return {};
  return fd;
}

// Whether the server has closed `fd` within `ms`, and what it sent.
bool ClosedWithin(int fd, int ms, std::string* got = nullptr) {
  std::string ignored;
  std::string& in = got != nullptr ? *got : ignored;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left, 0))) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return true;
    in.append(buf, static_cast<size_t>(n));
  }
}

// At one address's cap, every connection from it that waits in the
// kernel's queue is refused at once, one from another address behind them
// is served, and once the crowd is gone the address is served again (the
// listening socket rests a moment after a round of refusals). The clock
// stands still: no one outlives the grace, so no one is shed.
TEST(WebServer, AtAnAddresssCapItsQueueIsRefusedAtOnceAndAnotherIsServed) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  struct Restore {
    rlimit r;
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &r); }
  } restore{before};
  rlimit low = before;
  low.rlim_cur = ConnectionGuard::kReserved + 32;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const int per_peer = ConnectionGuard::ForDescriptors(static_cast<long>(low.rlim_cur)).per_peer;

  TempDir dir;
  platform::FakeClock clock({2024, 5, 1, 3, 12, 0, 0});
  Running server(dir, dir.path(), &clock);
  const std::string half = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const std::string whole = half + "Connection: close\r\n\r\n";
  std::vector<platform::UniqueFd> held, queued;
  for (int i = 0; i < per_peer; ++i) held.push_back(OpenFrom(2, server.port(), half));
  for (int i = 0; i < 10; ++i) queued.push_back(OpenFrom(2, server.port(), whole));
  const platform::UniqueFd other = OpenFrom(3, server.port(), whole);
  std::string answer;
  ClosedWithin(other.get(), 3000, &answer);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  for (const platform::UniqueFd& q : queued) {
    std::string got;
    EXPECT_TRUE(ClosedWithin(q.get(), 3000, &got));
    EXPECT_EQ(got, "") << "refused without a word";
  }
  for (const platform::UniqueFd& h : held) EXPECT_FALSE(ClosedWithin(h.get(), 0));

  held.clear();
  queued.clear();
  EXPECT_TRUE(Within(std::chrono::seconds(5), [&] {
    const platform::UniqueFd again = OpenFrom(2, server.port(), whole);
    std::string got;
    ClosedWithin(again.get(), 1000, &got);
    return got.starts_with("HTTP/1.1 200");
  }));
}

bool NextWith(WsClient& ws, std::string_view want, std::string* message = nullptr) {
  std::string m;
  for (int i = 0; i < 1000; ++i) {
    if (!ws.Next(&m)) return false;
    if (m.find(want) != std::string::npos) {
      if (message != nullptr) *message = m;
      return true;
    }
  }
  return false;
}

// Sessions and watches come and go in every order a sysop can make them
// (under AddressSanitizer, CI's second run, any use after free shows).
TEST(WebServer, AttachTakeOverDetachAndRescanInALoop) {
  ::signal(SIGPIPE, SIG_IGN);
  TempDir home;
  const std::string dir = home.File("console");
  std::ofstream(home.File("RADU.INI")) << "[console]\ndir = " << dir << "\n"
                                       << "[bbs]\nsystem_log = " << home.File("SYSTEM.LOG") << "\n";
  EchoDoor door(home.path());
  Running server(home, dir);
  const std::string credential = server.credential();
  const std::string stale = kit::ConsoleSocketPath(dir, 2);

  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    WsClient list;
    ASSERT_TRUE(list.Open(server.port(), "/ws/list", credential));
    ASSERT_TRUE(NextWith(list, "\"node\":1,\"state\""));
    WsClient first, second;
    ASSERT_TRUE(first.Open(server.port(), "/ws/node/1", credential));
    const char key = testing_support::kEchoLetters[static_cast<size_t>(round)];
    ASSERT_TRUE(first.Send(true, std::string_view(&key, 1)));
    ASSERT_TRUE(NextWith(first, std::string_view(&key, 1)));
    ASSERT_TRUE(second.Open(server.port(), "/ws/node/1", credential));
    // The second types now and is shown the screen whole; the first watches on.
    ASSERT_TRUE(NextWith(second, std::string_view(&key, 1)));
    // A node that comes and goes while a page watches the list.
    testing_support::WriteFileBytes(stale, "");
    ASSERT_TRUE(NextWith(list, "{\"node\":2,\"problem\""));
    ASSERT_TRUE(second.Send(false, "detach"));
    ASSERT_TRUE(NextWith(second, "{\"end\":\"detached; the door goes on\"}"));
    std::remove(stale.c_str());
    std::string now;
    for (int i = 0; i < 10 && NextWith(list, "nodes", &now);)
      if (now.find("\"node\":2") == std::string::npos) break;
    EXPECT_EQ(now.find("\"node\":2"), std::string::npos) << now;
    // A page that goes away at once, attached or not yet answered.
    WsClient gone;
    ASSERT_TRUE(gone.Open(server.port(), "/ws/node/1", credential));
  }
}

// A page that watches beside one that types, takes the keyboard and is
// made a watcher again, each told its role; the system log names the
// paired browser at every change. The list page gets the messages callers
// left and marks them read.
TEST(WebServer, PagesWatchAndTakeTheKeyboardAndTheListMarksMessagesRead) {
  ::signal(SIGPIPE, SIG_IGN);
  TempDir home;
  const std::string dir = home.File("console"), log = home.File("SYSTEM.LOG");
  const std::string messages = home.File("MESSAGES.TXT");
  std::ofstream(home.File("RADU.INI")) << "[console]\ndir = " << dir << "\n"
                                       << "[bbs]\nsystem_log = " << log << "\n";
  kit::PageMessage left;
  left.when = {2027, 1, 4, 1, 13, 5, 22};
  left.node = 1;
  left.caller = "Erika";
  left.lines = {"ruf an"};
  kit::AppendPageMessage(messages, left);
  EchoDoor door(home.path());
  Running server(home, dir, nullptr, messages);

  WsClient list;
  ASSERT_TRUE(list.Open(server.port(), "/ws/list", server.credential()));
  std::string shown;
  ASSERT_TRUE(NextWith(list, "\"messages\":[{", &shown));
  EXPECT_NE(shown.find("\"caller\":\"Erika\",\"reason\":\"\",\"lines\":[\"ruf an\"]"),
            std::string::npos)
      << shown;
  ASSERT_TRUE(list.Send(false, "read 3"));  // no message ends there
  ASSERT_TRUE(NextWith(list, "{\"unmarked\":"));
  const std::string upto = shown.substr(shown.find("\"upto\":") + 7);
  ASSERT_TRUE(list.Send(false, "read " + upto.substr(0, upto.find('}'))));
  ASSERT_TRUE(NextWith(list, "{\"messages\":[],"));

  WsClient typist, watcher;
  ASSERT_TRUE(typist.Open(server.port(), "/ws/node/1", server.credential()));
  ASSERT_TRUE(NextWith(typist, "{\"role\":\"typist\"}"));
  ASSERT_TRUE(watcher.Open(server.port(), "/ws/watch/1", server.credential()));
  ASSERT_TRUE(NextWith(watcher, "{\"role\":\"watcher\"}"));
  ASSERT_TRUE(NextWith(list, "\"watchers\":1"));
  ASSERT_TRUE(watcher.Send(false, "take"));
  ASSERT_TRUE(NextWith(watcher, "{\"role\":\"typist\"}"));
  ASSERT_TRUE(NextWith(typist, "{\"role\":\"watcher\"}"));
  ASSERT_TRUE(typist.Send(false, "take"));
  ASSERT_TRUE(NextWith(typist, "{\"role\":\"typist\"}"));
  ASSERT_TRUE(NextWith(watcher, "{\"role\":\"watcher\"}"));
  ASSERT_TRUE(watcher.Send(false, "detach"));
  ASSERT_TRUE(NextWith(watcher, "{\"end\":"));
  const std::string browser = "(browser \"test\")";
  const std::string system_log = testing_support::ReadFileBytes(log);
  for (const std::string& line :
       {browser + " attached and types.", browser + " attached and watches.",
        browser + " took the keyboard; ", browser + " detached and watches"})
    EXPECT_NE(system_log.find(line), std::string::npos) << line << "\n" << system_log;
}

}  // namespace
}  // namespace web
