// Random bytes as a DOS text file: NextLine and the LineReader (on a real
// file and on a pipe) never crash or loop, keep every line within its cut,
// and agree with each other line for line (NextLine on the text after its
// byte order mark, which the reader steps over by itself).
// Seeds: examples/*.CFG examples/RADU.INI examples/DOOR32.SYS testing/fuzz_seeds/CHAT.LOG
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/dosfs.h"
#include "platform/text_encoding.h"

namespace {

std::vector<std::string> Split(std::string_view text, size_t max) {
  std::vector<std::string> lines;
  std::string line;
  size_t guard = text.size() + 2;
  while (platform::NextLine(text, line, max)) {
    if (line.size() > max || line.find('\n') != std::string::npos ||
        line.find('\x1A') != std::string::npos || --guard == 0) {
      __builtin_trap();
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> ReadAll(platform::LineReader& reader, size_t max) {
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(line, max)) lines.push_back(line);
  return lines;
}

// A fresh file per input, removed as soon as it is open, so that nothing
// stays behind however the run ends.
void OpenTempFileWith(std::string_view text, platform::LineReader& reader) {
  char path[] = "/tmp/line_reader_fuzz.XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) abort();
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  bool opened = written && reader.Open(path);
  unlink(path);
  if (!opened) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t max = data[0] == 0 ? 255 : data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string_view body = text;
  platform::SkipUtf8Bom(body);
  const std::vector<std::string> expected = Split(body, max);

  {
    platform::LineReader reader;
    OpenTempFileWith(text, reader);
    if (ReadAll(reader, max) != expected) __builtin_trap();
  }
  {
    // Through a pipe, written in pieces by another thread: reads end in the
    // middle of lines and line ends.
    int fds[2];
    if (pipe(fds) != 0) abort();
    std::thread writer([&] {
      size_t pos = 0;
      size_t step = 1 + (size % 7);
      while (pos < text.size()) {
        size_t n = std::min(step, text.size() - pos);
        if (write(fds[1], text.data() + pos, n) != static_cast<ssize_t>(n)) break;
        pos += n;
      }
      close(fds[1]);
    });
    platform::LineReader reader;
    reader.Attach(fds[0], "pipe");
    std::vector<std::string> got = ReadAll(reader, max);
    // After a Ctrl-Z the reader stops reading; drain so the writer ends.
    char buf[4096];
    while (read(fds[0], buf, sizeof buf) > 0) {
    }
    writer.join();
    close(fds[0]);
    if (got != expected) __builtin_trap();
  }
  return 0;
}
