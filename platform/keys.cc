#include "platform/keys.h"

#include <array>

#include "platform/cp437.h"

namespace platform {

namespace {

constexpr char kEsc = 0x1B;
// A sequence longer than this is no key of any terminal: it is dropped, so
// that garbage can never hold back the input behind it.
constexpr size_t kMaxSequence = 32;

// The keys that terminals send as sequences, with their PC scan codes
// plain, with Shift, with Ctrl and with Alt.
enum Named {
  kNone = -1,
  kUp,
  kDown,
  kRight,
  kLeft,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kIns,
  kDel,
  kFn1,
  kFn12 = kFn1 + 11,
  kNamedCount
};

struct Scans {
  uint8_t plain, shift, ctrl, alt;
};

constexpr std::array<Scans, kNamedCount> kScans = [] {
  std::array<Scans, kNamedCount> t{};
  t[kUp] = {72, 72, 141, 152};
  t[kDown] = {80, 80, 145, 160};
  t[kRight] = {77, 77, 116, 157};
  t[kLeft] = {75, 75, 115, 155};
  t[kHome] = {71, 71, 119, 151};
  t[kEnd] = {79, 79, 117, 159};
  t[kPgUp] = {73, 73, 132, 153};
  t[kPgDn] = {81, 81, 118, 161};
  t[kIns] = {82, 82, 146, 162};
  t[kDel] = {83, 83, 147, 163};
  for (int i = 0; i < 10; ++i) {
    t[kFn1 + i] = {static_cast<uint8_t>(59 + i), static_cast<uint8_t>(84 + i),
                   static_cast<uint8_t>(94 + i), static_cast<uint8_t>(104 + i)};
  }
  t[kFn1 + 10] = {133, 135, 137, 139};
  t[kFn1 + 11] = {134, 136, 138, 140};
  return t;
}();

// Letters in the order of their key's scan code rows: Q..P are 16-25,
// A..L 30-38, Z..M 44-50.
constexpr std::string_view kLetterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
constexpr uint8_t kLetterRowStart[] = {16, 30, 44};

// xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta). A PC
// keyboard gives the Alt code when Alt is held, else Ctrl's, else Shift's.
uint8_t ScanFor(Named key, int modifier) {
  int bits = modifier > 1 ? modifier - 1 : 0;
  const Scans& s = kScans[key];
  if (bits & (2 | 8)) return s.alt;
  if (bits & 4) return s.ctrl;
  if (bits & 1) return s.shift;
  return s.plain;
}

// The key of a "CSI number ~" sequence (vt220, xterm, rxvt, Linux console).
Named TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kIns;
    case 3:
      return kDel;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPgUp;
    case 6:
      return kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<Named>(kFn1 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<Named>(kFn1 + 5 + n - 17);
    case 23:
    case 24:
      return static_cast<Named>(kFn1 + 10 + n - 23);
    default:
      return kNone;
  }
}

// The key of a final letter (CSI or SS3): arrows, Home/End, F1-F4, and
// what ANSI-BBS terminals send for End (K), PgUp (V), PgDn (U) and Ins (@).
Named LetterKey(char final) {
  switch (final) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
    case 'K':
      return kEnd;
    case 'V':
      return kPgUp;
    case 'U':
      return kPgDn;
    case '@':
      return kIns;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<Named>(kFn1 + final - 'P');
    default:
      return kNone;
  }
}

// Splits "a;b" parameters; false when they are not plain numbers.
bool ParseParams(std::string_view p, int* first, int* second) {
  *first = -1;
  *second = 1;
  int* target = first;
  int value = -1;
  for (char c : p) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 9999) return false;
    } else if (c == ';' && target == first) {
      *first = value;
      target = second;
      value = -1;
    } else {
      return false;
    }
  }
  if (value >= 0) *target = value;
  return true;
}

Key Extended(uint8_t scan) { return Key{0, scan}; }

enum class Parse { kKey, kNothing, kIncomplete };

