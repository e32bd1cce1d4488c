/*
 * Answers HTTP requests for the web console's page and decides which WebSocket handshakes may go
 * on, all from libwebsockets' callbacks. Request picks an answer, Answer notes it in the
 * connection's HttpState, and Writable sends it step by step, asking for another writable callback
 * while something is left. A WebSocket goes through WebSocketTarget, which checks transport, path,
 * origin and credential; a pairing one brings its secrets later, through PairingReceived, Pair and
 * PairingWritable. LoadAssets must run before the first Request, and assets_ must then stay as it
 * is, since HttpState keeps pointers into it.
 */
#include "door/web/http_gate.h"

#include <libwebsockets.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "door/attach/web_link.h"
#include "door/web/page_texts.h"
#include "door/web/paired_browsers.h"
#include "door/web/web_server.h"
#include "door/web/web_token.h"
#include "platform/cp437.h"
#include "platform/decimal.h"
#include "platform/read_file.h"

namespace web {
namespace {

// 4 << 20 is 4194304 bytes, the limit for a page's file and, separately, for its gzip copy.
constexpr size_t kMaxAsset = 4 << 20;
constexpr size_t kChunk = 16384;
constexpr const char* kText = "text/plain; charset=utf-8";
constexpr std::string_view kAuthProtocol = "konverso-auth.";

const std::string kNotFound = "Not found.\n";
const std::string kTlsOnly = "This port speaks TLS: open the address with https://.\n";
// The body of a 304. Writable takes a null body pointer to mean that no answer waits, so even an
// answer without a body needs a string to point to.
const std::string kNothing;
// Recognized by its address, not its content, so it must stay an object of its own and never be
// copied into an answer.
const std::string kOwnText;  // the body is in HttpState::text

std::string Header(lws* wsi, lws_token_indexes token) {
  const int n = lws_hdr_total_length(wsi, token);
  // A header that is missing, empty or over 16384 bytes reads as "", so callers cannot tell these
  // apart and must treat "" as not given.
  if (n <= 0 || n > 16384) return "";
  // One byte more than the value, because lws_hdr_copy also writes a terminating NUL; the resize
  // below drops it again.
  std::string value(static_cast<size_t>(n) + 1, '\0');
  if (lws_hdr_copy(wsi, value.data(), n + 1, token) < 0) return "";
  value.resize(static_cast<size_t>(n));
  return value;
}

// What a peer sent, for the system log: printable ASCII only.
std::string Printable(std::string text) {
  // Cut before masking, which bounds the log line however much the peer sent.
  if (text.size() > 200) text.resize(200);
  return platform::MaskToAscii(std::move(text));
}

// "\"<hex>\"": the first 128 bits of the content's SHA-256.
std::string EntityTag(const std::string& body) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(body.data(), body.size(), md, &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tag = "\"";
  // 16 bytes give 32 hex digits, high half first: 0xA7 becomes "a7". The quotes belong to the tag,
  // since Request compares it whole with what the browser sends back.
  for (unsigned i = 0; i < 16 && i < len; ++i) {
    tag += kHex[md[i] >> 4];
    tag += kHex[md[i] & 15];
  }
  return tag + "\"";
}

std::string PeerName(lws* wsi) {
  // Starts as an empty string, so the name is well formed even if nothing is written to it.
  char name[128] = "";
  lws_get_peer_simple(wsi, name, sizeof name);
  return name;
}

}  // namespace

// Scheme, host and port of an address, without the path; "" when it has no "://".
std::string OriginOf(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return "";
  // The search starts behind the "://", so its own slashes are not taken for the path's. Without a
  // path, find gives npos and substr takes the whole rest.
  return std::string(url.substr(0, url.find('/', scheme + 3)));
}

// Tells the sysop why SameOrigin turned the page's WebSocket away. It makes the same comparisons,
// with the page's address in place of the Origin header, so the two must change together; "" means
// that there is nothing to advise.
std::string RefusedOriginAdvice(std::string_view page_url, std::string_view host,
                                std::string_view public_url) {
  const std::string origin = OriginOf(page_url);
  if (origin.empty()) return "";
  const std::string h(host);
  if (origin == "http://" + h || origin == "https://" + h) return "";
  if (!public_url.empty() && origin == OriginOf(public_url)) return "";
  const std::string page(page_url);
  std::string text = "The web console refuses this page's connections: the page comes from " +
                     origin + ", but the web console was reached as " + h;
  text += public_url.empty() ? " and RADU.INI [web] url is not set (a proxy in between?)."
                             : " and RADU.INI [web] url is " + std::string(public_url) + ".";
  return text + " Set [web] url = " + page + " in RADU.INI and restart konverso --web.";
}

// Walks the comma-separated list and decides at the first gzip entry. With "br, gzip;q=0.5" it
// skips "br", then finds a value with a digit other than 0 and says yes; "gzip;q=0" says no. A "*"
// entry does not count as gzip.
bool TakesGzip(std::string_view accept) {
  for (size_t at = 0; at < accept.size();) {
    // Without a further comma, end is the size and the next start lies one past it, which ends the
    // loop.
    const size_t end = std::min(accept.find(',', at), accept.size());
    std::string_view item = accept.substr(at, end - at);
    at = end + 1;
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    const std::string_view name = item.substr(0, item.find(';'));
    if (name.substr(0, name.find(' ')) != "gzip") continue;
    const size_t q = item.find("q=");
    if (q == std::string_view::npos) return true;
    // q=0 (or 0.0 and the like) says no.
    const std::string_view value = item.substr(q + 2);
    return value.empty() || value.find_first_not_of("0.") != std::string_view::npos;
  }
  return false;
}

// The node number of an attach or watch path, 0 for the list, kPairing for pairing, -1 for
// anything else. "/ws/watch/12" gives 12 with *watch true; "/ws/node/0" gives -1, as nodes run
// from 1 to 9999. A caller that does not care may pass null for watch.
int WebSocketPath(std::string_view path, bool* watch) {
  // Set first, so that the early returns leave it defined as well.
  if (watch != nullptr) *watch = false;
  if (path == "/ws/list") return 0;
  if (path == "/ws/pair") return kPairing;
  constexpr std::string_view kNode = "/ws/node/", kWatch = "/ws/watch/";
  const bool watching = path.starts_with(kWatch);
  if (!watching && !path.starts_with(kNode)) return -1;
  int node = 0;
  if (!platform::ParseDecimal(path.substr((watching ? kWatch : kNode).size()), 1, 9999, &node))
    return -1;
  if (watch != nullptr) *watch = watching;
  return node;
}

// Writes at most one line per kQuietMs, however many tries come. The time runs from the last line
// written, not from the last refusal, so a steady stream still shows up. If three are held back,
// the next line says "3 more".
void WrongTokenLog::Refused(const std::string& peer) {
  const int64_t now = clock_.MonotonicMs();
  // logged_ lets the very first refusal through, when logged_ms_ does not yet hold a time.
  if (logged_ && now - logged_ms_ < kQuietMs) {
    ++untold_;
    return;
  }
  std::string line = "Web console: a wrong credential or code from " + peer + ", refused.";
  if (untold_ > 0) line += " " + std::to_string(untold_) + " more since the last such line.";
  log_(line);
  logged_ = true;
  logged_ms_ = now;
  untold_ = 0;
}

// A browser's WebSocket cannot set headers of its own, so the page offers its credential as a
// subprotocol name behind kAuthProtocol. The first such entry counts; "" when there is none.
std::string OfferedCredential(std::string_view protocols) {
  for (size_t at = 0; at < protocols.size();) {
    const size_t end = std::min(protocols.find(',', at), protocols.size());
    std::string_view item = protocols.substr(at, end - at);
    at = end + 1;
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.starts_with(kAuthProtocol)) return std::string(item.substr(kAuthProtocol.size()));
  }
  return "";
}

