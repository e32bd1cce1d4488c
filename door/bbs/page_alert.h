// The page alert: RADU.INI [paging] alert_command, started when a page
// begins so that a sysop who is not at a console hears of it (a desktop
// notification, a push message, a mail).
//
// The setting is split into words here, never by a shell: blanks part words,
// '...' and "..." keep blanks inside a word, a backslash takes the next
// character as it is (but inside '...'); nothing else is special. The node,
// the caller's name and the reason follow as three more arguments and are
// also in the environment as KONVERSO_NODE, KONVERSO_CALLER and
// KONVERSO_REASON, so that what a caller typed is only ever data; when a
// web console runs for the door, KONVERSO_URL is the link that opens the
// node's console there (door/attach/web_link.h). The command runs in a
// session (and so a process group) of its own with stdin (unless Run gives
// it an input), stdout and stderr on /dev/null and no other descriptor of
// the door; the door does not wait for it and reaps it once it has ended.
// A command that hangs or loops is bounded: after the timeout, and at the
// door's end, its whole group gets SIGTERM and, a little later, SIGKILL, so
// nothing it started outlives the door.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// The words of `text`; false with *error for an unclosed quote.
bool SplitCommandWords(std::string_view text, std::vector<std::string>* words, std::string* error);

class PageAlert {
 public:
  // `name` begins the lines said of its commands ("Page alert: ...").
  explicit PageAlert(int64_t timeout_ms = 60000, std::string name = "Page alert")
      : timeout_ms_(timeout_ms), name_(std::move(name)) {}
  PageAlert(const PageAlert&) = delete;
  PageAlert& operator=(const PageAlert&) = delete;

  // Starts the command; texts in UTF-8. False with *error when it cannot be
  // started (an empty or broken setting, a program that is not there).
  bool Start(std::string_view command, int node, std::string_view caller, std::string_view reason,
             std::string* error, std::string_view url = {});
  // The one way a command of RADU.INI is started, the alert's and others
  // (the node status): the setting's words, then `args`; `env` (NAME=value)
  // replaces the door's KONVERSO_ variables; `input` (at most kMaxInput
  // bytes) is its stdin, else /dev/null.
  static constexpr size_t kMaxInput = 32 * 1024;
  bool Run(std::string_view command, const std::vector<std::string>& args,
           const std::vector<std::string>& env, std::string_view input, std::string* error);
  void set_timeout_ms(int64_t ms) { timeout_ms_ = ms; }
  // Reaps the commands that ended, without waiting, and ends the group of
  // one that ran for the timeout; a line for each that ended badly or was
  // ended.
  std::vector<std::string> Reap();
  // Milliseconds until Reap has a group to end, -1 when none runs.
  int64_t MsUntilNext() const;
  // The door's end: every group still there is ended (SIGTERM, SIGKILL
  // after a short grace); a line for each.
  std::vector<std::string> EndAll();
  // Commands whose process group is still there (or not yet reaped).
  size_t running() const { return children_.size(); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Child {
    pid_t pid;  // also the id of its process group
    std::string program;
    Clock::time_point started;
    Clock::time_point termed{};  // when SIGTERM went to the group
    bool term_sent = false;
    bool reaped = false;
  };
  // Reaps the leader when it ended; true when nothing of the group is left.
  bool Settle(Child& c, std::vector<std::string>* lines);
  int64_t timeout_ms_;
  std::string name_;
  std::vector<Child> children_;
};

}  // namespace kit