// Parses the escape sequence at the start of `in` (in[0] is ESC). On kKey
// and kNothing, *used is the number of bytes it took.
Parse ParseEscape(std::string_view in, Key* key, size_t* used) {
  if (in.size() < 2) return Parse::kIncomplete;
  char intro = in[1];
  if (intro == '[' || intro == 'O') {
    // ESC [ [ A..E: the Linux console's F1-F5.
    if (intro == '[' && in.size() >= 3 && in[2] == '[') {
      if (in.size() < 4) return Parse::kIncomplete;
      *used = 4;
      if (in[3] >= 'A' && in[3] <= 'E') {
        *key = Extended(kScans[kFn1 + in[3] - 'A'].plain);
        return Parse::kKey;
      }
      return Parse::kNothing;
    }
    size_t i = 2;
    while (i < in.size() && i < kMaxSequence && in[i] >= 0x20 && in[i] <= 0x3F) ++i;
    if (i == kMaxSequence) {
      // The same cut wherever the reads ended, so no key depends on them.
      *used = kMaxSequence;
      return Parse::kNothing;
    }
    if (i == in.size()) return Parse::kIncomplete;
    unsigned char final = static_cast<unsigned char>(in[i]);
    if (final < 0x40 || final > 0x7E) {
      // Broken off by a control or a byte beyond ASCII: that byte is input
      // of its own. ESC O followed by such a byte was Alt-O.
      *used = i;
      if (intro == 'O' && i == 2) {
        *key = Extended(scan::AltLetter('O'));
        return Parse::kKey;
      }
      return Parse::kNothing;
    }
    *used = i + 1;
    std::string_view params = in.substr(2, i - 2);
    int n, modifier;
    if (!ParseParams(params, &n, &modifier)) return Parse::kNothing;
    Named named = kNone;
    if (final == '~' || final == '^') {
      if (intro != '[') return Parse::kNothing;
      named = TildeKey(n);
      if (final == '^') modifier = 5;  // rxvt: Ctrl
    } else if (intro == 'O') {
      // SS3: the application mode keys; the keypad's Enter and digits.
      if (final == 'M') {
        *key = Key{'\r', 0};
        return Parse::kKey;
      }
      if (final >= 'j' && final <= 'y') {
        *key = Key{static_cast<uint8_t>("*+,-./0123456789"[final - 'j']), 0};
        return Parse::kKey;
      }
      if (n > 1) modifier = n;  // old xterm: ESC O 5 P
      named = LetterKey(static_cast<char>(final));
    } else {
      // "CSI 1 ; m X" carries a modifier; a bare number before a letter is
      // something else (a cursor report, say), not a key.
      if (n > 1 || n == 0) return Parse::kNothing;
      if (final == 'Z') {
        *key = Extended(15);  // Shift-Tab
        return Parse::kKey;
      }
      named = LetterKey(static_cast<char>(final));
    }
    if (named == kNone) return Parse::kNothing;
    *key = Extended(ScanFor(named, modifier));
    return Parse::kKey;
  }
  // ESC and one key: the Alt keys of terminals that send Alt as a prefix.
  *used = 2;
  char c = intro;
  if (uint8_t s = scan::AltLetter(c)) {
    *key = Extended(s);
    return Parse::kKey;
  }
  if (c >= '1' && c <= '9') {
    *key = Extended(static_cast<uint8_t>(scan::kAlt1 + (c - '1')));
    return Parse::kKey;
  }
  if (c == '0') {
    *key = Extended(scan::kAlt1 + 9);
    return Parse::kKey;
  }
  if (c == '-') {
    *key = Extended(scan::kAltMinus);
    return Parse::kKey;
  }
  if (c == '=') {
    *key = Extended(scan::kAltEquals);
    return Parse::kKey;
  }
  // Anything else: the Esc key on its own, and the next byte is input of its
  // own (two Esc presses in one read are two Esc keys).
  *used = 1;
  *key = Key{static_cast<uint8_t>(kEsc), 0};
  return Parse::kKey;
}

