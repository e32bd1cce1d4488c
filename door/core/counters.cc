#include "door/core/counters.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "door/core/log_lines.h"
#include "door/core/text_util.h"
#include "platform/decimal.h"
#include "platform/dosfs.h"
#include "platform/files.h"
#include "platform/read_file.h"
#include "platform/unique_fd.h"

namespace door {
namespace {

// Only the first 20 characters of a line count.
constexpr size_t kCounterChars = 20;
// Three numbers; whatever a larger file holds past them is never looked at.
constexpr uint64_t kMaxCountersBytes = 64 * 1024;

struct Totals {
  int32_t lines = 0, chars = 0, chats = 0;
};

Totals ReadTotals(platform::LineReader& reader) {
  Totals totals;
  for (int32_t* total : {&totals.lines, &totals.chars, &totals.chats}) {
    std::string line;
    if (!reader.ReadLine(line, kCounterChars)) line.clear();
    *total = platform::StrToIntOrZero(line);
  }
  return totals;
}

// A total that would pass the 32-bit range stays at its end instead of
// turning negative.
int32_t Add(int32_t total, int32_t run) {
  const int64_t sum = int64_t{total} + run;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Creates the file when it is missing. An existing file is never truncated:
// another node may have just written its totals.
// O_NONBLOCK: a FIFO in its place must not stop the door; it is refused when
// read.
void CreateIfMissing(const std::string& path) {
  const platform::UniqueFd fd(platform::OpenCreating(
      path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, platform::kPrivateFileMode));
  if (!fd.valid() && errno == ENXIO) platform::ThrowIoError(path, platform::kNotRegularFile, true);
  if (!fd.valid()) platform::ThrowIoError(path, errno, true);
}

}  // namespace

void ReadCounters(DoorState& state) {
  const std::string path = platform::ResolveDosPath(state.config.STATFILE);
  // What a door killed mid-save left beside the file.
  platform::RemoveStaleTemporaries(path);
  platform::LineReader reader;
  if (!reader.Open(path, nullptr, kMaxCountersBytes)) {
    CreateIfMissing(path);
    int error = 0;
    if (!reader.Open(path, &error, kMaxCountersBytes)) {
      throw platform::IoError(error, path, "cannot be opened for reading");
    }
    state.kit.DoorSystemLog(std::string(kLogPrefix) + "Die Statistikdatei konnte nicht gefunden");
    state.kit.DoorSystemLog(std::string(kLogPrefix) + "werden ! Datei wurde neu erstellt !");
  }
  const Totals totals = ReadTotals(reader);
  reader.Close();
  state.counters.TotalLines = totals.lines;
  state.counters.TotalChars = totals.chars;
  state.counters.TotalChats = totals.chats;
}

void WriteCounters(DoorState& state) {
  const std::string path = platform::ResolveDosPath(state.config.STATFILE);
  // Another node may have ended since this run read the totals: count on
  // from what the file holds now, while no one else can write it.
  platform::FileLock lock(path, /*create=*/false);
  platform::LineReader reader;
  reader.Attach(lock.fd(), path);
  const Totals now = ReadTotals(reader);
  reader.Close();
  const ChatCounters& c = state.counters;
  const std::string contents = IntToStr(Add(now.lines, c.RunLines)) + "\r\n" +
                               IntToStr(Add(now.chars, c.RunChars)) + "\r\n" +
                               IntToStr(Add(now.chats, c.RunChats)) + "\r\n";
  platform::ReplaceFile(path, contents, platform::kPrivateFileMode);
}

}  // namespace door
