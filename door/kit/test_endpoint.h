// Scripted endpoints: the door tested in-process through the same code paths
// as with real terminals, the wait aside (ScriptedWaiter stands in for poll).
// These live in door_kit_testing, which tests link and the door does not.
// One script holds what both sides type, in order; the bytes are terminal
// input (use platform::EncodeKeyForTerminal for extended keys) and go through
// the same decoding as real input.
//
// Timing follows the door's own rule that keys arriving together are one
// arrival: a chunk of the script arrives only when the kit waits for input
// with nothing pending, so each chunk is read by the wait it ends, and the
// bytes of one chunk arrive together. With a FakeClock, waiting lets the time
// pass at once: a chunk with after_ms arrives that long after the previous
// one; a wait that times out before it advances the clock by its timeout.
// When the script is used up and the kit waits without a timeout, the
// caller's line reports a hang-up (the local one when there is no caller),
// so every scripted run ends.
//
// A chunk is a whole number of keys: a lone Esc at the end of a chunk is
// settled (the Esc timer runs out) before the next chunk arrives, so an
// extended key goes in as one chunk (Local(EncodeKeyForTerminal(key))), and
// LocalKeys("\x1b") followed by more keys types Esc, then those keys.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/bbs/tone_sink.h"
#include "door/kit/door_kit.h"
#include "platform/fake_clock.h"

namespace kit {

// Keeps what was played, for tests.
class RecordingToneSink : public ToneSink {
 public:
  struct Played {
    int hz;
    int ms;
    bool operator==(const Played&) const = default;
  };
  void Tone(int hz, int ms) override { played_.push_back({hz, ms}); }
  void Silence() override {}
  const std::vector<Played>& played() const { return played_; }
  void Clear() { played_.clear(); }

 private:
  std::vector<Played> played_;
};

class ScriptedEndpoint;

class TestScript {
 public:
  TestScript& Local(std::string bytes, int64_t after_ms = 0);
  TestScript& Remote(std::string bytes, int64_t after_ms = 0);
  // One chunk per byte: keys typed one at a time.
  TestScript& LocalKeys(std::string_view bytes);
  TestScript& RemoteKeys(std::string_view bytes);
  bool Done() const;
  // Called just before each chunk arrives: what the door sent until then is
  // all it did for the chunk before (a benchmark's cut between two keys).
  std::function<void()> before_chunk;

  struct Chunk {
    bool local;
    std::string bytes;
    int64_t after_ms;
  };
  std::deque<Chunk>& chunks() { return chunks_; }

 private:
  std::deque<Chunk> chunks_;
};

// A kit with scripted endpoints on a fake clock, and what each side was sent.
struct TestDoor {
  // `remote` false: local mode, no caller. Charsets as the endpoints report.
  explicit TestDoor(KitOptions options = {}, bool remote = true,
                    platform::LocalTime start = {1996, 2, 7, 3, 9, 5, 3},
                    platform::Charset local_charset = platform::Charset::kUtf8,
                    platform::Charset remote_charset = platform::Charset::kCp437);
  ~TestDoor();

  std::shared_ptr<TestScript> script;
  platform::FakeClock clock;
  // The page tune's tones, as played (none while the sysop muted them).
  std::shared_ptr<RecordingToneSink> tones;
  std::unique_ptr<DoorKit> kit;
  // Every byte each side was sent, in order.
  const std::string& local_output() const;
  const std::string& remote_output() const;
  // The console's rows (0: unknown, no status line, the default); 27 puts
  // the status line under the door's screen, 25 over its rows 24-25.
  void SetConsoleRows(int rows);
  // The caller's window as the client says it (0: it does not).
  void SetCallerSize(int cols, int rows);

 private:
  ScriptedEndpoint* local_endpoint_ = nullptr;
  ScriptedEndpoint* remote_endpoint_ = nullptr;
  std::shared_ptr<std::string> local_out_;
  std::shared_ptr<std::string> remote_out_;
};

}  // namespace kit
