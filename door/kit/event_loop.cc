// The kit's one event loop: waiting on both sides (poll on real endpoints,
// the script on scripted ones), decoding keys, running hot keys, the
// watchdog timers and bringing the terminals up to date.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "door/kit/kit_impl.h"
#include "door/kit/kit_signals.h"
#include "door/kit/scripted_endpoint.h"
#include "door/kit/test_endpoint.h"

namespace kit {
namespace {

// A hook reads the keys typed after its own key: the keys the door has not
// read yet wait aside, with the half of an extended key the door has begun
// and the side of its last key, and come back in front when the hook ends.
class HookScope {
 public:
  explicit HookScope(DoorKit::Impl& kit)
      : kit_(kit),
        waiting_(std::move(kit.keys_)),
        pending_scan_(kit.pending_scan_),
        pending_local_(kit.pending_scan_local_),
        last_local_(kit.last_local_) {
    kit_.keys_.clear();
    kit_.in_hook_ = true;
    kit_.pending_scan_ = -1;
  }
  ~HookScope() {
    kit_.in_hook_ = false;
    kit_.pending_scan_ = pending_scan_;
    kit_.pending_scan_local_ = pending_local_;
    kit_.last_local_ = last_local_;
    // What the hook left unread goes back in front of the intake: a hot key
    // among it was only held back while this hook ran, and runs now instead
    // of reaching the door as two plain keys.
    kit_.intake_.insert(kit_.intake_.begin(), kit_.keys_.begin(), kit_.keys_.end());
    kit_.keys_ = std::move(waiting_);
  }

