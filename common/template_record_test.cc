/*
 * Pins the byte layout of a record and the handling of its name block. The first test encodes a
 * filled record, looks at chosen bytes and goes back through the decoder; the second starts from
 * raw bytes with a length that is too large.
 */
#include "common/template_record.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(TemplateRecord, RoundTripsEveryFieldLittleEndian) {
  TemplateRecord r;
  r.Number = 7;
  r.SysopMinX = 2, r.SysopMaxX = 78, r.SysopMinY = 3, r.SysopMaxY = 11;
  r.UserMinX = 2, r.UserMaxX = 78, r.UserMinY = 14, r.UserMaxY = 23;
  r.Background = 1, r.ColorUpper = 15, r.ColorLower = 7, r.ColorDigits = 14, r.ColorOther = -4;
  r.SysopNameX = 50, r.SysopNameY = 2, r.UserNameX = 30, r.UserNameY = 13;
  r.AnsiFile = "CHAT01.ANS";
  std::string bytes = EncodeTemplateRecord(r);
  ASSERT_EQ(bytes.size(), kTemplateRecordSize);
  EXPECT_EQ(bytes[0], 7);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(static_cast<uint8_t>(bytes[26]), 0xFC);  // -4
  EXPECT_EQ(static_cast<uint8_t>(bytes[27]), 0xFF);
  EXPECT_EQ(bytes[36], 10);
  TemplateRecord back = DecodeTemplateRecord(bytes);
  EXPECT_EQ(back.AnsiFile, "CHAT01.ANS");
  EXPECT_EQ(back.ColorOther, -4);
  // Comparing the bytes again covers the fields that have no check of their own above.
  EXPECT_EQ(EncodeTemplateRecord(back), bytes);
}

TEST(TemplateRecord, NameLengthAboveTwelveIsCutAndTrailingBytesKept) {
  std::string bytes(kTemplateRecordSize, '\0');
  bytes[36] = 40;
  for (size_t i = 0; i < 12; ++i) bytes[37 + i] = static_cast<char>('A' + i);
  TemplateRecord r = DecodeTemplateRecord(bytes);
  EXPECT_EQ(r.AnsiFile, "ABCDEFGHIJKL");
  r.AnsiFile = "X.ANS";
  std::string again = EncodeTemplateRecord(r);
  // The new length is 5, so only the first five letters are replaced; F to L come from ansi_bytes,
  // filled by the decoder.
  EXPECT_EQ(again[36], 5);
  EXPECT_EQ(again.substr(37), std::string("X.ANSFGHIJKL"));
}

}  // namespace
}  // namespace common
