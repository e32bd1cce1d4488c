#include "door/bbs/system_log.h"

#include <cstdio>

#include "platform/files.h"

namespace kit {

std::string SystemLogLine(const platform::LocalTime& t, int node, std::string_view text) {
  char head[48];
  std::snprintf(head, sizeof head, "%02d:%02d:%02d [%d] ", t.hour, t.minute, t.second, node);
  std::string line = head;
  // A line end inside the text would start a line without the prefix.
  for (char c : text) line += (c == '\r' || c == '\n') ? ' ' : c;
  line += "\r\n";
  return line;
}

void AppendSystemLog(const std::string& path, const platform::LocalTime& t, int node,
                     std::string_view text) {
  platform::AppendLocked(path, SystemLogLine(t, node, text), platform::kPrivateFileMode);
}

}  // namespace kit
