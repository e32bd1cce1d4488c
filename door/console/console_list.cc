/*
 * Asks the doors of a console directory for their status, one after another, and words each answer
 * as a line of text. ListDoors fills the entries, DescribeDoor turns one into its line, and
 * DescribeListedDoor adds the process to that. The caller passes in the current time.
 */
#include "door/console/console_list.h"

#include <unistd.h>

#include <ctime>

#include "door/attach/console_dir.h"
#include "door/attach/console_protocol.h"
#include "door/console/console_terminal.h"

namespace console {

bool ListDoors(const std::string& dir, uid_t doors_user, std::vector<DoorEntry>* doors,
               std::string* error) {
  doors->clear();
  std::vector<int> nodes;
  if (!kit::ConsoleNodes(dir, &nodes, error)) return false;
  for (int node : nodes) {
    kit::StatusWatch watch(node, kit::ConsoleHello::Request::kStatus);
    pid_t pid = 0;
    std::string why;
    // Only the answer counts: the connection closes at once.
    ConnectWatch(kit::ConsoleSocketPath(dir, node), doors_user, &watch, &why, 1000, &pid);
    // Still 0 when the connection gave no pid; DescribeListedDoor then leaves the process out.
    watch.entry().pid = pid;
    // A door that gave no answer is listed too, and its line shows the problem instead of a state.
    doors->push_back(watch.entry());
  }
  return true;
}

std::string DescribeDoor(const DoorEntry& d, platform::Charset charset, int64_t now) {
  std::string line = "node " + std::to_string(d.node) + ": ";
  if (!d.answered) return line + kit::ShownText(d.problem, charset);
  const kit::ConsoleStatus& s = d.status;
  line += s.caller.empty() ? std::string("(no caller)") : kit::ShownText(s.caller, charset);
  line += ", ";
  const char* state = s.state == kit::ConsoleStatus::State::kPaging ? "paging"
                      : s.state == kit::ConsoleStatus::State::kChat ? "in chat"
                                                                    : "other";
  line += state;
  if (s.state != kit::ConsoleStatus::State::kOther && s.since > 0) {
    const time_t since = static_cast<time_t>(s.since);
    tm local{};
    ::localtime_r(&since, &local);
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    line += std::string(" since ") + clock;
    // Whole minutes, rounded down: from 1000 to 1150 is 150 seconds, so 2. Under a minute gives 0
    // and is left out, as is a start that lies ahead of now.
    const int64_t minutes = (now - s.since) / 60;
    if (minutes > 0) line += " (" + std::to_string(minutes) + " min)";
  }
  if (s.state == kit::ConsoleStatus::State::kPaging)
    line += ": \"" + kit::ShownText(s.reason, charset) + "\"";
  line += s.attached ? "; console attached" : "; no console attached";
  return line;
}

std::string DescribeListedDoor(const DoorEntry& d, platform::Charset charset, int64_t now) {
  std::string line = DescribeDoor(d, charset, now);
  if (d.answered && d.pid > 0) line += "; door pid " + std::to_string(d.pid);
  return line;
}

}  // namespace console