// Members are initialized in the order the class declares them, so log_ must be declared before
// wrong_tokens_, which takes the log by move.
HttpGate::HttpGate(const ServerConfig& config, platform::Clock& clock, Log log)
    : config_(config),
      clock_(clock),
      log_(log),
      wrong_tokens_(clock, std::move(log)),
      spent_(config.spent_file) {}

bool HttpGate::LoadAssets(const std::string& dir, std::string* error) {
  assets_ = {{"/", "index.html", "text/html; charset=utf-8", {}, {}, {}},
             {"/konverso.js", "konverso.js", "text/javascript; charset=utf-8", {}, {}, {}},
             {"/messages.js", "messages.js", "text/javascript; charset=utf-8", {}, {}, {}},
             {"/konverso.css", "konverso.css", "text/css; charset=utf-8", {}, {}, {}},
             {"/chat_view.js", "chat_view.js", "text/javascript; charset=utf-8", {}, {}, {}},
             {"/key_bar.js", "key_bar.js", "text/javascript; charset=utf-8", {}, {}, {}},
             {"/xterm.js", "xterm.js", "text/javascript; charset=utf-8", {}, {}, {}},
             {"/xterm.css", "xterm.css", "text/css; charset=utf-8", {}, {}, {}}};
  for (Asset& a : assets_) {
    const std::string path = dir + "/" + a.file;
    // A page file that cannot be read fails the whole load; a missing gzip copy does not.
    platform::SmallFile f = platform::ReadSmallFile(path, kMaxAsset);
    if (!f.ok) {
      *error = "the page's file " + path + " cannot be read (" + platform::ErrorText(f.error) + ")";
      return false;
    }
    a.body = std::move(f.bytes);
    a.etag = EntityTag(a.body);
    // A build without gzip's copies serves the page as it is.
    platform::SmallFile gz = platform::ReadSmallFile(path + ".gz", kMaxAsset);
    // A copy that is no smaller is dropped; an empty gzip makes Request serve the plain body.
    if (gz.ok && gz.bytes.size() < a.body.size()) a.gzip = std::move(gz.bytes);
  }
  // The board's texts for the page, from the language file the doors read.
  std::vector<std::string> problems;
  // Has no file name, because its body is built here; that is why it is added after the loop that
  // reads the files.
  Asset texts{"/texts.js", "", "text/javascript; charset=utf-8", {}, {}, {}};
  texts.body = PageTextsScriptOf(config_.texts_file, &problems);
  texts.etag = EntityTag(texts.body);
  assets_.push_back(std::move(texts));
  // Problems in the texts are logged and do not fail the load.
  for (const std::string& p : problems) log_("Texts: " + p + ".");
  return true;
}

