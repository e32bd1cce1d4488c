// konverso: the door. The BBS starts it for one caller on one node.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "door/app/main_sequence.h"
#include "door/kit/door_kit.h"
#include "platform/program_end.h"

namespace {

// The fun font's generator starts from the time of day.
uint32_t TimeOfDaySeed() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  return static_cast<uint32_t>(us % (int64_t{86400} * 1000000));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args;
    kit::KitOptions options = kit::ParseKitOptions(argc, argv, &args);
    kit::DoorKit kit(std::move(options));
    return door::RunDoor(kit, args, TimeOfDaySeed());
  } catch (const platform::ProgramEnd& e) {
    if (*e.what() != '\0') std::fprintf(stderr, "konverso: %s\n", e.what());
    return e.exit_code();
  }
}
