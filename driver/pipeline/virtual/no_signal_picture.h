// The constant picture of the virtual video pin's no-signal screen: a 320 x 240 card reading
// "NO SIGNAL", in packed 4:2:2 (Y0 U Y1 V, 640 bytes a row), and for 4:2:0 pins its two chroma
// planes as tables of 120 rows of 640 bytes whose bytes 0 and 4 of every 8 hold the 160 samples.
#pragma once

#include "platform/kernel/wdm.h"

constexpr ULONG kNoSignalWidth = 320;
constexpr ULONG kNoSignalHeight = 240;
constexpr ULONG kNoSignalRowBytes = kNoSignalWidth * 2;
constexpr ULONG kNoSignalChromaRows = kNoSignalHeight / 2;
constexpr ULONG kNoSignalChromaSamples = kNoSignalWidth / 2;

struct NoSignalPicture {
  UCHAR Packed[kNoSignalHeight][kNoSignalRowBytes];
  UCHAR ChromaV[kNoSignalChromaRows][kNoSignalRowBytes];  // first chroma plane of YV12
  UCHAR ChromaU[kNoSignalChromaRows][kNoSignalRowBytes];  // second
};

const NoSignalPicture& TW5864_NoSignalPicture();

// Sample k of a chroma table row.
inline UCHAR NoSignalChromaSample(const UCHAR* Row, ULONG Sample) { return Row[(Sample / 2) * 8 + (Sample % 2) * 4]; }
