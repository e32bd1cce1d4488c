#include "door/kit/plain_line.h"

#include "platform/cp437.h"
#include "platform/render.h"

namespace kit {
namespace {

bool IsLetter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x80 && c <= 0xA5) || c == 0xE1;
}

// Boxes, blocks and shades (0xB0-0xDF) and the glyphs of the control bytes
// draw; they are no text.
bool Draws(uint8_t c) { return (c >= 0xB0 && c <= 0xDF) || c < 0x20 || c == 0x7F || c == 0xFE; }

}  // namespace

std::string PlainLine::Glyph(uint8_t ch) const {
  if (platform::IsBlankGlyph(ch)) return " ";
  if (charset_ == platform::Charset::kCp437)
    return std::string(1, static_cast<char>(platform::Cp437VisibleByte(ch)));
  if (ch > 0x20 && ch < 0x7F) return std::string(1, static_cast<char>(ch));
  std::string s;
  platform::AppendUtf8(s, platform::Cp437ToUnicode(ch));
  return s;
}

std::string PlainLine::Close() {
  if (!open_) return {};
  open_ = false;
  return "\r\n";
}

std::string PlainLine::Key(int speaker, std::string_view name, uint8_t key) {
  std::string out;
  if (key == '\r') {
    // Enter ends the speaker's own line; on none, it is an empty line.
    if (speaker != speaker_) return {};
    return open_ ? Close() : "\r\n";
  }
  if (key == '\b') {
    if (!open_ || speaker != speaker_ || typed_ == 0) return {};
    --typed_;
    --column_;
    return "\b \b";
  }
  if (key < 0x20 || key == 0x7F) return {};
  if (speaker != speaker_ || !open_) {
    out += Close();
    open_ = true;
    column_ = typed_ = 0;
    if (speaker != speaker_ && !name.empty()) {
      for (const char c : name) out += Glyph(static_cast<uint8_t>(c));
      out += ": ";
      column_ = static_cast<int>(name.size()) + 2;
    }
    speaker_ = speaker;
  }
  if (column_ >= kWidth) {
    out += "\r\n";
    column_ = typed_ = 0;
  }
  out += Glyph(key);
  ++column_;
  ++typed_;
  return out;
}

std::string PlainLine::Line(std::string_view text) {
  std::string out = Close();
  for (const char c : text) out += Glyph(static_cast<uint8_t>(c));
  speaker_ = 0;
  return out + "\r\n";
}

std::string PlainLine::TextOfRow(std::string_view row) {
  std::string text;
  int run = 0, best = 0;
  for (const char ch : row) {
    const auto c = static_cast<uint8_t>(ch);
    text += Draws(c) || platform::IsBlankGlyph(c) ? ' ' : ch;
    run = IsLetter(c) ? run + 1 : 0;
    if (run > best) best = run;
  }
  if (best < 2) return {};
  const size_t first = text.find_first_not_of(' ');
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace kit
