/*
 * Checks the terminal key decoder against tables of raw bytes and the keys they must give, and the
 * encoder by decoding what it wrote. Most tests go through Decode, which runs a fresh decoder over
 * one input in a single read. The tests on splitting and on the Esc timer drive a KeyDecoder by
 * hand: Feed appends finished keys to the caller's vector, and Expire plays the timer running out.
 * Keys are mostly compared as text from Show, so a failure prints both lists readably.
 */
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

Key K(uint8_t ch) { return Key{ch, 0}; }
Key X(uint8_t scan) { return Key{0, scan}; }

// An extended key shows as <0,72> and a plain one as <72>, so the two can't be taken for each
// other.
std::string Show(const std::vector<Key>& keys) {
  std::string s;
  for (const Key& k : keys) {
    s += k.extended() ? "<0," + std::to_string(k.scan) + ">" : "<" + std::to_string(k.ch) + ">";
  }
  return s;
}

// With `expire` false the bytes must be complete in themselves: the Pending check then fails for a
// sequence that still waits for the timer.
std::vector<Key> Decode(std::string_view bytes, Charset cs = Charset::kUtf8, bool expire = true) {
  KeyDecoder d(cs);
  std::vector<Key> keys;
  d.Feed(bytes, keys);
  if (expire) d.Expire(keys);
  EXPECT_FALSE(d.Pending());
  return keys;
}

struct Case {
  // Made from a plain literal, the string would end at the first NUL, so an input holding one has
  // to be given with its length.
  std::string bytes;
  std::vector<Key> keys;
};

TEST(KeyDecoderTest, DecodesWhatTerminalsSend) {
  const Case cases[] = {
      {"aZ9 \r\t\x03", {K('a'), K('Z'), K('9'), K(' '), K('\r'), K('\t'), K(3)}},
      {"\x7F\x08", {K(8), K(8)}},
      {std::string("\0", 1), {X(3)}},
      // xterm / tmux: normal and application cursor mode.
      {"\x1B[A\x1B[B\x1B[C\x1B[D", {X(72), X(80), X(77), X(75)}},
      {"\x1BOA\x1BOD\x1BOH\x1BOF", {X(72), X(75), X(71), X(79)}},
      {"\x1B[H\x1B[F\x1B[1~\x1B[4~\x1B[7~\x1B[8~", {X(71), X(79), X(71), X(79), X(71), X(79)}},
      {"\x1B[2~\x1B[3~\x1B[5~\x1B[6~", {X(82), X(83), X(73), X(81)}},
      // ANSI-BBS terminals: End as ESC[K, PgUp/PgDn as ESC[V / ESC[U.
      {"\x1B[K\x1B[V\x1B[U\x1B[@", {X(79), X(73), X(81), X(82)}},
      {"\x1BOP\x1BOQ\x1BOR\x1BOS", {X(59), X(60), X(61), X(62)}},
      {"\x1B[15~\x1B[17~\x1B[18~\x1B[19~\x1B[20~\x1B[21~",
       {X(63), X(64), X(65), X(66), X(67), X(68)}},
      {"\x1B[11~\x1B[14~\x1B[[A\x1B[[E", {X(59), X(62), X(59), X(63)}},  // rxvt, Linux console
      // Modifiers: 2 Shift, 3 Alt, 5 Ctrl.
      {"\x1B[1;2P\x1B[1;5Q\x1B[1;3S\x1B[15;2~\x1B[21;5~\x1B[21;3~",
       {X(84), X(95), X(107), X(88), X(103), X(113)}},
      {"\x1B[5;5~\x1B[6;5~\x1B[1;5A\x1B[1;3D\x1B[1;2A", {X(132), X(118), X(141), X(155), X(72)}},
      {"\x1BO5P\x1B[11^", {X(94), X(94)}},  // old xterm, rxvt Ctrl
      {"\x1B[Z", {X(15)}},
      // Alt as an ESC prefix: letters, digits, minus, equals.
      {"\x1Bq\x1BP\x1Bm\x1BT", {X(16), X(25), X(50), X(20)}},
      {"\x1B"
       "1\x1B"
       "9\x1B"
       "0\x1B-\x1B=",
       {X(120), X(128), X(129), X(130), X(131)}},
      {"\x1B\x1B", {K(27), K(27)}},
      {"\x1B\r\x1B ", {K(27), K('\r'), K(27), K(' ')}},
      {"\x1BOM\x1BOp\x1BOy", {K('\r'), K('0'), K('9')}},  // keypad in application mode
      // UTF-8 to CP437; unmappable and broken input as '?'.
      {"\xC3\xA4\xC3\x9C\xE2\x96\x91\xC2\xA0", {K(0x84), K(0x9A), K(0xB0), K(0xFF)}},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", {K('?'), K('?')}},
      {"\xE2\x86\x90\xE2\x99\xAA\xE2\x8C\x82", {K('?'), K('?'), K('?')}},  // glyphs of ESC, CR, DEL
      {"\xC3x\x80\xFF\xC0\xAF", {K('?'), K('x'), K('?'), K('?'), K('?'), K('?')}},
      {"\xED\xA0\x80", {K('?'), K('?'), K('?')}},  // a surrogate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(Decode(c.bytes)), Show(c.keys)) << testing::PrintToString(c.bytes);
  }
}

