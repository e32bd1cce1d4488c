// Bytes on the caller's line per typed key, by who typed it, beside the
// cheapest ANSI encoding of the same screen changes. A conversation of some
// 3,300 keys (letters, blanks, a typo taken back now and then, Enter) is
// typed key by key on both sides through the chat, once with the caller on
// CP437 and once on UTF-8. After every key the bytes each terminal got go
// into a terminal emulator (libvterm), which must then show exactly what
// the door's screen holds.
//
// The floor is worked out from the emulator's cells alone, not from the
// renderer: for the cells that changed with the key, in reading order, each
// drawn with its glyph and the shortest SGR from the colours in effect;
// between them the shortest way (absolute or relative cursor moves, CR,
// BS, rewriting the cells in between); at the end the shortest way to
// where the cursor stays. A saved cursor is free to keep: a restore (3
// bytes on CP437, 2 on UTF-8) goes back to where the cursor stood before
// the key, whatever colours are in effect.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/chat/bench_conversation.h"
#include "door/chat/chat_test_rig.h"
#include "platform/cp437.h"
#include "platform/render.h"
#include "testing/vterm_oracle.h"

namespace {

using platform::Cell;
using platform::Charset;
using platform::kScreenCols;
using platform::kScreenRows;
using testing_support::ChatRig;
using testing_support::VTermOracle;

struct Snapshot {
  std::array<Cell, kScreenCols * kScreenRows> cells;
  int x = 1, y = 1;
  const Cell& At(int cx, int cy) const { return cells[(cy - 1) * kScreenCols + (cx - 1)]; }
};

Snapshot Take(const VTermOracle& o) {
  Snapshot s;
  for (int y = 1; y <= kScreenRows; ++y)
    for (int x = 1; x <= kScreenCols; ++x)
      s.cells[(y - 1) * kScreenCols + (x - 1)] = o.CellAt(x, y);
  s.x = o.CursorX();
  s.y = o.CursorY();
  return s;
}

size_t Digits(int n) { return n >= 10 ? 2 : 1; }

// The floor's own idea of the terminal between keys.
struct Pen {
  uint8_t attr = 0x07;
  bool known = false;
};

class Floor {
 public:
  explicit Floor(Charset charset) : charset_(charset) {}

  // The cheapest bytes from `before` to `after`.
  size_t Cost(const Snapshot& before, const Snapshot& after) {
    Place at{before.x, before.y, true};
    size_t n = 0;
    rest_x_ = before.x;
    rest_y_ = before.y;
    for (int cy = 1; cy <= kScreenRows; ++cy) n += Row(before, after, cy, 1, at);
    n += Way(after, at.known, at.x, at.y, after.x, after.y);
    return n;
  }

 private:
  struct Place {
    int x, y;
    bool known;
  };

  // Draws the changed cells of row cy from column `from` on: one by one, or
  // where the row ends in blanks of one background, by erasing to its end.
  size_t Row(const Snapshot& before, const Snapshot& after, int cy, int from, Place& at) {
    size_t n = 0;
    for (int cx = from; cx <= kScreenCols; ++cx) {
      if (platform::LooksSame(charset_, before.At(cx, cy), after.At(cx, cy))) continue;
      bool blank_tail = true;
      for (int xx = cx; xx <= kScreenCols && blank_tail; ++xx) {
        blank_tail = platform::IsBlankGlyph(after.At(xx, cy).ch) &&
                     (after.At(xx, cy).attr & 0x70) == (after.At(cx, cy).attr & 0x70);
      }
      const Pen pen = pen_;
      const Place place = at;
      size_t one_by_one = Way(after, at.known, at.x, at.y, cx, cy);
      one_by_one += Sgr(pen_, after.At(cx, cy)) + Glyph(after.At(cx, cy));
      at = {cx + 1, cy, cx < kScreenCols};
      one_by_one += cx < kScreenCols ? Row(before, after, cy, cx + 1, at) : 0;
      if (blank_tail) {
        const Pen drawn_pen = pen_;
        const Place drawn_at = at;
        pen_ = pen;
        size_t erase = Way(after, place.known, place.x, place.y, cx, cy);
        erase += Sgr(pen_, after.At(cx, cy)) + 3;  // ESC [ K
        if (erase < one_by_one) {
          at = {cx, cy, true};
          return n + erase;
        }
        pen_ = drawn_pen;
        at = drawn_at;
      }
      return n + one_by_one;
    }
    return n;
  }

