// Each node's status for dashboards and bots: a small JSON file per node,
// node<N>.json in RADU.INI [status] dir (the program directory unless set),
// replaced whole at every change, one line:
//
//   {"node":1,"state":"paging","since":1767531922,"caller":"Hans Meier",
//    "reason":"Frage zum Upload","consoles":2,"typist":"sysop (uid 1000)"}
//
// state: "waiting" (the caller is in the door, neither paging nor in the
// chat), "paging" (the tune rings; reason is the page's), "chat" or
// "ended"; since: when that state began (Unix seconds); caller: the name
// the drop file gives; reason: empty but while paging; consoles: the
// sysop's consoles attached, the typist's and the watchers'; typist: the
// user whose console types (as the system log names it), empty when none. Texts are UTF-8 (CP437's
// glyphs for its control bytes, so none is in the file). The file is the door's user's and group's
// only (0640): it names the caller.
//
// [status] command runs at every change as the page alert does (no shell,
// its own process group, ended after [status] timeout seconds), with the
// status on stdin and in KONVERSO_STATUS, the node in KONVERSO_NODE and the
// state in KONVERSO_STATE; nothing of it is on its command line. Never two
// run at once: a change while one runs waits, and only the newest is given
// to the next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "door/bbs/page_alert.h"

namespace kit {

struct NodeStatus {
  enum class State { kWaiting, kPaging, kChat, kEnded } state = State::kWaiting;
  int node = 0;
  int64_t since = 0;   // Unix seconds
  std::string caller;  // CP437
  std::string reason;  // CP437
  int consoles = 0;
  std::string typist;  // the user whose console types, empty when none does
  bool operator==(const NodeStatus&) const = default;
};

const char* NodeStateName(NodeStatus::State state);
// The file's one line (without a line end).
std::string NodeStatusJson(const NodeStatus& status);
std::string NodeStatusPath(const std::string& dir, int node);

class NodeStatusKeeper {
 public:
  NodeStatusKeeper() : command_(10000, "Status command") {}

  // Where the file goes and what runs; before the first Update.
  void Configure(const std::string& dir, int node, const std::string& command, int timeout_s);
  // Whether `status` differs from the last one written in anything but its
  // time.
  bool Changes(const NodeStatus& status) const;
  // Writes the status (and has the command hear of it) when it Changes.
  // Lines for the system log.
  std::vector<std::string> Update(const NodeStatus& status);
  // Reaps the command, ends one that ran for its time, starts the next.
  std::vector<std::string> Timers();
  // Milliseconds until Timers has something to do, -1 when nothing.
  int64_t MsUntilNext() const;
  // The door's end: the last status written, the command given up to
  // `max_ms` to hear of it; whatever still runs then is ended.
  std::vector<std::string> Finish(const NodeStatus& ended, int max_ms);
  // The status last written, if any.
  const std::optional<NodeStatus>& last() const { return last_; }

 private:
  void Write(const NodeStatus& status, std::vector<std::string>* lines);
  void StartPending(std::vector<std::string>* lines);

  std::string path_;
  int node_ = 0;
  std::string command_text_;
  PageAlert command_;
  std::optional<NodeStatus> last_;
  std::optional<std::string> pending_;  // the newest status the command has not had
  bool write_failed_ = false;
};

}  // namespace kit