// Length of the UTF-8 sequence a lead byte starts, 0 when it starts none.
size_t Utf8Length(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// A typed character that CP437 cannot show, or one whose CP437 byte is a
// control (U+2190 is ESC's glyph, U+266A CR's): a visible stand-in, so that
// no typed character can act as a control key.
Key FromCodePoint(char32_t cp) {
  int b = cp >= 0x80 ? UnicodeToCp437(cp) : -1;
  if (b < 0x20 || b == 0x7F) return Key{'?', 0};
  return Key{static_cast<uint8_t>(b), 0};
}

// Decodes the UTF-8 sequence at the start of `in` (in[0] >= 0x80).
Parse ParseUtf8(std::string_view in, Key* key, size_t* used) {
  auto b0 = static_cast<unsigned char>(in[0]);
  size_t len = Utf8Length(b0);
  *key = Key{'?', 0};
  if (len == 0) {
    *used = 1;
    return Parse::kKey;
  }
  char32_t cp = b0 & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if (i >= in.size()) return Parse::kIncomplete;
    auto b = static_cast<unsigned char>(in[i]);
    // The second byte's range excludes overlong forms, surrogates and code
    // points beyond U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (i == 1 && b0 == 0xE0) lo = 0xA0;
    if (i == 1 && b0 == 0xED) hi = 0x9F;
    if (i == 1 && b0 == 0xF0) lo = 0x90;
    if (i == 1 && b0 == 0xF4) hi = 0x8F;
    if (b < lo || b > hi) {
      *used = i;  // the byte that broke it off is input of its own
      return Parse::kKey;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  *used = len;
  *key = FromCodePoint(cp);
  return Parse::kKey;
}

}  // namespace

namespace scan {
uint8_t AltLetter(char letter) {
  char c = (letter >= 'A' && letter <= 'Z') ? static_cast<char>(letter - 'A' + 'a') : letter;
  for (int row = 0; row < 3; ++row) {
    size_t at = kLetterRows[row].find(c);
    if (c != 0 && at != std::string_view::npos) {
      return static_cast<uint8_t>(kLetterRowStart[row] + at);
    }
  }
  return 0;
}
}  // namespace scan

void KeyDecoder::Feed(std::string_view bytes, std::vector<Key>& keys) {
  pending_.append(bytes);
  std::string_view in = pending_;
  size_t pos = 0;
  while (pos < in.size()) {
    std::string_view rest = in.substr(pos);
    auto b = static_cast<unsigned char>(rest[0]);
    Key key;
    size_t used = 1;
    Parse result = Parse::kKey;
    if (b == kEsc) {
      result = ParseEscape(rest, &key, &used);
    } else if (b >= 0x80 && charset_ == Charset::kUtf8) {
      result = ParseUtf8(rest, &key, &used);
    } else if (b == 0x7F) {
      key = Key{8, 0};
    } else if (b == 0) {
      key = Extended(3);  // Ctrl-@, as the PC keyboard gives it
    } else {
      key = Key{b, 0};
    }
    if (result == Parse::kIncomplete) break;
    if (result == Parse::kKey) keys.push_back(key);
    pos += used;
  }
  pending_.erase(0, pos);
}

bool KeyDecoder::Pending() const { return !pending_.empty(); }

void KeyDecoder::Expire(std::vector<Key>& keys) {
  std::string waiting;
  waiting.swap(pending_);
  if (waiting.empty()) return;
  if (waiting[0] == kEsc) {
    // Nothing more came: a lone Esc is the Esc key; ESC O was Alt-O, ESC [
    // the Esc key and '['. A longer start of a sequence that never ended is
    // dropped.
    if (waiting.size() == 1) {
      keys.push_back(Key{static_cast<uint8_t>(kEsc), 0});
    } else if (waiting.size() == 2 && waiting[1] == 'O') {
      keys.push_back(Extended(scan::AltLetter('O')));
    } else if (waiting.size() == 2 && waiting[1] == '[') {
      keys.push_back(Key{static_cast<uint8_t>(kEsc), 0});
      keys.push_back(Key{'[', 0});
    }
    return;
  }
  keys.push_back(Key{'?', 0});  // the start of a UTF-8 character that never ended
}

std::string EncodeKeyForTerminal(Key key, Charset charset) {
  if (!key.extended()) {
    if (key.ch == 8) return "\x7F";  // what the Backspace key sends
    if (key.ch >= 0x80 && charset == Charset::kUtf8) {
      std::string utf8;
      AppendUtf8(utf8, Cp437ToUnicode(key.ch));
      return utf8;
    }
    return std::string(1, static_cast<char>(key.ch));
  }
  uint8_t s = key.scan;
  if (s == 3) return std::string(1, '\0');
  if (s >= scan::kAlt1 && s <= scan::kAlt1 + 8) return {kEsc, static_cast<char>('1' + s - 120)};
  if (s == scan::kAlt1 + 9) return {kEsc, '0'};
  if (s == scan::kAltMinus) return {kEsc, '-'};
  if (s == scan::kAltEquals) return {kEsc, '='};
  for (int row = 0; row < 3; ++row) {
    int at = s - kLetterRowStart[row];
    if (at >= 0 && at < static_cast<int>(kLetterRows[row].size())) {
      return {kEsc, kLetterRows[row][at]};
    }
  }
  for (int k = 0; k < kNamedCount; ++k) {
    const Scans& sc = kScans[k];
    int modifier = 0;
    if (s == sc.plain)
      modifier = 1;
    else if (s == sc.shift)
      modifier = 2;
    else if (s == sc.ctrl)
      modifier = 5;
    else if (s == sc.alt)
      modifier = 3;
    else
      continue;
    std::string mod = modifier > 1 ? ";" + std::to_string(modifier) : "";
    static constexpr char kLetters[] = "ABCDHF";
    static constexpr int kTilde[] = {0, 0, 0, 0, 0, 0, 5, 6, 2, 3};
    static constexpr int kFnTilde[] = {0, 0, 0, 0, 15, 17, 18, 19, 20, 21, 23, 24};
    if (k <= kEnd) {
      return modifier > 1 ? "\x1B[1" + mod + kLetters[k] : std::string("\x1B[") + kLetters[k];
    }
    if (k < kFn1) return "\x1B[" + std::to_string(kTilde[k]) + mod + "~";
    int f = k - kFn1;
    if (f < 4) {
      return modifier > 1 ? "\x1B[1" + mod + static_cast<char>('P' + f)
                          : std::string("\x1BO") + static_cast<char>('P' + f);
    }
    return "\x1B[" + std::to_string(kFnTilde[f]) + mod + "~";
  }
  return {};
}

}  // namespace platform
