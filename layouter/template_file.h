// The editor's table of templates 1 to 50 and the TEMPLATE.CTL it is read
// from and written back to.
//
// TEMPLATE.CTL is a sequence of 49-byte records (common/template_record.h);
// each record belongs to the slot its Number names. The editor reads any such
// file and always writes exactly 50 records, numbered 1 to 50 in order.
#pragma once

#include <array>
#include <string>

#include "common/template_record.h"

namespace layouter {

inline constexpr int kEditorTemplates = 50;
inline constexpr char kTemplateFileName[] = "TEMPLATE.CTL";

// Entries 1 to 50 (index 0 unused); Number is set only when written.
struct EditorTable {
  std::array<common::TemplateRecord, kEditorTemplates + 1> entries{};

  common::TemplateRecord& operator[](int number) { return entries.at(static_cast<size_t>(number)); }
  const common::TemplateRecord& operator[](int number) const {
    return entries.at(static_cast<size_t>(number));
  }
};

// The path of TEMPLATE.CTL in `dir` (empty: the current directory), found
// whatever the case of its name on disk.
std::string TemplateFilePath(const std::string& dir);

// Reads the file into `table`: each record into the entry of its Number (a
// later record of the same number wins), values unchanged. Records numbered
// outside 1 to 50 are skipped, and a fragment shorter than a record at the
// end is ignored. Throws platform::IoError when the file cannot be opened or
// read.
void ReadTemplateFile(const std::string& path, EditorTable& table);

// The 50 records of the table, 2,450 bytes.
std::string EncodeTemplateFile(const EditorTable& table);

// Replaces the file with the 50 records atomically: a failure (full disk,
// crash) leaves the old file as it was. Throws platform::IoError.
void WriteTemplateFile(const std::string& path, const EditorTable& table);

}  // namespace layouter