// The same bytes C3 A4 are one key, 0x84, on a UTF-8 terminal and two keys here. 0x9B, which some
// terminals take as a one-byte ESC[, is a plain key too.
TEST(KeyDecoderTest, Cp437TerminalBytesAreKeysAsTheyAre) {
  std::vector<Key> keys = Decode("\x84\xC3\xA4\xFF\x9B", Charset::kCp437);
  EXPECT_EQ(Show(keys), Show({K(0x84), K(0xC3), K(0xA4), K(0xFF), K(0x9B)}));
}

TEST(KeyDecoderTest, UnknownAndBrokenSequencesAreDroppedWithoutTheRest) {
  const Case cases[] = {
      {"\x1B[99~a", {K('a')}},
      {"\x1B[?1;2ca", {K('a')}},   // a terminal's answer, no key
      {"\x1B[12;40Ra", {K('a')}},  // a cursor report
      {"\x1B[Ea\x1BOza", {K('a'), K('a')}},
      {"\x1B[1\rb", {K('\r'), K('b')}},     // cut short by a control
      {"\x1BO\xC3\xA4", {X(24), K(0x84)}},  // Alt-O, then a typed character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(Decode(c.bytes)), Show(c.keys)) << testing::PrintToString(c.bytes);
  }

  // A sequence that never ends holds back nothing for long.
  KeyDecoder d(Charset::kUtf8);
  std::vector<Key> keys;
  // One sequence of 100002 bytes without an end. An 'x' could be its final byte, so getting 'x' as
  // a key shows that the decoder had already given the sequence up. What becomes of the digits is
  // left open.
  d.Feed("\x1B[" + std::string(100000, '1'), keys);
  d.Feed("x", keys);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.back(), K('x'));
  EXPECT_FALSE(d.Pending());
}

TEST(KeyDecoderTest, WaitsForTheTimerToTellEscFromASequence) {
  KeyDecoder d(Charset::kUtf8);
  std::vector<Key> keys;
  d.Feed("a\x1B", keys);
  EXPECT_EQ(Show(keys), Show({K('a')}));
  EXPECT_TRUE(d.Pending());
  d.Feed("[", keys);
  EXPECT_TRUE(d.Pending());
  d.Feed("A", keys);  // the rest arrived in time: one key
  EXPECT_EQ(Show(keys), Show({K('a'), X(72)}));
  EXPECT_FALSE(d.Pending());

  const Case expired[] = {
      {"\x1B", {K(27)}},          {"\x1BO", {X(24)}},  // Alt-O
      {"\x1B[", {K(27), K('[')}}, {"\x1B[1;", {}},     // a sequence that broke off
      {"\xE2\x96", {K('?')}},
  };
  for (const Case& c : expired) {
    KeyDecoder e(Charset::kUtf8);
    std::vector<Key> got;
    e.Feed(c.bytes, got);
    // Nothing may come out early, not even for the two bytes of a three-byte UTF-8 character:
    // those wait as well and become a single '?' when the timer runs out.
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(e.Pending());
    e.Expire(got);
    EXPECT_FALSE(e.Pending());
    EXPECT_EQ(Show(got), Show(c.keys)) << testing::PrintToString(c.bytes);
    e.Feed("\x1B[B", got);  // the decoder goes on as new
    EXPECT_EQ(got.back(), X(80));
  }
}

