#include "door/web/web_server.h"

#include <arpa/inet.h>
#include <libwebsockets.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>

#include "door/bbs/system_log.h"
#include "door/web/caller_messages.h"
#include "door/web/connection_guard.h"
#include "door/web/door_link.h"
#include "door/web/http_gate.h"
#include "door/web/node_list.h"
#include "door/web/page_sessions.h"

namespace web {
namespace {

constexpr const char* kPageProtocol = "konverso";

// TLS 1.2 with forward secrecy and AEAD only (ECDHE with GCM or
// ChaCha20-Poly1305); TLS 1.3, which has nothing else, is preferred.
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
constexpr const char* kTls13Ciphers =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";
// Browsers send up to 8 KiB of headers and more with many cookies.
constexpr unsigned kMaxHeaderBytes = 16384;

// Whether the address and port can be bound, with the reason when not:
// libwebsockets would only retry, every while, without saying why.
bool CanBind(const std::string& address, int port, std::string* why) {
  sockaddr_storage a{};
  socklen_t len = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
  if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof *v4;
  } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof *v6;
  } else {
    *why = "not a numeric address";
    return false;
  }
  const int fd = ::socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0;
  if (!ok) {
    *why = std::strerror(errno);
    if (errno == EACCES && port < 1024)
      *why +=
          " (a port below 1024 needs root or CAP_NET_BIND_SERVICE: take a port from 1024 on, "
          "behind a proxy for 443)";
  }
  ::close(fd);
  return ok;
}

// What is wrong with the certificate or the key, naming the file; empty
// when the two serve.
std::string TlsFilesProblem(const std::string& cert, const std::string& key) {
  for (const std::string* file : {&cert, &key}) {
    FILE* f = std::fopen(file->c_str(), "rb");
    if (f == nullptr)
      return std::string(file == &cert ? "the certificate " : "the key ") + *file +
             " cannot be read (" + std::strerror(errno) + ")";
    std::fclose(f);
  }
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_server_method()),
                                                        SSL_CTX_free);
  if (!ctx) return "TLS cannot be set up";
  // Never a prompt on the terminal for a passphrase.
  SSL_CTX_set_default_passwd_cb(ctx.get(), [](char*, int, int, void*) { return 0; });
  auto reason = [] {
    const unsigned long e = ERR_peek_last_error();
    const char* text = e != 0 ? ERR_reason_error_string(e) : nullptr;
    ERR_clear_error();
    return std::string(text != nullptr ? text : "unknown");
  };
  if (SSL_CTX_use_certificate_chain_file(ctx.get(), cert.c_str()) != 1)
    return "the certificate " + cert + " holds no PEM certificate (" + reason() + ")";
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(key.c_str(), "r"), BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      bio ? PEM_read_bio_PrivateKey(
                bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr)
          : nullptr,
      EVP_PKEY_free);
  if (!pkey)
    return "the key " + key + " holds no PEM private key that opens without a passphrase (" +
           reason() + ")";
  if (X509_check_private_key(SSL_CTX_get0_certificate(ctx.get()), pkey.get()) != 1) {
    ERR_clear_error();
    return "the key " + key + " is not the key of the certificate " + cert;
  }
  return "";
}

// libwebsockets' own error lines, at most a few a minute: a flood must not
// fill the disk with them.
void LibraryLog(int level, const char* line) {
  constexpr int kPerMinute = 10;
  static std::time_t minute = 0;
  static int said = 0, untold = 0;
  const std::time_t now = std::time(nullptr) / 60;
  if (now != minute) {
    if (untold > 0)
      std::fprintf(stderr, "konverso: %d more lines of libwebsockets left out\n", untold);
    minute = now;
    said = untold = 0;
  }
  if (said++ < kPerMinute)
    lwsl_emit_stderr(level, line);
  else
    ++untold;
}

// The socket a descriptor holds now, 0 when none.
uint64_t SocketIdentity(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_ino);
}

std::string PeerAddress(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  char text[INET6_ADDRSTRLEN] = "";
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return "";
  if (a.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&a)->sin_addr, text, sizeof text);
  else if (a.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&a)->sin6_addr, text, sizeof text);
  return text;
}

}  // namespace

