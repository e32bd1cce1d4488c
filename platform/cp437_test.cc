#include "platform/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <map>

namespace platform {
namespace {

TEST(Cp437Test, GlyphsOfControlBytesAndBlanks) {
  struct Case {
    uint8_t byte;
    char32_t glyph;
  } cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x0A, U'\u25D9'}, {0x0D, U'\u266A'},
      {0x1A, U'\u2192'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {0x20, U' '},      {0x7E, U'~'},
      {0x7F, U'\u2302'}, {0x8E, U'\u00C4'}, {0xB3, U'\u2502'}, {0xC9, U'\u2554'}, {0xE1, U'\u00DF'},
      {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUnicode(c.byte), c.glyph) << int(c.byte);
}

// The loop starts at 1 because byte 0 shows as U+0020, which maps back to 0x20. Bytes 1 to 31 come
// back through the table search, since their glyphs all lie above ASCII.
TEST(Cp437Test, EveryByteRoundTrips) {
  for (int b = 1; b < 256; ++b) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(b))), b) << b;
  }
  EXPECT_EQ(UnicodeToCp437(U' '), 0x20);  // not the blank 0x00
  // A code point below 0x80 is returned as it is, without the table, so Enter stays 13.
  EXPECT_EQ(UnicodeToCp437(U'\r'), 13);
  EXPECT_EQ(UnicodeToCp437(U'\u03B2'), 0xE1);  // beta typed for sharp s
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);    // euro: not in CP437
  EXPECT_EQ(UnicodeToCp437(U'\U0001F600'), -1);
}

// The C library's own CP437 converter as an independent check of the upper
// half; it treats 0x00-0x7F as ASCII, so only 0x80-0xFF are compared.
TEST(Cp437Test, UpperHalfAgreesWithIconv) {
  // Naming the byte order keeps iconv from writing a byte order mark, which would take up the four
  // bytes of out.
  iconv_t cd = iconv_open("UTF-32LE", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter";
  for (int b = 0x80; b < 0x100; ++b) {
    char in = static_cast<char>(b);
    char32_t out = 0;
    // iconv advances both pointers and lowers both counts, so they are set afresh for each byte.
    char* inp = &in;
    char* outp = reinterpret_cast<char*>(&out);
    size_t inleft = 1, outleft = sizeof out;
    ASSERT_NE(iconv(cd, &inp, &inleft, &outp, &outleft), static_cast<size_t>(-1)) << b;
    EXPECT_EQ(Cp437ToUnicode(static_cast<uint8_t>(b)), out) << b;
  }
  iconv_close(cd);
}

TEST(Cp437Test, Utf8Encoding) {
  struct Case {
    char32_t cp;
    const char* utf8;
  } cases[] = {
      {U'A', "A"},
      {0xA0, "\xC2\xA0"},
      {0x2302, "\xE2\x8C\x82"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0xD800, "\xEF\xBF\xBD"},    // a surrogate is no character
      {0x110000, "\xEF\xBF\xBD"},  // beyond Unicode
  };
  for (const Case& c : cases) {
    std::string out;
    AppendUtf8(out, c.cp);
    EXPECT_EQ(out, c.utf8) << std::hex << uint32_t(c.cp);
  }
  EXPECT_EQ(Cp437ToUtf8("a\xB3\x01"), "a\xE2\x94\x82\xE2\x98\xBA");
}

TEST(Cp437Test, UpCaseChangesExactlyTheListedLetters) {
  std::map<int, int> expected;
  for (int c = 'a'; c <= 'z'; ++c) expected[c] = c - 32;
  const int pairs[][2] = {{129, 154}, {130, 144}, {132, 142}, {134, 143},
                          {135, 128}, {145, 146}, {148, 153}, {164, 165}};
  for (const auto& p : pairs) expected[p[0]] = p[1];
  for (int b = 0; b < 256; ++b) {
    const int want = expected.count(b) ? expected[b] : b;
    EXPECT_EQ(static_cast<uint8_t>(UpCaseCP437(static_cast<char>(b))), want) << b;
  }
  // Accented letters without a listed capital keep their form (â à ê è).
  EXPECT_EQ(UpperCP437("@r\x81"
                       "ckw\x84rts \x83\x85\x88\x8A"),
            "@R\x9A"
            "CKW\x8ERTS \x83\x85\x88\x8A");
  // The explicit length of 3 keeps the NUL inside the text, where a plain literal would end at
  // "a".
  EXPECT_EQ(UpperCP437(std::string_view("a\0b", 3)), std::string("A\0B", 3));
}

}  // namespace
}  // namespace platform

TEST(Cp437Test, MaskControlsLeavesNoControlButEveryLetter) {
  EXPECT_EQ(platform::MaskControls("\x1b[2Jrm\r\n"), "?[2Jrm??");
  EXPECT_EQ(platform::MaskControls(std::string("a\0b\x7f\x1f ", 6)), "a?b?? ");
  // For a log line: plain ASCII, whatever the bytes were.
  EXPECT_EQ(platform::MaskToAscii("J\x94rg \xC3\xB6 \x1b[2J~"), "J?rg ?? ?[2J~");
  std::string high;
  for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
  EXPECT_EQ(platform::MaskControls(high), high) << "CP437's letters and graphics above 127 stay";
}
