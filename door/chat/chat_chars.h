// The characters the chat treats apart from other typed text: Enter, the
// blank, and the caller's blank, which enters the window and the chat log as
// the byte 255.
#pragma once

namespace door {

inline constexpr char kCr = 13;
inline constexpr char kSpace = 32;
inline constexpr char kCallerSpace = '\xFF';

}  // namespace door
