// The kit's keys on their way to the door.
//
// Keys travel in two steps. What a side sends is decoded into the intake in
// arrival order; ProcessIntake() then takes keys one at a time, lets the
// caller run a sysop's hot key at the moment it comes up (the keys behind it
// are still in the intake, so the hook reads them in order) and queues every
// other key for the door. An extended key reaches the door as 0, then its
// scan code.
//
// Keys are numbered as they arrive. When the door takes a key it has begun
// handling it: every key that had arrived by then is the door's to handle in
// order; what arrives while the key is handled (a picture, a replacement, a
// hot key) may be dropped unseen (DropArrivedSinceTaken). That drop is per
// side: what the caller typed never costs the sysop a key. After a caller's
// key only the caller's later keys go; after a sysop's key both sides' do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "platform/keys.h"

namespace kit {

// Keys beyond this many waiting are dropped, as a full keyboard buffer does;
// a pasted megabyte must not grow memory without end. A sysop's key that
// finds the queue full takes the place of the oldest key of the caller's.
inline constexpr size_t kMaxQueuedKeys = 4096;

struct QueuedKey {
  platform::Key key;
  bool local = false;
  uint64_t arrival = 0;  // 1 for the first key that arrived, then up
};

class KeyQueue {
 public:
  // A key decoded from a side, in arrival order.
  void Arrive(platform::Key key, bool local) { intake_.push_back({key, local, ++arrivals_}); }
  // A key whose bytes came earlier, when `arrivals()` was `as_of`, and that
  // only now is known to be whole (a lone Esc, once its timer ran out).
  void ArriveAsOf(platform::Key key, bool local, uint64_t as_of) {
    intake_.push_back({key, local, as_of});
  }
  // How many keys have arrived so far.
  uint64_t arrivals() const { return arrivals_; }

  // Moves the intake into the door's queue. `hot(key)` is asked about each
  // key first and returns true when it took the key (a hot key ran).
  template <class HotKey>
  void ProcessIntake(HotKey&& hot) {
    while (!intake_.empty()) {
      const QueuedKey k = intake_.front();
      intake_.pop_front();
      if (hot(k)) continue;
      if (keys_.size() >= kMaxQueuedKeys && k.local) DropOldestRemote();
      if (keys_.size() < kMaxQueuedKeys) keys_.push_back(k);
    }
  }

  // The door's next key without waiting, the second half of an extended key
  // first; false when none.
  bool Take(char* ch);
  // True when a key of the sysop's that arrived after `arrivals()` was
  // `mark` waits for the door.
  bool LocalArrivedAfter(uint64_t mark) const {
    for (const QueuedKey& k : keys_) {
      if (k.local && k.arrival > mark) return true;
    }
    return false;
  }
  // The side of the key the door took last.
  bool last_local() const { return last_local_; }
  // Drops the keys that arrived after the door took its last key; those that
  // had arrived by then stay, in order. The second half of an extended key
  // the door has begun to read is part of that key: it stays too.
  // After a caller's key the sysop's keys stay.
  void DropArrivedSinceTaken();

  // What happens to the keys in front of the one taken.
  enum class Before { kKeep, kDrop };
  // Takes the first waiting key for which `match` is true and hands it to
  // the door (it becomes the last key); nullopt when none matches, and with
  // kDrop every key looked at is gone.
  template <class Match>
  std::optional<QueuedKey> TakeFirst(Match&& match, Before before) {
    for (auto it = keys_.begin(); it != keys_.end(); ++it) {
      if (!match(*it)) continue;
      const QueuedKey k = *it;
      if (before == Before::kDrop)
        keys_.erase(keys_.begin(), it + 1);
      else
        keys_.erase(it);
      last_local_ = k.local;
      taken_mark_ = arrivals_;
      return k;
    }
    if (before == Before::kDrop) keys_.clear();
    return std::nullopt;
  }

  bool in_hook() const { return in_hook_; }

  using KeyTest = std::function<bool(const QueuedKey&)>;

  // While a hook runs it reads the keys typed after its own key: the keys
  // the door has not read yet wait aside, with the half of an extended key
  // the door has begun and the side of its last key, and come back in front
  // when the hook ends. The hook's key counts as taken when the hook
  // starts: of what it leaves unread, the keys that arrived with its key
  // stay and those that arrived while it ran are dropped, except the ones
  // `runs_later` picks (hot keys, held back while this hook ran).
  class HookScope {
   public:
    explicit HookScope(KeyQueue& q, KeyTest runs_later = nullptr);
    ~HookScope();
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

   private:
    KeyQueue& q_;
    KeyTest runs_later_;
    std::deque<QueuedKey> waiting_;
    int pending_scan_;
    bool pending_local_;
    bool last_local_;
    uint64_t taken_mark_;
  };

 private:
  void DropArrivedAfter(uint64_t mark, const KeyTest& keep);
  void DropOldestRemote();

  std::deque<QueuedKey> intake_;
  std::deque<QueuedKey> keys_;
  uint64_t arrivals_ = 0;
  uint64_t taken_mark_ = 0;  // the keys that had arrived when the door took its last key
  int pending_scan_ = -1;    // the scan code still to deliver after a 0
  bool pending_scan_local_ = false;
  bool last_local_ = false;
  bool in_hook_ = false;
};

}  // namespace kit
