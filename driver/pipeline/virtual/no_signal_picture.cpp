/*
 * Paints the no-signal card into a static picture on the first request. Each pixel's colour
 * depends on whether it lies on the border ring or on a lit dot of the scaled text. Paint packs
 * pixel pairs into Y0 U Y1 V with the pair's chroma averaged, then copies the chroma of every even
 * row into the two 4:2:0 tables.
 */
#include "driver/pipeline/virtual/no_signal_picture.h"

namespace {

// Colours in Y, U, V: a dark blue card, a white frame and white letters.
struct Yuv {
  UCHAR Y, U, V;
};
constexpr Yuv kBackground = {40, 168, 118};
constexpr Yuv kInk = {235, 128, 128};

// Letters of a 5 x 7 font, one row a byte (bit 4 is the left column).
struct Glyph {
  char Letter;
  UCHAR Rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {' ', {0, 0, 0, 0, 0, 0, 0}},
};
constexpr char kText[] = "NO SIGNAL";
constexpr ULONG kTextLength = sizeof kText - 1;
constexpr ULONG kScale = 5;                    // each font dot is 5 x 5 pixels
constexpr ULONG kAdvance = 6 * kScale;         // a letter and one column of space
// Nine letters make 9 x 30 - 5 = 265 pixels, with the trailing gap dropped, and the text is 35
// high. The text therefore starts at x 27 and y 102 of the 320 x 240 card.
constexpr ULONG kTextWidth = kTextLength * kAdvance - kScale;
constexpr ULONG kTextHeight = 7 * kScale;
constexpr ULONG kTextLeft = (kNoSignalWidth - kTextWidth) / 2;
constexpr ULONG kTextTop = (kNoSignalHeight - kTextHeight) / 2;
constexpr ULONG kFrameInset = 12;
constexpr ULONG kFrameThickness = 4;

const Glyph& GlyphOf(char letter) {
  for (const Glyph& glyph : kGlyphs) {
    if (glyph.Letter == letter) return glyph;
  }
  // A letter missing from the table draws as the last entry, the blank.
  return kGlyphs[sizeof kGlyphs / sizeof kGlyphs[0] - 1];
}

// A ring 4 pixels thick whose outside lies 12 pixels in from each edge: x 12-15 and 304-307, and y
// 12-15 and 224-227, over the spans between.
bool InFrame(ULONG x, ULONG y) {
  const ULONG right = kNoSignalWidth - kFrameInset;
  const ULONG bottom = kNoSignalHeight - kFrameInset;
  if (x < kFrameInset || x >= right || y < kFrameInset || y >= bottom) return false;
  return x < kFrameInset + kFrameThickness || x >= right - kFrameThickness || y < kFrameInset + kFrameThickness ||
         y >= bottom - kFrameThickness;
}

bool InText(ULONG x, ULONG y) {
  if (x < kTextLeft || y < kTextTop || x >= kTextLeft + kTextWidth || y >= kTextTop + kTextHeight) return false;
  const ULONG column = (x - kTextLeft) / kScale;
  // Example: x 62 is font column 7, which is letter 1 ('O') and dot column 1. Dot column 5 is the
  // gap between letters.
  const ULONG letter = column / 6;
  const ULONG dotColumn = column % 6;
  if (dotColumn == 5) return false;
  const ULONG dotRow = (y - kTextTop) / kScale;
  return (GlyphOf(kText[letter]).Rows[dotRow] >> (4 - dotColumn) & 1) != 0;
}

Yuv ColourAt(ULONG x, ULONG y) { return InFrame(x, y) || InText(x, y) ? kInk : kBackground; }

void Paint(NoSignalPicture* picture) {
  for (ULONG y = 0; y < kNoSignalHeight; ++y) {
    for (ULONG x = 0; x < kNoSignalWidth; x += 2) {
      const Yuv left = ColourAt(x, y);
      const Yuv right = ColourAt(x + 1, y);
      UCHAR* pair = &picture->Packed[y][x * 2];
      pair[0] = left.Y;
      pair[1] = static_cast<UCHAR>((left.U + right.U) / 2);
      pair[2] = right.Y;
      pair[3] = static_cast<UCHAR>((left.V + right.V) / 2);
    }
  }
  for (ULONG row = 0; row < kNoSignalChromaRows; ++row) {
    for (ULONG sample = 0; sample < kNoSignalChromaSamples; ++sample) {
      // Sample 3 lands at byte 12. The table bytes between samples stay zero from the static
      // storage.
      const ULONG byte = (sample / 2) * 8 + (sample % 2) * 4;
      const UCHAR* pair = &picture->Packed[row * 2][sample * 4];
      picture->ChromaU[row][byte] = pair[1];
      picture->ChromaV[row][byte] = pair[3];
    }
  }
}

NoSignalPicture g_Picture;  // painted once, before its first use

}  // namespace

const NoSignalPicture& TW5864_NoSignalPicture() {
  static const bool painted = (Paint(&g_Picture), true);
  (void)painted;
  return g_Picture;
}
