/*
 * Converts template records between their stored bytes and TemplateRecord. Decoding and encoding
 * both walk the integers through ForEachField, so the field order stands in one place and the two
 * directions agree; the name block behind the integers is handled by hand. The decoder checks no
 * size, so its caller must pass a whole record.
 */
#include "common/template_record.h"

#include <algorithm>

namespace common {
namespace {

int16_t GetInt16(std::string_view bytes, size_t offset) {
  // Through uint8_t first, since a signed char would spread its sign over the high byte. FC FF
  // gives 0xFFFC, which is -4.
  auto lo = static_cast<uint8_t>(bytes[offset]);
  auto hi = static_cast<uint8_t>(bytes[offset + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}

void PutInt16(std::string& out, int16_t value) {
  auto v = static_cast<uint16_t>(value);
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

// The integer fields in file order, behind Number.
template <typename Record, typename F>
void ForEachField(Record& r, F&& f) {
  // The 18 fields of two bytes end at 36, which must stay equal to kAnsiFileOffset.
  f(r.Number);
  f(r.SysopMinX), f(r.SysopMaxX), f(r.SysopMinY), f(r.SysopMaxY);
  f(r.UserMinX), f(r.UserMaxX), f(r.UserMinY), f(r.UserMaxY);
  f(r.Background);
  f(r.ColorUpper), f(r.ColorLower), f(r.ColorDigits), f(r.ColorOther);
  f(r.SysopNameX), f(r.SysopNameY), f(r.UserNameX), f(r.UserNameY);
}

constexpr size_t kAnsiFileOffset = 36;

}  // namespace

TemplateRecord DecodeTemplateRecord(std::string_view bytes) {
  TemplateRecord r;
  size_t offset = 0;
  ForEachField(r, [&](int16_t& field) {
    field = GetInt16(bytes, offset);
    offset += 2;
  });
  size_t length = std::min<size_t>(static_cast<uint8_t>(bytes[kAnsiFileOffset]), kAnsiFileMax);
  for (size_t i = 0; i < kAnsiFileMax; ++i) {
    r.ansi_bytes[i] = static_cast<uint8_t>(bytes[kAnsiFileOffset + 1 + i]);
  }
  r.AnsiFile.assign(bytes.substr(kAnsiFileOffset + 1, length));
  return r;
}

std::string EncodeTemplateRecord(const TemplateRecord& record) {
  std::string out;
  out.reserve(kTemplateRecordSize);
  ForEachField(record, [&](const int16_t& field) { PutInt16(out, field); });
  std::string_view name = record.AnsiFile;
  // Cut before the length byte is written: the copy below would otherwise run past the 12-byte
  // array.
  if (name.size() > kAnsiFileMax) name = name.substr(0, kAnsiFileMax);
  out.push_back(static_cast<char>(name.size()));
  std::array<uint8_t, kAnsiFileMax> bytes = record.ansi_bytes;
  std::copy(name.begin(), name.end(), bytes.begin());
  out.append(bytes.begin(), bytes.end());
  return out;
}

std::string EncodeTemplateRecords(const std::vector<TemplateRecord>& records) {
  std::string out;
  out.reserve(records.size() * kTemplateRecordSize);
  for (const TemplateRecord& record : records) out += EncodeTemplateRecord(record);
  return out;
}

}  // namespace common
