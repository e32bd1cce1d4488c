// The wait of a kit on scripted sides: the script stands for the passing
// time and the lines (see test_endpoint.h for its timing rules).
#pragma once

#include <memory>

#include "door/kit/scripted_endpoint.h"
#include "door/kit/test_endpoint.h"
#include "door/kit/waiter.h"

namespace kit {

class ScriptedWaiter : public Waiter {
 public:
  // `local` and `remote` are the kit's endpoints (either may be null); the
  // clock is the kit's fake one.
  ScriptedWaiter(std::shared_ptr<TestScript> script, platform::Clock& clock,
                 ScriptedEndpoint* local, ScriptedEndpoint* remote)
      : script_(std::move(script)), clock_(clock), local_(local), remote_(remote) {}

  Result Wait(const std::vector<Side*>& sides, int64_t wait_ms, int64_t door_ms,
              const ReadSide& read) override;
  // Scripted runs have no descriptors: what is watched never becomes ready.
  void Watch(int, std::function<void()>) override {}
  void Unwatch(int) override {}

 private:
  // The scripted endpoint of `side`, or null.
  ScriptedEndpoint* Scripted(const Side* side) const;

  std::shared_ptr<TestScript> script_;
  platform::Clock& clock_;
  ScriptedEndpoint* local_;
  ScriptedEndpoint* remote_;
};

}  // namespace kit
