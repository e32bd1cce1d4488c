/*
 * Plays 16-bit mono square waves through ALSA, with one attempt to open the device and writes that
 * block until the samples are taken. A null pcm_ means no sound and turns the other calls into
 * no-ops; after a failure tried_ keeps Open from trying again.
 */
#include "platform/sound.h"

#include <alsa/asoundlib.h>

#include <vector>

namespace platform {
namespace {

// The library reports a missing card on stderr, which is the user's screen.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

constexpr int16_t kLevel = 6000;

}  // namespace

SoundDevice::~SoundDevice() { Fail(); }

bool SoundDevice::Open(unsigned latency_us, const char* device) {
  if (tried_) return pcm_ != nullptr;
  tried_ = true;
  snd_lib_error_set_handler(QuietAlsa);
  // Opened without blocking, so a device another program holds is no wait.
  if (snd_pcm_open(&pcm_, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    pcm_ = nullptr;
    return false;
  }
  if (snd_pcm_nonblock(pcm_, 0) < 0 ||
      snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                         latency_us) < 0) {
    Fail();
    return false;
  }
  return true;
}

bool SoundDevice::WriteSquare(int hz, int64_t frames) {
  if (pcm_ == nullptr || frames <= 0) return pcm_ != nullptr;
  std::vector<int16_t> samples(static_cast<size_t>(frames));
  for (auto& s : samples) {
    s = hz <= 0 ? 0 : (phase_ < 0.5 ? kLevel : -kLevel);
    if (hz > 0) {
      // The phase is a fraction of a period: 1000 Hz adds about 0.045 a sample, so a period takes
      // about 22.
      phase_ += static_cast<double>(hz) / kRate;
      if (phase_ >= 1.0) phase_ -= static_cast<int>(phase_);
    }
  }
  int64_t done = 0;
  while (done < frames) {
    snd_pcm_sframes_t n = snd_pcm_writei(pcm_, samples.data() + done, frames - done);
    // A successful recovery from an underrun returns 0, so done stays put and the same samples are
    // written again.
    if (n < 0) n = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
    if (n < 0) {
      Fail();
      return false;
    }
    done += n;
  }
  return true;
}

void SoundDevice::Drain() {
  if (pcm_ == nullptr) return;
  snd_pcm_drain(pcm_);
  // A drained or dropped PCM takes no writes until it is prepared again.
  snd_pcm_prepare(pcm_);
}

void SoundDevice::Drop() {
  if (pcm_ == nullptr) return;
  snd_pcm_drop(pcm_);
  snd_pcm_prepare(pcm_);
}

void SoundDevice::Fail() {
  if (pcm_ != nullptr) snd_pcm_close(pcm_);
  pcm_ = nullptr;
}

}  // namespace platform
