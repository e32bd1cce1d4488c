// How the renderer keeps a terminal right without trusting what terminals
// disagree on:
// - After a cell in column 80 is written the cursor position counts as
//   unknown: deferred-wrap terminals wait at column 80, ANSI.SYS-like ones
//   are already on the next row, a wider terminal is at column 81. The next
//   move is therefore absolute (or a restore of the saved cursor).
// - The last cell of row 25 is written with auto-wrap off (ESC[?7l ... ESC[?7h),
//   so a terminal that wraps at once does not scroll the whole screen up.
// - The cursor is saved with ESC[s / ESC[u on CP437 terminals (ANSI.SYS and
//   the BBS terminals after it know no other) and with ESC 7 / ESC 8 on
//   UTF-8 terminals (some emulators lack the ANSI.SYS pair). It is only
//   restored while the SGR state equals the one in effect when it was saved:
//   DEC terminals restore the attributes with the position, ANSI.SYS does
//   not, and then both agree.
// - A clear (ESC[2J) homes the cursor on ANSI.SYS but not on xterm: the
//   position is unknown after it.
// - The screen is the PC's, black and light grey included, whatever the
//   terminal's own default colours are (a stock xterm is black on white).
//   A BBS terminal is light grey on black after ESC[0m, as ANSI.SYS is, and
//   knows no other way back from bright text. Every other terminal gets its
//   colours named after a reset and leaves bright text or blinking with SGR
//   22 and 25, so it needs no reset past the first; clears happen with the
//   background set.
// - AVATAR terminals (FSC-0025 and its 0+ additions) take one attribute
//   byte for the whole colour (^V^A, blink apart as ^V^B), a binary goto
//   (^V^H row col), one-step moves, ^V^G to clear to the end of the line
//   and ^Y to repeat a character; ^L clears and sets cyan on black (and
//   homes the cursor, which some terminals forget: the next move is a goto).
//   They have no saved cursor and no way to stop the auto-wrap, so the last
//   cell of row 25 is written into column 79 and pushed right by inserting
//   its left neighbour in front of it (^V^I, insert mode until the next
//   code). A repeat never reaches column 80.
#include "platform/render.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/cp437.h"

