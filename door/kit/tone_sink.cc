/*
 * Plays tones as a square wave on the sound card, or passes them to a fallback sink when the
 * device cannot be opened. Tone() opens the device on first use, sets pitch and end time under a
 * mutex and wakes a worker, which writes short periods until that time is past. A second sink
 * calls a bell function instead, at most once a second.
 */
#include "door/kit/tone_sink.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <thread>

namespace kit {
namespace {

long long SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// ALSA reports a missing card on stderr, which is the sysop's screen.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

constexpr unsigned kRate = 22050;
constexpr int kPeriodFrames = kRate / 100;  // 10 ms: a tone ends within a period

// A worker thread feeds the device so that the door's loop never blocks on
// it; the loop only sets what is to sound until when.
class AlsaToneSink : public ToneSink {
 public:
  explicit AlsaToneSink(std::unique_ptr<ToneSink> fallback) : fallback_(std::move(fallback)) {}
  ~AlsaToneSink() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      quit_ = true;
    }
    cv_.notify_all();
    // The worker may be writing to the device with the lock released, so it has to end before the
    // device is closed.
    if (worker_.joinable()) worker_.join();
    if (pcm_ != nullptr) snd_pcm_close(pcm_);
  }

  void Tone(int hz, int ms) override {
    if (!Open()) {
      fallback_->Tone(hz, ms);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      hz_ = hz;
      // A new tone replaces the one sounding instead of queueing: 880 Hz set right after 440 Hz
      // cuts the first short.
      until_ms_ = SteadyMs() + ms;
      ++generation_;
    }
    cv_.notify_all();
  }

  void Silence() override {
    if (failed_) return fallback_->Silence();
    std::lock_guard<std::mutex> lock(mu_);
    // A playing worker needs no wake-up: it looks at this time again after its current period.
    until_ms_ = 0;
    ++generation_;
  }

 private:
  bool Open() {
    if (pcm_ != nullptr) return true;
    if (failed_) return false;
    snd_lib_error_set_handler(QuietAlsa);
    if (snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0 ||
        snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                           60000) < 0) {
      // The open can succeed and the parameters still fail, which leaves a handle to close.
      // Failure is remembered, so later tones go straight to the fallback.
      if (pcm_ != nullptr) snd_pcm_close(pcm_);
      pcm_ = nullptr;
      failed_ = true;
      return false;
    }
    worker_ = std::thread([this] { Run(); });
    return true;
  }

  void Run() {
    std::vector<int16_t> period(kPeriodFrames);
    double phase = 0;
    std::unique_lock<std::mutex> lock(mu_);
    while (!quit_) {
      if (SteadyMs() >= until_ms_) {
        // Dropping discards sound still buffered, so the tone stops now; preparing makes the
        // device ready for the next write.
        snd_pcm_drop(pcm_);
        snd_pcm_prepare(pcm_);
        cv_.wait(lock, [&] { return quit_ || SteadyMs() < until_ms_; });
        continue;
      }
      // Copied while locked, because the write below can block and must not hold up Tone().
      const int hz = hz_;
      lock.unlock();
      for (int i = 0; i < kPeriodFrames; ++i) {
        // A square wave, as the PC speaker gives; 0 Hz is a rest.
        period[i] = (hz <= 0) ? 0 : (phase < 0.5 ? 6000 : -6000);
        if (hz > 0) {
          // The phase carries over from one period to the next, which keeps the wave unbroken. At
          // 441 Hz it grows by 0.02 a frame, so a cycle takes 50 frames.
          phase += static_cast<double>(hz) / kRate;
          if (phase >= 1.0) phase -= 1.0;
        }
      }
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, period.data(), kPeriodFrames);
      if (n < 0) snd_pcm_recover(pcm_, static_cast<int>(n), 1);
      lock.lock();
    }
  }

  std::unique_ptr<ToneSink> fallback_;
  snd_pcm_t* pcm_ = nullptr;
  bool failed_ = false;
  std::thread worker_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool quit_ = false;
  int hz_ = 0;
  long long until_ms_ = 0;
  unsigned generation_ = 0;
};

}  // namespace

void BellToneSink::Tone(int hz, int ms) {
  (void)ms;
  if (hz <= 0) return;
  const long long now = SteadyMs();
  // After a ring at 5000 ms, a tone at 5900 is dropped and one at 6000 rings.
  if (now - last_ring_ms_ < 1000) return;
  last_ring_ms_ = now;
  if (bell_) bell_();
}

std::unique_ptr<ToneSink> MakeSoundCardToneSink(std::unique_ptr<ToneSink> fallback) {
  return std::make_unique<AlsaToneSink>(std::move(fallback));
}

}  // namespace kit
