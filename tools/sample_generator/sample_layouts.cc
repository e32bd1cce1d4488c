#include "tools/sample_generator/sample_layouts.h"

#include <array>
#include <cstdint>

namespace examples {
namespace {

struct Box {
  int16_t min_x, max_x, min_y, max_y;
};

// One design: where the windows and the names stand and how the frame looks.
struct Design {
  Box sysop, user;
  int16_t sysop_name_x, sysop_name_y, user_name_x, user_name_y;
  int16_t background;  // the text background, the colour of the windows' inside
};

constexpr std::array<Design, kDesigns> kDesignTable = {{
    // 1: double frame, the sysop above the caller
    {{2, 78, 3, 11}, {2, 78, 14, 23}, 4, 2, 4, 13, 0},
    // 2: single frame, the caller above the sysop
    {{3, 77, 14, 22}, {3, 77, 3, 10}, 4, 13, 4, 2, 0},
    // 3: side by side
    {{2, 38, 3, 23}, {42, 78, 3, 23}, 3, 2, 43, 2, 0},
    // 4: block frame with a shaded band between the windows
    {{2, 78, 3, 10}, {2, 78, 15, 23}, 4, 2, 4, 14, 0},
    // 5: blue windows on a shaded screen
    {{8, 72, 4, 10}, {8, 72, 15, 21}, 8, 3, 8, 14, 1},
}};

// Upper, lower, digits, other; none of them is dark blue or black, so every
// scheme reads on both text backgrounds.
constexpr std::array<std::array<int16_t, 4>, 10> kSchemes = {{
    {15, 7, 14, 11},
    {14, 15, 10, 12},
    {11, 3, 13, 9},
    {10, 2, 14, 7},
    {13, 5, 11, 15},
    {12, 4, 14, 8},
    {9, 7, 11, 15},
    {15, 14, 13, 12},
    {3, 11, 10, 14},
    {7, 15, 12, 10},
}};

// Templates after this one have no background picture.
constexpr int kLastWithPicture = 45;

// The picture is drawn into cells first and then written row by row with
// absolute cursor moves, so no line end or auto-wrap can shift it. Column 80
// and row 25 stay untouched (the kit's status line lives at the bottom).
constexpr int kCols = 79;
constexpr int kRows = 24;

struct Cell {
  char ch = ' ';
  uint8_t fg = 7, bg = 0;
};

class Canvas {
 public:
  void Put(int x, int y, char ch, uint8_t fg, uint8_t bg = 0) {
    if (x < 1 || x > kCols || y < 1 || y > kRows) return;
    cells_[y - 1][x - 1] = {ch, fg, bg};
  }
  void HLine(int x1, int x2, int y, char ch, uint8_t fg, uint8_t bg = 0) {
    for (int x = x1; x <= x2; ++x) Put(x, y, ch, fg, bg);
  }
  void Fill(int x1, int x2, int y1, int y2, char ch, uint8_t fg, uint8_t bg) {
    for (int y = y1; y <= y2; ++y) HLine(x1, x2, y, ch, fg, bg);
  }
  // A frame one cell outside the box; corners and edges from `glyphs`:
  // top-left, top-right, bottom-left, bottom-right, horizontal, vertical.
  void Frame(const Box& b, const char (&glyphs)[7], uint8_t fg) {
    const int x1 = b.min_x - 1, x2 = b.max_x + 1, y1 = b.min_y - 1, y2 = b.max_y + 1;
    HLine(x1 + 1, x2 - 1, y1, glyphs[4], fg);
    HLine(x1 + 1, x2 - 1, y2, glyphs[4], fg);
    for (int y = y1 + 1; y < y2; ++y) {
      Put(x1, y, glyphs[5], fg);
      Put(x2, y, glyphs[5], fg);
    }
    Put(x1, y1, glyphs[0], fg);
    Put(x2, y1, glyphs[1], fg);
    Put(x1, y2, glyphs[2], fg);
    Put(x2, y2, glyphs[3], fg);
  }

  std::string Ansi() const {
    std::string out = "\x1B[0m\x1B[2J";
    for (int y = 1; y <= kRows; ++y) {
      int last = kCols;
      while (last > 0 && IsPlain(cells_[y - 1][last - 1])) --last;
      if (last == 0) continue;
      out += "\x1B[" + std::to_string(y) + ";1H";
      int fg = -1, bg = -1;
      for (int x = 1; x <= last; ++x) {
        const Cell& c = cells_[y - 1][x - 1];
        if (c.fg != fg || c.bg != bg) {
          out += Sgr(c.fg, c.bg);
          fg = c.fg;
          bg = c.bg;
        }
        out.push_back(c.ch);
      }
    }
    out += "\x1B[0m";
    return out;
  }

