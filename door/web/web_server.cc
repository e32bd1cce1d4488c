#include "door/web/web_server.h"

#include <libwebsockets.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "door/attach/console_client.h"
#include "door/attach/console_connect.h"
#include "door/attach/console_dir.h"
#include "door/attach/console_protocol.h"
#include "door/bbs/system_log.h"
#include "door/web/web_token.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/decimal.h"
#include "platform/read_file.h"

namespace web {
namespace {

constexpr const char* kCookieName = "konverso_web";
constexpr size_t kMaxAsset = 4 << 20;
constexpr size_t kChunk = 16384;
// Bytes for one page that wait to be sent: above the high mark the door is
// no longer read until the page has taken all but the low mark.
constexpr size_t kHighMark = 256 * 1024;
constexpr size_t kLowMark = 64 * 1024;
// Keys and commands that wait for a door that does not read them.
constexpr size_t kMaxToDoor = 64 * 1024;
constexpr size_t kMaxControl = 64;
constexpr int kWrongTokenDelayMs = 1500;
// Wrong tokens are written down at most once in this time, with the count of
// those in between: guesses from many connections at once must not fill the
// system log.
constexpr int64_t kWrongTokenLogMs = 60000;
constexpr int kRescanMs = 1000;
constexpr int kConsoleCols = 80;
constexpr int kConsoleRows = 27;

struct Asset {
  const char* path;  // as requested
  const char* file;  // in the asset directory
  const char* type;
  std::string body;
};

struct Message {
  bool binary;
  std::string data;
};

struct Session;
struct Watch;

// The page's terminal.
kit::ConsoleHello PageHello() {
  kit::ConsoleHello hello;
  hello.charset = platform::Charset::kUtf8;
  hello.cols = kConsoleCols;
  hello.rows = kConsoleRows;
  return hello;
}

// What a raw connection to a door's socket belongs to.
struct DoorLink {
  Session* session = nullptr;  // an attached page
  Watch* watch = nullptr;      // the node list's watch
};

// An attached page, or one that watches the node list.
struct Session {
  lws* ws = nullptr;
  int node = 0;  // 0: the node list
  lws* door = nullptr;
  DoorLink link;
  kit::ConsoleClient client{PageHello()};
  std::string to_door;
  std::deque<Message> out;
  size_t out_bytes = 0;
  bool door_paused = false;
  bool closing = false;  // close once `out` is sent
  std::string control;   // a text message from the page, in pieces
};

struct Watch {
  explicit Watch(int node) : status(node, kit::ConsoleHello::Request::kWatch) {}
  lws* wsi = nullptr;
  DoorLink link;
  kit::StatusWatch status;
};

// The part of an HTTP connection's state that lives in libwebsockets'
// zeroed per-connection memory.
struct HttpState {
  const std::string* body;
  const char* type;
  unsigned status;
  size_t sent;
  bool headers_sent;
  bool set_cookie;
  bool redirect;
  int redirect_node;
};

struct WsState {
  Session* session;
  int node;  // from the request's path: 0 the list, N a node
};

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// CP437 from the door as the page shows it: UTF-8, no control bytes.
std::string Shown(const std::string& cp437) {
  return kit::ShownText(cp437, platform::Charset::kUtf8);
}

// What a peer sent, for the system log: printable ASCII only.
std::string Printable(std::string text) {
  if (text.size() > 200) text.resize(200);
  for (char& c : text)
    if (c < ' ' || c > '~') c = '?';
  return text;
}

std::string Header(lws* wsi, lws_token_indexes token) {
  const int n = lws_hdr_total_length(wsi, token);
  if (n <= 0 || n > 4096) return "";
  std::string value(static_cast<size_t>(n) + 1, '\0');
  if (lws_hdr_copy(wsi, value.data(), n + 1, token) < 0) return "";
  value.resize(static_cast<size_t>(n));
  return value;
}

std::string CookieFrom(const std::string& header) {
  const std::string key = std::string(kCookieName) + "=";
  size_t at = 0;
  while (at < header.size()) {
    while (at < header.size() && (header[at] == ' ' || header[at] == ';')) ++at;
    const size_t end = std::min(header.find(';', at), header.size());
    if (header.compare(at, key.size(), key) == 0)
      return header.substr(at + key.size(), end - at - key.size());
    at = end;
  }
  return "";
}

// "scheme://host[:port]" of an address.
std::string OriginOf(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return "";
  return url.substr(0, url.find('/', scheme + 3));
}

}  // namespace

struct Server::Impl {
  ServerConfig config;
  std::string cookie;  // the value the cookie must hold
  std::vector<Asset> assets;
  const std::string forbidden = "Forbidden: open the address that konverso --web printed.\n";
  const std::string not_found = "Not found.\n";
  lws_context* context = nullptr;
  lws_vhost* vhost = nullptr;
  std::set<Session*> lists;
  std::map<int, std::unique_ptr<Watch>> watches;
  struct Timer {  // first the timer's entry, then whose it is
    lws_sorted_usec_list_t sul;
    Impl* impl;
  } rescan{};
  std::string last_list;