struct Server::Impl {
  ServerConfig config;
  platform::Clock* clock = nullptr;
  lws_context* context = nullptr;
  lws_vhost* vhost = nullptr;
  std::optional<HttpGate> gate;
  std::optional<PageSessions> pages;
  std::optional<NodeList> nodes;
  std::optional<CallerMessages> messages;
  std::optional<ConnectionGuard> guard;
  std::map<int, lws*> network;  // the guard's connections by descriptor
  std::map<lws*, int> fd_of;
  struct Timer {  // first the timer's entry, then whose it is
    lws_sorted_usec_list_t sul;
    Impl* impl;
  } rescan{}, tick{}, resume{};
  lws* listener = nullptr;    // while it takes no new connections
  int64_t crowd_said_ms = 0;  // when the last line about too many connections was written
  ConnectionGuard::Counts crowd_untold;
  std::function<void()> every_second;
  // The paired browsers' open pages: a tab left open is a browser seen.
  std::map<lws*, std::string> open_pages;

  static Impl* Of(lws* wsi) { return static_cast<Impl*>(lws_context_user(lws_get_context(wsi))); }

  void Log(const std::string& text) {
    try {
      kit::AppendSystemLog(config.system_log, clock->Now(), config.node, text);
    } catch (const std::exception& e) {
      lwsl_err("system log: %s\n", e.what());
    }
  }

  lws* Open(int node, const std::string& hello, std::string* error) {
    return OpenDoor(vhost, config.console_dir, config.doors_user, node, hello, error);
  }

  // The node list's timer wakes the loop; the list says when it is due.
  void ScheduleRescan() {
    rescan.impl = this;
    lws_sul_schedule(context, 0, &rescan.sul, OnRescan,
                     static_cast<lws_usec_t>(nodes->MsUntilRescan()) * 1000);
  }

  static void OnRescan(lws_sorted_usec_list_t* sul) {
    Impl* impl = reinterpret_cast<Timer*>(sul)->impl;
    if (impl->nodes->RescanIfDue()) impl->pages->List(impl->nodes->json());
    if (impl->messages->Reload()) impl->pages->Messages(impl->messages->json());
    impl->ScheduleRescan();
  }

