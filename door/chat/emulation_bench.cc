// Bytes on the caller's line for the same chat in ANSI, AVATAR and plain
// text: per key of each side (what the caller's terminal is sent while the
// door handles that key) and for the chat screen's picture.
#include <cstdio>
#include <string>
#include <vector>

#include "door/chat/bench_conversation.h"
#include "door/chat/chat_test_rig.h"
#include "testing/sample_pictures.h"

namespace {

using testing_support::ChatRig;

struct Figures {
  size_t screen = 0;
  size_t caller_keys = 0, caller_bytes = 0;
  size_t sysop_keys = 0, sysop_bytes = 0;
};

// `emulation` as RADU.INI names it; the chat picture is the sample CHAT1.ANS.
Figures Measure(const char* emulation) {
  door::TemplateEntry t = testing_support::TwoWindows();
  t.AnsiFile = "CHAT1.ANS";
  ChatRig rig(t, platform::Charset::kCp437);
  rig.home.Write("RADU.INI",
                 std::string("[caller]\ncharset = cp437\nemulation = ") + emulation + "\n");
  for (const auto& [name, bytes] : testing_support::SamplePictures())
    if (name.find("CHAT1.ANS") != std::string::npos) rig.home.Write("CHAT1.ANS", bytes);
  rig.state.kit.DoorOpen();
  door::DrawChatScreen(rig.state);
  rig.state.kit.DoorDelay(10);
  Figures f;
  f.screen = rig.door.remote_output().size();

  const std::vector<std::string> lines = chat::BenchConversation();
  std::vector<bool> by_sysop;
  for (int round = 0; round < 20; ++round) {
    for (size_t i = 0; i < lines.size(); ++i) {
      const bool sysop = i % 2 == 0;
      std::string typed = lines[i];
      if ((i + round) % 3 == 0) typed.insert(typed.size() / 2, "xy\b\b");
      for (const char c : typed + "\r") {
        by_sysop.push_back(sysop);
        // A key at a time, as people type: each arrives on its own.
        sysop ? rig.door.script->Local(std::string(1, c), 50)
              : rig.door.script->Remote(std::string(1, c), 50);
      }
    }
  }
  size_t at = f.screen, next = 0;
  rig.door.script->before_chunk = [&] {
    const size_t sent = rig.door.remote_output().size() - at;
    at = rig.door.remote_output().size();
    if (next > 0 && next <= by_sysop.size()) {
      if (by_sysop[next - 1]) {
        ++f.sysop_keys, f.sysop_bytes += sent;
      } else {
        ++f.caller_keys, f.caller_bytes += sent;
      }
    }
    ++next;
  };
  rig.Chat();
  return f;
}

double Per(size_t bytes, size_t keys) { return keys ? static_cast<double>(bytes) / keys : 0; }

}  // namespace

int main() {
  const Figures ansi = Measure("ansi"), avatar = Measure("avatar"), plain = Measure("ascii");
  std::printf("Bytes on the caller's line, one chat (CP437) in each emulation\n");
  std::printf("  %-34s %8s %8s %8s %12s\n", "", "ANSI", "AVATAR", "plain", "AVATAR/ANSI");
  auto row = [](const char* what, double a, double b, double c) {
    std::printf("  %-34s %8.2f %8.2f %8.2f %12.2f\n", what, a, b, c, a > 0 ? b / a : 0);
  };
  row("per caller's key", Per(ansi.caller_bytes, ansi.caller_keys),
      Per(avatar.caller_bytes, avatar.caller_keys), Per(plain.caller_bytes, plain.caller_keys));
  row("per sysop's key", Per(ansi.sysop_bytes, ansi.sysop_keys),
      Per(avatar.sysop_bytes, avatar.sysop_keys), Per(plain.sysop_bytes, plain.sysop_keys));
  row("per key, both sides",
      Per(ansi.caller_bytes + ansi.sysop_bytes, ansi.caller_keys + ansi.sysop_keys),
      Per(avatar.caller_bytes + avatar.sysop_bytes, avatar.caller_keys + avatar.sysop_keys),
      Per(plain.caller_bytes + plain.sysop_bytes, plain.caller_keys + plain.sysop_keys));
  row("chat screen (CHAT1.ANS)", static_cast<double>(ansi.screen),
      static_cast<double>(avatar.screen), static_cast<double>(plain.screen));
  return 0;
}
