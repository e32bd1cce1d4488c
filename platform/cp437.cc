#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform {
namespace {

// The glyph the PC's character generator shows for each byte. 0x00 is shown
// blank; 0xFF is the CP437 no-break space.
constexpr std::array<char32_t, 256> kGlyphs = [] {
  std::array<char32_t, 256> t{};
  constexpr char32_t kLow[32] = {
      0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
      0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
      0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
      0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
  };
  constexpr char32_t kHigh[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
      0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
      0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
      0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
      0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
      0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
      0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
      0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
      0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
      0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
      0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
      0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
      0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
      0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
      0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
      0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
  };
  for (int i = 0; i < 32; ++i) t[i] = kLow[i];
  for (int i = 32; i < 127; ++i) t[i] = static_cast<char32_t>(i);
  t[0x7F] = 0x2302;
  for (int i = 0; i < 128; ++i) t[128 + i] = kHigh[i];
  return t;
}();

using Pair = std::pair<char32_t, uint8_t>;

// Code points that keyboards and fonts commonly produce for a CP437 glyph
// whose canonical code point is a different one (Greek beta for the sharp
// s, micro sign vs. Greek mu, ...).
constexpr Pair kAliases[] = {
    {0x03B2, 0xE1},  // β
    {0x03BC, 0xE6},  // μ
    {0x2126, 0xEA},  // Ω (ohm sign)
    {0x2211, 0xE4},  // ∑
    {0x2208, 0xEE},  // ∈
    {0x00F8, 0xED},  // ø
    {0x2205, 0xED},  // ∅
};

// Glyphs of 0x01-0x1F, 0x7F and 0x80-0xFF, plus the aliases.
constexpr size_t kReverseSize = 31 + 1 + 128 + std::size(kAliases);

const std::array<Pair, kReverseSize>& ReverseTable() {
  static const auto table = [] {
    std::array<Pair, kReverseSize> t{};
    size_t n = 0;
    // 0x00 shares U+0020 with the space, which wins.
    for (int b = 1; b < 32; ++b) t[n++] = {kGlyphs[b], static_cast<uint8_t>(b)};
    t[n++] = {kGlyphs[0x7F], 0x7F};
    for (int b = 0x80; b < 0x100; ++b) t[n++] = {kGlyphs[b], static_cast<uint8_t>(b)};
    for (const Pair& p : kAliases) t[n++] = p;
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) { return kGlyphs[byte]; }

int UnicodeToCp437(char32_t code_point) {
  // ASCII (controls included) is the same byte in CP437: input decoders rely
  // on a typed Enter or Tab staying what it is.
  if (code_point < 0x80) return static_cast<int>(code_point);
  const auto& t = ReverseTable();
  auto it = std::lower_bound(t.begin(), t.end(), Pair{code_point, 0});
  if (it != t.end() && it->first == code_point) return it->second;
  return -1;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) AppendUtf8(out, Cp437ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

char UpCaseCP437(char c) {
  const auto b = static_cast<uint8_t>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 'a' + 'A');
  switch (b) {
    case 129:
      return static_cast<char>(154);  // ü Ü
    case 130:
      return static_cast<char>(144);  // é É
    case 132:
      return static_cast<char>(142);  // ä Ä
    case 134:
      return static_cast<char>(143);  // å Å
    case 135:
      return static_cast<char>(128);  // ç Ç
    case 145:
      return static_cast<char>(146);  // æ Æ
    case 148:
      return static_cast<char>(153);  // ö Ö
    case 164:
      return static_cast<char>(165);  // ñ Ñ
    default:
      return c;
  }
}

std::string UpperCP437(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpCaseCP437(c);
  return out;
}

std::string MaskControls(std::string text) {
  for (char& c : text)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

std::string MaskToAscii(std::string text) {
  for (char& c : text)
    if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) > 0x7E) c = '?';
  return text;
}

}  // namespace platform