  size_t Glyph(Cell c) const {
    if (charset_ == Charset::kCp437 || platform::IsBlankGlyph(c.ch) || (c.ch > 0x20 && c.ch < 0x7F))
      return 1;
    std::string s;
    platform::AppendUtf8(s, platform::Cp437ToUnicode(c.ch));
    return s.size();
  }

  // The shortest SGR from the pen to the cell's colours (a blank needs its
  // background only). A BBS terminal leaves bright text and blinking only
  // by a reset, to light grey on black; others also know SGR 22 and 25.
  size_t Sgr(Pen& pen, Cell c) const {
    uint8_t want = c.attr;
    if (platform::IsBlankGlyph(c.ch)) {
      if (pen.known && (pen.attr & 0x70) == (c.attr & 0x70)) return 0;
      want = pen.known ? static_cast<uint8_t>((pen.attr & 0x8F) | (c.attr & 0x70))
                       : static_cast<uint8_t>(0x07 | (c.attr & 0x70));
    }
    if (pen.known && pen.attr == want) return 0;
    auto params = [want](uint8_t from, bool reset, size_t* len) {
      size_t n = 0, count = 0;
      auto add = [&](size_t digits) {
        n += digits;
        ++count;
      };
      if (reset) add(1);
      if (!reset && (from & 0x08) && !(want & 0x08)) add(2);
      if (!reset && (from & 0x80) && !(want & 0x80)) add(2);
      if ((want & 0x08) && !(from & 0x08)) add(1);
      if ((want & 0x80) && !(from & 0x80)) add(1);
      if ((want & 7) != (from & 7)) add(2);
      if (((want >> 4) & 7) != ((from >> 4) & 7)) add(2);
      *len = 2 + n + (count > 0 ? count - 1 : 0) + 1;  // ESC [ params m
    };
    size_t best;
    params(0x07, true, &best);
    const bool bbs = charset_ == Charset::kCp437;
    const bool needs_reset =
        ((pen.attr & 0x08) && !(want & 0x08)) || ((pen.attr & 0x80) && !(want & 0x80));
    if (pen.known && !(bbs && needs_reset)) {
      size_t inc;
      params(pen.attr, false, &inc);
      best = std::min(best, inc);
    }
    pen = {want, true};
    return best;
  }

  size_t Cup(int x, int y) const {
    if (x == 1 && y == 1) return 3;
    if (x == 1) return 3 + Digits(y);
    return 4 + Digits(y) + Digits(x);
  }
  static size_t Rel(int n) { return n == 1 ? 3 : 3 + Digits(n); }
  size_t Horizontal(int from, int to) const {
    if (from == to) return 0;
    if (to > from) return Rel(to - from);
    return std::min<size_t>(static_cast<size_t>(from - to), Rel(from - to));
  }

  // The cheapest way from (x, y) to (tx, ty): a move, or a vertical move
  // (or CR and one) and then rewriting the cells on the way, which already
  // show what they should.
  size_t Way(const Snapshot& after, bool known, int x, int y, int tx, int ty) {
    const int rest_x = rest_x_, rest_y = rest_y_;
    if (known && x == tx && y == ty) return 0;
    size_t best = Cup(tx, ty);
    if (tx == rest_x && ty == rest_y)
      best = std::min<size_t>(best, charset_ == Charset::kCp437 ? 3 : 2);
    Pen best_pen = pen_;
    if (known) {
      const size_t v = y == ty ? 0 : Rel(std::abs(ty - y));
      best = std::min(best, v + Horizontal(x, tx));
      best = std::min(best, 1 + v + Horizontal(1, tx));
      for (int from : {x, 1}) {
        if (from > tx) continue;
        Pen p = pen_;
        size_t over = v + (from == x ? 0 : 1);
        for (int xx = from; xx < tx; ++xx)
          over += Sgr(p, after.At(xx, ty)) + Glyph(after.At(xx, ty));
        if (over < best) {
          best = over;
          best_pen = p;
        }
      }
    }
    pen_ = best_pen;
    return best;
  }