// A WebSocket must come from the page itself: the browser's Origin is the
// address the request went to, or the one the sysop set for a proxy.
bool HttpGate::SameOrigin(lws* wsi) const {
  const std::string origin = Header(wsi, WSI_TOKEN_ORIGIN);
  const std::string host = Header(wsi, WSI_TOKEN_HOST);
  // A client that sends no Origin is refused too, although it may not be a browser.
  if (origin.empty() || host.empty()) return false;
  if (origin == "http://" + host || origin == "https://" + host) return true;
  return !config_.public_url.empty() && origin == OriginOf(config_.public_url);
}

// True when the code is genuine, in date and not used before, and it is then used up. *name is set
// only on success.
bool HttpGate::SpendCode(std::string_view code, std::string* name) {
  kit::LinkCode read;
  if (!kit::ReadLinkCode(config_.link_key, code, &read)) return false;
  const int64_t now = platform::UnixSeconds(clock_.Now());
  // Checked before spending. An expiry further ahead than a code can live is refused as well, for
  // instance after the clock was set back.
  if (read.expires <= now || read.expires > now + kit::kLinkCodeSeconds) return false;
  std::string error;
  if (!spent_.Spend(read.nonce, read.expires, now, &error)) {
    // A false result without an error text is not logged here; Pair counts it as a wrong code.
    if (!error.empty()) log_("Web console: a link's code is refused: " + error + ".");
    return false;
  }
  *name = read.name;
  return true;
}

// Decides a pairing offer and returns the JSON reply for the page: the browser's name, with a new
// credential if it was just paired, or the reason for refusal.
std::string HttpGate::Pair(const std::string& peer, std::string_view credential,
                           std::string_view code) {
  const int64_t now = platform::UnixSeconds(clock_.Now());
  const Visit known = credential.empty() ? Visit{}
                                         : SeeBrowser(config_.browsers_file, config_.token,
                                                      credential, now, config_.login_seconds);
  std::string wanted;
  // Comes before the known browser is answered, so a code opened in a browser that is already
  // paired is used up all the same.
  const bool spent = !code.empty() && SpendCode(code, &wanted);
  if (known.state == Visit::kPaired) return nlohmann::json({{"browser", known.name}}).dump();
  // An expired credential is told apart from a wrong one: the page learns the number of days, and
  // wrong_tokens_ does not count it. A bad code sent along with it does not change this.
  if (!spent && known.state == Visit::kExpired) {
    Expired(peer, known.name);
    return nlohmann::json({{"refused", "expired"}, {"days", config_.login_seconds / 86400}}).dump();
  }
  if (!spent) {
    wrong_tokens_.Refused(peer);
    return nlohmann::json({{"refused", code.empty() ? "not paired" : "used or expired"}}).dump();
  }
  // An expired browser that comes with a new code is paired again under
  // its name, unless the code names another.
  if (wanted.empty() && known.state == Visit::kExpired) wanted = known.name;
  std::string name, fresh, error;
  if (!PairBrowser(config_.browsers_file, config_.token, wanted, now, &name, &fresh, &error)) {
    log_("Web console: no pairing: " + error + ".");
    return nlohmann::json({{"refused", "cannot keep"}}).dump();
  }
  log_("Web console: a browser from " + peer + " paired as \"" + name + "\".");
  return nlohmann::json({{"browser", name}, {"credential", fresh}}).dump();
}

