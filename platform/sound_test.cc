#include "platform/sound.h"

#include <gtest/gtest.h>

#include <chrono>

namespace platform {
namespace {

// ALSA's null device takes samples at the device's pace without a card, so
// the whole path runs here: open, square waves and rests, drain.
TEST(SoundDevice, PlaysTonesAndRestsOnADevice) {
  SoundDevice device;
  ASSERT_TRUE(device.Open(100000, "null"));
  EXPECT_TRUE(device.Open(100000, "null"));  // opened once
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(device.WriteSquare(1000, SoundDevice::kRate / 10));
  EXPECT_TRUE(device.WriteSquare(0, SoundDevice::kRate / 10));
  device.Drain();
  device.Drop();
  EXPECT_TRUE(device.WriteSquare(600, SoundDevice::kRate / 20));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(SoundDevice, ANameThatIsNoDeviceIsNoSound) {
  SoundDevice device;
  EXPECT_FALSE(device.Open(100000, "no-such-device-here"));
  EXPECT_FALSE(device.Open(100000, "no-such-device-here"));
  EXPECT_FALSE(device.WriteSquare(440, 100));
}

}  // namespace
}  // namespace platform
