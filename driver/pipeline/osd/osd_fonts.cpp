// Glyph lookups of the four OSD fonts (tables in osd_font_tables.cpp, format in
// docs/osd_bitmap_format.md).
#include "driver/pipeline/osd/osd_fonts.h"

namespace {

// Byte sums of the GB2312 codes of the weekday characters, in the large two-byte font's order.
constexpr USHORT kWeekdayByteSums[kOsdWeekdayGlyphs] = {0x18D, 0x1B4, 0x1C5, 0x18F, 0x1B3,
                                                        0x1BA, 0x19D, 0x197, 0x1A0};

const UCHAR kBlankSmallWideGlyph[kOsdSmallWideGlyphBytes] = {};

// Control codes and DEL draw as a space.
ULONG PrintableIndex(UCHAR Code) {
  if (Code < kOsdFirstPrintable || Code >= kOsdFirstPrintable + kOsdPrintableCount) return 0;
  return Code - kOsdFirstPrintable;
}

// GB2312 rows and columns run over the codes 0xA1-0xFE; any other byte has no glyph (the index
// formula would otherwise reach rows far beyond the 94 of the table).
bool IsTableCode(UCHAR Code) { return Code >= 0xA1 && Code <= 0xFE; }

// The row and column of a GB2312 byte pair, each 0-93 for codes 0xA1-0xFE.
ULONG SmallWideIndex(UCHAR First, UCHAR Second) {
  return 94 * ((First + 0x5F) & 0xFF) + ((Second + 0x5F) & 0xFF);
}

}  // namespace

const UCHAR* TW5864_OsdLargeGlyph(UCHAR Code) {
  return g_OsdLargeFont + kOsdLargeGlyphBytes * PrintableIndex(Code);
}

const UCHAR* TW5864_OsdSmallGlyph(UCHAR Code) {
  return g_OsdSmallFont + kOsdSmallGlyphBytes * PrintableIndex(Code);
}

ULONG TW5864_OsdWeekdayIndex(UCHAR First, UCHAR Second, ULONG* LastIndex) {
  const ULONG sum = static_cast<ULONG>(First) + Second;
  for (ULONG k = 0; k < kOsdWeekdayGlyphs; ++k) {
    if (kWeekdayByteSums[k] == sum) {
      *LastIndex = k;
      return k;
    }
  }
  return *LastIndex;
}

const UCHAR* TW5864_OsdLargeWideGlyph(ULONG Index) {
  if (Index >= kOsdWeekdayGlyphs) Index = 0;
  return g_OsdLargeWideFont + kOsdLargeWideGlyphBytes * Index;
}

const UCHAR* TW5864_OsdSmallWideGlyph(UCHAR First, UCHAR Second) {
  if (!IsTableCode(First) || !IsTableCode(Second)) return kBlankSmallWideGlyph;
  const ULONG index = SmallWideIndex(First, Second);
  if (index >= kOsdSmallWideTableSize) return kBlankSmallWideGlyph;
  for (const OsdSmallWideEntry& entry : g_OsdSmallWideFont) {
    if (entry.Index == index) return entry.Glyph;
  }
  return kBlankSmallWideGlyph;
}
