// Playing the page tune: each tone and pause waits its full time on the
// kit's clock while the loop goes on (carrier, the caller's time, hot keys);
// between two steps the waiting keys are looked at and the tune stops on a
// counted one or when the page time is reached.
#include "door/bbs/page_tune.h"
#include "door/kit/kit_impl.h"
#include "platform/read_file.h"

namespace kit {
namespace {

constexpr size_t kMaxTuneBytes = 256 * 1024;

// A tune longer than this is cut; it repeats anyway until the page time ends.
std::string ReadTune(const std::string& path) {
  return platform::ReadSmallFile(path, kMaxTuneBytes).bytes;
}

}  // namespace

char DoorKit::DoorPlayPageTune(std::string_view sysop_keys, std::string_view caller_keys,
                               std::string_view tune_file) {
  Impl& k = *impl_;
  const std::string path =
      FindTuneFile(tune_file, k.start_dir_, k.settings_.system_dir, k.program_dir_);
  const std::vector<TuneStep> steps = path.empty() ? BuiltinSignal() : TunePass(ReadTune(path));
  const int64_t limit = int64_t{k.settings_.page_time} * 100;
  int64_t played = 0;  // hundredths
  bool first = true;   // keys are looked at between two steps, not before the first
  // The tune is the page: consoles that list the door or wait for a page see
  // it, and the page alert starts.
  struct PageScope {
    Impl& k;
    explicit PageScope(Impl& kit) : k(kit) {
      k.console_host_.SetActivity(ConsoleStatus::State::kPaging);
    }
    ~PageScope() { k.console_host_.SetActivity(ConsoleStatus::State::kOther); }
  } page(k);
  // A door that could not listen for a console tries again: the sysop
  // answers a page there.
  if (k.console_host_.tried() && !k.console_host_.listening()) k.OpenConsoleSocket();
  k.console_host_.StartPageAlert(k.settings_, k.node_);
  k.FlushAll();
  for (size_t i = 0;; i = (i + 1) % steps.size()) {
    if (played >= limit) return 0;
    // Keys that came during the last step: the first counted one answers.
    k.CheckNow();
    // The keys that do not count are gone: they came while the tune played.
    if (!first) {
      const auto answer = k.keys_.TakeFirst(
          [&](const QueuedKey& q) {
            const std::string_view set = q.local ? sysop_keys : caller_keys;
            return !q.key.extended() &&
                   set.find(static_cast<char>(q.key.ch)) != std::string_view::npos;
          },
          KeyQueue::Before::kDrop);
      if (answer) {
        k.SilenceTones();
        return static_cast<char>(answer->key.ch);
      }
    }
    const TuneStep& s = steps[i];
    const int ms = s.hundredths * 10;
    if (s.kind == TuneStep::kTone && !k.muted_ && s.hz > 0) k.PlayTone(s.hz, ms);
    played += s.hundredths;
    first = false;
    // The caller waits for the sysop while the tune plays, which is no
    // idleness: the inactivity limit counts from the end of the tune.
    k.watchdogs_.QuietUntil(k.Now() + ms);
    DoorDelay(ms);
  }
}

void DoorKit::Impl::PlayTone(int hz, int ms) {
  if (!console_host_.Tone(hz, ms) && tones_) tones_->Tone(hz, ms);
}

void DoorKit::Impl::SilenceTones() {
  console_host_.Tone(0, 0);
  if (tones_) tones_->Silence();
}

}  // namespace kit
