/*
 * Moves the template table between memory and disk. Reading loads the file's bytes, cuts them into
 * fixed-size records and files each under its own Number. Writing first encodes slots 1 to 50 into
 * one string and then hands it to the file replacement in a single call.
 */
#include "layouter/template_file.h"

#include "platform/dosfs.h"
#include "platform/files.h"
#include "platform/read_file.h"

namespace layouter {
namespace {

// The whole file; it is small (50 records is 2,450 bytes). Records past the
// cap could only repeat numbers already placed, so a larger file is cut.
std::string ReadAll(const std::string& path) {
  platform::SmallFile file = platform::ReadSmallFile(path, common::kMaxTemplateFileBytes);
  if (!file.ok) platform::ThrowIoError(path, file.error);
  return std::move(file.bytes);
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
    // The range check must come before the indexing: entries.at() throws for -1 or 51, and 0 would
    // fill the unused entry. The record is already off rest, so skipping it still advances the
    // loop.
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