  // A connection from the network: admitted, maybe in the place of an
  // older one; false refuses it.
  bool Admit(lws* listening, int fd) {
    if (AdmitOne(fd)) return true;
    TakeTheQueue(listening);
    PauseAccepting(listening);
    return false;
  }
  bool AdmitOne(int fd) {
    const ConnectionGuard::Admission a = guard->Admit(fd, SocketIdentity(fd), PeerAddress(fd));
    for (int shed : a.shed) Close(shed);
    return a.admitted;
  }
  // After a refusal libwebsockets takes no more connections until it has
  // polled all its descriptors again: a flood that reopens at once would
  // keep the process on a whole core for refusals alone, one poll each.
  // And connections left in the kernel's queue would keep the sysop's
  // waiting behind the flood's. So at a refusal the queue is taken here,
  // each connection admitted (and handed to libwebsockets as it hands its
  // own) or refused, and then the listening socket rests for
  // kAcceptRestMs: a newcomer waits at most that long, and the flood costs
  // a round of refusals each time instead of one poll for each.
  static constexpr int kAcceptRestMs = 100;
  static constexpr int kQueueMost = 4096;
  void TakeTheQueue(lws* listening) {
    const int listen_fd = lws_get_socket_fd(listening);
    int adopt = LWS_ADOPT_SOCKET | LWS_ADOPT_HTTP;
    if (!config.cert.empty()) adopt |= LWS_ADOPT_ALLOW_SSL;
    for (int i = 0; i < kQueueMost; ++i) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0 && (errno == ECONNABORTED || errno == EINTR)) continue;
      if (fd < 0) return;  // none waits, or no descriptor for one
      if (!AdmitOne(fd)) {
        ::close(fd);
        continue;
      }
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      lws_sock_file_fd_type desc;
      desc.sockfd = fd;
      // It closes the socket when it cannot take it.
      if (lws_adopt_descriptor_vhost(vhost, static_cast<lws_adoption_type>(adopt), desc, nullptr,
                                     nullptr) == nullptr)
        guard->Gone(fd);
    }
  }
  void PauseAccepting(lws* listening) {
    if (listener != nullptr) return;
    listener = listening;
    lws_rx_flow_control(listener, 0);
    resume.impl = this;
    lws_sul_schedule(context, 0, &resume.sul, OnResume, kAcceptRestMs * LWS_US_PER_MS);
  }
  // libwebsockets lets its listening socket take connections again each
  // time one of its connections closes; the rest goes on.
  void KeepResting() {
    if (listener == nullptr) return;
    lws_rx_flow_control(listener, 1);
    lws_rx_flow_control(listener, 0);
  }
  static void OnResume(lws_sorted_usec_list_t* sul) {
    Impl* impl = reinterpret_cast<Timer*>(sul)->impl;
    lws_rx_flow_control(impl->listener, 1);
    impl->listener = nullptr;
  }
  // Now, so that its descriptor is free before the next one is taken.
  void Close(int fd) {
    const auto it = network.find(fd);
    if (it == network.end()) {
      ::shutdown(fd, SHUT_RDWR);  // its end comes with the next look at it
      return;
    }
    lws* wsi = it->second;
    network.erase(it);
    fd_of.erase(wsi);
    guard->Gone(fd);
    lws_set_timeout(wsi, PENDING_TIMEOUT_KILLED_BY_PARENT, LWS_TO_KILL_SYNC);
  }

  // Every second: the slow ones shed, and at most one line a minute about
  // what the crowd cost.
  void ScheduleTick() {
    tick.impl = this;
    lws_sul_schedule(context, 0, &tick.sul, OnTick, 1000 * LWS_US_PER_MS);
  }
  static void OnTick(lws_sorted_usec_list_t* sul) {
    Impl* impl = reinterpret_cast<Timer*>(sul)->impl;
    impl->guard->Sweep(SocketIdentity);
    for (auto it = impl->network.begin(); it != impl->network.end();) {
      if (impl->guard->Holds(it->first, SocketIdentity(it->first))) {
        ++it;
        continue;
      }
      impl->fd_of.erase(it->second);
      it = impl->network.erase(it);
    }
    for (int fd : impl->guard->Overdue()) impl->Close(fd);
    impl->TellCrowd();
    for (const auto& [wsi, browser] : impl->open_pages) impl->gate->StillThere(browser);
    if (impl->every_second) impl->every_second();
    impl->ScheduleTick();
  }
  void TellCrowd() {
    const ConnectionGuard::Counts c = guard->TakeCounts();
    crowd_untold.shed += c.shed;
    crowd_untold.refused += c.refused;
    if (crowd_untold.shed == 0 && crowd_untold.refused == 0) return;
    const int64_t now = clock->MonotonicMs();
    if (crowd_said_ms != 0 && now - crowd_said_ms < 60000) return;
    const ConnectionGuard::Limits& l = guard->limits();
    const std::string line = "Web console: more connections than it takes (" +
                             std::to_string(l.total) + " at once, " + std::to_string(l.per_peer) +
                             " from one address): " + std::to_string(crowd_untold.shed) +
                             " slow or idle ones closed, " + std::to_string(crowd_untold.refused) +
                             " refused" + (crowd_said_ms != 0 ? " since the last such line." : ".");
    Log(line);
    std::fprintf(stderr, "konverso: %s\n", line.c_str());
    crowd_said_ms = std::max<int64_t>(now, 1);
    crowd_untold = {};
  }

  static int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);
};

