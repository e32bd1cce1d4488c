// TemplateRecord: one layout of the chat screen as TEMPLATE.CTL stores it.
//
// TEMPLATE.CTL is a sequence of 49-byte records, no header, nothing between
// or after them. Integers are 16-bit signed little-endian:
//   0 Number   2 SysopMinX  4 SysopMaxX  6 SysopMinY  8 SysopMaxY
//  10 UserMinX 12 UserMaxX 14 UserMinY 16 UserMaxY 18 Background
//  20 ColorUpper 22 ColorLower 24 ColorDigits 26 ColorOther
//  28 SysopNameX 30 SysopNameY 32 UserNameX 34 UserNameY
//  36 AnsiFile: a length byte (0-12) and 12 character bytes.
// Bytes behind the name's length mean nothing; readers ignore them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common {

inline constexpr size_t kTemplateRecordSize = 49;
inline constexpr size_t kAnsiFileMax = 12;
// What a reader takes from TEMPLATE.CTL at most: the records are placed by
// their numbers (1-250), so anything past a few thousand only repeats them.
inline constexpr size_t kMaxTemplateFileBytes = 4096 * kTemplateRecordSize;

struct TemplateRecord {
  int16_t Number = 0;
  int16_t SysopMinX = 0, SysopMaxX = 0, SysopMinY = 0, SysopMaxY = 0;
  int16_t UserMinX = 0, UserMaxX = 0, UserMinY = 0, UserMaxY = 0;
  int16_t Background = 0;
  int16_t ColorUpper = 0, ColorLower = 0, ColorDigits = 0, ColorOther = 0;
  int16_t SysopNameX = 0, SysopNameY = 0, UserNameX = 0, UserNameY = 0;
  std::string AnsiFile;  // at most 12 characters
  // The 12 name bytes as read, so a rewrite keeps what stood behind the name.
  std::array<uint8_t, kAnsiFileMax> ansi_bytes{};

  bool operator==(const TemplateRecord&) const = default;
};

// Decodes one record from exactly kTemplateRecordSize bytes. A stored length
// above 12 is cut to 12.
TemplateRecord DecodeTemplateRecord(std::string_view bytes);
// Encodes one record as kTemplateRecordSize bytes, field by field.
std::string EncodeTemplateRecord(const TemplateRecord& record);
// A template file's bytes: the records one after the other, in the order
// given (the reader places each by its number).
std::string EncodeTemplateRecords(const std::vector<TemplateRecord>& records);

}  // namespace common
