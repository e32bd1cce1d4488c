// The consoles that watch a node while another types (or none does): each
// has its own renderer, in its own charset, brought up to date with what
// the sysop's side shows, and its own output queue, so a watcher that falls
// behind has its frames dropped and is repainted alone; the door and the
// other consoles never wait for it. A watcher's keys are read and dropped;
// what it may do is detach and ask for the keyboard (kTakeKey).
//
// A watcher's terminal that has a row below the door's screen shows there
// one line that says it watches and which keys it has.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "door/attach/console_endpoint.h"
#include "platform/render.h"
#include "platform/screen.h"
#include "platform/texts.h"

namespace kit {

class ConsoleWatchers {
 public:
  struct Change {
    enum class Kind { kTake, kLeft } kind;
    ConsoleEndpoint* console;  // still held: Release() gives it out
    bool detached = false;     // kLeft: by its detach key, not by going away
  };

  // The node the watchers' line names.
  void set_node(int node) { node_ = node; }
  // The door's texts (for the note and a small console's message); they
  // outlive the watchers.
  void set_texts(const platform::Texts& texts) { texts_ = &texts; }

  // A console that watches from now on; it is told so and repainted whole.
  void Add(std::unique_ptr<ConsoleEndpoint> console);
  // Gives one back (to type, or to end it).
  std::unique_ptr<ConsoleEndpoint> Release(ConsoleEndpoint* console);
  size_t size() const { return watchers_.size(); }
  bool empty() const { return watchers_.empty(); }
  std::vector<int> fds() const;
  // The watching consoles, for what each gets beside the screen.
  std::vector<ConsoleEndpoint*> consoles() const;

  // Reads every watcher: keys are dropped; what asks for the keyboard and
  // what left are reported.
  std::vector<Change> Service();
  // Brings every watcher up to date with `view`, the sysop side's screen.
  // True when one is behind (its line holds output, or what it was sent
  // was dropped): it wants another Flush once its line took some.
  bool Flush(const platform::Screen& view);
  // Sends what the watchers' lines take now; true while any has output left.
  bool Drain();
  void Tone(int hz, int ms);
  // Ends them all with `why`.
  void EndAll(std::string_view why, int ms);

 private:
  struct Watcher {
    std::unique_ptr<ConsoleEndpoint> console;
    platform::Renderer renderer;
    bool note_shown = false;
    bool too_small_shown = false;
  };
  std::string Note(const ConsoleEndpoint& console) const;

  int node_ = 0;
  const platform::Texts* texts_ = &platform::BuiltinTexts();
  std::vector<Watcher> watchers_;
};

}  // namespace kit
