// Glyph lookups of the four OSD fonts.
#include "driver/pipeline/osd/osd_fonts.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// True when every byte of the glyph is zero.
bool Blank(const UCHAR* glyph, ULONG bytes) {
  return std::all_of(glyph, glyph + bytes, [](UCHAR b) { return b == 0; });
}

// GB2312 codes of one two three four five six sun star period, the weekday table's order.
constexpr UCHAR kWeekdays[kOsdWeekdayGlyphs][2] = {{0xD2, 0xBB}, {0xB6, 0xFE}, {0xC8, 0xFD},
                                                    {0xCB, 0xC4}, {0xCE, 0xE5}, {0xC1, 0xF9},
                                                    {0xC8, 0xD5}, {0xD0, 0xC7}, {0xC6, 0xDA}};

TEST(OsdFontTest, WeekdayIndexFollowsTheByteSumAndOtherwiseReusesTheLastMatch) {
  // The last-match index starts at 0, so an unmatched pair before any match returns 0.
  ULONG last = 0;
  EXPECT_EQ(TW5864_OsdWeekdayIndex(0xB0, 0xA1, &last), 0u) << "before any match";
  for (ULONG k = 0; k < kOsdWeekdayGlyphs; ++k) {
    EXPECT_EQ(TW5864_OsdWeekdayIndex(kWeekdays[k][0], kWeekdays[k][1], &last), k);
  }
  // After the loop the last match is 8, and a pair outside the table returns it. 0xC7+0xD0 has the
  // same sum as the listed 0xD0,0xC7 and gives 7. 0x80+0x80 = 0x100 matches no listed sum and
  // returns that 7 again.
  EXPECT_EQ(TW5864_OsdWeekdayIndex(0xB0, 0xA1, &last), 8u) << "reuses the last match";
  EXPECT_EQ(TW5864_OsdWeekdayIndex(0xC7, 0xD0, &last), 7u) << "any pair with a listed sum matches";
  EXPECT_EQ(TW5864_OsdWeekdayIndex(0x80, 0x80, &last), 7u);
}

// Large wide glyphs are looked up by weekday index and small ones by the byte pair. Only the large
// ones are checked for being distinct from each other.
TEST(OsdFontTest, EveryWeekdayCharacterHasDistinctDrawnGlyphsInBothSizes) {
  for (ULONG k = 0; k < kOsdWeekdayGlyphs; ++k) {
    SCOPED_TRACE(k);
    const UCHAR* large = TW5864_OsdLargeWideGlyph(k);
    const UCHAR* small = TW5864_OsdSmallWideGlyph(kWeekdays[k][0], kWeekdays[k][1]);
    EXPECT_FALSE(Blank(large, kOsdLargeWideGlyphBytes));
    EXPECT_FALSE(Blank(small, kOsdSmallWideGlyphBytes));
    for (ULONG other = 0; other < k; ++other) {
      EXPECT_FALSE(std::equal(large, large + kOsdLargeWideGlyphBytes, TW5864_OsdLargeWideGlyph(other)));
    }
  }
}

// None of these pairs is in the weekday table, and each of them gets an all-zero small glyph.
TEST(OsdFontTest, SmallTwoByteCodesWithoutAGlyphAndBytesOutsideTheTableAreBlank) {
  const UCHAR pairs[][2] = {{0xB0, 0xA1}, {0xA1, 0xA1}, {0xF7, 0xFE}, {0x81, 0x40}, {0xFF, 0xFF}, {0x80, 0x00}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(testing::Message() << std::hex << int{pair[0]} << " " << int{pair[1]});
    EXPECT_TRUE(Blank(TW5864_OsdSmallWideGlyph(pair[0], pair[1]), kOsdSmallWideGlyphBytes));
  }
}

TEST(OsdFontTest, PrintableCodesHaveTheirOwnGlyphsAndControlCodesDrawASpace) {
  // Space (0x20) is left out because its glyph is blank.
  for (UCHAR code = 0x21; code < 0x7F; ++code) {
    EXPECT_FALSE(Blank(TW5864_OsdLargeGlyph(code), kOsdLargeGlyphBytes)) << int{code};
    EXPECT_FALSE(Blank(TW5864_OsdSmallGlyph(code), kOsdSmallGlyphBytes)) << int{code};
    // The small font's half-word 2 (columns 6-7) stays blank: the odd glyph of a pair covers it.
    const UCHAR* small = TW5864_OsdSmallGlyph(code);
    EXPECT_TRUE(Blank(small + 4, 2) && Blank(small + 12, 2)) << int{code};
  }
  // Pointer equality: control codes and 0x7F share the space glyph's storage, not only its
  // content.
  for (UCHAR code : {UCHAR{0x00}, UCHAR{0x09}, UCHAR{0x1F}, UCHAR{0x7F}}) {
    EXPECT_EQ(TW5864_OsdLargeGlyph(code), TW5864_OsdLargeGlyph(' '));
    EXPECT_EQ(TW5864_OsdSmallGlyph(code), TW5864_OsdSmallGlyph(' '));
  }
}

}  // namespace
