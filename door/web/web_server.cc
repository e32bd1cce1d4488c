#include "door/web/web_server.h"

#include <libwebsockets.h>

#include <cstring>
#include <optional>

#include "door/bbs/system_log.h"
#include "door/web/door_link.h"
#include "door/web/http_gate.h"
#include "door/web/node_list.h"
#include "door/web/page_sessions.h"

namespace web {
namespace {

constexpr const char* kPageProtocol = "konverso";

}  // namespace

struct Server::Impl {
  ServerConfig config;
  platform::Clock* clock = nullptr;
  lws_context* context = nullptr;
  lws_vhost* vhost = nullptr;
  std::optional<HttpGate> gate;
  std::optional<PageSessions> pages;
  std::optional<NodeList> nodes;
  struct Timer {  // first the timer's entry, then whose it is
    lws_sorted_usec_list_t sul;
    Impl* impl;
  } rescan{};

  static Impl* Of(lws* wsi) { return static_cast<Impl*>(lws_context_user(lws_get_context(wsi))); }

  void Log(const std::string& text) {
    try {
      kit::AppendSystemLog(config.system_log, clock->Now(), config.node, text);
    } catch (const std::exception& e) {
      lwsl_err("system log: %s\n", e.what());
    }
  }

  lws* Open(int node, const std::string& hello, std::string* error) {
    return OpenDoor(vhost, config.console_dir, node, hello, error);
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
    impl->ScheduleRescan();
  }

  static int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);
};

int Server::Impl::Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in,
                           size_t len) {
  Impl* impl = Of(wsi);
  const std::string_view data(static_cast<const char*>(in), in != nullptr ? len : 0);
  switch (reason) {
    case LWS_CALLBACK_HTTP:
      return impl->gate->Request(wsi, static_cast<HttpState*>(user), static_cast<const char*>(in));
    case LWS_CALLBACK_TIMER:
      return impl->gate->Timer(wsi, static_cast<HttpState*>(user));
    case LWS_CALLBACK_HTTP_WRITEABLE:
      return impl->gate->Writable(wsi, static_cast<HttpState*>(user));

    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION: {
      // A WebSocket without the subprotocol lands on the HTTP protocol.
      const lws_protocols* protocol = lws_get_protocol(wsi);
      if (protocol == nullptr || std::strcmp(protocol->name, kPageProtocol) != 0) return 1;
      return impl->gate->WebSocketTarget(wsi, static_cast<WsLogin*>(user)) ? 0 : 1;
    }
    case LWS_CALLBACK_ESTABLISHED: {
      const int target = static_cast<WsLogin*>(user)->target;
      if (target != kPairing) impl->pages->Opened(wsi, target, impl->nodes->json());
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
    lws_context_destroy(impl_->context);
  }
}

bool Server::Start(const ServerConfig& config, std::string* error) {
  Impl& m = *impl_;
  m.config = config;
  m.clock = config.clock != nullptr ? config.clock : &platform::SystemClock();
  m.gate.emplace(m.config, *m.clock, [&m](const std::string& line) { m.Log(line); });
  if (!m.gate->LoadAssets(config.asset_dir, error)) return false;

  static const lws_protocols kProtocols[] = {
      {"http", Impl::Callback, sizeof(HttpState), 0, 0, nullptr, 0},
      {kPageProtocol, Impl::Callback, sizeof(WsLogin), 4096, 0, nullptr, 4096},
      {kDoorProtocol, Impl::Callback, 0, 65536, 0, nullptr, 0},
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
  auto open = [&m](int node, const std::string& hello, std::string* why) {
    return m.Open(node, hello, why);
  };
  m.pages.emplace(open, DropDoor);
  m.nodes.emplace(m.config.console_dir, *m.clock, open, DropDoor);
  m.nodes->RescanIfDue();
  m.ScheduleRescan();
  return true;
}

int Server::port() const { return lws_get_vhost_listen_port(impl_->vhost); }

void Server::Run(const volatile std::sig_atomic_t* stop) {
  while (!*stop)
    if (lws_service(impl_->context, 0) < 0) break;
}

void Server::Wake() { lws_cancel_service(impl_->context); }

}  // namespace web
