// The door's screen as the panes of tmux hold it: the caller's, a
// console's, a watcher's; the end-to-end tests compare them cell by cell.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "testing/tmux.h"

namespace door_screens {

// The first 25 rows of a pane with their colours: the door's screen, cell
// by cell as the terminal holds it.
inline std::string DoorScreen(testing_support::TmuxSession& s) {
  std::istringstream in(s.CaptureWithColours());
  std::string rows, line;
  for (int y = 0; y < 25 && std::getline(in, line); ++y) rows += line + "\n";
  return rows;
}

// The caller's screen and the sysop's agree, once the door has drawn both.
inline ::testing::AssertionResult SameScreens(testing_support::TmuxSession& caller,
                                              testing_support::TmuxSession& sysop) {
  std::string a, b;
  for (int i = 0; i < 100; ++i) {
    a = DoorScreen(caller);
    b = DoorScreen(sysop);
    if (a == b) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ::testing::AssertionFailure() << "caller:\n" << a << "sysop:\n" << b;
}

}  // namespace door_screens
