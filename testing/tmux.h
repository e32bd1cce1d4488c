// TmuxSession: runs programs in a real terminal (a detached tmux server of
// its own), types or pastes into panes and reads what they show.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

class TmuxSession {
 public:
  // A session with one window of cols x rows running `command` (through
  // sh -c) in `cwd`. The tmux server is private to this object (its own
  // socket) and killed by the destructor.
  TmuxSession(const std::string& command, const std::string& cwd, int cols = 80, int rows = 26,
              const std::vector<std::string>& env = {});
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Splits the window and runs a second command in a new pane; returns its
  // index (panes are 0, 1, ...). The panes share the window's size.
  int SplitPane(const std::string& command, const std::string& cwd);

  // Keys as tmux send-keys names them ("Enter", "Escape", "M-t", "C-F1") or
  // literal text (-l), sent one key at a time with a short pause between.
  void SendKey(const std::string& tmux_key, int pane = 0);
  void TypeText(const std::string& text, int pane = 0);
  // Text pasted into the pane: the program there gets it in one write.
  void Paste(const std::string& text, int pane = 0);

  // The pane's visible text, one string per row (UTF-8, trailing blanks cut).
  std::vector<std::string> Capture(int pane = 0);
  // With escape sequences (capture-pane -e), for colour checks.
  std::string CaptureWithColours(int pane = 0);
  // Waits until some row of the pane contains `text`; false on timeout.
  bool WaitFor(const std::string& text, int pane = 0,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until no row of the pane contains `text`; false on timeout.
  bool WaitUntilGone(const std::string& text, int pane = 0,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Types `text` until the pane shows it: for a program that drops keys
  // typed while it is busy (the door while it draws), whose readiness shows
  // in nothing else. A text that only came late may show twice. False when
  // `tries` did not bring it up.
  bool TypeUntilShown(const std::string& text, int pane = 0, int tries = 10);
  // True while the pane's program runs. A program that ended leaves its
  // last screen in the pane.
  bool Alive(int pane = 0);
  // Waits for the pane's program to end and returns its exit status (128 +
  // the signal when a signal ended it), or -1 on timeout.
  int WaitExit(int pane = 0, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  std::string Run(const std::vector<std::string>& tmux_args);  // raw tmux command

 private:
  std::string Wrapped(const std::string& command, int pane) const;
  std::string StatusFile(int pane) const;

  std::string socket_;
  std::string status_dir_;
  int next_pane_ = 1;
  std::string target(int pane) const;
};

// A free TCP port on 127.0.0.1.
int FreeLocalPort();

}  // namespace testing_support