// Records that a paired browser is still in use, writing to the browsers file at most once per
// kSeenStep seconds for each name.
void HttpGate::StillThere(const std::string& browser) {
  const int64_t now = platform::UnixSeconds(clock_.Now());
  int64_t& marked = marked_[browser];
  // 0 is a name not yet marked in this run. If the wall clock was set back, now is below marked
  // and the browser is marked again, instead of waiting for the clock to catch up.
  if (marked != 0 && now - marked < kSeenStep && now >= marked) return;
  // Set before the write, so a failing file is tried, and logged, once per step and not at each
  // call.
  marked = now;
  std::string error;
  if (!MarkSeen(config_.browsers_file, browser, now, &error))
    log_("Web console: the browser \"" + browser + "\" cannot be marked as seen: " + error + ".");
}

void HttpGate::Expired(const std::string& peer, const std::string& name) {
  const int64_t now = clock_.MonotonicMs();
  const auto said = expired_said_.find(name);
  if (said != expired_said_.end() && now - said->second < WrongTokenLog::kQuietMs) return;
  // Keeps the map from growing without end. Clearing it costs no more than a repeated line for
  // some names.
  if (expired_said_.size() > 256) expired_said_.clear();
  expired_said_[name] = now;
  log_("Web console: the browser \"" + name + "\" from " + peer + " was not seen for " +
       std::to_string(config_.login_seconds / 86400) +
       " days (RADU.INI [web] login_days): its pairing has expired, refused; a new link pairs "
       "it again.");
}

// A request in the clear on the port that serves TLS.
bool HttpGate::InTheClear(lws* wsi) const { return !config_.cert.empty() && !lws_is_ssl(wsi); }

// True lets the handshake go on, with target and watch filled in and, except for pairing, the
// browser's name. The cheap checks come first; the browsers file is asked after the origin has
// passed.
bool HttpGate::WebSocketTarget(lws* wsi, WsLogin* login) {
  if (InTheClear(wsi)) return false;
  bool watch = false;
  const int target = WebSocketPath(Header(wsi, WSI_TOKEN_GET_URI), &watch);
  if (target == -1) return false;
  if (!SameOrigin(wsi)) {
    log_("Web console: a WebSocket from the foreign origin " +
         Printable(Header(wsi, WSI_TOKEN_ORIGIN)) +
         ", refused (behind a proxy, RADU.INI [web] "
         "url names the address the sysop opens).");
    return false;
  }
  login->target = target;
  login->watch = watch;
  if (target == kPairing) return true;  // the secrets come in its message
  const std::string credential = OfferedCredential(Header(wsi, WSI_TOKEN_PROTOCOL));
  const Visit visit = SeeBrowser(config_.browsers_file, config_.token, credential,
                                 platform::UnixSeconds(clock_.Now()), config_.login_seconds);
  // An expired one is told so on ws/pair, where the page asks next.
  if (visit.state == Visit::kNone) wrong_tokens_.Refused(PeerName(wsi));
  if (visit.state != Visit::kPaired) return false;
  const std::string& name = visit.name;
  std::snprintf(login->browser, sizeof login->browser, "%s", name.c_str());
  // The list, target 0, is not logged.
  if (target > 0)
    log_("Web console: the browser \"" + name +
         (watch ? "\" watches node " : "\" attaches to node ") + std::to_string(target) + ".");
  return true;
}