TEST(KeyDecoderTest, SplitAnywhereDecodesAsInOneRead) {
  // The literal is broken before the 7 because a hex escape takes in all hex digits after it.
  const std::string input =
      "ab\x1B[15;5~\xC3\xA4\x1BOP\x1B[6;5~x\x1B"
      "7\xE2\x96\x91\x7F\x1B[A\r\x1B[[B\x1Bz";
  // Decode lets the timer run out at the end and the split decoders below never do. The results
  // can only agree because the input ends in a complete key, ESC z; keep it so when extending the
  // input.
  const std::vector<Key> whole = Decode(input);
  // Both ends count: cut 0 and cut size() feed an empty piece before or after the whole input.
  for (size_t cut = 0; cut <= input.size(); ++cut) {
    KeyDecoder d(Charset::kUtf8);
    std::vector<Key> keys;
    d.Feed(input.substr(0, cut), keys);
    d.Feed(input.substr(cut), keys);
    EXPECT_EQ(Show(keys), Show(whole)) << "cut at " << cut;
  }
  KeyDecoder d(Charset::kUtf8);
  std::vector<Key> keys;
  // Byte by byte, a sequence has to survive several calls in a row, which a single cut doesn't ask
  // for.
  for (char c : input) d.Feed(std::string_view(&c, 1), keys);
  EXPECT_EQ(Show(keys), Show(whole));
}

TEST(EncodeKeyTest, EveryNamedKeyRoundTrips) {
  std::vector<uint8_t> scans = {scan::kUp,       scan::kDown,     scan::kLeft,     scan::kRight,
                                scan::kHome,     scan::kEnd,      scan::kPgUp,     scan::kPgDn,
                                scan::kIns,      scan::kDel,      scan::kCtrlPgUp, scan::kCtrlPgDn,
                                scan::kAltMinus, scan::kAltEquals};
  for (int i = 0; i < 10; ++i) {
    // Each base starts ten scan codes in a row. From kAlt1 they follow the digit keys, so i = 9 is
    // Alt-0, 129.
    for (uint8_t base : {scan::kF1, scan::kShiftF1, scan::kCtrlF1, scan::kAltF1, scan::kAlt1}) {
      scans.push_back(static_cast<uint8_t>(base + i));
    }
  }
  for (char c = 'a'; c <= 'z'; ++c) scans.push_back(scan::AltLetter(c));
  for (uint8_t s : scans) {
    // AltLetter gives 0 for a character it has no code for, and a zero scan code would name no
    // extended key.
    ASSERT_NE(s, 0);
    std::string bytes = EncodeKeyForTerminal(X(s));
    ASSERT_FALSE(bytes.empty()) << int(s);
    for (Charset cs : {Charset::kUtf8, Charset::kCp437}) {
      // Without the Esc timer: a known key never waits for it.
      EXPECT_EQ(Show(Decode(bytes, cs, false)), Show({X(s)})) << int(s);
    }
  }
  EXPECT_EQ(EncodeKeyForTerminal(X(scan::kCtrlPgUp)), "\x1B[5;5~");
  EXPECT_EQ(EncodeKeyForTerminal(X(scan::kF1)), "\x1BOP");
  // Shift-F5: 15 is the number of F5 and 2 stands for Shift.
  EXPECT_EQ(EncodeKeyForTerminal(X(scan::kShiftF1 + 4)), "\x1B[15;2~");
  EXPECT_EQ(EncodeKeyForTerminal(X(scan::AltLetter('T'))), "\x1Bt");
  EXPECT_EQ(EncodeKeyForTerminal(X(1)), "");  // no key sends this

  for (Charset cs : {Charset::kCp437, Charset::kUtf8}) {
    // Starts at 1, since a NUL byte decodes to the extended key X(3) and so can't come back as
    // K(0).
    for (int b = 1; b < 256; ++b) {
      // The timer runs out here, unlike above, because a lone Esc is a key only then. DEL comes
      // back as backspace, 8, the one byte that changes.
      std::vector<Key> keys = Decode(EncodeKeyForTerminal(K(b), cs), cs);
      EXPECT_EQ(Show(keys), Show({K(b == 0x7F ? 8 : b)})) << b;
    }
  }
  EXPECT_EQ(EncodeKeyForTerminal(K(0x84), Charset::kUtf8), "\xC3\xA4");
}

// Codes run on along each row: Q to P is 16 to 25, A to L 30 to 38, Z to M 44 to 50. The checks
// take both ends of each row, in mixed case.
TEST(AltLetterTest, UsesThePcKeyboardRows) {
  EXPECT_EQ(scan::AltLetter('Q'), 16);
  EXPECT_EQ(scan::AltLetter('p'), 25);
  EXPECT_EQ(scan::AltLetter('A'), 30);
  EXPECT_EQ(scan::AltLetter('l'), 38);
  EXPECT_EQ(scan::AltLetter('z'), 44);
  EXPECT_EQ(scan::AltLetter('M'), 50);
  EXPECT_EQ(scan::AltLetter('1'), 0);
  EXPECT_EQ(scan::AltLetter('\0'), 0);
  // Where char is signed this is a negative value, and it must still give 0.
  EXPECT_EQ(scan::AltLetter('\x84'), 0);
}

}  // namespace
}  // namespace platform
