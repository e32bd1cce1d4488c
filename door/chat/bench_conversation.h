// The chat that the byte benches type: lines of both sides in turn (the
// benches now and then add a typo that is taken back with Backspace).
#pragma once

#include <string>
#include <vector>

namespace chat {

inline std::vector<std::string> BenchConversation() {
  return {"Hallo, hier ist der Sysop! Was kann ich tun?",
          "hi, ich habe eine Frage zum Upload",
          "Na klar, frag ruhig.",
          "wie lade ich Dateien hoch? Mit Zmodem?",
          "Mit U im Dateimenue, Zmodem geht am besten.",
          "danke 1000 mal :) und die Bytes pro Tag?",
          "Gern geschehen. 2048 KB am Tag, 30 Dateien.",
          "super, bis bald. cu, 73 de Clara"};
}

}  // namespace chat
