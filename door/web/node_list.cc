/*
 * Keeps one status watch per node and turns them all into a single JSON string. RescanIfDue,
 * Receive and Closed change the watches and then call Rebuild, whose comparison with the last
 * string is what they return. watches_ leads from node to watch and node_of_ from connection to
 * node; both must change together, because Receive and Closed use watches_.at, which throws for a
 * node that is missing.
 */
#include "door/web/node_list.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "door/attach/console_dir.h"

namespace web {
namespace {

// CP437 from the door as the page shows it: UTF-8, no control bytes.
std::string Shown(std::string_view cp437) {
  return kit::ShownText(cp437, platform::Charset::kUtf8);
}

}  // namespace

NodeList::NodeList(std::string console_dir, platform::Clock& clock, Open open, Drop drop)
    : console_dir_(std::move(console_dir)),
      clock_(clock),
      open_(std::move(open)),
      drop_(std::move(drop)),
      due_ms_(clock.MonotonicMs()) {
  // Gives json() a valid empty list before the first look, which is due at once.
  Rebuild();
}

// The loop's end closes every connection, each with its callback.
NodeList::~NodeList() = default;

int64_t NodeList::MsUntilRescan() { return std::max<int64_t>(0, due_ms_ - clock_.MonotonicMs()); }

bool NodeList::RescanIfDue() {
  if (MsUntilRescan() > 0) return false;
  // Set before the directory is read, so a failed read also waits the full second.
  due_ms_ = clock_.MonotonicMs() + kRescanMs;
  std::vector<int> nodes;
  std::string error;
  if (!kit::ConsoleNodes(console_dir_, &nodes, &error)) {
    // Out of descriptors, say, in a flood: the last list is better than
    // none while a node pages.
    stale_ = error + "; the list is the last one read";
    return Rebuild();
  }
  stale_.clear();
  for (auto it = watches_.begin(); it != watches_.end();) {
    // The search needs `nodes` in ascending order.
    if (std::binary_search(nodes.begin(), nodes.end(), it->first)) {
      ++it;
      continue;
    }
    if (it->second.door != nullptr) {
      // Forgotten before the drop, so that a Closed for this handle would find nothing.
      node_of_.erase(it->second.door);
      drop_(it->second.door);
    }
    it = watches_.erase(it);
  }
  for (int node : nodes) {
    auto found = watches_.find(node);
    if (found != watches_.end() && found->second.door != nullptr) continue;
    // A new watch for a new connection: nothing of the last one counts.
    if (found != watches_.end()) watches_.erase(found);
    Watch& w = watches_.try_emplace(node, node).first->second;
    w.door = open_(node, w.status.Hello(), &error);
    if (w.door != nullptr)
      node_of_[w.door] = node;
    else
      w.status.Lost(error);
  }
  return Rebuild();
}

bool NodeList::Receive(lws* door, std::string_view bytes) {
  const auto it = node_of_.find(door);
  if (it == node_of_.end()) return false;
  return watches_.at(it->second).status.Feed(bytes) && Rebuild();
}

bool NodeList::Closed(lws* door) {
  const auto it = node_of_.find(door);
  if (it == node_of_.end()) return false;
  Watch& w = watches_.at(it->second);
  node_of_.erase(it);
  w.door = nullptr;
  w.status.Lost("the door closed the connection");
  // Only ever brings the look forward: with 700 ms left it becomes 100, with 40 left it stays 40.
  due_ms_ = std::min(due_ms_, clock_.MonotonicMs() + kRetryMs);
  return Rebuild();
}

bool NodeList::Rebuild() {
  nlohmann::ordered_json nodes = nlohmann::ordered_json::array();
  for (const auto& [node, w] : watches_) {
    const kit::DoorEntry& d = w.status.entry();
    nlohmann::ordered_json entry = {{"node", node}};
    if (d.answered) {
      entry["state"] = kit::StateName(d.status.state);
      entry["since"] = d.status.since;
      entry["attached"] = d.status.attached;
      entry["caller"] = Shown(d.status.caller);
      entry["reason"] = Shown(d.status.reason);
      entry["typist"] = Shown(d.status.typist);
      entry["watchers"] = d.status.watchers;
    } else {
      entry["problem"] = d.problem.empty() ? std::string("no answer yet") : Shown(d.problem);
    }
    nodes.push_back(std::move(entry));
  }
  nlohmann::ordered_json list = {{"nodes", std::move(nodes)}};
  if (!stale_.empty()) list["stale"] = Shown(stale_);
  // Bytes that are not UTF-8 are replaced, where the default would throw. Keys keep their
  // insertion order and nodes ascend, so an unchanged state gives the same text and the comparison
  // below holds.
  std::string json = list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (json == json_) return false;
  json_ = std::move(json);
  return true;
}

}  // namespace web
