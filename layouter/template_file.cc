#include "layouter/template_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dosfs.h"
#include "platform/files.h"

namespace layouter {
namespace {

// The whole file; it is small (50 records is 2,450 bytes), but a larger one
// made by other means is read the same way.
std::string ReadAll(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) platform::ThrowIoError(path, errno);
  std::string bytes;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      platform::ThrowIoError(path, err);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::string TemplateFilePath(const std::string& dir) {
  return platform::DosPathIn(dir, kTemplateFileName);
}

void ReadTemplateFile(const std::string& path, EditorTable& table) {
  std::string bytes = ReadAll(path);
  std::string_view rest = bytes;
  while (rest.size() >= common::kTemplateRecordSize) {
    common::TemplateRecord record =
        common::DecodeTemplateRecord(rest.substr(0, common::kTemplateRecordSize));
    rest.remove_prefix(common::kTemplateRecordSize);
    if (record.Number < 1 || record.Number > kEditorTemplates) continue;
    table[record.Number] = record;
  }
}

std::string EncodeTemplateFile(const EditorTable& table) {
  std::string out;
  out.reserve(kEditorTemplates * common::kTemplateRecordSize);
  for (int number = 1; number <= kEditorTemplates; ++number) {
    common::TemplateRecord record = table[number];
    record.Number = static_cast<int16_t>(number);
    out += common::EncodeTemplateRecord(record);
  }
  return out;
}

void WriteTemplateFile(const std::string& path, const EditorTable& table) {
  platform::ReplaceFile(path, EncodeTemplateFile(table));
}

}  // namespace layouter
