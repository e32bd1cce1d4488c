// For the door's fuzz targets: a program directory in a temporary folder,
// one of its files holding the input, and a fresh door state on it for each
// input. A start-up stop (a file the door cannot use) is an ordinary end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "door/core/door_state.h"
#include "door/kit/test_endpoint.h"
#include "platform/program_end.h"
#include "testing/temp_dir.h"

namespace door {

// Writes the input as `name` in the program directory, then runs
// `load(state, path of the file)` on a new state whose kit has that
// directory as its home.
template <class Load>
void RunOnDoorFile(const char* name, const uint8_t* data, size_t size, Load&& load) {
  static testing_support::TempDir dir;
  testing_support::WriteFileBytes(dir.File(name),
                                  std::string(reinterpret_cast<const char*>(data), size));
  kit::KitOptions options;
  options.home = dir.path() + "/";
  kit::TestDoor door(options);
  DoorState state(*door.kit, door.clock);
  try {
    load(state, dir.File(name));
  } catch (const platform::ProgramEnd&) {
  }
  // Start-up stops log a line each; the log must not grow without bound.
  std::remove(dir.File("SYSTEM.LOG").c_str());
}

}  // namespace door
