#pragma once
#include <cstdint>
#include <string>
namespace door {
std::string IntToStr(int32_t n);
std::string TwoDigits(uint16_t n);
}  // namespace door
