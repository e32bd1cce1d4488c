/*
 * Shows the sysop's view on consoles that watch but do not type. Each watcher has its own renderer
 * and its own marks of what its terminal shows, so a slow line falls behind alone. Service() reads
 * the watchers and reports who left or wants the keyboard, but removes nobody; the host then takes
 * each one out with Release(). Flush() sends what changed and tells whether a line is still
 * behind, in which case the host calls Drain() later and flushes again.
 */
#include "door/kit/console_watchers.h"

#include <algorithm>
#include <utility>

#include "door/kit/side.h"
#include "door/kit/status_line.h"

namespace kit {

void ConsoleWatchers::Add(std::unique_ptr<ConsoleEndpoint> console) {
  console->Role(false);
  // Read before the push below, where the console is moved away ahead of the renderer's
  // construction.
  const platform::Charset cs = console->charset();
  // As on the typist's side: a CP437 console gets no byte it could take as
  // a C1 control.
  watchers_.push_back(
      {std::move(console), platform::Renderer(cs, cs == platform::Charset::kCp437)});
}

// Hands ownership back, or null when the console isn't held here. Erasing shifts the other entries
// but not their endpoints, so pointers from the same Service() result stay good.
std::unique_ptr<ConsoleEndpoint> ConsoleWatchers::Release(ConsoleEndpoint* console) {
  auto it = std::find_if(watchers_.begin(), watchers_.end(),
                         [console](const Watcher& w) { return w.console.get() == console; });
  if (it == watchers_.end()) return nullptr;
  std::unique_ptr<ConsoleEndpoint> out = std::move(it->console);
  watchers_.erase(it);
  return out;
}

std::vector<int> ConsoleWatchers::fds() const {
  std::vector<int> fds;
  for (const Watcher& w : watchers_)
    if (w.console->fd() >= 0) fds.push_back(w.console->fd());
  return fds;
}

std::vector<ConsoleEndpoint*> ConsoleWatchers::consoles() const {
  std::vector<ConsoleEndpoint*> out;
  out.reserve(watchers_.size());
  for (const Watcher& w : watchers_) out.push_back(w.console.get());
  return out;
}

// A console that closed is reported as left even if it also asked for the keyboard, so it never
// becomes the typist.
std::vector<ConsoleWatchers::Change> ConsoleWatchers::Service() {
  std::vector<Change> changes;
  for (Watcher& w : watchers_) {
    bool closed = false;
    (void)w.console->Read(&closed);  // a watcher's keys reach nobody
    if (w.console->TakeResized()) {
      w.renderer.Invalidate();
      w.note_shown = false;
    }
    if (closed) {
      changes.push_back({Change::Kind::kLeft, w.console.get(), w.console->detached()});
    } else if (w.console->TakeTakeRequest()) {
      changes.push_back({Change::Kind::kTake, w.console.get()});
    }
  }
  return changes;
}

// Saves the cursor, writes the note on row 26 cut to the terminal's width, and restores the
// cursor. The literals are split after \x1b because a following 7 or 8 would be read as part of
// the hex escape.
std::string ConsoleWatchers::Note(const ConsoleEndpoint& console) const {
  const std::string note =
      ChatText(platform::FitText(
                   texts_->Format(platform::Text::kKitWatchNote, {{"node", std::to_string(node_)},
                                                                  {"take", kTakeKeyName},
                                                                  {"detach", kDetachKeyName}}),
                   static_cast<size_t>(std::max(1, console.cols()))),
               console.charset());
  return "\x1b"
         "7\x1b[26;1H\x1b[0;30;47m" +
         note + "\x1b[0m\x1b[K\x1b" + "8";
}

bool ConsoleWatchers::Flush(const platform::Screen& view) {
  bool behind = false;
  for (Watcher& w : watchers_) {
    ConsoleEndpoint& ep = *w.console;
    // Lost bytes leave the terminal different from what the renderer believes, so everything is
    // painted anew.
    if (ep.TakeDropped()) {
      w.renderer.Invalidate();
      w.note_shown = false;
      w.too_small_shown = false;
    }
    // Far behind: the renderer keeps the difference until the line drains.
    if (ep.Pending() > kOutputHighWater) {
      behind = true;
      continue;
    }
    // The notice is written once and then left standing; drawing resumes with a whole repaint when
    // the terminal has grown.
    if (ep.rows() < platform::kScreenRows || ep.cols() < platform::kScreenCols) {
      if (!w.too_small_shown) {
        w.too_small_shown = true;
        w.renderer.Invalidate();
        w.note_shown = false;
        ep.Write("\x1b[0m\x1b[2J\x1b[H" + TooSmallText(*texts_, ep) + "\r\n");
      }
      continue;
    }
    if (w.too_small_shown) {
      w.too_small_shown = false;
      w.renderer.Invalidate();
    }
    std::string bytes = w.renderer.Flush(view);
    // A cleared screen took the note with it.
    if (w.renderer.cleared()) w.note_shown = false;
    if (!w.note_shown && ep.rows() > platform::kScreenRows) {
      bytes += Note(ep);
      // The note's own save replaced the cursor position the terminal held, so the renderer must
      // not count on an earlier one.
      w.renderer.ForgetSavedCursor();
      w.note_shown = true;
    }
    if (!bytes.empty()) ep.Write(bytes);
    if (ep.TakeDropped()) {
      // Stale now; the next Flush repaints it whole.
      w.renderer.Invalidate();
      w.note_shown = false;
      behind = true;
    }
    behind |= ep.Pending() > 0;
  }
  return behind;
}

bool ConsoleWatchers::Drain() {
  bool left = false;
  for (Watcher& w : watchers_) {
    w.console->Drain();
    left |= w.console->Pending() > 0;
  }
  return left;
}

void ConsoleWatchers::Tone(int hz, int ms) {
  for (Watcher& w : watchers_) w.console->Tone(hz, ms);
}

// Clearing destroys the endpoints, so each is told why first; pointers from consoles() end here.
void ConsoleWatchers::EndAll(std::string_view why, int ms) {
  for (Watcher& w : watchers_) w.console->End(why, ms);
  watchers_.clear();
}

}  // namespace kit
