// The web console's HTTP side: who gets in (the token of the printed link,
// traded once for a cookie; the cookie after that; a WebSocket only from
// the page's own origin), the headers every answer carries, and the page's
// assets, read once at the start and served from memory: gzip'ed (as the
// build made them) to a browser that takes it, and with an entity tag from
// the content's hash, so that a browser that has an asset revalidates it
// for a few bytes instead of loading it again. A wrong token is
// answered slowly and written down at most once a minute, with the count
// of those in between: guesses from many connections at once must not fill
// the system log. A page whose WebSockets are refused for their origin (a
// proxy without [web] url) asks /refused?page=ITS_ADDRESS why, and shows the
// answer: browsers hide why a WebSocket's handshake failed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

struct lws;

namespace web {

struct ServerConfig;

// The lines about wrong tokens that reach the system log.
class WrongTokenLog {
 public:
  static constexpr int64_t kQuietMs = 60000;

  using Log = std::function<void(const std::string&)>;
  WrongTokenLog(platform::Clock& clock, Log log) : clock_(clock), log_(std::move(log)) {}
  // A wrong token came from `peer`.
  void Refused(const std::string& peer);

 private:
  platform::Clock& clock_;
  Log log_;
  bool logged_ = false;
  int64_t logged_ms_ = 0;  // when the last line was written
  int untold_ = 0;
};

// An HTTP connection's state, in libwebsockets' zeroed per-connection
// memory.
struct HttpState {
  const std::string* body;
  const char* type;
  const char* encoding;     // "gzip" or null
  const std::string* etag;  // an asset's, which the browser may keep
  unsigned status;
  size_t sent;
  bool headers_sent;
  bool set_cookie;
  bool redirect;
  int redirect_node;
  char to_tls[320];  // plain HTTP on the TLS port: where to go instead
  char text[1024];   // an answer made for this request (body == &kOwnText)
};

class HttpGate {
 public:
  using Log = std::function<void(const std::string&)>;
  HttpGate(const ServerConfig& config, platform::Clock& clock, Log log);

  // Reads the page's files; false with *error naming the one missing.
  bool LoadAssets(const std::string& dir, std::string* error);

  // libwebsockets' HTTP callbacks; -1 closes the connection.
  int Request(lws* wsi, HttpState* st, const char* uri);
  int Timer(lws* wsi, HttpState* st);
  int Writable(lws* wsi, HttpState* st);

  // Which WebSocket an upgrade may open: 0 the list, N a node; -1 none
  // (no cookie, a foreign origin, or no such path).
  int WebSocketTarget(lws* wsi);

 private:
  struct Asset {
    const char* path;  // as requested
    const char* file;  // in the asset directory
    const char* type;
    std::string body;
    std::string gzip;  // the body gzip'ed at build time; empty when there is none
    std::string etag;  // from the body's hash: a browser keeps the asset until it changes
  };
  bool HasCookie(lws* wsi) const;
  bool SameOrigin(lws* wsi) const;
  bool InTheClear(lws* wsi) const;
  bool Secure() const;
  void Answer(lws* wsi, HttpState* st, unsigned status, const std::string* body, const char* type);

  const ServerConfig& config_;
  std::string cookie_;  // the value the cookie must hold
  std::vector<Asset> assets_;
  Log log_;
  WrongTokenLog wrong_tokens_;
};

// "scheme://host[:port]" of an address, empty when it has no scheme.
std::string OriginOf(std::string_view url);
// The WebSocket a path asks for: 0 "/ws/list", N "/ws/node/N"; -1 any
// other.
int WebSocketPath(std::string_view path);
// Why a page at `page_url` (its address up to the last '/') gets no
// WebSocket from a web console reached as `host` with `public_url` ([web]
// url, may be empty), in words for the sysop with the fix; empty when it
// gets them.
std::string RefusedOriginAdvice(std::string_view page_url, std::string_view host,
                                std::string_view public_url);
// Whether an Accept-Encoding header's value takes gzip ("gzip;q=0" does not).
bool TakesGzip(std::string_view accept_encoding);

}  // namespace web