namespace platform {
namespace {

// PC colour number -> ANSI colour number (PC 1 blue is ANSI 4, ...).
constexpr int kAnsiColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int Bg(uint8_t attr) { return (attr >> 4) & 7; }

// A CP437 terminal that takes 0x80-0x9F as glyphs is a BBS terminal, with
// ANSI.SYS's idea of a reset.
bool IsBbsTerminal(Charset charset, bool no_c1) { return charset == Charset::kCp437 && !no_c1; }

struct Pen {
  uint8_t attr;
  bool known;
};

constexpr char kAvt = 0x16;                 // ^V, the AVATAR command prefix
constexpr char kAvtRepeat = 0x19;           // ^Y char count
constexpr char kAvtClear = 0x0C;            // ^L
constexpr uint8_t kAvatarClearAttr = 0x03;  // what ^L leaves in effect

std::string Avt(char code) { return {kAvt, code}; }

// The AVATAR attribute: one byte for colours and bright text, blink as a
// code of its own that the next attribute turns off.
std::string AvatarAttr(Pen& pen, Cell c) {
  uint8_t want;
  if (IsBlankGlyph(c.ch)) {
    // A blank shows only its background; blinking would cost a code.
    const int bg = Bg(c.attr);
    if (pen.known && Bg(pen.attr) == bg) return {};
    want = pen.known ? static_cast<uint8_t>((pen.attr & 0x0F) | (bg << 4)) : MakeAttr(7, bg);
  } else {
    want = c.attr;
    if (pen.known && pen.attr == want) return {};
  }
  std::string s;
  if (pen.known && (want & 0x80) && (pen.attr | 0x80) == want) {
    s = Avt(0x02);
  } else {
    s = Avt(0x01);
    s += static_cast<char>(want & 0x7F);
    if (want & 0x80) s += Avt(0x02);
  }
  pen = {want, true};
  return s;
}

// `bbs`: an ANSI-BBS terminal, where ESC[0m is light grey on black and the
// only way back from bright text or blinking. Other terminals take SGR 22
// and 25 for that, and their ESC[0m gives colours of their own.
std::string Sgr(Pen& pen, Cell c, bool bbs) {
  uint8_t want;
  if (IsBlankGlyph(c.ch)) {
    // A blank shows only its background: keep whatever else is in effect.
    const int bg = Bg(c.attr);
    if (pen.known && Bg(pen.attr) == bg) return {};
    want = pen.known ? static_cast<uint8_t>((pen.attr & 0x8F) | (bg << 4)) : MakeAttr(7, bg);
  } else {
    want = c.attr;
    if (pen.known && pen.attr == want) return {};
  }
  const bool bright_off = (pen.attr & 0x08) && !(want & 0x08);
  const bool blink_off = (pen.attr & 0x80) && !(want & 0x80);
  const bool reset = !pen.known || (bbs && (bright_off || blink_off));
  std::string p = reset ? "0" : "";
  auto add = [&p](int n) {
    if (!p.empty()) p += ';';
    p += std::to_string(n);
  };
  const uint8_t from = reset ? 0x07 : pen.attr;
  // Only an ANSI-BBS terminal is known to be light grey on black after a
  // reset; elsewhere both colours are named again.
  const bool name_colours = reset && !bbs;
  if (!reset && bright_off) add(22);
  if (!reset && blink_off) add(25);
  if ((want & 0x08) && !(from & 0x08)) add(1);
  if ((want & 0x80) && !(from & 0x80)) add(5);
  if (name_colours || (want & 7) != (from & 7)) add(30 + kAnsiColor[want & 7]);
  if (name_colours || Bg(want) != Bg(from)) add(40 + kAnsiColor[Bg(want)]);
  pen = {want, true};
  return "\x1b[" + p + "m";
}

std::string Csi(int n, char final) {
  return n == 1 ? std::string("\x1b[") + final : "\x1b[" + std::to_string(n) + final;
}

std::string Cup(int x, int y, bool avatar) {
  if (avatar) return {kAvt, 0x08, static_cast<char>(y), static_cast<char>(x)};
  if (x == 1 && y == 1) return "\x1b[H";
  if (x == 1) return "\x1b[" + std::to_string(y) + "H";
  return "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H";
}

std::string Repeat(const std::string& code, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += code;
  return s;
}

std::string Vertical(int dy, bool avatar) {
  if (avatar) return dy > 0 ? Repeat(Avt(0x04), dy) : Repeat(Avt(0x03), -dy);
  if (dy > 0) return Csi(dy, 'B');
  if (dy < 0) return Csi(-dy, 'A');
  return {};
}

// Draws one frame's difference onto a copy of the shadow; several of them
// are tried and the shortest output wins.
// The rows in which the screen and the shadow differ in a cell that looks
// different, and where in the row: the others need no look at their cells.
struct DirtyRow {
  bool any = false;
  int from = kScreenCols + 1, to = 0;  // the first and the last cell that differs
};
using DirtyRows = std::array<DirtyRow, kScreenRows + 1>;

bool RowDiffers(const Screen& screen, const TerminalShadow& shadow, int y) {
  const Cell* have = &shadow.cells[static_cast<size_t>(y - 1) * kScreenCols];
  const Cell* want = &screen.At(1, y);
  static_assert(sizeof(Cell) == 2, "cells compare as bytes");
  return std::memcmp(have, want, kScreenCols * sizeof(Cell)) != 0;
}

// A plan reads the shadow's cells and keeps only which of them it drew (or
// that it cleared them all): several plans per flush, and mostly for a
// key's few cells, so none copies the whole shadow.
class Painter {
 public:
  Painter(Charset charset, bool no_c1, bool avatar, const Screen& screen,
          const TerminalShadow& shadow, const DirtyRows& dirty)
      : charset_(charset),
        no_c1_(no_c1),
        avatar_(avatar),
        screen_(screen),
        t_(shadow),
        base_(shadow.cells),
        dirty_(dirty) {}