  static Impl* Of(lws* wsi) { return static_cast<Impl*>(lws_context_user(lws_get_context(wsi))); }

  int64_t wrong_token_logged_ms = 0;  // when the last line about one was written
  bool wrong_token_logged = false;
  int wrong_tokens_untold = 0;

  void LogWrongToken(const std::string& peer) {
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    if (wrong_token_logged && now - wrong_token_logged_ms < kWrongTokenLogMs) {
      ++wrong_tokens_untold;
      return;
    }
    std::string line = "Web console: a wrong token from " + peer + ", refused.";
    if (wrong_tokens_untold > 0)
      line += " " + std::to_string(wrong_tokens_untold) + " more since the last such line.";
    Log(line);
    wrong_token_logged = true;
    wrong_token_logged_ms = now;
    wrong_tokens_untold = 0;
  }

  void Log(const std::string& text) {
    try {
      kit::AppendSystemLog(config.system_log, platform::SystemClock().Now(), config.node, text);
    } catch (const std::exception& e) {
      lwsl_err("system log: %s\n", e.what());
    }
  }

  // Over TLS, its own or a proxy's: the cookie never goes out in the clear.
  bool Secure() const { return !config.cert.empty() || config.public_url.starts_with("https://"); }

  bool HasCookie(lws* wsi) const {
    return SameSecret(CookieFrom(Header(wsi, WSI_TOKEN_HTTP_COOKIE)), cookie);
  }

  // A WebSocket must come from the page itself: the browser's Origin is
  // the address the request went to, or the one the sysop set for a proxy.
  bool SameOrigin(lws* wsi) const {
    const std::string origin = Header(wsi, WSI_TOKEN_ORIGIN);
    const std::string host = Header(wsi, WSI_TOKEN_HOST);
    if (origin.empty() || host.empty()) return false;
    if (origin == "http://" + host || origin == "https://" + host) return true;
    return !config.public_url.empty() && origin == OriginOf(config.public_url);
  }

  std::string PeerName(lws* wsi) const {
    char name[128] = "";
    lws_get_peer_simple(wsi, name, sizeof name);
    return name;
  }

  // ---- the page's WebSocket ----

  void Send(Session* s, bool binary, std::string data) {
    s->out_bytes += data.size();
    s->out.push_back({binary, std::move(data)});
    lws_callback_on_writable(s->ws);
    if (s->door != nullptr && !s->door_paused && s->out_bytes > kHighMark) {
      s->door_paused = true;
      lws_rx_flow_control(s->door, 0);
    }
  }

  void End(Session* s, const std::string& why) {
    if (s->closing) return;
    Send(s, false, "{\"end\":" + JsonString(why) + "}");
    s->closing = true;
    DropDoor(s);
  }

  void DropDoor(Session* s) {
    if (s->door == nullptr) return;
    lws_set_opaque_user_data(s->door, nullptr);
    lws_set_timeout(s->door, PENDING_TIMEOUT_KILLED_BY_PARENT, LWS_TO_KILL_ASYNC);
    s->door = nullptr;
  }