 private:
  DoorKit::Impl& kit_;
  std::deque<QueuedKey> waiting_;
  int pending_scan_;
  bool pending_local_;
  bool last_local_;
};

void ReadSide(DoorKit::Impl& kit, Side& side) {
  if (side.closed) return;
  bool closed = false;
  std::string bytes = side.endpoint->Read(&closed);
  if (!bytes.empty()) {
    std::vector<platform::Key> keys;
    side.decoder.Feed(bytes, keys);
    for (const platform::Key& k : keys) kit.intake_.push_back({k, side.local});
    if (!keys.empty()) {
      kit.last_activity_ms_ = kit.Now();
      kit.idle_warned_ = false;
    }
    side.esc_deadline_ms = side.decoder.Pending()
                               ? kit.Now() + (side.local ? kEscTimeoutLocalMs : kEscTimeoutRemoteMs)
                               : -1;
  }
  if (closed) {
    side.closed = true;
    if (!side.local) kit.EndByKit("Carrier lost.");
    // Without a caller the console is the only line; with one, the door
    // goes on for the caller.
    if (!kit.remote_) kit.EndByKit("Local console closed.");
  }
}

}  // namespace

void DoorKit::Impl::RunHook(uint8_t scan) {
  HotKeyProc proc = hotkeys_[scan];  // the hook may change its own slot
  HookScope scope(*this);
  proc();
}

void DoorKit::Impl::ProcessIntake() {
  while (!intake_.empty()) {
    QueuedKey k = intake_.front();
    intake_.pop_front();
    if (k.local && k.key.extended() && k.key.scan < kHotKeySlots) {
      if (IsStatusKey(k.key.scan)) {
        StatusKey(k.key.scan);
        continue;
      }
      if (!in_hook_ && hotkeys_[k.key.scan]) {
        RunHook(k.key.scan);
        continue;
      }
    }
    if (keys_.size() < kMaxQueuedKeys) keys_.push_back(k);
  }
}

int64_t DoorKit::Impl::NextDeadline() const {
  int64_t next = INT64_MAX;
  auto take = [&next](int64_t t) {
    if (t >= 0 && t < next) next = t;
  };
  for (const auto* side : {local_.get(), remote_.get()}) {
    if (side == nullptr) continue;
    take(side->esc_deadline_ms);
    for (const Overlay& o : side->overlays) take(o.expires_ms);
  }
  if (time_end_ms_ >= 0) {
    take(time_warned_ ? time_end_ms_ : time_end_ms_ - 60000);
    // the status line counts the minutes down
    if (local_ && local_->endpoint->rows() >= platform::kScreenRows) {
      const int64_t left = time_end_ms_ - Now();
      if (left > 0) take(Now() + (left % 60000) + 1);
    }
  }
  if (opened_ && settings_.inactivity > 0) {
    const int64_t limit = int64_t{settings_.inactivity} * 1000;
    const int64_t warn_before = std::min<int64_t>(60000, limit / 2);
    take(last_activity_ms_ + (idle_warned_ ? limit : limit - warn_before));
  }
  return next;
}

void DoorKit::Impl::Timers() {
  const int64_t now = Now();
  for (Side* side : sides()) {
    if (side->esc_deadline_ms >= 0 && now >= side->esc_deadline_ms) {
      std::vector<platform::Key> keys;
      side->decoder.Expire(keys);
      for (const platform::Key& k : keys) intake_.push_back({k, side->local});
      side->esc_deadline_ms = -1;
    }
    std::erase_if(side->overlays,
                  [now](const Overlay& o) { return o.expires_ms >= 0 && now >= o.expires_ms; });
  }
  if (time_end_ms_ >= 0) {
    user_.minutes_left = static_cast<int32_t>(MsLeft() / 60000);
    if (now >= time_end_ms_) EndByKit("Time limit exceeded.");
    if (!time_warned_ && now >= time_end_ms_ - 60000) {
      time_warned_ = true;
      Warn(" One minute left in the door. ");
    }
  }
  if (opened_ && settings_.inactivity > 0) {
    const int64_t limit = int64_t{settings_.inactivity} * 1000;
    const int64_t warn_before = std::min<int64_t>(60000, limit / 2);
    if (now >= last_activity_ms_ + limit) EndByKit("Inactivity time-out.");
    if (!idle_warned_ && now >= last_activity_ms_ + limit - warn_before) {
      idle_warned_ = true;
      Warn(" No key for a while: the door ends soon without one. ");
    }
  }
}

void DoorKit::Impl::Poll(int64_t timeout_ms) {
  // A line that is gone stays gone: a door that goes on reading after the
  // end was reported gets the same end again instead of waiting for ever.
  if (remote_ && remote_->closed) EndByKit("Carrier lost.");
  if (!remote_ && local_ && local_->closed) EndByKit("Local console closed.");
  const int64_t now = Now();
  const int64_t deadline = NextDeadline();
  int64_t wait = timeout_ms;
  if (deadline != INT64_MAX) {
    const int64_t until = std::max<int64_t>(0, deadline - now);
    if (wait < 0 || until < wait) wait = until;
  }

  if (script_) {
    // Scripted sides: the script stands for the passing time and the lines.
    // A chunk boundary is a pause longer than the Esc timer, so a pending
    // Esc is settled before the next chunk comes.
    auto& chunks = script_->chunks();
    bool esc_waiting = false;
    for (Side* side : sides()) esc_waiting |= side->esc_deadline_ms >= 0;
    if (esc_waiting || chunks.empty()) {
      if (!esc_waiting && timeout_ms < 0) {
        // The script is used up and the door would wait for ever: the caller
        // hangs up (the console, when there is no caller).
        Side* side = remote_ ? remote_.get() : local_.get();
        if (side == nullptr || side->scripted == nullptr)
          EndByKit("Nothing to wait for: no caller and no console.", 1);
        side->scripted->HangUp();
      } else if (wait > 0) {
        clock_.SleepMs(wait);
      }
    } else {
      TestScript::Chunk& c = chunks.front();
      if (wait >= 0 && c.after_ms > wait) {
        clock_.SleepMs(wait);
        c.after_ms -= wait;
      } else {
        if (c.after_ms > 0) clock_.SleepMs(c.after_ms);
        Side* side = c.local ? local_.get() : remote_.get();
        if (side && side->scripted) side->scripted->Deliver(c.bytes);
        chunks.pop_front();
      }
    }
    for (Side* side : sides())
      if (side->scripted && side->scripted->HasInput()) ReadSide(*this, *side);
    Timers();
    return;
  }

  std::vector<pollfd> fds;
  std::vector<std::pair<Side*, bool>> who;  // side, output
  for (Side* side : sides()) {
    if (side->closed) continue;
    if (side->endpoint->fd() >= 0) {
      fds.push_back({side->endpoint->fd(), POLLIN, 0});
      who.push_back({side, false});
    }
    if (side->endpoint->Pending() > 0 && side->endpoint->out_fd() >= 0) {
      fds.push_back({side->endpoint->out_fd(), POLLOUT, 0});
      who.push_back({side, true});
    }
  }
  if (signal_fd_ >= 0) {
    fds.push_back({signal_fd_, POLLIN, 0});
    who.push_back({nullptr, false});
  }
  const int ms = wait < 0 ? -1 : static_cast<int>(std::min<int64_t>(wait, INT_MAX));
  if (fds.empty() && ms < 0) EndByKit("Nothing to wait for: no caller and no console.", 1);
  int n = fds.empty() ? (ms > 0 ? (clock_.SleepMs(ms), 0) : 0) : ::poll(fds.data(), fds.size(), ms);
  if (n < 0 && errno != EINTR) EndByKit("The kit's wait for input failed.", 1);
  for (size_t i = 0; n > 0 && i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    Side* side = who[i].first;
    if (side == nullptr) {
      const int sig = TakeSignal(signal_fd_);
      if (sig == SIGWINCH) {
        if (local_) local_->renderer.Invalidate();
        status_drawn_.clear();
        too_small_shown_ = false;
      } else if (sig > 0) {
        EndByKit("Ended by " + SignalName(sig) + ".", 0);
      }
      continue;
    }
    if (who[i].second)
      side->endpoint->Drain();
    else
      ReadSide(*this, *side);
  }
  Timers();
}

void DoorKit::Impl::CheckNow() {
  if (script_) {
    for (Side* side : sides())
      if (side->scripted && side->scripted->HasInput()) ReadSide(*this, *side);
    Timers();
  } else {
    Poll(0);
  }
  ProcessIntake();
}

void DoorKit::Impl::FlushAll() {
  for (Side* side : sides()) {
    if (side->closed) continue;
    Endpoint& ep = *side->endpoint;
    if (ep.TakeDropped()) {
      side->renderer.Invalidate();
      if (side->local) status_drawn_.clear();
    }
    if (ep.Pending() > kOutputHighWater) continue;
    if (side->local && ep.rows() > 0 &&
        (ep.rows() < platform::kScreenRows || ep.cols() < platform::kScreenCols)) {
      if (!too_small_shown_) {
        too_small_shown_ = true;
        side->renderer.Invalidate();
        status_drawn_.clear();
        ep.Write("\x1b[0m\x1b[2J\x1b[HThis console is " + std::to_string(ep.cols()) + "x" +
                 std::to_string(ep.rows()) +
                 "; the door needs 80x25. Enlarge the window to see it.\r\n");
      }
      continue;
    }
    std::string bytes;
    if (side->overlays.empty() && !StatusOverView(*this, *side))
      bytes = side->renderer.Flush(screen_);
    else
      bytes = side->renderer.Flush(Compose(*side));
    if (side->local) {
      // A whole-screen clear also wipes the rows under the door's screen.
      if (bytes.find("\x1b[2J") != std::string::npos) status_drawn_.clear();
      std::string status = StatusBytes(*side);
      // The status line brackets itself with save/restore cursor, which
      // takes the one slot the renderer may be keeping a position in.
      if (!status.empty()) side->renderer.ForgetSavedCursor();
      bytes += status;
    }
    if (!bytes.empty()) ep.Write(bytes);
  }
  last_flush_ms_ = Now();
}

void DoorKit::Impl::FlushIfDue() {
  if (Now() - last_flush_ms_ >= kFlushIntervalMs) FlushAll();
}

void DoorKit::Impl::AfterOutput() {
  if (closed_) return;
  CheckNow();
  FlushIfDue();
}

void DoorKit::Impl::EndByKit(const std::string& why, int exit_code) {
  if (!end_logged_ && opened_) {
    end_logged_ = true;
    try {
      SystemLog(why);
    } catch (const platform::ProgramEnd&) {
      // the end goes on; the log is what failed
    }
  }
  end_logged_ = true;
  throw platform::ProgramEnd(exit_code, why);
}

}  // namespace kit
