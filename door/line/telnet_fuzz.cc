// Random bytes from a caller on a telnet socket through the endpoint the
// door uses (IAC sequences taken out, CR LF and CR NUL folded into one CR):
// what the door gets never depends on how the line split the bytes, never
// holds more than came in, and nothing hangs.
// Seeds: testing/fuzz_seeds/telnet_*.bin
// Dictionary: testing/fuzz_dicts/telnet.dict
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/line/fd_endpoint.h"

namespace {

// The door's input for `in` arriving in pieces of the sizes `step` picks
// (0: all at once).
std::string Decode(const std::string& in, uint8_t step) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) abort();
  auto line = kit::MakeTelnetEndpoint(platform::UniqueFd(sv[0]), platform::Charset::kCp437);
  std::string got;
  bool closed = false;
  for (size_t pos = 0, i = 0; pos < in.size(); ++i) {
    const size_t n =
        step == 0 ? in.size() : std::min<size_t>(in.size() - pos, 1 + ((step + i * 7) % 23));
    if (write(sv[1], in.data() + pos, n) != static_cast<ssize_t>(n)) abort();
    pos += n;
    got += line->Read(&closed);
    if (closed) abort();
    // What the door answered (option replies) must not fill the socket.
    char sink[4096];
    while (recv(sv[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
  }
  shutdown(sv[1], SHUT_WR);
  for (int i = 0; i < 4 && !closed; ++i) got += line->Read(&closed);
  close(sv[1]);
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;  // one read takes the whole input
  const std::string in(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string whole = Decode(in, 0);
  if (whole.size() > in.size()) abort();
  if (Decode(in, static_cast<uint8_t>(data[0] | 1)) != whole) abort();
  return 0;
}
