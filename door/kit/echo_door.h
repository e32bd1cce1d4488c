// For the key-to-echo benchmarks: a door that draws every key it reads, as
// the chat does, until its line ends.
#pragma once

#include <string_view>

#include "door/kit/door_kit.h"

namespace testing_support {

// Letters that no cursor or colour sequence of the renderer ends with, so
// that their arrival on a terminal is the echo.
inline constexpr std::string_view kEchoLetters = "abcegijknopqrtvwxyz";

// Each key in its colour at the writer's place, the cursor back where the
// sysop writes; returns when the kit ends the door.
inline void RunEchoDoor(kit::DoorKit& k) {
  try {
    k.DoorClearScreen();
    for (int col = 1;; col = col % 70 + 1) {
      k.DoorGotoXY(5, 20);
      const char c = k.DoorReadKey();
      k.DoorTextColor(10 + col % 5);
      k.DoorGotoXY(col, 10);
      k.DoorWrite(std::string_view(&c, 1));
      k.DoorFlushInput();
    }
  } catch (const platform::ProgramEnd&) {
  }
}

}  // namespace testing_support
