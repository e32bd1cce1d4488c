/*
 * Plays tones through a worker thread, or hands them to a fallback sink once the device has failed
 * to open. Tone and Silence only change a shared deadline and pitch under the mutex; the worker
 * reads them before each short period it writes. The bell sink needs no thread and just limits how
 * often it rings.
 */
#include "door/bbs/tone_sink.h"

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/sound.h"

namespace kit {
namespace {

constexpr int kPeriodFrames = platform::SoundDevice::kRate / 100;  // a tone ends within 10 ms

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
    // Joining here keeps the worker from outliving the mutex and condition variable, and a
    // std::thread destroyed while joinable would terminate the program.
    if (worker_.joinable()) worker_.join();
  }

  void Tone(int hz, int ms) override {
    if (!Open()) {
      fallback_->Tone(hz, ms);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      hz_ = hz;
      until_ms_ = platform::SystemClock().MonotonicMs() + ms;
    }
    cv_.notify_all();
  }

  void Silence() override {
    if (failed_) return fallback_->Silence();
    std::lock_guard<std::mutex> lock(mu_);
    // No notify is needed: a sounding worker sees the passed deadline after its current period,
    // and a waiting one is already silent.
    until_ms_ = 0;
  }

 private:
  bool Open() {
    // A joinable worker doubles as the sign that the device is open; a failed open is remembered
    // and not retried.
    if (worker_.joinable()) return true;
    if (failed_) return false;
    if (!device_.Open(60000)) {
      failed_ = true;
      return false;
    }
    worker_ = std::thread([this] { Run(); });
    return true;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mu_);
    while (!quit_) {
      if (platform::SystemClock().MonotonicMs() >= until_ms_) {
        device_.Drop();
        cv_.wait(lock, [&] { return quit_ || platform::SystemClock().MonotonicMs() < until_ms_; });
        continue;
      }
      // The pitch is copied so that the write runs unlocked and Tone need not wait for it.
      const int hz = hz_;
      lock.unlock();
      // A device that failed keeps the time silently, never spins.
      if (!device_.WriteSquare(hz, kPeriodFrames))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lock.lock();
    }
  }

  std::unique_ptr<ToneSink> fallback_;
  platform::SoundDevice device_;
  bool failed_ = false;
  std::thread worker_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool quit_ = false;
  int hz_ = 0;
  long long until_ms_ = 0;
};

}  // namespace

void BellToneSink::Tone(int hz, int ms) {
  (void)ms;
  if (hz <= 0) return;
  const long long now = platform::SystemClock().MonotonicMs();
  // Tones at 5000, 5400 and 6000 ms ring at the first and third, since a skipped tone leaves the
  // last ring time alone.
  if (now - last_ring_ms_ < 1000) return;
  last_ring_ms_ = now;
  if (bell_) bell_();
}

std::unique_ptr<ToneSink> MakeSoundCardToneSink(std::unique_ptr<ToneSink> fallback) {
  return std::make_unique<AlsaToneSink>(std::move(fallback));
}

}  // namespace kit
