// Random bytes as what reaches the web console from outside: a request's
// path, an address, an Accept-Encoding header, and a door's watch lines.
// The path gives the list, a node in range or nothing, and a node's path
// reads back; an origin is a prefix of its address without a path; the
// node list's JSON parses, names node 1, and holds the door's texts as
// the page shows them (UTF-8 without a control byte).
// Fuzz options: -max_len=2048
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <system_error>

#include "door/attach/console_client.h"
#include "door/attach/console_dir.h"
#include "door/web/http_gate.h"
#include "door/web/node_list.h"
#include "platform/fake_clock.h"

namespace {

// A console directory with node 1's name in it, made once.
const std::string& ConsoleDir() {
  static const std::string dir = [] {
    std::string d = std::filesystem::temp_directory_path() / "konverso-web-fuzz";
    std::error_code ec;
    std::filesystem::create_directories(d, ec);
    FILE* f = std::fopen(kit::ConsoleSocketPath(d, 1).c_str(), "w");
    if (f != nullptr) std::fclose(f);
    return d;
  }();
  return dir;
}

lws* const kDoor = reinterpret_cast<lws*>(uintptr_t{0x100});

void CheckText(const nlohmann::json& entry, const char* key, const std::string& cp437) {
  if (!entry.contains(key)) return;
  const std::string text = entry[key].get<std::string>();
  if (text != kit::ShownText(cp437, platform::Charset::kUtf8)) abort();
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  bool watching = false;
  const int target = web::WebSocketPath(bytes, &watching);
  if (target < web::kPairing || target > 9999) abort();
  if (target == web::kPairing && bytes != "/ws/pair") abort();
  if (target == 0 && bytes != "/ws/list") abort();
  const std::string node_path = (watching ? "/ws/watch/" : "/ws/node/") + std::to_string(target);
  if (target > 0 && (!bytes.starts_with(watching ? "/ws/watch/" : "/ws/node/") ||
                     web::WebSocketPath(node_path) != target))
    abort();
  if (watching && target <= 0) abort();

  const std::string origin = web::OriginOf(bytes);
  if (!bytes.starts_with(origin)) abort();
  if (!origin.empty() && origin.find('/', origin.find("://") + 3) != std::string::npos) abort();

  (void)web::TakesGzip(bytes);
  if (!web::TakesGzip("gzip, " + std::string(bytes))) abort();

  platform::FakeClock clock{{2024, 5, 1, 3, 12, 0, 0}};
  web::NodeList list(
      ConsoleDir(), clock, [](int, const std::string&, std::string*) { return kDoor; },
      [](lws*) {});
  list.RescanIfDue();
  list.Receive(kDoor, bytes);
  kit::StatusWatch watch(1, kit::ConsoleHello::Request::kWatch);
  watch.Feed(bytes);
  const nlohmann::json json = nlohmann::json::parse(list.json());  // throws (and stops) if bad
  const nlohmann::json& nodes = json.at("nodes");
  if (nodes.size() != 1 || nodes[0].at("node") != 1) abort();
  const kit::DoorEntry& d = watch.entry();
  if (d.answered != nodes[0].contains("caller")) abort();
  CheckText(nodes[0], "caller", d.status.caller);
  CheckText(nodes[0], "reason", d.status.reason);
  if (!d.answered && !d.problem.empty()) CheckText(nodes[0], "problem", d.problem);
  return 0;
}
