#include "door/kit/key_queue.h"

#include <utility>

namespace kit {

bool KeyQueue::Take(char* ch) {
  if (pending_scan_ >= 0) {
    *ch = static_cast<char>(pending_scan_);
    last_local_ = pending_scan_local_;
    pending_scan_ = -1;
    return true;
  }
  if (keys_.empty()) return false;
  const QueuedKey k = keys_.front();
  keys_.pop_front();
  last_local_ = k.local;
  taken_mark_ = arrivals_;
  if (k.key.extended()) {
    pending_scan_ = k.key.scan;
    pending_scan_local_ = k.local;
    *ch = 0;
  } else {
    *ch = static_cast<char>(k.key.ch);
  }
  return true;
}

void KeyQueue::DropArrivedSinceTaken() {
  if (last_local_) {
    DropArrivedAfter(taken_mark_, nullptr);
  } else {
    DropArrivedAfter(taken_mark_, [](const QueuedKey& k) { return k.local; });
  }
}

void KeyQueue::DropOldestRemote() {
  for (auto it = keys_.begin(); it != keys_.end(); ++it) {
    if (!it->local) {
      keys_.erase(it);
      return;
    }
  }
}

void KeyQueue::DropArrivedAfter(uint64_t mark, const KeyTest& keep) {
  auto dropped = [&](const QueuedKey& k) { return k.arrival > mark && !(keep && keep(k)); };
  std::erase_if(keys_, dropped);
  std::erase_if(intake_, dropped);
}

KeyQueue::HookScope::HookScope(KeyQueue& q, KeyTest runs_later)
    : q_(q),
      runs_later_(std::move(runs_later)),
      waiting_(std::move(q.keys_)),
      pending_scan_(q.pending_scan_),
      pending_local_(q.pending_scan_local_),
      last_local_(q.last_local_),
      taken_mark_(q.taken_mark_) {
  q_.keys_.clear();
  q_.in_hook_ = true;
  q_.pending_scan_ = -1;
  q_.taken_mark_ = q_.arrivals_;
}

KeyQueue::HookScope::~HookScope() {
  q_.in_hook_ = false;
  q_.DropArrivedAfter(q_.taken_mark_, runs_later_);
  q_.pending_scan_ = pending_scan_;
  q_.pending_scan_local_ = pending_local_;
  q_.last_local_ = last_local_;
  q_.taken_mark_ = taken_mark_;
  // What the hook left unread goes back in front of the intake: a hot key
  // among it was only held back while this hook ran, and runs now instead
  // of reaching the door as two plain keys.
  q_.intake_.insert(q_.intake_.begin(), q_.keys_.begin(), q_.keys_.end());
  q_.keys_ = std::move(waiting_);
}

}  // namespace kit
