// SoundDevice: square-wave tones, the PC speaker's sound, on the default
// ALSA playback device.
#pragma once

#include <cstdint>

typedef struct _snd_pcm snd_pcm_t;

namespace platform {

class SoundDevice {
 public:
  static constexpr unsigned kRate = 22050;

  SoundDevice() = default;
  ~SoundDevice();
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;

  // Opens the device on the first call, with the given latency; later calls
  // say whether it is open. False when there is none, another program holds
  // it, or it failed: the caller then rings the terminal bell instead.
  // `device` names another ALSA device ("null" in tests).
  bool Open(unsigned latency_us, const char* device = "default");

  // Plays `frames` frames of a square wave of `hz` (0 Hz is a rest). The
  // wave's phase runs on across calls, so periods join without a click.
  // False (and the device closed) when writing fails.
  bool WriteSquare(int hz, int64_t frames);

  void Drain();  // waits until what was written has sounded
  void Drop();   // stops at once

 private:
  void Fail();

  snd_pcm_t* pcm_ = nullptr;
  bool tried_ = false;
  double phase_ = 0;
};

}  // namespace platform
