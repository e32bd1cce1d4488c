// The page alert: RADU.INI [paging] alert_command, started when a page
// begins so that a sysop who is not at a console hears of it (a desktop
// notification, a push message, a mail).
//
// The setting is split into words here, never by a shell: blanks part words,
// '...' and "..." keep blanks inside a word, a backslash takes the next
// character as it is (but inside '...'); nothing else is special. The node,
// the caller's name and the reason follow as three more arguments and are
// also in the environment as KONVERSO_NODE, KONVERSO_CALLER and
// KONVERSO_REASON, so that what a caller typed is only ever data. The
// command runs in a session of its own with stdin, stdout and stderr on
// /dev/null and no other descriptor of the door; the door does not wait for
// it and reaps it once it has ended.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace kit {

// The words of `text`; false with *error for an unclosed quote.
bool SplitCommandWords(std::string_view text, std::vector<std::string>* words, std::string* error);

class PageAlert {
 public:
  PageAlert() = default;
  PageAlert(const PageAlert&) = delete;
  PageAlert& operator=(const PageAlert&) = delete;

  // Starts the command; texts in UTF-8. False with *error when it cannot be
  // started (an empty or broken setting, a program that is not there).
  bool Start(std::string_view command, int node, std::string_view caller, std::string_view reason,
             std::string* error);
  // Reaps the commands that ended, without waiting; a line for each that
  // ended badly.
  std::vector<std::string> Reap();
  size_t running() const { return children_.size(); }

 private:
  struct Child {
    pid_t pid;
    std::string program;
  };
  std::vector<Child> children_;
};

}  // namespace kit
