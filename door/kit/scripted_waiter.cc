#include "door/kit/scripted_waiter.h"

namespace kit {

ScriptedEndpoint* ScriptedWaiter::Scripted(const Side* side) const {
  if (side == nullptr) return nullptr;
  // Compared by address: the endpoints the kit was given are these.
  const Endpoint* ep = &side->endpoint();
  if (local_ != nullptr && ep == local_) return local_;
  if (remote_ != nullptr && ep == remote_) return remote_;
  return nullptr;
}

Waiter::Result ScriptedWaiter::Wait(const std::vector<Side*>& sides, int64_t wait_ms,
                                    int64_t door_ms, const ReadSide& read) {
  Side* local = nullptr;
  Side* remote = nullptr;
  bool esc_waiting = false;
  for (Side* side : sides) {
    (side->local() ? local : remote) = side;
    esc_waiting |= side->esc_deadline() >= 0;
  }
  // A look lets no time pass and brings no chunk.
  if (door_ms != 0) {
    // A chunk boundary is a pause longer than the Esc timer, so a pending
    // Esc is settled before the next chunk comes.
    auto& chunks = script_->chunks();
    bool held_input = false;  // delivered, and not read yet for the input rate
    for (Side* side : sides)
      if (ScriptedEndpoint* ep = Scripted(side); ep != nullptr && ep->HasInput()) held_input = true;
    if (esc_waiting || chunks.empty()) {
      if (!esc_waiting && !held_input && door_ms < 0) {
        // The script is used up and the door would wait for ever: the caller
        // hangs up (the console, when there is no caller).
        ScriptedEndpoint* ep = Scripted(remote != nullptr ? remote : local);
        if (ep == nullptr) return Result::kNothingToWaitFor;
        ep->HangUp();
      } else if (wait_ms > 0) {
        clock_.SleepMs(wait_ms);
      }
    } else {
      TestScript::Chunk& c = chunks.front();
      if (wait_ms >= 0 && c.after_ms > wait_ms) {
        clock_.SleepMs(wait_ms);
        c.after_ms -= wait_ms;
      } else {
        if (c.after_ms > 0) clock_.SleepMs(c.after_ms);
        if (script_->before_chunk) script_->before_chunk();
        if (ScriptedEndpoint* ep = Scripted(c.local ? local : remote)) ep->Deliver(c.bytes);
        chunks.pop_front();
      }
    }
  }
  for (Side* side : sides)
    if (ScriptedEndpoint* ep = Scripted(side); ep != nullptr && ep->HasInput()) read(*side);
  return Result::kDone;
}

}  // namespace kit