 private:
  static bool IsPlain(const Cell& c) { return c.ch == ' ' && c.bg == 0; }
  // PC colour numbers to ANSI colour numbers.
  static std::string Sgr(uint8_t fg, uint8_t bg) {
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return "\x1B[" + std::string(fg >= 8 ? "1" : "0") + ";" + std::to_string(30 + kAnsi[fg & 7]) +
           ";" + std::to_string(40 + kAnsi[bg & 7]) + "m";
  }
  std::array<std::array<Cell, kCols>, kRows> cells_{};
};

// Box characters of CP437.
constexpr char kDouble[7] = "\xC9\xBB\xC8\xBC\xCD\xBA";
constexpr char kSingle[7] = "\xDA\xBF\xC0\xD9\xC4\xB3";
constexpr char kShade = '\xB0', kHalfShade = '\xB1';
constexpr char kUpperHalf = '\xDF', kLowerHalf = '\xDC', kFullBlock = '\xDB';

}  // namespace

std::vector<common::TemplateRecord> SampleTemplates() {
  std::vector<common::TemplateRecord> records;
  for (int n = 1; n <= kSampleTemplates; ++n) {
    const int design = (n - 1) % kDesigns + 1;
    const Design& d = kDesignTable[design - 1];
    const auto& colors = kSchemes[(n - 1) / kDesigns];
    common::TemplateRecord r;
    r.Number = static_cast<int16_t>(n);
    r.SysopMinX = d.sysop.min_x;
    r.SysopMaxX = d.sysop.max_x;
    r.SysopMinY = d.sysop.min_y;
    r.SysopMaxY = d.sysop.max_y;
    r.UserMinX = d.user.min_x;
    r.UserMaxX = d.user.max_x;
    r.UserMinY = d.user.min_y;
    r.UserMaxY = d.user.max_y;
    r.Background = d.background;
    r.ColorUpper = colors[0];
    r.ColorLower = colors[1];
    r.ColorDigits = colors[2];
    r.ColorOther = colors[3];
    r.SysopNameX = d.sysop_name_x;
    r.SysopNameY = d.sysop_name_y;
    r.UserNameX = d.user_name_x;
    r.UserNameY = d.user_name_y;
    if (n <= kLastWithPicture) r.AnsiFile = BackgroundName(design);
    records.push_back(r);
  }
  return records;
}

std::string BackgroundName(int design) { return "CHAT" + std::to_string(design) + ".ANS"; }

std::string BackgroundAnsi(int design) {
  const Design& d = kDesignTable[design - 1];
  Canvas c;
  switch (design) {
    case 1:
      c.Frame(d.sysop, kDouble, 9);
      c.Frame(d.user, kDouble, 9);
      break;
    case 2:
      c.Frame(d.user, kSingle, 2);
      c.Frame(d.sysop, kSingle, 10);
      break;
    case 3:
      c.Frame(d.sysop, kDouble, 3);
      c.Frame(d.user, kDouble, 11);
      break;
    case 4: {
      const Box& s = d.sysop;
      const Box& u = d.user;
      c.HLine(s.min_x - 1, s.max_x + 1, s.min_y - 1, kLowerHalf, 4);
      c.HLine(s.min_x - 1, s.max_x + 1, s.max_y + 1, kUpperHalf, 4);
      c.Fill(s.min_x - 1, s.max_x + 1, s.max_y + 2, u.min_y - 2, kHalfShade, 6, 0);
      c.HLine(u.min_x - 1, u.max_x + 1, u.min_y - 1, kLowerHalf, 4);
      c.HLine(u.min_x - 1, u.max_x + 1, u.max_y + 1, kUpperHalf, 4);
      for (const Box* b : {&s, &u}) {
        for (int y = b->min_y; y <= b->max_y; ++y) {
          c.Put(b->min_x - 1, y, kFullBlock, 4);
          c.Put(b->max_x + 1, y, kFullBlock, 4);
        }
      }
      break;
    }
    case 5:
      c.Fill(1, kCols, 2, kRows, kShade, 3, 0);
      for (const Box* b : {&d.sysop, &d.user}) {
        c.Fill(b->min_x, b->max_x, b->min_y, b->max_y, ' ', 7, 1);
        // a shadow below and to the right
        c.HLine(b->min_x + 1, b->max_x + 1, b->max_y + 1, kFullBlock, 8);
        for (int y = b->min_y + 1; y <= b->max_y + 1; ++y) c.Put(b->max_x + 1, y, kFullBlock, 8);
      }
      // the name rows, cleared so the names read
      c.HLine(d.sysop_name_x - 1, d.sysop.max_x, d.sysop_name_y, ' ', 7);
      c.HLine(d.user_name_x - 1, d.user.max_x, d.user_name_y, ' ', 7);
      break;
  }
  return c.Ansi();
}

}  // namespace examples
