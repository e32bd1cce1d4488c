// For the key-to-echo benchmarks: a door that draws every key it reads, as
// the chat does, until its line ends, and a caller on its line.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string_view>
#include <thread>
#include <utility>

#include "door/kit/door_kit.h"
#include "door/line/fd_endpoint.h"
#include "platform/unique_fd.h"

namespace testing_support {

// Letters that no cursor or colour sequence of the renderer ends with, so
// that their arrival on a terminal is the echo.
inline constexpr std::string_view kEchoLetters = "abcegijknopqrtvwxyz";

// Each key in its colour at the writer's place, the cursor back where the
// sysop writes; with `chat_lines` each key goes to the chat as lines as
// well, after it was drawn, as the chat's keys do. Returns when the kit
// ends the door.
inline void RunEchoDoor(kit::DoorKit& k, bool chat_lines = false) {
  try {
    k.DoorClearScreen();
    for (int col = 1;; col = col % 70 + 1) {
      k.DoorGotoXY(5, 20);
      const char c = k.DoorReadKey();
      k.DoorTextColor(10 + col % 5);
      k.DoorGotoXY(col, 10);
      k.DoorWrite(std::string_view(&c, 1));
      if (chat_lines) k.ChatKey(kit::ChatEvent::Speaker::kSysop, "Sysop", c);
      k.DoorFlushInput();
    }
  } catch (const platform::ProgramEnd&) {
  }
}

// The caller's end of the line, read and dropped so that it never fills.
class EchoCaller {
 public:
  EchoCaller() {
    int sv[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    door_end_.reset(sv[0]);
    mine_.reset(sv[1]);
    reader_ = std::thread([this] {
      char buf[65536];
      while (::read(mine_.get(), buf, sizeof buf) > 0) {
      }
    });
  }
  ~EchoCaller() {
    ::shutdown(mine_.get(), SHUT_RDWR);
    reader_.join();
  }
  EchoCaller(const EchoCaller&) = delete;
  EchoCaller& operator=(const EchoCaller&) = delete;
  std::unique_ptr<kit::Endpoint> Endpoint() {
    // Once: the endpoint takes the door's end with it.
    return std::make_unique<kit::FdEndpoint>(std::move(door_end_), platform::Charset::kUtf8, false);
  }
  // The caller hangs up: the door ends.
  void HangUp() { ::shutdown(mine_.get(), SHUT_WR); }

 private:
  platform::UniqueFd door_end_;
  platform::UniqueFd mine_;
  std::thread reader_;
};

}  // namespace testing_support
