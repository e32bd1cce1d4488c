#include "door/kit/node_status.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "platform/files.h"

namespace kit {

const char* NodeStateName(NodeStatus::State state) {
  switch (state) {
    case NodeStatus::State::kWaiting:
      return "waiting";
    case NodeStatus::State::kPaging:
      return "paging";
    case NodeStatus::State::kChat:
      return "chat";
    case NodeStatus::State::kEnded:
      return "ended";
  }
  return "waiting";
}

std::string NodeStatusJson(const NodeStatus& s) {
  nlohmann::ordered_json j;
  j["node"] = s.node;
  j["state"] = NodeStateName(s.state);
  j["since"] = s.since;
  j["caller"] = platform::Cp437ToUtf8(s.caller);
  j["reason"] = platform::Cp437ToUtf8(s.reason);
  j["consoles"] = s.consoles;
  j["typist"] = s.typist;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string NodeStatusPath(const std::string& dir, int node) {
  return dir + "node" + std::to_string(node) + ".json";
}

void NodeStatusKeeper::Configure(const std::string& dir, int node, const std::string& command,
                                 int timeout_s) {
  path_ = NodeStatusPath(dir, node);
  // What a door of this node killed while it replaced the file left.
  platform::RemoveStaleTemporaries(path_);
  node_ = node;
  command_text_ = command;
  command_.set_timeout_ms(int64_t{timeout_s} * 1000);
}

bool NodeStatusKeeper::Changes(const NodeStatus& status) const {
  // Its time alone is no change (the time of a state is kept by the caller).
  return !last_ || status.state != last_->state || status.node != last_->node ||
         status.consoles != last_->consoles || status.caller != last_->caller ||
         status.reason != last_->reason || status.typist != last_->typist;
}

std::vector<std::string> NodeStatusKeeper::Update(const NodeStatus& status) {
  std::vector<std::string> lines;
  if (path_.empty() || !Changes(status)) return lines;
  Write(status, &lines);
  return lines;
}

void NodeStatusKeeper::Write(const NodeStatus& status, std::vector<std::string>* lines) {
  last_ = status;
  const std::string json = NodeStatusJson(status);
  try {
    platform::ReplaceFile(path_, json + "\n", platform::kPrivateFileMode);
    write_failed_ = false;
  } catch (const platform::IoError& e) {
    // Said once until it works again: the door goes on without.
    if (!write_failed_) lines->push_back(std::string("Status: ") + e.what() + ".");
    write_failed_ = true;
  }
  if (command_text_.empty()) return;
  pending_ = json;
  StartPending(lines);
}

void NodeStatusKeeper::StartPending(std::vector<std::string>* lines) {
  if (!pending_ || command_.running() > 0) return;
  const std::string json = std::move(*pending_);
  pending_.reset();
  std::string error;
  const std::vector<std::string> env = {
      "KONVERSO_NODE=" + std::to_string(node_),
      "KONVERSO_STATE=" + std::string(NodeStateName(last_->state)), "KONVERSO_STATUS=" + json};
  if (!command_.Run(command_text_, {}, env, json + "\n", &error))
    lines->push_back("Status command: " + error + ".");
}

std::vector<std::string> NodeStatusKeeper::Timers() {
  std::vector<std::string> lines;
  if (command_.running() == 0 && !pending_) return lines;
  lines = command_.Reap();
  StartPending(&lines);
  return lines;
}

int64_t NodeStatusKeeper::MsUntilNext() const { return command_.MsUntilNext(); }

std::vector<std::string> NodeStatusKeeper::Finish(const NodeStatus& ended, int max_ms) {
  std::vector<std::string> lines;
  if (path_.empty()) return lines;
  Write(ended, &lines);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
  while ((command_.running() > 0 || pending_) && std::chrono::steady_clock::now() < until) {
    for (std::string& line : command_.Reap()) lines.push_back(std::move(line));
    StartPending(&lines);
    if (command_.running() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (std::string& line : command_.EndAll()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace kit