  void ToDoor(Session* s, std::string bytes) {
    if (s->door == nullptr || s->closing || bytes.empty()) return;
    if (s->to_door.size() + bytes.size() > kMaxToDoor) {
      End(s, "the door does not take the keys");
      return;
    }
    s->to_door += bytes;
    lws_callback_on_writable(s->door);
  }

  // A socket to the node's door with `hello` sent, or none with *error.
  platform::UniqueFd Connect(int node, const std::string& line, std::string* error) {
    platform::UniqueFd fd =
        kit::ConnectConsoleSocket(kit::ConsoleSocketPath(config.console_dir, node), error);
    if (!fd.valid()) return fd;
    // A fresh socket takes one short line at once; a door that refuses
    // may already have closed, and its refusal is read later.
    (void)!::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return fd;
  }

  // libwebsockets owns the socket from here, and closes it when it cannot
  // adopt it.
  lws* Adopt(platform::UniqueFd fd, DoorLink* link) {
    lws_sock_file_fd_type desc;
    desc.sockfd = fd.release();
    lws* wsi = lws_adopt_descriptor_vhost(vhost, LWS_ADOPT_SOCKET, desc, "konverso-door", nullptr);
    if (wsi != nullptr) lws_set_opaque_user_data(wsi, link);
    return wsi;
  }

  void OpenSession(lws* ws, WsState* st) {
    auto* s = new Session;
    s->ws = ws;
    s->node = st->node;
    s->link.session = s;
    st->session = s;
    if (s->node == 0) {
      lists.insert(s);
      Send(s, false, ListJson());
      return;
    }
    std::string error;
    platform::UniqueFd fd = Connect(s->node, s->client.Hello(), &error);
    if (!fd.valid()) {
      End(s, "node " + std::to_string(s->node) + ": " + error);
      return;
    }
    s->door = Adopt(std::move(fd), &s->link);
    if (s->door == nullptr) End(s, "node " + std::to_string(s->node) + ": cannot be watched");
  }

