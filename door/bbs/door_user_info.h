// The caller and the connection, as the drop file gives them.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

// What the caller's terminal understands: plain text (no cursor control at
// all), ANSI escape sequences, or AVATAR/0+ codes.
enum class Emulation { kAscii, kAnsi, kAvatar };

// The caller and the connection, as the drop file gives them. Texts are
// CP437; what a drop file format lacks is empty or 0.
struct DoorUserInfo {
  std::string name;         // at most 35
  std::string handle;       // at most 35
  std::string voice_phone;  // at most 15
  std::string data_phone;   // at most 15
  uint16_t security_level = 0;
  int32_t calls = 0;
  std::string location;    // at most 25
  std::string birth_date;  // at most 8
  std::string last_date;   // at most 8, date of the last call
  int32_t credit = 0;
  std::string first_call_date;  // at most 8
  int32_t uploads_kb = 0;
  int32_t downloads_kb = 0;
  uint16_t baud = 0;
  std::string last_caller;   // at most 35, the BBS's previous caller
  int32_t minutes_left = 0;  // when the door starts; the kit counts down from it
  int node = 0;
  bool ansi = true;  // the terminal takes ANSI or AVATAR codes
  Emulation emulation = Emulation::kAnsi;
};

}  // namespace kit
