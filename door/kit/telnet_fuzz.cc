// Random bytes from a caller on a telnet socket, in pieces of random size,
// through the endpoint the door uses: IAC sequences are taken out, CR LF and
// CR NUL fold into one CR whatever the split, and nothing hangs.
// Seeds: testing/fuzz_seeds/telnet_*.bin
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/kit/fd_endpoint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  auto line = kit::MakeTelnetEndpoint(sv[0], platform::Charset::kCp437, /*owns=*/true);
  const uint8_t step = data[0];  // piece sizes come from the input itself
  std::string in(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string got;
  bool closed = false;
  for (size_t pos = 0, i = 0; pos < in.size(); ++i) {
    const size_t n = std::min<size_t>(in.size() - pos, 1 + ((step + i * 7) % 23));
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
  for (size_t i = 0; i + 1 < got.size(); ++i) {
    if (got[i] == '\r' && (got[i + 1] == '\n' || got[i + 1] == '\0')) abort();
  }
  if (got.size() > in.size()) abort();  // decoding only ever takes bytes away
  return 0;
}
