// Where the page tune sounds: a square wave on the sound card when one opens,
// else the bell of the sysop's terminal.
#pragma once

#include <functional>
#include <memory>

namespace kit {

class ToneSink {
 public:
  virtual ~ToneSink() = default;
  // Starts a tone of `hz` that lasts `ms`; returns at once (the kit keeps
  // its loop running for the duration). A new tone replaces a running one.
  virtual void Tone(int hz, int ms) = 0;
  // Ends a running tone early.
  virtual void Silence() = 0;
};

// Rings `bell` for a tone, at most once a second: a tune of short notes
// would otherwise be one long buzz of bells.
class BellToneSink : public ToneSink {
 public:
  explicit BellToneSink(std::function<void()> bell) : bell_(std::move(bell)) {}
  void Tone(int hz, int ms) override;
  void Silence() override {}

 private:
  std::function<void()> bell_;
  long long last_ring_ms_ = -1000000;
};

// The ALSA default device, opened at the first tone; when it does not open,
// every tone goes to `fallback`.
std::unique_ptr<ToneSink> MakeSoundCardToneSink(std::unique_ptr<ToneSink> fallback);

}  // namespace kit
