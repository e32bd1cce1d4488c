// Helpers for the kit's tests: a program directory of its own per test and
// the bytes of PC keys.
#pragma once

#include <string>

#include "door/kit/test_endpoint.h"
#include "platform/keys.h"
#include "testing/temp_dir.h"

namespace kit {

inline std::string Ext(uint8_t scan) { return platform::EncodeKeyForTerminal({0, scan}); }
inline std::string AltKey(char letter) { return Ext(platform::scan::AltLetter(letter)); }

inline constexpr auto& FileText = testing_support::ReadFileBytes;
inline constexpr auto& PutFile = testing_support::WriteFileBytes;

// A door on scripted sides whose program directory is a fresh temporary one.
struct KitFixture {
  testing_support::TempDir home;
  KitOptions Options() const {
    KitOptions o;
    o.home = home.path();
    return o;
  }
  std::string Log() const { return FileText(home.File("SYSTEM.LOG")); }
};

// Reads keys until `n` were read, each with its side ('L' or 'R').
inline std::string ReadKeys(DoorKit& kit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    const char c = kit.DoorReadKey();
    out += kit.DoorLastKeyLocal() ? 'L' : 'R';
    out += c;
  }
  return out;
}

}  // namespace kit