  const std::string& out() const { return out_; }
  const TerminalState& state() const { return t_; }
  // Makes `shadow` (the one this plan was made from) what the terminal shows
  // after this plan's bytes.
  void ApplyTo(TerminalShadow& shadow) const {
    static_cast<TerminalState&>(shadow) = t_;
    if (all_dirty_) shadow.cells.fill(clear_cell_);
    for (int y = 1; y <= kScreenRows; ++y) {
      if (!all_dirty_ && !dirty_[y].any) continue;
      for (int x = 1; x <= kScreenCols; ++x)
        if (drawn_[Index(x, y)]) shadow.cells[Index(x, y)] = screen_.At(x, y);
    }
  }
  bool bbs() const { return IsBbsTerminal(charset_, no_c1_); }

  void SaveCursor() {
    out_ += charset_ == Charset::kCp437 ? "\x1b[s"
                                        : "\x1b"
                                          "7";
    t_.saved = true;
    t_.saved_x = t_.x;
    t_.saved_y = t_.y;
    t_.saved_attr = t_.attr;
  }

  void ReturnInSavedColours() { return_in_saved_ = true; }
  bool returns_in_saved_colours() const { return return_in_saved_; }
  bool clears() const { return all_dirty_; }

  void SetPenFor(Cell c) {
    Pen pen{t_.attr, t_.attr_known};
    out_ += Attr(pen, c);
    SetPen(pen);
  }

  void ClearAll(int bg) {
    all_dirty_ = true;  // every cell is a blank now
    if (avatar_) {
      out_ += kAvtClear;
      t_.attr = kAvatarClearAttr;
      t_.attr_known = true;
      clear_cell_ = Cell{' ', t_.attr};
      t_.pos_known = false;
      return;
    }
    SetPenFor(Cell{' ', MakeAttr(7, bg)});
    out_ += "\x1b[2J";
    clear_cell_ = Cell{' ', t_.attr};
    t_.pos_known = false;
  }

  void DrawCells() {
    for (int y = 1; y <= kScreenRows; ++y) {
      if (!all_dirty_ && !dirty_[y].any) continue;
      // Only a blank can start the row's blank tail: the tail is looked
      // for at the first blank that needs drawing.
      int blank_from = -1;
      // Outside its changed cells a row is as the shadow has it, unless
      // the plan cleared the terminal.
      const int from = all_dirty_ ? 1 : dirty_[y].from;
      const int to = all_dirty_ ? kScreenCols : dirty_[y].to;
      for (int x = from; x <= to; ++x) {
        if (Same(x, y)) continue;
        const Cell c = screen_.At(x, y);
        const bool blank = IsBlankGlyph(c.ch);
        if (blank && blank_from < 0) blank_from = BlankTailStart(y);
        if (blank && x >= blank_from && WorthErasing(x, y)) {
          MoveTo(x, y, c);
          SetPenFor(c);
          out_ += avatar_ ? Avt(0x07) : "\x1b[K";
          for (int xx = x; xx <= kScreenCols; ++xx) Store(xx, y);
          break;
        }
        if (avatar_ && x == kScreenCols && y == kScreenRows) {
          WriteAvatarLastCell();
          continue;
        }
        MoveTo(x, y, c);
        if (const int n = avatar_ ? RunLength(x, y) : 0; n >= kMinRepeat) {
          SetPenFor(c);
          out_ += kAvtRepeat;
          out_ += Glyph(c.ch);
          out_ += static_cast<char>(n);
          for (int xx = x; xx < x + n; ++xx) Store(xx, y);
          t_.x = x + n;
          x += n - 1;
          continue;
        }
        WriteCell(x, y);
      }
    }
  }

  // The cursor where the screen has it. `in_saved_colours`: where the cursor
  // was saved in other colours than those in effect, the way back is the
  // colours it was saved in and a restore.
  void PlaceCursor(bool in_saved_colours = false) {
    const int tx = screen_.CursorX(), ty = screen_.CursorY();
    if (in_saved_colours && t_.saved && t_.saved_x == tx && t_.saved_y == ty && t_.attr_known &&
        t_.attr != t_.saved_attr && !(t_.pos_known && t_.x == tx && t_.y == ty)) {
      Pen pen{t_.attr, true};
      // The saved colours as a glyph's, so that nothing of them is left out.
      out_ += Attr(pen, Cell{'x', t_.saved_attr});
      SetPen(pen);
    }
    MoveTo(tx, ty, std::nullopt);
  }