int Server::Impl::Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in,
                           size_t len) {
  Impl* impl = Of(wsi);
  const std::string_view data(static_cast<const char*>(in), in != nullptr ? len : 0);
  switch (reason) {
    case LWS_CALLBACK_FILTER_NETWORK_CONNECTION:
      return impl->Admit(wsi, static_cast<int>(reinterpret_cast<intptr_t>(in))) ? 0 : 1;
    // The guard's connections are known by their handle from the start,
    // and forgotten as their handle goes.
    case LWS_CALLBACK_SERVER_NEW_CLIENT_INSTANTIATED: {
      const int fd = lws_get_socket_fd(wsi);
      if (impl->guard->Holds(fd, SocketIdentity(fd))) {
        impl->network[fd] = wsi;
        impl->fd_of[wsi] = fd;
      }
      return 0;
    }
    case LWS_CALLBACK_WSI_DESTROY:
      impl->KeepResting();
      if (const auto it = impl->fd_of.find(wsi); it != impl->fd_of.end()) {
        impl->network.erase(it->second);
        impl->guard->Gone(it->second);
        impl->fd_of.erase(it);
      }
      return 0;
    case LWS_CALLBACK_HTTP:
      impl->guard->Served(lws_get_socket_fd(wsi));
      return impl->gate->Request(wsi, static_cast<HttpState*>(user), static_cast<const char*>(in));
    case LWS_CALLBACK_TIMER:
      return impl->gate->Timer(wsi, static_cast<HttpState*>(user));
    case LWS_CALLBACK_HTTP_WRITEABLE:
      return impl->gate->Writable(wsi, static_cast<HttpState*>(user));

    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION: {
      // A WebSocket without the subprotocol lands on the HTTP protocol.
      const lws_protocols* protocol = lws_get_protocol(wsi);
      impl->guard->Served(lws_get_socket_fd(wsi));
      if (protocol == nullptr || std::strcmp(protocol->name, kPageProtocol) != 0) return 1;
      auto* login = static_cast<WsLogin*>(user);
      if (!impl->gate->WebSocketTarget(wsi, login)) return 1;
      // The sysop's: kept whatever the crowd. A pairing is not: it holds
      // no credential yet and lasts one message (the grace covers it).
      if (login->target != kPairing) impl->guard->Trusted(lws_get_socket_fd(wsi));
      return 0;
    }
    case LWS_CALLBACK_ESTABLISHED: {
      const auto* login = static_cast<WsLogin*>(user);
      if (login->target != kPairing) {
        impl->pages->Opened(wsi, login->target, impl->nodes->json(), impl->messages->json(),
                            login->browser, login->watch);
        impl->open_pages[wsi] = login->browser;
      }
      return 0;
    }
    case LWS_CALLBACK_SERVER_WRITEABLE:
      if (static_cast<WsLogin*>(user)->target == kPairing)
        return impl->gate->PairingWritable(wsi, static_cast<WsLogin*>(user));
      return impl->pages->Writable(wsi);
    case LWS_CALLBACK_RECEIVE:
      if (static_cast<WsLogin*>(user)->target == kPairing) {
        impl->gate->PairingReceived(wsi, static_cast<WsLogin*>(user), data,
                                    lws_is_final_fragment(wsi));
        return 0;
      }
      impl->pages->Received(wsi, data, lws_frame_is_binary(wsi), lws_is_final_fragment(wsi));
      return 0;
    case LWS_CALLBACK_CLOSED:
      impl->pages->Closed(wsi);
      impl->open_pages.erase(wsi);
      return 0;

    case LWS_CALLBACK_RAW_RX:
      if (impl->pages->Holds(wsi)) {
        impl->pages->DoorReceived(wsi, data);
        return 0;
      }
      if (impl->nodes->Holds(wsi)) {
        if (impl->nodes->Receive(wsi, data)) impl->pages->List(impl->nodes->json());
        return 0;
      }
      return -1;  // dropped already
    case LWS_CALLBACK_RAW_WRITEABLE:
      if (impl->pages->Holds(wsi)) return impl->pages->DoorWritable(wsi);
      return impl->nodes->Holds(wsi) ? 0 : -1;
    case LWS_CALLBACK_RAW_CLOSE:
      if (impl->pages->Holds(wsi)) {
        impl->pages->DoorClosed(wsi);
      } else if (impl->nodes->Holds(wsi)) {
        if (impl->nodes->Closed(wsi)) impl->pages->List(impl->nodes->json());
        impl->ScheduleRescan();
      }
      return 0;
    default:
      return 0;
  }
}

Server::Server() : impl_(std::make_unique<Impl>()) {}

Server::~Server() {
  if (impl_->context != nullptr) {
    lws_sul_cancel(&impl_->rescan.sul);
    lws_sul_cancel(&impl_->tick.sul);
    lws_sul_cancel(&impl_->resume.sul);
    lws_context_destroy(impl_->context);
  }
}

