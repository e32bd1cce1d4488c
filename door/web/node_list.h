// The web console's node list: a status watch on every node's socket in the
// console directory, the directory looked at again every second (and soon
// after a door closed its watch), and the list as the JSON the list page
// gets (its form is in web_server.h). When the directory cannot be read,
// the list stays as it was, marked stale with the reason. It owns the watches and their door
// connections; the connections are known by their libwebsockets handle, so
// a watch that is gone cannot be reached through one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "door/attach/console_client.h"
#include "platform/clock.h"

struct lws;

namespace web {

class NodeList {
 public:
  // Opens a door connection that says `hello`; null with *error.
  using Open = std::function<lws*(int node, const std::string& hello, std::string* error)>;
  // Closes one that is no longer wanted.
  using Drop = std::function<void(lws*)>;

  static constexpr int kRescanMs = 1000;
  static constexpr int kRetryMs = 100;  // after a door closed its watch

  NodeList(std::string console_dir, platform::Clock& clock, Open open, Drop drop);
  ~NodeList();
  NodeList(const NodeList&) = delete;
  NodeList& operator=(const NodeList&) = delete;

  // Looks at the directory when it is time: a new node gets a watch, a
  // node gone loses its own, a watch without a connection tries again.
  // True when the list changed.
  bool RescanIfDue();
  // Milliseconds until the next look (0: now).
  int64_t MsUntilRescan();

  bool Holds(lws* door) const { return node_of_.count(door) != 0; }
  // Bytes from a watch's door; true when the list changed.
  bool Receive(lws* door, std::string_view bytes);
  // A watch's door closed the connection; true when the list changed.
  bool Closed(lws* door);

  const std::string& json() const { return json_; }

 private:
  struct Watch {
    explicit Watch(int node) : status(node, kit::ConsoleHello::Request::kWatch) {}
    lws* door = nullptr;
    kit::StatusWatch status;
  };
  bool Rebuild();

  std::string console_dir_;
  platform::Clock& clock_;
  Open open_;
  Drop drop_;
  std::map<int, Watch> watches_;
  std::map<lws*, int> node_of_;
  int64_t due_ms_;
  std::string stale_;  // why the directory could not be read, while it cannot
  std::string json_;
};

}  // namespace web
