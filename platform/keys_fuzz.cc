// Random terminal input, split at random points, with the Esc timer running
// out at random: the decoder never crashes, never holds input back without
// bound, and splitting input alone never changes the keys.
// Seeds: testing/fuzz_seeds/telnet_*.bin testing/fuzz_seeds/keys_*.bin
// Dictionary: testing/fuzz_dicts/keys.dict
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const platform::Charset charset =
      data[0] & 1 ? platform::Charset::kUtf8 : platform::Charset::kCp437;
  const uint8_t* cuts = data + 1;  // split points come from the input itself
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<platform::Key> whole;
  {
    platform::KeyDecoder d(charset);
    d.Feed(bytes, whole);
    d.Expire(whole);
    if (d.Pending()) __builtin_trap();
  }

  std::vector<platform::Key> split;
  std::vector<platform::Key> timed;
  platform::KeyDecoder d(charset);
  platform::KeyDecoder t(charset);
  size_t pos = 0, i = 0;
  while (pos < bytes.size()) {
    size_t n = 1 + cuts[i++ % (size - 1)] % 17;
    std::string_view chunk = bytes.substr(pos, n);
    d.Feed(chunk, split);
    t.Feed(chunk, timed);
    if (cuts[i % (size - 1)] & 0x80) t.Expire(timed);
    pos += chunk.size();
  }
  d.Expire(split);
  t.Expire(timed);
  if (split != whole) __builtin_trap();
  // Every key takes at least one byte.
  if (timed.size() > bytes.size() || whole.size() > bytes.size()) __builtin_trap();
  if (charset == platform::Charset::kUtf8) {
    // Bytes beyond ASCII never become controls or Esc: count the keys below
    // the space that plain ASCII bytes can give and compare.
    size_t controls_in = 0, controls_out = 0;
    for (char c : bytes) controls_in += static_cast<uint8_t>(c) < 0x20 || c == 0x7F;
    for (const platform::Key& k : whole) controls_out += !k.extended() && k.ch < 0x20;
    if (controls_out > controls_in) __builtin_trap();
  }
  return 0;
}