// Gathers the fragments of the pairing message in login->offer until the final one, then has Pair
// decide. A message that outgrows the buffer is refused at once.
void HttpGate::PairingReceived(lws* wsi, WsLogin* login, std::string_view data, bool final) {
  // One answer per connection: what comes later, including the rest of a message that was too
  // long, is ignored.
  if (login->answered) return;
  std::string reply;
  if (login->offer_size + data.size() > sizeof login->offer) {
    reply = nlohmann::json({{"refused", "not paired"}}).dump();
  } else {
    std::memcpy(login->offer + login->offer_size, data.data(), data.size());
    login->offer_size += data.size();
    if (!final) return;
    // With exceptions off, bad JSON gives a value that is no object, so both texts read as "" and
    // Pair refuses it like an empty offer.
    const nlohmann::json offer =
        nlohmann::json::parse(std::string_view(login->offer, login->offer_size), nullptr, false);
    auto text = [&offer](const char* key) {
      return offer.is_object() && offer.contains(key) && offer[key].is_string()
                 ? offer[key].get<std::string>()
                 : std::string();
    };
    reply = Pair(PeerName(wsi), text("credential"), text("code"));
  }
  login->answered = true;
  // ">=" leaves room for the NUL, which the copy below includes and PairingWritable's strlen
  // relies on.
  if (reply.size() >= sizeof login->reply)
    reply = nlohmann::json({{"refused", "not paired"}}).dump();
  std::memcpy(login->reply, reply.c_str(), reply.size() + 1);
  lws_callback_on_writable(wsi);
}

// Runs twice after the answer: the first call sends the reply and asks for another, the second
// closes. Closing in a later callback lets the reply go out first.
int HttpGate::PairingWritable(lws* wsi, WsLogin* login) {
  if (!login->answered) return 0;
  if (login->replied) {
    lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
    return -1;
  }
  const size_t n = std::strlen(login->reply);
  // lws_write needs LWS_PRE free bytes before the payload for its framing.
  std::vector<unsigned char> buf(LWS_PRE + n);
  std::memcpy(buf.data() + LWS_PRE, login->reply, n);
  login->replied = true;
  if (lws_write(wsi, buf.data() + LWS_PRE, n, LWS_WRITE_TEXT) < static_cast<int>(n)) return -1;
  lws_callback_on_writable(wsi);
  return 0;
}

// Keeps pointers, no copies: body and type must live until Writable has sent the last byte. The
// constants above and assets_ do.
void HttpGate::Answer(lws* wsi, HttpState* st, unsigned status, const std::string* body,
                      const char* type) {
  st->status = status;
  st->body = body;
  st->type = type;
  lws_callback_on_writable(wsi);
}

// Chooses the answer and sends nothing itself. The state is reset first, because a kept connection
// carries one request after another and must not inherit the last one's tag, encoding or count.
int HttpGate::Request(lws* wsi, HttpState* st, const char* uri) {
  *st = HttpState{};
  const std::string path = uri != nullptr ? uri : "";
  if (InTheClear(wsi)) {
    // Sent to the same host and port over TLS, without what was asked
    // for: a code in the clear is not passed on.
    const std::string host = Printable(Header(wsi, WSI_TOKEN_HOST));
    // A host with a space or slash could change where the redirect leads, so it gets a plain 400
    // instead of the 301.
    if (!host.empty() && host.find_first_of(" /\\") == std::string::npos)
      std::snprintf(st->to_tls, sizeof st->to_tls, "https://%s/", host.c_str());
    Answer(wsi, st, st->to_tls[0] != '\0' ? 301 : 400, &kTlsOnly, kText);
    return 0;
  }
  if (path == "/refused") {
    // The page's address comes from the query and is masked before it goes into the advice. With
    // nothing to advise, the answer is a 200 with an empty body.
    char page[512];
    const char* url = lws_get_urlarg_by_name(wsi, "page=", page, sizeof page);
    const std::string why =
        RefusedOriginAdvice(url != nullptr ? Printable(url) : "",
                            Printable(Header(wsi, WSI_TOKEN_HOST)), config_.public_url);
    std::snprintf(st->text, sizeof st->text, "%s", why.c_str());
    Answer(wsi, st, 200, &kOwnText, kText);
    return 0;
  }
  const auto asset =
      std::find_if(assets_.begin(), assets_.end(), [&](const Asset& a) { return path == a.path; });
  if (asset == assets_.end()) {
    Answer(wsi, st, 404, &kNotFound, kText);
    return 0;
  }
  // Set before the 304 is chosen, as that answer carries the tag too and is marked "no-cache" by
  // it.
  st->etag = &asset->etag;
  // An exact comparison: a header that lists several tags does not match and gets the full body.
  if (Header(wsi, WSI_TOKEN_HTTP_IF_NONE_MATCH) == asset->etag) {
    Answer(wsi, st, 304, &kNothing, asset->type);
    return 0;
  }
  if (!asset->gzip.empty() && TakesGzip(Header(wsi, WSI_TOKEN_HTTP_ACCEPT_ENCODING))) {
    st->encoding = "gzip";
    Answer(wsi, st, 200, &asset->gzip, asset->type);
    return 0;
  }
  Answer(wsi, st, 200, &asset->body, asset->type);
  return 0;
}