  void CloseSession(WsState* st) {
    Session* s = st->session;
    if (s == nullptr) return;
    st->session = nullptr;
    lists.erase(s);
    if (s->door != nullptr && !s->closing) {
      // The page went away: the door goes on without a console.
      const std::string detach = s->to_door + s->client.Detach();
      (void)!::send(lws_get_socket_fd(s->door), detach.data(), detach.size(),
                    MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    DropDoor(s);
    delete s;
  }

  int PageWritable(Session* s) {
    if (s->out.empty()) {
      if (s->closing) {
        lws_close_reason(s->ws, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
        return -1;
      }
      return 0;
    }
    Message m = std::move(s->out.front());
    s->out.pop_front();
    s->out_bytes -= m.data.size();
    std::vector<unsigned char> buf(LWS_PRE + m.data.size());
    std::memcpy(buf.data() + LWS_PRE, m.data.data(), m.data.size());
    if (lws_write(s->ws, buf.data() + LWS_PRE, m.data.size(),
                  m.binary ? LWS_WRITE_BINARY : LWS_WRITE_TEXT) < static_cast<int>(m.data.size()))
      return -1;
    if (s->door_paused && s->out_bytes < kLowMark && s->door != nullptr) {
      s->door_paused = false;
      lws_rx_flow_control(s->door, 1);
    }
    if (!s->out.empty() || s->closing) lws_callback_on_writable(s->ws);
    return 0;
  }

  void PageReceive(lws* ws, Session* s, const char* data, size_t len) {
    if (s->node == 0 || s->closing) return;
    if (lws_frame_is_binary(ws)) {
      ToDoor(s, s->client.Keys(std::string_view(data, len)));
      return;
    }
    if (s->control.size() + len > kMaxControl) {
      End(s, "a message the web console does not take");
      return;
    }
    s->control.append(data, len);
    if (!lws_is_final_fragment(ws)) return;
    if (s->control == "detach") ToDoor(s, s->client.Detach());
    s->control.clear();
  }

  // ---- the door's side ----

  void DoorReceive(Session* s, const char* data, size_t len) {
    s->client.Feed(std::string_view(data, len));
    kit::ConsoleEvent e;
    while (!s->closing && s->client.Next(&e)) {
      switch (e.kind) {
        case kit::ConsoleEvent::Kind::kAnswered:
          break;
        case kit::ConsoleEvent::Kind::kRefused:
          End(s, "node " + std::to_string(s->node) + ": " + Shown(e.text));
          break;
        case kit::ConsoleEvent::Kind::kOutput:
          Send(s, true, std::move(e.text));
          break;
        case kit::ConsoleEvent::Kind::kTone:
          Send(s, false, "{\"tone\":[" + std::to_string(e.hz) + "," + std::to_string(e.ms) + "]}");
          break;
        case kit::ConsoleEvent::Kind::kEnd:
          End(s, Shown(e.text));
          break;
      }
    }
  }

  int DoorWritable(Session* s) {
    if (s->to_door.empty() || s->door == nullptr) return 0;
    std::vector<unsigned char> buf(LWS_PRE + s->to_door.size());
    std::memcpy(buf.data() + LWS_PRE, s->to_door.data(), s->to_door.size());
    const size_t n = s->to_door.size();
    s->to_door.clear();
    // libwebsockets keeps what the socket did not take and sends it first.
    return lws_write(s->door, buf.data() + LWS_PRE, n, LWS_WRITE_RAW) < 0 ? -1 : 0;
  }

  // ---- the node list ----

  std::string ListJson() const {
    std::string json = "{\"nodes\":[";
    bool first = true;
    for (const auto& [node, w] : watches) {
      if (!first) json += ",";
      first = false;
      json += "{\"node\":" + std::to_string(node);
      const kit::DoorEntry& d = w->status.entry();
      if (d.answered) {
        const kit::ConsoleStatus& s = d.status;
        json += ",\"state\":\"" + std::string(kit::StateName(s.state)) +
                "\",\"since\":" + std::to_string(s.since) +
                ",\"attached\":" + (s.attached ? "true" : "false") +
                ",\"caller\":" + JsonString(Shown(s.caller)) +
                ",\"reason\":" + JsonString(Shown(s.reason));
      } else {
        json +=
            ",\"problem\":" + JsonString(d.problem.empty() ? "no answer yet" : Shown(d.problem));
      }
      json += "}";
    }
    return json + "]}";
  }

  void Broadcast() {
    const std::string json = ListJson();
    if (json == last_list) return;
    last_list = json;
    for (Session* s : lists) {
      // Only the newest list matters to a page that has not taken the last.
      s->out.clear();
      s->out_bytes = 0;
      Send(s, false, json);
    }
  }

  void WatchReceive(Watch* w, const char* data, size_t len) {
    if (w->status.Feed(std::string_view(data, len))) Broadcast();
  }

  void Rescan() {
    std::vector<int> nodes;
    std::string error;
    if (!kit::ConsoleNodes(config.console_dir, &nodes, &error)) nodes.clear();
    for (auto it = watches.begin(); it != watches.end();) {
      if (std::find(nodes.begin(), nodes.end(), it->first) == nodes.end()) {
        if (it->second->wsi != nullptr) {
          lws_set_opaque_user_data(it->second->wsi, nullptr);
          lws_set_timeout(it->second->wsi, PENDING_TIMEOUT_KILLED_BY_PARENT, LWS_TO_KILL_ASYNC);
        }
        it = watches.erase(it);
      } else {
        ++it;
      }
    }
    for (int node : nodes) {
      auto& w = watches[node];
      if (w && w->wsi != nullptr) continue;
      // A new watch for a new connection: nothing of the last one counts.
      w = std::make_unique<Watch>(node);
      w->link.watch = w.get();
      std::string error;
      platform::UniqueFd fd = Connect(node, w->status.Hello(), &error);
      if (fd.valid())
        w->wsi = Adopt(std::move(fd), &w->link);
      else
        w->status.Lost(error);
    }
    Broadcast();
  }

  void ScheduleRescan(int ms) {
    rescan.impl = this;
    lws_sul_schedule(context, 0, &rescan.sul, OnRescan, static_cast<lws_usec_t>(ms) * 1000);
  }

  static void OnRescan(lws_sorted_usec_list_t* sul) {
    Impl* impl = reinterpret_cast<Timer*>(sul)->impl;
    impl->Rescan();
    impl->ScheduleRescan(kRescanMs);
  }

  // ---- HTTP ----

  const Asset* FindAsset(std::string_view path) const {
    for (const Asset& a : assets)
      if (path == a.path) return &a;
    return nullptr;
  }

  void Answer(lws* wsi, HttpState* st, unsigned status, const std::string* body, const char* type) {
    st->status = status;
    st->body = body;
    st->type = type;
    lws_callback_on_writable(wsi);
  }

  int OnHttp(lws* wsi, HttpState* st, const char* uri) {
    *st = HttpState{};
    const std::string path = uri != nullptr ? uri : "";
    char arg[256];
    const char* given = lws_get_urlarg_by_name(wsi, "token=", arg, sizeof arg);
    if (given != nullptr && path == "/") {
      if (!SameSecret(given, config.token)) {
        LogWrongToken(PeerName(wsi));
        st->status = 403;
        st->body = &forbidden;
        st->type = "text/plain; charset=utf-8";
        // Slowly: guessing takes a long time; nothing waits meanwhile.
        lws_set_timer_usecs(wsi, static_cast<lws_usec_t>(kWrongTokenDelayMs) * 1000);
        return 0;
      }
      // Traded for the cookie; the address without the token replaces it.
      st->set_cookie = true;
      st->redirect = true;
      // A buffer for the longest argument: the lookup stops at the first
      // that does not fit.
      char node[256];
      const char* n = lws_get_urlarg_by_name(wsi, "node=", node, sizeof node);
      int value = 0;
      if (n != nullptr && !platform::ParseDecimal(std::string_view(n), 1, 9999, &value)) value = 0;
      st->redirect_node = value;
      Answer(wsi, st, 303, &not_found, "text/plain; charset=utf-8");
      return 0;
    }
    if (!HasCookie(wsi)) {
      Answer(wsi, st, 403, &forbidden, "text/plain; charset=utf-8");
      return 0;
    }
    const Asset* asset = FindAsset(path);
    if (asset == nullptr) {
      Answer(wsi, st, 404, &not_found, "text/plain; charset=utf-8");
      return 0;
    }
    Answer(wsi, st, 200, &asset->body, asset->type);
    return 0;
  }

  int HttpWritable(lws* wsi, HttpState* st) {
    if (st->body == nullptr) return 0;
    if (!st->headers_sent) {
      std::vector<unsigned char> buf(LWS_PRE + 2048);
      unsigned char* start = buf.data() + LWS_PRE;
      unsigned char* p = start;
      unsigned char* end = buf.data() + buf.size() - 1;
      auto add = [&](const char* name, const std::string& value) {
        return lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(name),
                                           reinterpret_cast<const unsigned char*>(value.data()),
                                           static_cast<int>(value.size()), &p, end) == 0;
      };
      bool ok =
          lws_add_http_common_headers(wsi, st->status, st->type, st->body->size(), &p, end) == 0 &&
          add("cache-control:", "no-store") && add("x-content-type-options:", "nosniff") &&
          add("referrer-policy:", "no-referrer") && add("x-frame-options:", "DENY") &&
          add("content-security-policy:",
              "default-src 'self'; style-src 'self' 'unsafe-inline'; frame-ancestors "
              "'none'");
      if (ok && st->set_cookie)
        ok = add("set-cookie:", std::string(kCookieName) + "=" + cookie +
                                    "; Path=/; HttpOnly; SameSite=Strict" +
                                    (Secure() ? "; Secure" : ""));
      if (ok && st->redirect)
        ok = add("location:", st->redirect_node > 0 ? "./?node=" + std::to_string(st->redirect_node)
                                                    : std::string("./"));
      if (!ok || lws_finalize_write_http_header(wsi, start, &p, end) != 0) return -1;
      st->headers_sent = true;
      lws_callback_on_writable(wsi);
      return 0;
    }
    const size_t n = std::min(kChunk, st->body->size() - st->sent);
    std::vector<unsigned char> buf(LWS_PRE + n);
    std::memcpy(buf.data() + LWS_PRE, st->body->data() + st->sent, n);
    st->sent += n;
    const bool last = st->sent == st->body->size();
    if (lws_write(wsi, buf.data() + LWS_PRE, n, last ? LWS_WRITE_HTTP_FINAL : LWS_WRITE_HTTP) <
        static_cast<int>(n))
      return -1;
    if (!last) {
      lws_callback_on_writable(wsi);
      return 0;
    }
    st->body = nullptr;
    return lws_http_transaction_completed(wsi) ? -1 : 0;
  }

  // Which WebSocket a request asks for: 0 the list, N a node, -1 none.
  static int WsTarget(const std::string& uri) {
    if (uri == "/ws/list") return 0;
    if (!uri.starts_with("/ws/node/")) return -1;
    int node = 0;
    return platform::ParseDecimal(std::string_view(uri).substr(9), 1, 9999, &node) ? node : -1;
  }

  static int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);
};

int Server::Impl::Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in,
                           size_t len) {
  Impl* impl = Of(wsi);
  switch (reason) {
    case LWS_CALLBACK_HTTP:
      return impl->OnHttp(wsi, static_cast<HttpState*>(user), static_cast<const char*>(in));
    case LWS_CALLBACK_TIMER:
      if (user != nullptr) lws_callback_on_writable(wsi);
      return 0;
    case LWS_CALLBACK_HTTP_WRITEABLE:
      return impl->HttpWritable(wsi, static_cast<HttpState*>(user));

    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION: {
      auto* st = static_cast<WsState*>(user);
      // A WebSocket without the subprotocol lands on the HTTP protocol.
      const lws_protocols* protocol = lws_get_protocol(wsi);
      if (protocol == nullptr || std::strcmp(protocol->name, "konverso") != 0) return 1;
      const int target = WsTarget(Header(wsi, WSI_TOKEN_GET_URI));
      if (target < 0 || !impl->HasCookie(wsi) || !impl->SameOrigin(wsi)) {
        if (impl->HasCookie(wsi) && !impl->SameOrigin(wsi))
          impl->Log("Web console: a WebSocket from the foreign origin " +
                    Printable(Header(wsi, WSI_TOKEN_ORIGIN)) + ", refused.");
        return 1;
      }
      st->node = target;
      return 0;
    }
    case LWS_CALLBACK_ESTABLISHED:
      impl->OpenSession(wsi, static_cast<WsState*>(user));
      return 0;
    case LWS_CALLBACK_SERVER_WRITEABLE: {
      Session* s = static_cast<WsState*>(user)->session;
      return s == nullptr ? -1 : impl->PageWritable(s);
    }
    case LWS_CALLBACK_RECEIVE: {
      Session* s = static_cast<WsState*>(user)->session;
      if (s != nullptr) impl->PageReceive(wsi, s, static_cast<const char*>(in), len);
      return 0;
    }
    case LWS_CALLBACK_CLOSED:
      impl->CloseSession(static_cast<WsState*>(user));
      return 0;

    case LWS_CALLBACK_RAW_RX: {
      auto* link = static_cast<DoorLink*>(lws_get_opaque_user_data(wsi));
      if (link == nullptr) return -1;
      if (link->session != nullptr)
        impl->DoorReceive(link->session, static_cast<const char*>(in), len);
      else if (link->watch != nullptr)
        impl->WatchReceive(link->watch, static_cast<const char*>(in), len);
      return 0;
    }
    case LWS_CALLBACK_RAW_WRITEABLE: {
      auto* link = static_cast<DoorLink*>(lws_get_opaque_user_data(wsi));
      if (link == nullptr) return -1;
      return link->session != nullptr ? impl->DoorWritable(link->session) : 0;
    }
    case LWS_CALLBACK_RAW_CLOSE: {
      auto* link = static_cast<DoorLink*>(lws_get_opaque_user_data(wsi));
      if (link == nullptr) return 0;
      lws_set_opaque_user_data(wsi, nullptr);
      if (Session* s = link->session) {
        s->door = nullptr;
        impl->End(s, "the door closed the console");
      } else if (Watch* w = link->watch) {
        w->wsi = nullptr;
        w->status.Lost("the door closed the connection");
        impl->ScheduleRescan(100);
      }
      return 0;
    }
    default:
      return 0;
  }
}

Server::Server() : impl_(std::make_unique<Impl>()) {}

Server::~Server() {
  if (impl_->context != nullptr) {
    lws_sul_cancel(&impl_->rescan.sul);
    lws_context_destroy(impl_->context);
  }
}

bool Server::Start(const ServerConfig& config, std::string* error) {
  Impl& m = *impl_;
  m.config = config;
  m.cookie = CookieValue(config.token);
  m.assets = {{"/", "index.html", "text/html; charset=utf-8", {}},
              {"/konverso.js", "konverso.js", "text/javascript; charset=utf-8", {}},
              {"/konverso.css", "konverso.css", "text/css; charset=utf-8", {}},
              {"/xterm.js", "xterm.js", "text/javascript; charset=utf-8", {}},
              {"/xterm.css", "xterm.css", "text/css; charset=utf-8", {}}};
  for (Asset& a : m.assets) {
    const std::string path = config.asset_dir + "/" + a.file;
    platform::SmallFile f = platform::ReadSmallFile(path, kMaxAsset);
    if (!f.ok) {
      *error = "the page's file " + path + " cannot be read (" + platform::ErrorText(f.error) + ")";
      return false;
    }
    a.body = std::move(f.bytes);
  }

  static const lws_protocols kProtocols[] = {
      {"http", Impl::Callback, sizeof(HttpState), 0, 0, nullptr, 0},
      {"konverso", Impl::Callback, sizeof(WsState), 4096, 0, nullptr, 4096},
      {"konverso-door", Impl::Callback, 0, 65536, 0, nullptr, 0},
      {nullptr, nullptr, 0, 0, 0, nullptr, 0}};
  lws_set_log_level(LLL_ERR, nullptr);
  lws_context_creation_info info{};
  info.port = config.port;  // 0: the kernel picks a free one
  info.iface = config.address.c_str();
  info.protocols = kProtocols;
  info.user = &m;
  if (config.address.find(':') == std::string::npos) info.options |= LWS_SERVER_OPTION_DISABLE_IPV6;
  if (!config.cert.empty()) {
    info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    info.ssl_cert_filepath = config.cert.c_str();
    info.ssl_private_key_filepath = config.key.c_str();
  }
  info.max_http_header_data = 4096;
  info.keepalive_timeout = 30;
  info.timeout_secs = 30;
  m.context = lws_create_context(&info);
  if (m.context == nullptr) {
    *error = "cannot listen on " + config.address + " port " + std::to_string(config.port) +
             (config.cert.empty() ? "" : " with the certificate " + config.cert);
    return false;
  }
  m.vhost = lws_get_vhost_by_name(m.context, "default");
  if (m.vhost == nullptr || lws_get_vhost_listen_port(m.vhost) <= 0) {
    *error = "cannot listen on " + config.address + " port " + std::to_string(config.port);
    return false;
  }
  m.Rescan();
  m.ScheduleRescan(kRescanMs);
  return true;
}

int Server::port() const { return lws_get_vhost_listen_port(impl_->vhost); }

void Server::Run(const volatile std::sig_atomic_t* stop) {
  while (!*stop)
    if (lws_service(impl_->context, 0) < 0) break;
}

void Server::Wake() { lws_cancel_service(impl_->context); }

}  // namespace web
