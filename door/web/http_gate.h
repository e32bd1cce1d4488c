// The web console's HTTP side: who gets in, the headers every answer
// carries, and the page's assets, read once at the start and served from
// memory: gzip'ed (as the build made them) to a browser that takes it, and
// with an entity tag from the content's hash, so that a browser that has an
// asset revalidates it for a few bytes instead of loading it again.
// Beside the files, texts.js: the board's texts for the page, made at the
// start from the language file of RADU.INI [texts] file (page_texts.h).
//
// Who gets in: the page and its assets are no secret and go to anyone;
// everything of the doors goes over WebSockets from the page's own origin
// that present a paired browser's credential. Browsers send a host's
// cookies to every port of that host, so there is no cookie: the page keeps
// the credential in its origin's own storage (scheme, host and port) and
// offers it as a subprotocol, "konverso-auth.<credential>", beside
// "konverso" (never in an address). A browser pairs on ws/pair: its one
// message is {"code":C,"credential":C}, either one empty, with a link's
// one-time code (door/attach/web_link.h) and what it holds already; the
// answer is one message, {"browser":NAME,"credential":C} for a new
// pairing, {"browser":NAME} when the credential it offered holds (the code
// is spent all the same), or {"refused":WHY}; then the server closes. WHY
// is "not paired" (no credential, or one of a forgotten browser), "used or
// expired" (the code), "expired" with "days" (the browser was not seen for
// RADU.INI [web] login_days; a new code pairs it again under its name), or
// "cannot keep" (the web console cannot write its file). A code opens
// once, before it expires. Wrong credentials and codes are
// written down at most once a minute, with the count of those in between:
// guesses from many connections at once must not fill the system log. A
// page whose WebSockets are refused for their origin (a proxy without
// [web] url) asks /refused?page=ITS_ADDRESS why, and shows the answer:
// browsers hide why a WebSocket's handshake failed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "door/web/spent_codes.h"
#include "platform/clock.h"

struct lws;

namespace web {

struct ServerConfig;

// The lines about wrong credentials and codes that reach the system log.
class WrongTokenLog {
 public:
  static constexpr int64_t kQuietMs = 60000;

  using Log = std::function<void(const std::string&)>;
  WrongTokenLog(platform::Clock& clock, Log log) : clock_(clock), log_(std::move(log)) {}
  // A wrong credential or code came from `peer`.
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
  char to_tls[320];  // plain HTTP on the TLS port: where to go instead
  char text[1024];   // an answer made for this request (body == &kOwnText)
};

// What a WebSocket's upgrade let in, in libwebsockets' zeroed
// per-connection memory.
struct WsLogin {
  int target;        // 0 the list, N a node, kPairing
  bool watch;        // node N only to watch
  char browser[33];  // the paired browser's name
  char offer[512];   // a pairing's message, as it arrives
  size_t offer_size;
  char reply[256];  // and its answer
  bool answered, replied;
};

// WebSocketPath's value for "/ws/pair".
inline constexpr int kPairing = -2;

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

  // Which WebSocket an upgrade may open, in *login; false for none (no
  // credential of a paired browser, a foreign origin, or no such path).
  bool WebSocketTarget(lws* wsi, WsLogin* login);
  // A pairing's message, or a part of it.
  void PairingReceived(lws* wsi, WsLogin* login, std::string_view data, bool final);
  // A pairing's WebSocket can take its answer; -1 closes it.
  int PairingWritable(lws* wsi, WsLogin* login);
  // `browser` has a page open: it is seen (written once an hour).
  void StillThere(const std::string& browser);

 private:
  struct Asset {
    const char* path;  // as requested
    const char* file;  // in the asset directory
    const char* type;
    std::string body;
    std::string gzip;  // the body gzip'ed at build time; empty when there is none
    std::string etag;  // from the body's hash: a browser keeps the asset until it changes
  };
  bool SameOrigin(lws* wsi) const;
  bool InTheClear(lws* wsi) const;
  void Answer(lws* wsi, HttpState* st, unsigned status, const std::string* body, const char* type);
  // The answer to a pairing with `credential` and `code` (either may be
  // empty), as its JSON.
  std::string Pair(const std::string& peer, std::string_view credential, std::string_view code);
  // Whether `code` is a code of this run that has not expired nor been
  // used; it is used from now on. Its name in *name.
  bool SpendCode(std::string_view code, std::string* name);
  // The system log's line about an expired browser, once a minute for each.
  void Expired(const std::string& peer, const std::string& name);

  const ServerConfig& config_;
  platform::Clock& clock_;
  std::vector<Asset> assets_;
  Log log_;
  WrongTokenLog wrong_tokens_;
  SpentCodes spent_;
  std::map<std::string, int64_t> expired_said_;  // browser -> when its line was written
  std::map<std::string, int64_t> marked_;        // browser -> when StillThere marked it
};

// The credential a WebSocket offers among its subprotocols (the value of
// Sec-WebSocket-Protocol); empty when it offers none.
std::string OfferedCredential(std::string_view protocols);

// "scheme://host[:port]" of an address, empty when it has no scheme.
std::string OriginOf(std::string_view url);
// The WebSocket a path asks for: 0 "/ws/list", N "/ws/node/N" and
// "/ws/watch/N" (then *watch is set), kPairing "/ws/pair"; -1 any other.
int WebSocketPath(std::string_view path, bool* watch = nullptr);
// Why a page at `page_url` (its address up to the last '/') gets no
// WebSocket from a web console reached as `host` with `public_url` ([web]
// url, may be empty), in words for the sysop with the fix; empty when it
// gets them.
std::string RefusedOriginAdvice(std::string_view page_url, std::string_view host,
                                std::string_view public_url);
// Whether an Accept-Encoding header's value takes gzip ("gzip;q=0" does not).
bool TakesGzip(std::string_view accept_encoding);

}  // namespace web