  Charset charset_;
  Pen pen_;
  int rest_x_ = 1, rest_y_ = 1;
};

struct Key {
  bool sysop;
};

struct Figures {
  size_t keys = 0, bytes = 0, floor = 0;
};

bool Run(Charset charset, Figures* caller_keys, Figures* sysop_keys) {
  ChatRig rig(testing_support::TwoWindows(), charset);
  VTermOracle caller_term(charset), sysop_term(Charset::kUtf8);
  Floor floor(charset);
  std::vector<Key> keys;
  const std::vector<std::string> lines = chat::BenchConversation();
  for (int round = 0; keys.size() < 3300; ++round) {
    for (size_t i = 0; i < lines.size(); ++i) {
      const bool sysop = i % 2 == 0;
      std::string typed = lines[i];
      if ((i + round) % 3 == 0) typed.insert(typed.size() / 2, "xy\b\b");
      typed += "\r";
      for (char c : typed) {
        keys.push_back({sysop});
        if (sysop) {
          rig.Sysop(std::string(1, c));
        } else {
          // At a person's pace: the door drops a caller's keys that come
          // faster than it takes them in, as a flood.
          rig.door.script->Remote(std::string(1, c), 100);
        }
      }
    }
  }
  size_t caller_at = 0, sysop_at = 0, next = 0;
  Snapshot before;
  bool ok = true;
  rig.door.script->before_chunk = [&] {
    const std::string& to_caller = rig.door.remote_output();
    const std::string& to_sysop = rig.door.local_output();
    caller_term.Feed(std::string_view(to_caller).substr(caller_at));
    sysop_term.Feed(std::string_view(to_sysop).substr(sysop_at));
    for (VTermOracle* t : {&caller_term, &sysop_term}) {
      const std::string diff = t->Diff(rig.screen());
      if (!diff.empty() && ok) {
        std::fprintf(stderr, "after key %zu the %s terminal differs: %s\n", next,
                     t == &caller_term ? "caller's" : "sysop's", diff.c_str());
        ok = false;
      }
    }
    const Snapshot after = Take(caller_term);
    if (next > 0 && next <= keys.size()) {
      Figures& f = keys[next - 1].sysop ? *sysop_keys : *caller_keys;
      ++f.keys;
      f.bytes += to_caller.size() - caller_at;
      const size_t cost = floor.Cost(before, after);
      f.floor += cost;
      if (std::getenv("KEY_BYTES_DEBUG") != nullptr && cost != to_caller.size() - caller_at) {
        std::string shown;
        for (char c : std::string_view(to_caller).substr(caller_at))
          shown += c == 27 ? std::string("\\e") : std::string(1, c);
        std::fprintf(stderr, "key %zu %s: %zu bytes, floor %zu: %s\n", next - 1,
                     keys[next - 1].sysop ? "sysop" : "caller", to_caller.size() - caller_at, cost,
                     shown.c_str());
      }
    } else {
      floor.Cost(before, after);  // the first screen: the floor's colours
    }
    before = after;
    caller_at = to_caller.size();
    sysop_at = to_sysop.size();
    ++next;
  };
  rig.Chat();
  return ok;
}

}  // namespace

int main() {
  std::printf(
      "Bytes on the caller's line per typed key, beside the cheapest ANSI encoding of\n"
      "the same screen changes (worked out from the emulator's cells)\n");
  std::printf("                   keys    bytes/key   floor/key   bytes/floor\n");
  int rc = 0;
  for (Charset charset : {Charset::kCp437, Charset::kUtf8}) {
    Figures caller, sysop;
    if (!Run(charset, &caller, &sysop)) rc = 1;
    const char* name = charset == Charset::kCp437 ? "CP437" : "UTF-8";
    for (auto [who, f] : {std::pair{"caller's keys", caller}, std::pair{"sysop's keys", sysop}}) {
      std::printf("  %-5s %-13s %5zu   %9.2f   %9.2f   %9.3f\n", name, who, f.keys,
                  static_cast<double>(f.bytes) / f.keys, static_cast<double>(f.floor) / f.keys,
                  static_cast<double>(f.bytes) / f.floor);
    }
  }
  return rc;
}
