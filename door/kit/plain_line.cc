#include "door/kit/plain_line.h"

#include <algorithm>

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
  const char c = static_cast<char>(ch);
  return ChatText(std::string_view(&c, 1), charset_);
}

std::string PlainLine::Read(const ChatEvent& e) {
  using Kind = ChatEvent::Kind;
  using Speaker = ChatEvent::Speaker;
  const int id = e.speaker == Speaker::kSysop    ? 1
                 : e.speaker == Speaker::kCaller ? 2
                 : e.speaker == Speaker::kField  ? -1
                                                 : 0;
  std::string& name = names_[id == -1 ? 3 : id];
  std::string out;
  switch (e.kind) {
    case Kind::kName:
      name = e.text;
      break;
    case Kind::kKeys:
      for (const char c : e.text) out += Key(id, name, static_cast<uint8_t>(c));
      break;
    case Kind::kBackspace:
      for (int i = 0; i < e.cells; ++i) out += Key(id, name, '\b');
      break;
    case Kind::kEnter:
      out = Key(id, name, '\r');
      break;
    case Kind::kReplace:
      out = Replace(id, name, e.cells, e.text);
      break;
    case Kind::kMessage:
      out = Line(e.text);
      break;
    case Kind::kStart: {
      using platform::Text;
      const platform::Texts& t = *texts_;
      out = Line(t[Text::kPlainChatBegins]);
      out += Line(names_[1].empty() ? t[Text::kPlainSysopHere]
                                    : t.Format(Text::kPlainNamedSysopHere, {{"sysop", names_[1]}}));
      break;
    }
    case Kind::kEnd:
      out = Line((*texts_)[platform::Text::kPlainChatEnded]);
      break;
    case Kind::kPage:
    case Kind::kPageEnd:
    case Kind::kPicture:
      break;  // the caller reads the door's own lines about them
    case Kind::kAgain:
      break;  // only for a console's line, never the caller's
  }
  return out;
}

// speaker_ stays as it was, so the same speaker goes on without a name; Put resets column_ and
// typed_ when it opens the next line.
std::string PlainLine::Close() {
  if (!open_) return {};
  open_ = false;
  return "\r\n";
}

std::string PlainLine::TakeBack(size_t cells) {
  // typed_ has one CP437 byte per cell and leaves out the name, so this limit keeps the erasing
  // off the name and off earlier lines.
  cells = std::min(cells, typed_.size());
  typed_.resize(typed_.size() - cells);
  column_ -= static_cast<int>(cells);
  std::string out;
  for (size_t i = 0; i < cells; ++i) out += "\b \b";
  return out;
}

std::string PlainLine::Put(int speaker, std::string_view name, uint8_t ch) {
  std::string out;
  if (speaker != speaker_ || !open_) {
    out += Close();
    open_ = true;
    column_ = 0;
    typed_.clear();
    if (speaker != speaker_ && !name.empty()) {
      for (const char c : name) out += Glyph(static_cast<uint8_t>(c));
      out += ": ";
      column_ = static_cast<int>(name.size()) + 2;
    }
    speaker_ = speaker;
  }
  if (column_ >= kWidth) {
    // The word being typed goes on the next line whole, unless it is most
    // of a line itself; then the line just breaks.
    size_t start = typed_.size();
    while (start > 0 && !platform::IsBlankGlyph(static_cast<uint8_t>(typed_[start - 1]))) --start;
    std::string word = typed_.substr(start);
    // A blank ends the word, which then stays where it is. With kWidth 79 a word of 39 cells still
    // moves down and one of 40 is broken.
    if (platform::IsBlankGlyph(ch) || static_cast<int>(word.size()) >= column_ ||
        static_cast<int>(word.size()) > kWidth / 2)
      word.clear();
    out += TakeBack(word.size());
    out += "\r\n";
    column_ = 0;
    typed_.clear();
    for (const char c : word) {
      out += Glyph(static_cast<uint8_t>(c));
      ++column_;
      typed_ += c;
    }
  }
  out += Glyph(ch);
  ++column_;
  typed_ += static_cast<char>(ch);
  return out;
}

std::string PlainLine::Key(int speaker, std::string_view name, uint8_t key) {
  if (key == '\r') {
    // Enter ends the speaker's own line; on none, it is an empty line.
    if (speaker != speaker_) return {};
    return open_ ? Close() : "\r\n";
  }
  if (key == '\b') {
    if (!open_ || speaker != speaker_) return {};
    return TakeBack(1);
  }
  if (key < 0x20 || key == 0x7F) return {};
  return Put(speaker, name, key);
}

std::string PlainLine::Replace(int speaker, std::string_view name, int cells,
                               std::string_view shown) {
  std::string out;
  // A negative count must not reach the cast, where it would turn into a huge one and erase all
  // that was typed.
  if (open_ && speaker == speaker_ && cells > 0) out += TakeBack(static_cast<size_t>(cells));
  for (const char c : shown) out += Put(speaker, name, static_cast<uint8_t>(c));
  return out;
}

std::string PlainLine::Line(std::string_view text) {
  std::string out = Close();
  for (const char c : text) out += Glyph(static_cast<uint8_t>(c));
  // Nobody's line now, so the next key puts its speaker's name in front again.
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
  // Two letters in a row make a word; they also ensure that the searches below find something that
  // is not blank.
  if (best < 2) return {};
  const size_t first = text.find_first_not_of(' ');
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace kit