 private:
  bool Same(int x, int y) const {
    const int i = Index(x, y);
    if (drawn_[i]) return true;
    const Cell have = all_dirty_ ? clear_cell_ : base_[i];
    const Cell want = screen_.At(x, y);
    return have == want || LooksSame(charset_, have, want);
  }
  static int Index(int x, int y) { return (y - 1) * kScreenCols + (x - 1); }

  std::string Attr(Pen& pen, Cell c) const {
    return avatar_ ? AvatarAttr(pen, c) : Sgr(pen, c, bbs());
  }

  // ^Y char count is three bytes: worth it from four cells on.
  static constexpr int kMinRepeat = 4;

  // How many cells from (x, y) on are drawn by one repeat of the cell there:
  // the same byte in the same colours (blanks: on the same background), up
  // to the last one that needs drawing, never into column 80.
  int RunLength(int x, int y) const {
    const Cell c = screen_.At(x, y);
    const std::string g = Glyph(c.ch);
    if (g.size() != 1) return 0;
    int last = 0;
    for (int xx = x; xx < kScreenCols; ++xx) {
      const Cell o = screen_.At(xx, y);
      const bool alike = IsBlankGlyph(c.ch) ? IsBlankGlyph(o.ch) && Bg(o.attr) == Bg(c.attr)
                                            : o.attr == c.attr && Glyph(o.ch) == g;
      if (!alike) break;
      if (!Same(xx, y)) last = xx;
    }
    return last - x + 1;
  }
  void Store(int x, int y) { drawn_.set(Index(x, y)); }
  void SetPen(Pen pen) {
    t_.attr = pen.attr;
    t_.attr_known = pen.known;
  }

  // The first column from which the row is blanks of one background.
  int BlankTailStart(int y) const {
    const int bg = Bg(screen_.At(kScreenCols, y).attr);
    int x = kScreenCols + 1;
    while (x > 1) {
      const Cell c = screen_.At(x - 1, y);
      if (!IsBlankGlyph(c.ch) || Bg(c.attr) != bg) break;
      --x;
    }
    return x;
  }

  // Erasing to the end of the line beats writing blanks when several cells
  // change, and it never touches column 80's wrap behaviour.
  bool WorthErasing(int x, int y) const {
    if (!Same(kScreenCols, y)) return true;
    int changed = 0;
    for (int xx = x; xx <= kScreenCols; ++xx) changed += Same(xx, y) ? 0 : 1;
    return changed >= 3;
  }

  std::string Glyph(uint8_t ch) const {
    if (charset_ == Charset::kCp437)
      return std::string(1, static_cast<char>(no_c1_ ? Cp437NoC1Byte(ch) : Cp437VisibleByte(ch)));
    if (IsBlankGlyph(ch)) return " ";
    if (ch > 0x20 && ch < 0x7F) return std::string(1, static_cast<char>(ch));
    std::string s;
    AppendUtf8(s, Cp437ToUnicode(ch));
    return s;
  }

  // The last cell of the screen on an AVATAR terminal: a blank is a clear
  // to the end of the line; a glyph is written in column 79 and pushed into
  // column 80 by inserting column 79's cell before it.
  void WriteAvatarLastCell() {
    const int x = kScreenCols, y = kScreenRows;
    const Cell c = screen_.At(x, y);
    if (IsBlankGlyph(c.ch)) {
      MoveTo(x, y, c);
      SetPenFor(c);
      out_ += Avt(0x07);
      Store(x, y);
      return;
    }
    MoveTo(x - 1, y, c);
    SetPenFor(c);
    out_ += Glyph(c.ch) + '\b';
    const Cell left = screen_.At(x - 1, y);
    SetPenFor(left);
    out_ += Avt(0x09) + Glyph(left.ch);
    // Any code ends insert mode; the goto also makes the position known.
    out_ += Cup(x, y, true);
    Store(x - 1, y);
    Store(x, y);
    t_.x = x;
    t_.y = y;
    t_.pos_known = true;
  }

