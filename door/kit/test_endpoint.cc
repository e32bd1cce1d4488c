/*
 * Builds the scripted door that tests run against. Calls on the script append chunks to a queue,
 * and TestDoor's constructor hands that queue, the clock and the endpoints to a waiter, then moves
 * endpoints and waiter into the DoorKit. Output is read back through strings shared with the
 * endpoints.
 */
#include "door/kit/test_endpoint.h"

#include "door/bbs/tone_sink.h"
#include "door/kit/scripted_endpoint.h"
#include "door/kit/scripted_waiter.h"

namespace kit {

TestScript& TestScript::Local(std::string bytes, int64_t after_ms) {
  chunks_.push_back({true, std::move(bytes), after_ms});
  return *this;
}

TestScript& TestScript::Remote(std::string bytes, int64_t after_ms) {
  chunks_.push_back({false, std::move(bytes), after_ms});
  return *this;
}

// Each byte becomes a chunk of its own with no delay: "ab" queues "a", then "b".
TestScript& TestScript::LocalKeys(std::string_view bytes) {
  for (char c : bytes) Local(std::string(1, c));
  return *this;
}

TestScript& TestScript::RemoteKeys(std::string_view bytes) {
  for (char c : bytes) Remote(std::string(1, c));
  return *this;
}

bool TestScript::Done() const { return chunks_.empty(); }

TestDoor::TestDoor(KitOptions options, bool remote, platform::LocalTime start,
                   platform::Charset local_charset, platform::Charset remote_charset)
    : script(std::make_shared<TestScript>()),
      clock(start),
      tones(std::make_shared<RecordingToneSink>()),
      local_out_(std::make_shared<std::string>()),
      remote_out_(std::make_shared<std::string>()) {
  auto local_ep = std::make_unique<ScriptedEndpoint>(local_out_, local_charset);
  // The kit takes the endpoint over below, so a plain pointer is kept for SetConsoleRows().
  local_endpoint_ = local_ep.get();
  std::unique_ptr<ScriptedEndpoint> remote_ep;
  if (remote) remote_ep = std::make_unique<ScriptedEndpoint>(remote_out_, remote_charset);
  remote_endpoint_ = remote_ep.get();
  // Made before the endpoints are moved into the kit, as get() would return null afterwards. In
  // local mode the remote pointer is null here already.
  auto waiter = std::make_unique<ScriptedWaiter>(script, clock, local_ep.get(), remote_ep.get());
  kit = std::make_unique<DoorKit>(std::move(options), std::move(local_ep), std::move(remote_ep),
                                  clock, std::move(waiter));
  kit->SetToneSink(tones);
}

TestDoor::~TestDoor() = default;

const std::string& TestDoor::local_output() const { return *local_out_; }
const std::string& TestDoor::remote_output() const { return *remote_out_; }

void TestDoor::SetConsoleRows(int rows) { local_endpoint_->SetRows(rows); }

void TestDoor::SetCallerSize(int cols, int rows) {
  if (remote_endpoint_) remote_endpoint_->SetSize(cols, rows);
}

}  // namespace kit
