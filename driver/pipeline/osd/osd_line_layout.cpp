// The glyph layout and DDR geometry of one OSD line (format: docs/osd_bitmap_format.md).
#include "driver/pipeline/osd/osd_line_layout.h"

#include <cstring>

#include "driver/pipeline/osd/osd_fonts.h"

namespace {

// The scratch seen as strips of StripBytes bytes each.
struct StripCanvas {
  UCHAR* Scratch;
  ULONG StripBytes;

  // What would fall past the end of the strip is cut off, so a long line never reaches past the
  // scratch.
  void Put(ULONG Strip, ULONG X, const UCHAR* Bytes, ULONG Count) const {
    if (X >= StripBytes) return;
    if (Count > StripBytes - X) Count = StripBytes - X;
    std::memcpy(Scratch + Strip * StripBytes + X, Bytes, Count);
  }
};

bool IsTwoByteLead(UCHAR Byte) { return Byte >= 0x80; }

// Width in 16-byte blocks from the text's byte length, capped so 2R strips of 16K bytes fit the
// scratch. The 19-byte clock gives 3 × 20 >> 2 = 15 blocks in the main pass and (60 + 4) >> 3 = 8
// in the secondary. One character already gives one block in either pass.
ULONG BlocksFor(ULONG Length, ULONG Pass) {
  const ULONG blocks = Pass == kOsdPassMain ? (3 * (Length + 1)) >> 2 : (3 * (Length + 1) + 4) >> 3;
  const ULONG fit = kOsdScratchBytes / (kOsdBlockStripBytes * 2 * TW5864_OsdStripPairs(Pass));
  return blocks < fit ? blocks : fit;
}

// Main stream: 12 bytes per single-byte character and 24 per two-byte one, three strips each.
void LayOutLarge(const UCHAR* Text, const StripCanvas& Canvas, ULONG* WeekdayIndex) {
  // x is the byte column shared by all strips of the glyph being placed.
  ULONG x = 0;
  for (ULONG i = 0; Text[i] != 0;) {
    if (!IsTwoByteLead(Text[i])) {
      const UCHAR* glyph = TW5864_OsdLargeGlyph(Text[i]);
      for (ULONG s = 0; s < kOsdLargeStrips; ++s) {
        Canvas.Put(s, x, glyph + s * kOsdLargeStripBytes, kOsdLargeStripBytes);
      }
      x += kOsdLargeStripBytes;
      i += 1;
      continue;
    }
    if (Text[i + 1] == 0) break;  // a lead byte without its second byte draws nothing
    // A pair whose byte sum matches no weekday reuses *WeekdayIndex, the index matched last.
    const UCHAR* glyph = TW5864_OsdLargeWideGlyph(TW5864_OsdWeekdayIndex(Text[i], Text[i + 1], WeekdayIndex));
    for (ULONG s = 0; s < kOsdLargeStrips; ++s) {
      Canvas.Put(s, x, glyph + s * kOsdLargeWideStripBytes, kOsdLargeWideStripBytes);
    }
    x += kOsdLargeWideStripBytes;
    i += 2;
  }
}

// Secondary stream: two-byte characters take 12 bytes; single-byte ones pair up in 12 bytes,
// the odd one of a pair tucking half-words 0, 1 and 3 of each strip around the even one's.
void LayOutSmall(const UCHAR* Text, const StripCanvas& Canvas) {
  ULONG x = 0;
  bool odd = false;
  for (ULONG i = 0; Text[i] != 0;) {
    if (!IsTwoByteLead(Text[i])) {
      const UCHAR* glyph = TW5864_OsdSmallGlyph(Text[i]);
      for (ULONG s = 0; s < kOsdSmallStrips; ++s) {
        const UCHAR* strip = glyph + s * kOsdSmallStripBytes;
        if (!odd) {
          Canvas.Put(s, x, strip, kOsdSmallStripBytes);
        } else {
          // Trace: an even character at x = 0 fills from column 0 and moves x to 8. The odd one
          // writes its half-words at 10, 4 and 8 in that order, the later Put winning, and x ends
          // at 12. An odd character always follows an even one, so x is at least 8 here.
          Canvas.Put(s, x + 2, strip + 0, 2);
          Canvas.Put(s, x - 4, strip + 2, 2);
          Canvas.Put(s, x, strip + 6, 2);
        }
      }
      x += odd ? 4 : 8;
      odd = !odd;
      i += 1;
      continue;
    }
    if (Text[i + 1] == 0) break;
    const UCHAR* glyph = TW5864_OsdSmallWideGlyph(Text[i], Text[i + 1]);
    for (ULONG s = 0; s < kOsdSmallStrips; ++s) {
      Canvas.Put(s, x, glyph + s * kOsdSmallWideStripBytes, kOsdSmallWideStripBytes);
    }
    x += kOsdSmallWideStripBytes;
    // A two-byte character ends any pair, so the next single-byte one starts a fresh 8-byte slot.
    odd = false;
    i += 2;
  }
}

}  // namespace

