// One OSD text line as the chip shows it: the glyph layout into bitmap strips, the line
// descriptor and the DDR places of descriptor and blocks. Format: docs/osd_bitmap_format.md.
#pragma once

#include "driver/pipeline/osd/osd_work_area.h"
#include "platform/kernel/wdm.h"

// Each line is rendered twice: large font for the main stream, small for the secondary.
constexpr ULONG kOsdPassMain = 0;
constexpr ULONG kOsdPassSecondary = 1;
constexpr ULONG kOsdPasses = 2;

constexpr ULONG kOsdShownLines = 7;
constexpr ULONG kOsdDescriptorWords = 3;
constexpr ULONG kOsdBlockBytes = 32;
constexpr ULONG kOsdBlockWords = kOsdBlockBytes / 4;
constexpr ULONG kOsdBlockStripBytes = 16;  // the bytes of one strip in a block
constexpr ULONG kOsdDescriptorArea = 0x47F000;

// R: strip pairs per line (2 for the main stream, 1 for the secondary).
ULONG TW5864_OsdStripPairs(ULONG Pass);

// Clears the scratch and lays out Text for the pass (strips of 16 x K bytes, strip s at
// s x 16K); returns K, the line's width in 16-byte blocks. Glyphs past the scratch are cut off.
// WeekdayIndex carries the large two-byte font's "index found last" across the render.
ULONG TW5864_LayOutOsdLine(const CHAR* Text, ULONG Pass, UCHAR (&Scratch)[kOsdScratchBytes], ULONG* WeekdayIndex);

// H: the bitmap band of a line; inputs c and c + 4 share one.
ULONG TW5864_OsdBand(ULONG Input, ULONG Line);
ULONG TW5864_OsdDescriptorAddress(ULONG Input, ULONG Line, ULONG Pass);
void TW5864_OsdDescriptorWords(ULONG Input, ULONG Line, ULONG Pass, ULONG Blocks,
                               ULONG (&Words)[kOsdDescriptorWords]);
ULONG TW5864_OsdBlockAddress(ULONG Band, ULONG Pass, ULONG StripPair, ULONG Block);
// Block (j, k): 16 bytes of strip 2j then 16 bytes of strip 2j + 1 at offset 16k, as the engine's
// data words (least significant byte first).
void TW5864_OsdBlockWords(const UCHAR (&Scratch)[kOsdScratchBytes], ULONG Blocks, ULONG StripPair, ULONG Block,
                          ULONG (&Words)[kOsdBlockWords]);
