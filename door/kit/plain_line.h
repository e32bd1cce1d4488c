// PlainLine: the chat as a caller without cursor control sees it, one line
// after another. Keys appear as they are typed; a new speaker starts a new
// line with the speaker's name; Backspace takes back what the speaker typed
// on the open line (BS, blank, BS), and so does a word the chat replaces.
// A word that reaches the line's end moves to the next line whole. Messages
// are lines of their own. The bytes are glyphs, CR, LF and BS only: no
// escape or other control ever.
//
// Read() takes the chat as lines (chat_stream.h) and is the caller's line
// of it: the chat's start, the sysop's arrival and the chat's end are
// lines of their own, in the door's language.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/attach/console_protocol.h"
#include "platform/charset.h"
#include "platform/texts.h"

namespace kit {

class PlainLine {
 public:
  // `texts` (the door's, for its own lines) outlive the PlainLine.
  explicit PlainLine(platform::Charset charset,
                     const platform::Texts& texts = platform::BuiltinTexts())
      : charset_(charset), texts_(&texts) {}

  // The caller's line for one event of the chat as lines.
  std::string Read(const ChatEvent& event);

  // A key of `speaker` (an id; `name` empty: no name in front). Printable
  // keys, CR (ends the line) and BS; other keys give nothing.
  std::string Key(int speaker, std::string_view name, uint8_t key);
  // The chat showed `shown` (CP437) instead of the last `cells` cells that
  // `speaker` typed: those of them still on the open line are taken back,
  // and `shown` follows as if typed. A word no longer on the open line (the
  // other side spoke since) stays as it was; `shown` then starts the
  // speaker's next line.
  std::string Replace(int speaker, std::string_view name, int cells, std::string_view shown);
  // `text` (CP437) as a line of its own.
  std::string Line(std::string_view text);

  // The text rows of a screen row (CP437): what is left once the drawing
  // glyphs (boxes, blocks, shades) are blanks, trimmed; empty for a row
  // without a word.
  static std::string TextOfRow(std::string_view row);

 private:
  static constexpr int kWidth = 79;  // a line breaks before it reaches column 80
  std::string Glyph(uint8_t ch) const;
  std::string Close();
  // One cell of `speaker`'s, the line opened (with the name) or broken as
  // needed.
  std::string Put(int speaker, std::string_view name, uint8_t ch);
  std::string TakeBack(size_t cells);

  platform::Charset charset_;
  const platform::Texts* texts_;
  std::string names_[4];  // by ChatEvent::Speaker, as the stream told them
  int speaker_ = 0;       // whose line is open or was open last; 0: nobody's
  bool open_ = false;
  int column_ = 0;     // cells on the open line
  std::string typed_;  // the cells of it that Backspace may take back, as typed
};

}  // namespace kit