ULONG TW5864_OsdStripPairs(ULONG Pass) { return Pass == kOsdPassMain ? 2 : 1; }

ULONG TW5864_LayOutOsdLine(const CHAR* Text, ULONG Pass, UCHAR (&Scratch)[kOsdScratchBytes], ULONG* WeekdayIndex) {
  const auto* text = reinterpret_cast<const UCHAR*>(Text);
  const ULONG blocks = BlocksFor(static_cast<ULONG>(std::strlen(Text)), Pass);
  // Clearing first leaves zeros wherever no glyph reaches, up to the block boundary.
  std::memset(Scratch, 0, sizeof Scratch);
  const StripCanvas canvas{Scratch, kOsdBlockStripBytes * blocks};
  if (Pass == kOsdPassMain) {
    LayOutLarge(text, canvas, WeekdayIndex);
  } else {
    LayOutSmall(text, canvas);
  }
  return blocks;
}

ULONG TW5864_OsdBand(ULONG Input, ULONG Line) {
  const ULONG top = Line < 3 ? (Line << 18) + 0x30000 : (Line << 16) + 0x90000;
  return (top + (Input & 3) * 0x100000) >> 16;
}

ULONG TW5864_OsdDescriptorAddress(ULONG Input, ULONG Line, ULONG Pass) {
  return kOsdDescriptorArea + 0x800 * Pass + 0x80 * Input + 4 * kOsdDescriptorWords * Line;
}

void TW5864_OsdDescriptorWords(ULONG Input, ULONG Line, ULONG Pass, ULONG Blocks,
                               ULONG (&Words)[kOsdDescriptorWords]) {
  const ULONG pairs = TW5864_OsdStripPairs(Pass);
  const ULONG band = TW5864_OsdBand(Input, Line);
  // Word 0 keeps bits 31 and 0 set. It packs 2(R - 1) and band bit 8 from bit 20 up, K - 1 in
  // seven bits from bit 14, and R × Line + 1 in bits 7-13.
  Words[0] = 0x80000001 | (((2 * (pairs - 1)) | (band & 0x100)) << 20) | (((Blocks - 1) & 0x7F) << 14) |
             (((pairs * Line + 1) << 7) & 0x3F80);
  Words[1] = band << 24;
  Words[2] = Pass == kOsdPassSecondary ? 0x10000000 : 0;
}

ULONG TW5864_OsdBlockAddress(ULONG Band, ULONG Pass, ULONG StripPair, ULONG Block) {
  // In 64-byte units, with the block in the low 7 bits, then strip pair and band, and the
  // secondary pass 0x200 further: band 3, main pass, pair 1, block 2 gives 0x32080.
  return (((((Band * 8) | StripPair) << 7) | Block) + (Pass << 9)) << 6;
}

void TW5864_OsdBlockWords(const UCHAR (&Scratch)[kOsdScratchBytes], ULONG Blocks, ULONG StripPair, ULONG Block,
                          ULONG (&Words)[kOsdBlockWords]) {
  const ULONG stripBytes = kOsdBlockStripBytes * Blocks;
  UCHAR bytes[kOsdBlockBytes];
  // Strip n starts at 16K × n. With K = 15, pair 1, block 2 reads at 480 + 32 and 720 + 32.
  std::memcpy(bytes, Scratch + (2 * StripPair) * stripBytes + kOsdBlockStripBytes * Block, kOsdBlockStripBytes);
  std::memcpy(bytes + kOsdBlockStripBytes, Scratch + (2 * StripPair + 1) * stripBytes + kOsdBlockStripBytes * Block,
              kOsdBlockStripBytes);
  for (ULONG w = 0; w < kOsdBlockWords; ++w) {
    Words[w] = bytes[4 * w] | (static_cast<ULONG>(bytes[4 * w + 1]) << 8) |
               (static_cast<ULONG>(bytes[4 * w + 2]) << 16) | (static_cast<ULONG>(bytes[4 * w + 3]) << 24);
  }
}