bool Server::Start(const ServerConfig& config, std::string* error) {
  Impl& m = *impl_;
  m.config = config;
  m.clock = config.clock != nullptr ? config.clock : &platform::SystemClock();
  m.gate.emplace(m.config, *m.clock, [&m](const std::string& line) { m.Log(line); });
  if (!m.gate->LoadAssets(config.asset_dir, error)) return false;

  // A page's frames must come masked. libwebsockets 4.1 reads an unmasked
  // one as it reads a masked one (lib/roles/ws/ops-ws.c, lws_ws_rx_sm) and
  // tells no callback which it was, so none is closed for it here; from
  // 5.0 on libwebsockets closes such a connection itself.
  static const lws_protocols kProtocols[] = {
      {"http", Impl::Callback, sizeof(HttpState), 0, 0, nullptr, 0},
      {kPageProtocol, Impl::Callback, sizeof(WsLogin), 4096, 0, nullptr, 4096},
      {kDoorProtocol, Impl::Callback, 0, 65536, 0, nullptr, 0},
      {nullptr, nullptr, 0, 0, 0, nullptr, 0}};
  lws_set_log_level(LLL_ERR, LibraryLog);
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  m.guard.emplace(ConnectionGuard::ForDescriptors(static_cast<long>(files.rlim_cur)), *m.clock);
  lws_context_creation_info info{};
  info.port = config.port;  // 0: the kernel picks a free one
  info.iface = config.address.c_str();
  info.protocols = kProtocols;
  info.user = &m;
  if (config.address.find(':') == std::string::npos) info.options |= LWS_SERVER_OPTION_DISABLE_IPV6;
  info.options |= LWS_SERVER_OPTION_FAIL_UPON_UNABLE_TO_BIND;
  const std::string where = config.address + " port " + std::to_string(config.port);
  std::string why;
  if (!CanBind(config.address, config.port, &why)) {
    *error = "cannot listen on " + where + ": " + why;
    return false;
  }
  if (!config.cert.empty()) {
    why = TlsFilesProblem(config.cert, config.key);
    if (!why.empty()) {
      *error = "cannot serve TLS (RADU.INI [web] cert and key): " + why;
      return false;
    }
    // Plain HTTP on the TLS port is answered (HttpGate says where to go)
    // rather than closed without a word.
    info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT |
                    LWS_SERVER_OPTION_ALLOW_NON_SSL_ON_SSL_PORT |
                    LWS_SERVER_OPTION_ALLOW_HTTP_ON_HTTPS_LISTENER;
    info.ssl_cert_filepath = config.cert.c_str();
    info.ssl_private_key_filepath = config.key.c_str();
    info.ssl_cipher_list = kTls12Ciphers;
    info.tls1_3_plus_cipher_list = kTls13Ciphers;
    info.ssl_options_set =
        static_cast<long>(SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 |
                          SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_COMPRESSION);
  }
  info.max_http_header_data = kMaxHeaderBytes;
  // A header buffer for each connection the guard lets in: connections that
  // wait for one would wait behind the slow ones that hold them all.
  info.max_http_header_pool =
      static_cast<unsigned short>(std::min(m.guard->limits().total + 16, 65535));
  info.keepalive_timeout = 30;
  info.timeout_secs = 30;
  m.context = lws_create_context(&info);
  if (m.context == nullptr) {
    *error = "cannot listen on " + where;
    return false;
  }
  m.vhost = lws_get_vhost_by_name(m.context, "default");
  if (m.vhost == nullptr || lws_get_vhost_listen_port(m.vhost) <= 0) {
    *error = "cannot listen on " + where;
    return false;
  }
  auto open = [&m](int node, const std::string& hello, std::string* why) {
    return m.Open(node, hello, why);
  };
  m.messages.emplace(config.messages_file, MessagesReadPath(config.console_dir));
  m.messages->Reload();
  const std::string program_dir = m.config.program_dir;
  m.pages.emplace(
      open, DropDoor,
      [&m](std::string_view upto, std::string* why) {
        if (!m.messages->MarkRead(upto, why)) return false;
        m.pages->Messages(m.messages->json());
        return true;
      },
      [program_dir] { return program_dir.empty() ? std::string() : PicturesMessage(program_dir); });
  m.nodes.emplace(m.config.console_dir, *m.clock, open, DropDoor);
  m.nodes->RescanIfDue();
  m.ScheduleRescan();
  m.ScheduleTick();
  return true;
}

std::string MessagesReadPath(const std::string& console_dir) {
  return console_dir + "/messages.read";
}

// The real port, also when the config asked for 0. Valid only after Start succeeded.
int Server::port() const { return lws_get_vhost_listen_port(impl_->vhost); }

// `stop` is read between two rounds of events, so setting it takes effect once lws_service
// returns; Wake makes it return.
void Server::Run(const volatile std::sig_atomic_t* stop) {
  while (!*stop)
    if (lws_service(impl_->context, 0) < 0) break;
}

// May be called from another thread while Run waits.
void Server::Wake() { lws_cancel_service(impl_->context); }

void Server::EverySecond(std::function<void()> job) { impl_->every_second = std::move(job); }

}  // namespace web