// Asks for a writable callback so that a waiting answer moves on; with none waiting, Writable
// returns at once.
int HttpGate::Timer(lws* wsi, HttpState* st) {
  if (st != nullptr) lws_callback_on_writable(wsi);
  return 0;
}

// The first call for an answer sends the headers, each later one a single chunk. Returning -1
// makes libwebsockets close the connection.
int HttpGate::Writable(lws* wsi, HttpState* st) {
  if (st->body == nullptr) return 0;
  const std::string_view body =
      st->body == &kOwnText ? std::string_view(st->text) : std::string_view(*st->body);
  if (!st->headers_sent) {
    std::vector<unsigned char> buf(LWS_PRE + 2048);
    unsigned char* start = buf.data() + LWS_PRE;
    unsigned char* p = start;
    unsigned char* end = buf.data() + buf.size() - 1;
    // Each add moves p forward and fails when the 2048 bytes are full; the && chain then stops and
    // the connection is closed, rather than sent with headers missing.
    auto add = [&](const char* name, const std::string& value) {
      return lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(name),
                                         reinterpret_cast<const unsigned char*>(value.data()),
                                         static_cast<int>(value.size()), &p, end) == 0;
    };
    bool ok = lws_add_http_common_headers(wsi, st->status, st->type, body.size(), &p, end) == 0 &&
              // An asset may be kept, and is asked for again with its tag; no
              // other answer is kept.
              add("cache-control:", st->etag != nullptr ? "no-cache" : "no-store") &&
              add("x-content-type-options:", "nosniff") && add("referrer-policy:", "no-referrer") &&
              add("x-frame-options:", "DENY") &&
              add("content-security-policy:",
                  "default-src 'self'; style-src 'self' 'unsafe-inline'; frame-ancestors "
                  "'none'");
    // Over TLS of its own: browsers then never try this host in the clear.
    if (ok && !config_.cert.empty() && lws_is_ssl(wsi))
      ok = add("strict-transport-security:", "max-age=31536000");
    if (ok && st->to_tls[0] != '\0') ok = add("location:", st->to_tls);
    // The tag names the content and not its encoding, so caches are told that the body also
    // depends on accept-encoding.
    if (ok && st->etag != nullptr) ok = add("etag:", *st->etag) && add("vary:", "accept-encoding");
    if (ok && st->encoding != nullptr) ok = add("content-encoding:", st->encoding);
    if (!ok || lws_finalize_write_http_header(wsi, start, &p, end) != 0) return -1;
    st->headers_sent = true;
    // The empty advice of /refused ends here as well.
    if (body.empty()) {  // a 304: the headers are all
      st->body = nullptr;
      return lws_http_transaction_completed(wsi) ? -1 : 0;
    }
    lws_callback_on_writable(wsi);
    return 0;
  }
  // A body of 40000 bytes goes out as 16384, 16384 and 7232, the last one marked final.
  const size_t n = std::min(kChunk, body.size() - st->sent);
  std::vector<unsigned char> buf(LWS_PRE + n);
  std::memcpy(buf.data() + LWS_PRE, body.data() + st->sent, n);
  st->sent += n;
  const bool last = st->sent == body.size();
  if (lws_write(wsi, buf.data() + LWS_PRE, n, last ? LWS_WRITE_HTTP_FINAL : LWS_WRITE_HTTP) <
      static_cast<int>(n))
    return -1;
  if (!last) {
    lws_callback_on_writable(wsi);
    return 0;
  }
  // Cleared so that a late writable callback finds no answer waiting and does not send again.
  st->body = nullptr;
  return lws_http_transaction_completed(wsi) ? -1 : 0;
}

}  // namespace web