  void WriteCell(int x, int y) {
    const Cell c = screen_.At(x, y);
    SetPenFor(c);
    if (x == kScreenCols && y == kScreenRows) {
      out_ += "\x1b[?7l" + Glyph(c.ch) + "\x1b[?7h";
    } else {
      out_ += Glyph(c.ch);
    }
    Store(x, y);
    if (x == kScreenCols) {
      t_.pos_known = false;
    } else {
      t_.x = x + 1;
      t_.y = y;
    }
  }

  // Rewriting cells that already show the right thing, to move right.
  std::optional<std::string> Overwrite(int y, int from, int to, Pen& pen) const {
    if (to - from > 12) return std::nullopt;
    std::string s;
    for (int x = from; x < to; ++x) {
      if (!Same(x, y)) return std::nullopt;
      const Cell c = screen_.At(x, y);
      s += Attr(pen, c);
      s += Glyph(c.ch);
    }
    return s;
  }

  struct Move {
    std::string bytes;
    Pen pen;
  };

  // The cheapest way along row y from column fx to tx.
  Move Horizontal(int y, int fx, int tx, Pen pen) const {
    if (fx == tx) return {"", pen};
    if (tx < fx) {
      const int n = fx - tx;
      return {n <= 3 || avatar_ ? std::string(n, '\b') : Csi(n, 'D'), pen};
    }
    Move best{avatar_ ? Repeat(Avt(0x06), tx - fx) : Csi(tx - fx, 'C'), pen};
    Pen p = pen;
    if (auto s = Overwrite(y, fx, tx, p); s && s->size() <= best.bytes.size()) best = {*s, p};
    return best;
  }

  void MoveTo(int tx, int ty, std::optional<Cell> target) {
    const Pen pen{t_.attr, t_.attr_known};
    if (t_.pos_known && t_.x == tx && t_.y == ty) return;
    auto cost = [&](const Move& m) {
      size_t n = m.bytes.size();
      if (target) {
        Pen p = m.pen;
        n += Attr(p, *target).size();
      }
      return n;
    };
    Move best{Cup(tx, ty, avatar_), pen};
    size_t best_cost = cost(best);
    auto consider = [&](Move m) {
      const size_t c = cost(m);
      if (c < best_cost) {
        best = std::move(m);
        best_cost = c;
      }
    };
    if (!avatar_ && t_.saved && t_.saved_x == tx && t_.saved_y == ty && pen.known &&
        pen.attr == t_.saved_attr) {
      consider({charset_ == Charset::kCp437 ? "\x1b[u"
                                            : "\x1b"
                                              "8",
                pen});
    }
    if (t_.pos_known) {
      const std::string v = Vertical(ty - t_.y, avatar_);
      Move h = Horizontal(ty, t_.x, tx, pen);
      consider({v + h.bytes, h.pen});
      if (t_.x != 1) {
        Move h1 = Horizontal(ty, 1, tx, pen);
        consider({"\r" + v + h1.bytes, h1.pen});
      }
    }
    out_ += best.bytes;
    SetPen(best.pen);
    // Cells passed over by an overwrite are already right in the shadow.
    t_.x = tx;
    t_.y = ty;
    t_.pos_known = true;
  }

