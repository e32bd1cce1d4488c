#include "platform/text_encoding.h"

#include <cstdint>

namespace platform {
namespace {

// The length of the well-formed UTF-8 sequence at text[at] (a byte above
// 127), or 0 when it is none: no overlong forms, no surrogates, nothing
// beyond U+10FFFF.
size_t Utf8SequenceAt(std::string_view text, size_t at) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
  const uint8_t lead = b(0);
  size_t n = 0;
  uint8_t lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (at + n > text.size() || b(1) < lo || b(1) > hi) return 0;
  for (size_t i = 2; i < n; ++i)
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  return n;
}

bool IsGap(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool SkipUtf8Bom(std::string_view& text) {
  if (!text.starts_with(kUtf8Bom)) return false;
  text.remove_prefix(kUtf8Bom.size());
  return true;
}

bool StripUtf8Bom(std::string& text) {
  if (!std::string_view(text).starts_with(kUtf8Bom)) return false;
  text.erase(0, kUtf8Bom.size());
  return true;
}

std::string Utf8Sample(std::string_view text) {
  size_t first = std::string_view::npos;
  for (size_t i = 0; i < text.size();) {
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t n = Utf8SequenceAt(text, i);
    if (n == 0) return {};
    if (first == std::string_view::npos) first = i;
    i += n;
  }
  if (first == std::string_view::npos) return {};
  size_t start = first, end = first;
  while (start > 0 && !IsGap(text[start - 1]) && first - start < 20) --start;
  while (end < text.size() && !IsGap(text[end]) && end - start < 40) ++end;
  // The cut at 40 may fall inside a sequence: back to its lead byte.
  while (end < text.size() && end > first && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80)
    --end;
  return std::string(text.substr(start, end - start));
}

}  // namespace platform
