// The kit's one event loop: one wait on both sides (through the Waiter),
// decoding keys, running hot keys, the timers and bringing the terminals up
// to date.
#include <algorithm>
#include <climits>

#include "door/kit/kit_impl.h"

namespace kit {

bool DoorKit::Impl::IsHotKey(const QueuedKey& k) const {
  if (!k.local || !k.key.extended() || k.key.scan >= kHotKeySlots) return false;
  return StatusLine::IsPageKey(k.key.scan) || hotkeys_[k.key.scan];
}

void DoorKit::Impl::RunHook(uint8_t scan) {
  HotKeyProc proc = hotkeys_[scan];  // the hook may change its own slot
  // The keys typed while the hook runs are dropped as those typed while the
  // door handles a key are; a hot key among them runs after it.
  KeyQueue::HookScope scope(keys_, [this](const QueuedKey& k) { return IsHotKey(k); });
  proc();
}

void DoorKit::Impl::ProcessIntake() {
  keys_.ProcessIntake([this](const QueuedKey& k) {
    if (!IsHotKey(k)) return false;
    if (StatusLine::IsPageKey(k.key.scan)) {
      StatusKey(k.key.scan);
      return true;
    }
    if (keys_.in_hook()) return false;
    RunHook(k.key.scan);
    return true;
  });
}

int64_t DoorKit::Impl::NextDeadline() const {
  int64_t next = INT64_MAX;
  auto take = [&next](int64_t t) {
    if (t >= 0 && t < next) next = t;
  };
  for (const auto* side : {local_.get(), remote_.get()}) {
    if (side == nullptr) continue;
    take(side->esc_deadline());
    take(side->NextOverlayExpiry());
    take(side->input_ready_at(Now()));
  }
  take(console_host_.NextDeadline(Now()));
  take(chat_lines_.Deadline());
  if (const int64_t status = node_status_.MsUntilNext(); status >= 0) take(Now() + status);
  // the status line counts the minutes down
  const bool ticks = local_ && local_->endpoint().rows() >= platform::kScreenRows;
  take(watchdogs_.NextDeadline(Now(), ticks));
  return next;
}

void DoorKit::Impl::Timers() {
  const int64_t now = Now();
  console_host_.Timers(now);
  chat_lines_.Expire(now);
  UpdateNodeStatus();
  if (opened_ && !closed_)
    for (const std::string& line : node_status_.Timers()) SystemLog(line);
  for (Side* side : {local_.get(), remote_.get()}) {
    if (side == nullptr) continue;
    std::vector<platform::Key> keys;
    side->ExpireEsc(now, keys);
    for (const platform::Key& k : keys) keys_.ArriveAsOf(k, side->local(), side->held_as_of());
    side->ExpireOverlays(now);
  }
  if (!watchdogs_.started()) return;
  const Watchdogs::Due due = watchdogs_.Check(now);
  if (due.end == Watchdogs::Due::End::kTime) EndByKit("Time limit exceeded.");
  if (due.time_warning) Warn(platform::Text::kKitTimeWarning);
  if (due.end == Watchdogs::Due::End::kIdle) EndByKit("Inactivity time-out.");
  if (due.idle_warning) Warn(platform::Text::kKitIdleWarning);
}

void DoorKit::Impl::Poll(int64_t timeout_ms) {
  // A line that is gone stays gone: a door that goes on reading after the
  // end was reported gets the same end again instead of waiting for ever.
  if (remote_ && remote_->closed()) EndByKit("Carrier lost.");
  if (!remote_ && local_ && local_->closed()) EndByKit("Local console closed.");
  int64_t wait = timeout_ms;
  if (wait != 0) {
    // A look does not wait: no deadline can shorten it.
    const int64_t now = Now();
    const int64_t deadline = NextDeadline();
    if (deadline != INT64_MAX) {
      const int64_t until = std::max<int64_t>(0, deadline - now);
      if (wait < 0 || until < wait) wait = until;
    }
  }
  waiting_sides_.clear();
  for (Side* side : {local_.get(), remote_.get()})
    if (side != nullptr) waiting_sides_.push_back(side);
  switch (waiter_->Wait(waiting_sides_, wait, timeout_ms, read_side_)) {
    case Waiter::Result::kDone:
      break;
    case Waiter::Result::kNothingToWaitFor:
      EndByKit("Nothing to wait for: no caller and no console.", 1);
    case Waiter::Result::kFailed:
      EndByKit("The kit's wait for input failed.", 1);
  }
  console_host_.AfterWait();
  // Only the watchers: the door's own flushes stay where the door has them.
  if (console_host_.TakeWatchersFlush()) FlushWatchers();
  Timers();
}

void DoorKit::Impl::CheckNow() {
  Poll(0);
  ProcessIntake();
}

void DoorKit::Impl::FlushAll() {
  if (local_) {
    const StatusFacts facts{user_,
                            node_,
                            MsLeft(),
                            muted_,
                            settings_,
                            remote_ ? &remote_->endpoint() : nullptr,
                            [this] { return KitKeyHelp(); },
                            console_host_.attached() ? kDetachKeyName : nullptr,
                            texts_};
    local_->Flush(screen_, &facts);
    FlushWatchers();
  }
  if (remote_) remote_->Flush(screen_, nullptr);
  last_flush_ms_ = Now();
}

void DoorKit::Impl::FlushWatchers() {
  if (local_ && console_host_.has_watchers()) console_host_.FlushWatchers(local_->View(screen_));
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