  Charset charset_;
  bool no_c1_;
  bool avatar_;
  const Screen& screen_;
  TerminalState t_;
  const std::array<Cell, kScreenCols * kScreenRows>& base_;  // the shadow's cells before this plan
  const DirtyRows& dirty_;
  std::bitset<kScreenCols * kScreenRows> drawn_;  // cells this plan made the screen's
  bool all_dirty_ = false;                        // every cell was cleared to clear_cell_ first
  Cell clear_cell_;
  bool return_in_saved_ = false;
  std::string out_;
};

// A terminal's look-alikes for the bytes that would act as controls.
constexpr uint8_t kControlLookAlike[32] = {
    ' ',  'o', 'O',  '*', '*',  '*',  '*',  0xF9,  // 00-07: blank, faces, suits, bullet
    0xDB, 'o', 0xDB, '*', '*',  '*',  '*',  '*',   // 08-0F: ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼
    '>',  '<', '|',  '!', 0xFE, 0xFE, 0xDC, '|',   // 10-17: ► ◄ ↕ ‼ ¶ § ▬ ↨
    '^',  'v', '>',  '<', 0xC0, '-',  '^',  'v',   // 18-1F: ↑ ↓ → ← ∟ ↔ ▲ ▼
};

}  // namespace

uint8_t Cp437VisibleByte(uint8_t ch) {
  if (ch < 0x20) return kControlLookAlike[ch];
  if (ch == 0x7F) return '^';  // ⌂
  if (ch == 0xFF) return ' ';
  return ch;
}

uint8_t Cp437NoC1Byte(uint8_t ch) {
  // Ç ü é â ä à å ç ê ë è ï î ì Ä Å É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
  static constexpr char kLookAlike[] = "CueaaaaceeeiiiAAEaAooouuyOUcLYPf";
  if (ch >= 0x80 && ch <= 0x9F) return static_cast<uint8_t>(kLookAlike[ch - 0x80]);
  return Cp437VisibleByte(ch);
}

bool LooksSame(Charset charset, Cell a, Cell b) {
  const bool blank_a = IsBlankGlyph(a.ch);
  if (blank_a != IsBlankGlyph(b.ch)) return false;
  if (blank_a) return Bg(a.attr) == Bg(b.attr);
  if (a.attr != b.attr) return false;
  if (charset == Charset::kCp437) return Cp437VisibleByte(a.ch) == Cp437VisibleByte(b.ch);
  return a.ch == b.ch;
}

void Renderer::Invalidate() { valid_ = false; }

std::string Renderer::Flush(const Screen& screen) {
  const bool avatar = encoding_ == Encoding::kAvatar;
  std::string prefix;
  cleared_ = !valid_;
  if (!valid_) {
    // The clear fills with the background in effect: black, set first.
    // AVATAR's clear is black and leaves cyan in effect.
    if (avatar)
      prefix = std::string(1, kAvtClear);
    else
      prefix =
          IsBbsTerminal(charset_, no_c1_) ? "\x1b[0m\x1b[2J\x1b[H" : "\x1b[0;37;40m\x1b[2J\x1b[H";
    term_ = TerminalShadow{};
    term_.attr = avatar ? kAvatarClearAttr : 0x07;
    term_.cells.fill(Cell{' ', term_.attr});
    // Where ^L leaves the cursor is not relied on.
    term_.pos_known = !avatar;
    term_.attr_known = true;
    synced_.fill(0);
    valid_ = true;
  }

  // A flush runs before every wait for a key, mostly for a key's few
  // cells: rows that are byte for byte alike are passed over whole.
  int changed = 0;
  std::optional<Cell> first;
  DirtyRows dirty{};
  for (int y = 1; y <= kScreenRows; ++y) {
    const uint64_t version = screen.RowVersion(y);
    if (synced_[y] == version) continue;
    if (!RowDiffers(screen, term_, y)) {
      synced_[y] = version;
      continue;
    }
    synced_[y] = 0;
    DirtyRow& row = dirty[y];
    for (int x = 1; x <= kScreenCols; ++x) {
      const Cell c = screen.At(x, y);
      const Cell have = term_.cells[(y - 1) * kScreenCols + (x - 1)];
      if (c == have || LooksSame(charset_, have, c)) continue;
      if (!row.any) row.from = x;
      row.any = true;
      row.to = x;
      ++changed;
      if (!first) first = c;
    }
    // A row that only looks alike (blanks in another text colour) is the
    // screen's from now on, so that the next flush passes it over too.
    if (!row.any) {
      std::copy_n(&screen.At(1, y), kScreenCols, &term_.cells[(y - 1) * kScreenCols]);
      synced_[y] = version;
    }
  }
  const bool cursor_there =
      term_.pos_known && term_.x == screen.CursorX() && term_.y == screen.CursorY();
  if (changed == 0 && cursor_there) return prefix;

  std::vector<Painter> plans;
  plans.reserve(4);
  plans.emplace_back(charset_, no_c1_, avatar, screen, term_, dirty);
  if (changed >= 4) {
    int bg_count[8] = {};
    for (int y = 1; y <= kScreenRows; ++y) {
      for (int x = 1; x <= kScreenCols; ++x) {
        const Cell c = screen.At(x, y);
        if (IsBlankGlyph(c.ch)) ++bg_count[Bg(c.attr)];
      }
    }
    auto& p = plans.emplace_back(charset_, no_c1_, avatar, screen, term_, dirty);
    p.ClearAll(static_cast<int>(std::max_element(bg_count, bg_count + 8) - bg_count));
  }
  // A small change away from the cursor (a key of the other party) is a trip
  // there and back: a cursor saved where it rests makes the way back 2 or 3
  // bytes, in this flush and in every later one that comes back there while
  // the saved position holds. Saving in the colours of the first cell drawn
  // keeps the saved cursor usable when the trip ends in those colours.
  const bool trip = !avatar && changed <= kScreenCols && cursor_there && term_.attr_known;
  const bool already_saved = term_.saved && term_.saved_x == term_.x && term_.saved_y == term_.y &&
                             term_.saved_attr == term_.attr;
  // The colours the trip ends in: those of its first glyph (blanks keep the
  // colours in effect). Where saving again costs as much as the restore
  // saves on the way back (CP437), a cursor saved here in other colours is
  // kept for a glyph in passing colours (a capital among small letters),
  // and given up once the other party goes on in the new ones.
  const size_t restore_size = charset_ == Charset::kCp437 ? 3 : 2;  // a save is as long
  const size_t move_back = Cup(screen.CursorX(), screen.CursorY(), false).size();
  const uint8_t trip_attr = first && !IsBlankGlyph(first->ch) ? first->attr : term_.attr;
  const bool saved_at_rest = term_.saved && term_.saved_x == term_.x && term_.saved_y == term_.y;
  const bool offer_save = !saved_at_rest || term_.saved_attr == trip_attr ||
                          restore_size + restore_size < move_back ||
                          (last_trip_known_ && last_trip_attr_ == trip_attr);
  if (trip) {
    last_trip_attr_ = trip_attr;
    last_trip_known_ = true;
  }
  if (trip && saved_at_rest && term_.saved_attr != trip_attr) {
    plans.emplace_back(charset_, no_c1_, avatar, screen, term_, dirty).ReturnInSavedColours();
  }
  if (trip && offer_save) {
    if (!already_saved)
      plans.emplace_back(charset_, no_c1_, avatar, screen, term_, dirty).SaveCursor();
    if (first && !IsBlankGlyph(first->ch) && first->attr != term_.attr) {
      auto& p = plans.emplace_back(charset_, no_c1_, avatar, screen, term_, dirty);
      p.SetPenFor(*first);
      p.SaveCursor();
    }
  }
  // What a plan is worth: its bytes, less what a cursor it leaves saved
  // where the cursor rests will save on the next trip back (one trip is
  // counted: the other party typed, and mostly goes on typing).
  const size_t credit = trip && move_back > restore_size ? move_back - restore_size : 0;
  auto worth = [&](const Painter& p) {
    const TerminalState& t = p.state();
    const bool saved_here =
        t.saved && t.pos_known && t.saved_x == t.x && t.saved_y == t.y && t.saved_attr == t.attr;
    const size_t n = p.out().size();
    return saved_here ? n - std::min(n, credit) : n;
  };
  const Painter* best = nullptr;
  for (Painter& p : plans) {
    p.DrawCells();
    p.PlaceCursor(p.returns_in_saved_colours());
    if (!best || worth(p) < worth(*best)) best = &p;
  }
  best->ApplyTo(term_);
  // A clear changed every row of the shadow.
  if (best->clears()) synced_.fill(0);
  cleared_ |= best->clears();
  return prefix + best->out();
}

}  // namespace platform
